#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quillform-trace on PNG pages against Debian's potrace command (the speed
# reference) given the same pages as ready PGM files, its best input:
#  1. a sparse (12-point) and a dense (6-point) 600-dpi text page to SVG:
#     medians of interleaved runs, and the SVG and EPS bytes of both;
#  2. a batch of 60 pages of 1700 x 2200: -j 8 against eight potrace
#     processes (xargs -P 8);
#  3. the batch at -j 1, 2, 4, 8 and the usable cores: pages a second
#     against -j 1 divided by N.
#   bench/cli/against.sh [QUILLFORM_TRACE] [RUNS]
set -euo pipefail
tool=${1:-build/release/cli/quillform-trace}
runs=${2:-5}
for need in potrace convert bc; do
  command -v "$need" >/dev/null || { echo "against.sh: $need is not installed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

now() { date +%s.%N; }
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
timed() { local t0 t1; t0=$(now); "$@" >/dev/null; t1=$(now); echo "$t1 - $t0" | bc -l; }

line="The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs."
page() {  # page NAME WIDTH HEIGHT POINTSIZE X Y LINES
  local text
  text=$(for _ in $(seq 1 "$7"); do echo "$line $line"; done)
  convert -size "$2x$3" xc:white -font DejaVu-Serif -pointsize "$4" -fill black \
    -annotate "+$5+$6" "$text" -depth 8 -type Grayscale "$work/$1.png"
  convert "$work/$1.png" "$work/$1.pgm"
}
page sparse 5100 6600 50 600 700 60   # 12 pt, one-inch margins
page dense 5100 6600 25 300 300 190   # 6 pt, half-inch margins

printf 'cores %s, load %s\n' "$cores" "$(cut -d' ' -f1-3 /proc/loadavg)"
for p in sparse dense; do
  : >"$work/ours"
  : >"$work/theirs"
  for _ in $(seq 1 "$runs"); do
    timed "$tool" -q -o "$work/ours.svg" "$work/$p.png" >>"$work/ours"
    timed potrace -s -o "$work/theirs.svg" "$work/$p.pgm" >>"$work/theirs"
  done
  "$tool" -q -o "$work/ours.eps" "$work/$p.png"
  potrace -e -o "$work/theirs.eps" "$work/$p.pgm"
  ours=$(median <"$work/ours")
  theirs=$(median <"$work/theirs")
  svg=$(echo "$(stat -c %s "$work/ours.svg") / $(stat -c %s "$work/theirs.svg")" | bc -l)
  eps=$(echo "$(stat -c %s "$work/ours.eps") / $(stat -c %s "$work/theirs.eps")" | bc -l)
  printf '%s page: quillform-trace (PNG) %.3f s, potrace -s (PGM) %.3f s: %.2f x; SVG bytes %.2f x, EPS bytes %.2f x\n' \
    "$p" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)" "$svg" "$eps"
done

# The batch: ten different pages, six copies each.
mkdir -p "$work/in" "$work/out" "$work/ref"
for i in $(seq 0 9); do
  page "b$i" 1700 2200 $((14 + i)) 150 150 $((40 - 2 * i))
done
for i in $(seq 0 59); do
  cp "$work/b$((i % 10)).png" "$work/in/p$i.png"
  cp "$work/b$((i % 10)).pgm" "$work/in/p$i.pgm"
done
: >"$work/ours"
: >"$work/theirs"
for _ in $(seq 1 "$runs"); do
  timed "$tool" -q -j 8 -d "$work/out" "$work"/in/*.png >>"$work/ours"
  timed sh -c "ls '$work'/in/*.pgm | xargs -P 8 -n 1 potrace -s" >>"$work/theirs"
done
ours=$(median <"$work/ours")
theirs=$(median <"$work/theirs")
printf '60 pages 1700 x 2200: quillform-trace -j 8 (PNG) %.3f s, xargs -P 8 potrace -s (PGM) %.3f s: %.2f x\n' \
  "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"

one=""
for j in 1 2 4 8 "$cores"; do
  : >"$work/ours"
  for _ in $(seq 1 "$runs"); do timed "$tool" -q -j "$j" -d "$work/out" "$work"/in/*.png >>"$work/ours"; done
  t=$(median <"$work/ours")
  [ -n "$one" ] || one=$t
  printf '  -j %2s: %.3f s, %.1f pages/s, %.2f x -j 1, %.2f x N\n' "$j" "$t" "$(echo "60 / $t" | bc -l)" \
    "$(echo "$one / $t" | bc -l)" "$(echo "$one / $t / $j" | bc -l)"
done
printf 'load afterwards %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
