#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the real-window test on a private Xvfb server; 77 (skipped) when Xvfb
# or ImageMagick's import is not installed.
set -uo pipefail
test_program=$1
# Under AddressSanitizer: libxkbcommon-x11 (Debian 12) hands strndup a length
# past the end of a keymap name when Qt's X plugin starts; that read is the
# keyboard library's, not ours, so the strndup check is off for this test.
if [[ -n "${ASAN_OPTIONS:-}" ]]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:intercept_strndup=0"
fi
command -v Xvfb >/dev/null && command -v import >/dev/null || { echo "Xvfb or import missing"; exit 77; }
for display in $(seq 90 140); do
  [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]] && continue
  Xvfb ":$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 50); do
    [[ -e /tmp/.X11-unix/X$display ]] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -e /tmp/.X11-unix/X$display ]]; then
    DISPLAY=":$display" "$test_program"
    status=$?
    kill "$server"
    wait "$server" 2>/dev/null
    exit "$status"
  fi
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
done
echo "no free X display"
exit 1
