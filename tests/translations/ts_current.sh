#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every translation is complete and current: lupdate, run as the target
# quillform_lupdate runs it, would change nothing in a copy of each .ts
# file, and no message is unfinished, obsolete or vanished.
#   ts_current.sh LUPDATE SOURCE_DIR
set -u
lupdate=$1
cd "$2" || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
for ts in translations/*.ts; do
  copy="$work/$(basename "$ts")"
  cp "$ts" "$copy"
  "$lupdate" -silent -locations none -no-obsolete -I . app bitmap cli picture trace ui util -ts "$copy" \
    >"$work/lupdate.log" 2>&1 || { cat "$work/lupdate.log"; exit 1; }
  if ! cmp -s "$ts" "$copy"; then
    echo "FAIL $ts is not what lupdate makes of the sources (run: cmake --build ... --target quillform_lupdate):"
    diff -u "$ts" "$copy" | head -40
    failures=$((failures + 1))
  fi
  if grep -nE 'type="(unfinished|obsolete|vanished)"' "$ts"; then
    echo "FAIL $ts has messages without a finished translation (above)"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "every translation is complete and current"
exit $((failures > 0))
