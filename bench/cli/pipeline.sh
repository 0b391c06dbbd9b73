#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quillform-trace against a separate decode-then-trace pipeline (netpbm's
# pngtopnm into Debian's potrace command, the speed reference) on one
# 600-dpi text page: medians of N runs of each, interleaved.
#   bench/cli/pipeline.sh [QUILLFORM_TRACE] [RUNS]
set -euo pipefail
tool=${1:-build/release/cli/quillform-trace}
runs=${2:-5}
for need in pngtopnm potrace convert; do
  command -v "$need" >/dev/null || { echo "pipeline.sh: $need is not installed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 5100 x 6600 page of 12-point text with one-inch margins.
line="The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs."
text=$(for _ in $(seq 1 60); do echo "$line"; done)
convert -size 5100x6600 xc:white -font DejaVu-Serif -pointsize 50 -fill black \
  -annotate +600+700 "$text" "$work/page.png"

now() { date +%s.%N; }
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
: >"$work/ours"
: >"$work/pipe"
for _ in $(seq 1 "$runs"); do
  t0=$(now); "$tool" -q -o "$work/ours.svg" "$work/page.png"; t1=$(now)
  echo "$t1 - $t0" | bc -l >>"$work/ours"
  t0=$(now); pngtopnm "$work/page.png" 2>/dev/null | potrace -s -o "$work/pipe.svg"; t1=$(now)
  echo "$t1 - $t0" | bc -l >>"$work/pipe"
done
ours=$(median <"$work/ours")
pipe=$(median <"$work/pipe")
printf 'quillform-trace %.3f s, pngtopnm | potrace -s %.3f s: %.2f x (medians of %d; %d cores, load %s)\n' \
  "$ours" "$pipe" "$(echo "$ours / $pipe" | bc -l)" "$runs" "$(nproc)" "$(cut -d' ' -f1 /proc/loadavg)"
