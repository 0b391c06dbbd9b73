#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory (ru_maxrss, by /usr/bin/time) of quillform-trace on one
# 600-dpi page (5100 x 6600, made with ImageMagick) of each picture kind the
# decoders deliver: bilevel, grey, palette, RGB, RGBA; the same text with
# lines far enough apart for the trace to cut the page between them; a white
# page; a 16 x 16 picture. Each against the goal of 1.5 times the decoded
# picture (at the depth Qt decodes it) plus the bitmap.
#   bench/cli/memory.sh [QUILLFORM_TRACE] [RUNS]
set -euo pipefail
tool=${1:-build/release/cli/quillform-trace}
runs=${2:-3}
for need in convert bc /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "memory.sh: $need is not installed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
w=5100 h=6600

line="The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs."
text() { for _ in $(seq 1 "$1"); do echo "$line $line"; done; }
convert -size "${w}x$h" xc:white -font DejaVu-Serif -pointsize 50 -fill black \
  -annotate +600+700 "$(text 60)" -depth 8 -type Grayscale "$work/grey.png"
convert -size "${w}x$h" xc:white -font DejaVu-Serif -pointsize 50 -interline-spacing 60 -fill black \
  -annotate +600+700 "$(text 40)" -depth 8 -type Grayscale "$work/spaced.png"
convert "$work/grey.png" -type Bilevel "$work/bilevel.png"
convert "$work/grey.png" -define png:color-type=3 "PNG8:$work/palette.png"
convert "$work/grey.png" -define png:color-type=2 "$work/rgb.png"
convert "$work/grey.png" -alpha set -channel A -evaluate set 90% +channel -define png:color-type=6 "$work/rgba.png"
convert -size "${w}x$h" xc:white -type Bilevel "$work/white.png"
convert -size 16x16 xc:white -fill black -draw "rectangle 4,4 11,11" -type Bilevel "$work/small.png"

# Bytes of a decoded picture of width x height at bits a pixel (rows of whole
# 32-bit words, as QImage lays them out), and of its bitmap (64-bit words).
decoded() { echo $((($1 * $3 + 31) / 32 * 4 * $2)); }
bitmap() { echo $((($1 + 63) / 64 * 8 * $2)); }
mib() { printf '%.1f' "$(echo "$1 / 1048576" | bc -l)"; }

printf 'cores %s, load %s\n' "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %-10s %9s %9s %9s %9s %8s %7s\n' kind decoded picture bitmap goal peak x-goal seconds
measure() {  # measure KIND FILE WIDTH HEIGHT BITS DECODED-AS
  local best=0 kb seconds peaks=() pic map goal
  for _ in $(seq 1 "$runs"); do
    /usr/bin/time -f '%M %e' -o "$work/time" "$tool" -q -o "$work/out.svg" "$2"
    read -r kb seconds <"$work/time"
    peaks+=("$kb")
  done
  best=$(printf '%s\n' "${peaks[@]}" | sort -n | head -1)  # least disturbed run
  pic=$(decoded "$3" "$4" "$5")
  map=$(bitmap "$3" "$4")
  goal=$((pic * 3 / 2 + map))
  local ratio=-  # a goal below a megabyte is below the process itself
  ((goal < 1048576)) || ratio=$(printf '%.2f' "$(echo "$best * 1024 / $goal" | bc -l)")
  printf '%-8s %-10s %9s %9s %9s %9s %8s %7s\n' "$1" "$6" "$(mib "$pic")" "$(mib "$map")" "$(mib "$goal")" \
    "$(mib $((best * 1024)))" "$ratio" "$seconds"
}
measure bilevel "$work/bilevel.png" $w $h 1 Mono
measure grey "$work/grey.png" $w $h 8 Grayscale8
measure palette "$work/palette.png" $w $h 8 Indexed8
measure RGB "$work/rgb.png" $w $h 32 RGB32
measure RGBA "$work/rgba.png" $w $h 32 ARGB32
measure spaced "$work/spaced.png" $w $h 8 Grayscale8
measure white "$work/white.png" $w $h 1 Mono
measure 16x16 "$work/small.png" 16 16 1 Mono
printf '(MiB; peak is the least of %d runs, seconds those of the last; the process alone, with Qt and cairo loaded, is about 18 MiB)\n' "$runs"
