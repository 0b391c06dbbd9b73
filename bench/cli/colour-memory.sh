#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory and time of quillform-trace on a 600-dpi colour page (5100 x
# 6600): black and white, then 8 colours and the automatic count, against the
# budget of 1.5 times the decoded picture plus one bitmap per core.
#   bench/cli/colour-memory.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/release}
tool=$build/cli/quillform-trace
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$build/bench/trace/colour_fidelity" --page "$work/page.png" 2>/dev/null
w=5100 h=6600 cores=$(nproc)
decoded=$((w * h * 4))
bitmap=$(((w + 63) / 64 * 8 * h))
budget=$((decoded * 3 / 2 + bitmap * cores))
measure() {
  /usr/bin/time -f '%M %e' -o "$work/time" "$tool" -q -j 1 "$@" -o "$work/out.svg" "$work/page.png"
  read -r kb seconds <"$work/time"
  printf '%-22s peak %6.1f MiB, %5.2f s, SVG %6.1f KiB (%.2f x the budget)\n' "$*" "$(echo "$kb / 1024" | bc -l)" \
    "$seconds" "$(echo "$(stat -c %s "$work/out.svg") / 1024" | bc -l)" "$(echo "$kb * 1024 / $budget" | bc -l)"
}
printf 'decoded picture %.1f MiB, bitmap %.1f MiB, %d cores: budget %.1f MiB\n' "$(echo "$decoded / 1048576" | bc -l)" \
  "$(echo "$bitmap / 1048576" | bc -l)" "$cores" "$(echo "$budget / 1048576" | bc -l)"
measure -f svg
measure -c 8
measure -c auto
measure -c 64
