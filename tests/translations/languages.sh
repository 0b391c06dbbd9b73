#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Both programs in German (LANG=de_DE.UTF-8, LANGUAGE=de) and in the C
# locale: German texts from the built-in translation, English ones exactly
# as they always were.
#   languages.sh QUILLFORM_TRACE WINDOW_TEXTS_PROBE
set -u
trace=$1
probe=$2
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect() {  # expect NAME FILE TEXT: FILE holds the line TEXT
  if ! grep -qxF -- "$3" "$2"; then
    echo "FAIL $1: no line '$3' in:"
    sed 's/^/    /' "$2"
    failures=$((failures + 1))
  fi
}

german() { LANG=de_DE.UTF-8 LANGUAGE=de LC_ALL= LC_MESSAGES= "$@"; }
english() { LANG=C LANGUAGE= LC_ALL= LC_MESSAGES= "$@"; }

# quillform-trace
german "$trace" --help >"$work/help.de" 2>&1
expect "German --help" "$work/help.de" "Aufruf: quillform-trace [OPTION]... BILD..."
expect "German --help" "$work/help.de" "      --help               diese Hilfe zeigen und beenden"
english "$trace" --help >"$work/help.c" 2>&1
expect "English --help" "$work/help.c" "Usage: quillform-trace [OPTION]... PICTURE..."
expect "English --help" "$work/help.c" \
  "Exit status: 0 when every file was written, 1 when some failed, 2 for bad usage."

german "$trace" --bogus >"$work/usage.de" 2>&1
status=$?
[ "$status" -eq 2 ] || { echo "FAIL German bad option: status $status, not 2"; failures=$((failures + 1)); }
expect "German bad option" "$work/usage.de" "quillform-trace: unbekannte Option '--bogus'"
expect "German bad option" "$work/usage.de" "'quillform-trace --help' gibt weitere Auskunft."
english "$trace" --bogus >"$work/usage.c" 2>&1
expect "English bad option" "$work/usage.c" "quillform-trace: unknown option '--bogus'"
expect "English bad option" "$work/usage.c" "Try 'quillform-trace --help' for more information."

# A result message of the core, made on a worker thread.
german "$trace" -q -d "$work" "$work/missing.png" >"$work/missing.de" 2>&1
expect "German picture result" "$work/missing.de" \
  "quillform-trace: $work/missing.png: die Bilddatei wurde nicht gefunden oder lässt sich nicht öffnen"
english "$trace" -q -d "$work" "$work/missing.png" >"$work/missing.c" 2>&1
expect "English picture result" "$work/missing.c" \
  "quillform-trace: $work/missing.png: the picture file was not found or cannot be opened"

# The window
german "$probe" >"$work/window.de" 2>&1
expect "German window" "$work/window.de" "button: Nachzeichnen"
expect "German window" "$work/window.de" "menu: &Projekt"
expect "German window" "$work/window.de" "status: Zuerst ein Bild öffnen: Es gibt noch nichts nachzuzeichnen."
english "$probe" >"$work/window.c" 2>&1
expect "English window" "$work/window.c" "button: Trace"
expect "English window" "$work/window.c" "menu: &Project"
expect "English window" "$work/window.c" "status: Open a picture first: there is nothing to trace yet."

[ "$failures" -eq 0 ] && echo "both programs speak German and English"
exit $((failures > 0))
