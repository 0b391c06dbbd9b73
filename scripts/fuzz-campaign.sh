#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A long fuzz campaign in one command: builds the fuzz preset, runs each fuzz
# target in turn on N cores (libFuzzer's fork mode) for the time given, merges
# what it found back into fuzz/corpus/NAME, copies crash, leak, out-of-memory
# and timeout inputs into fuzz/crashes/NAME, and prints one line per target.
#
#   scripts/fuzz-campaign.sh [-j N] [--total] SECONDS [TARGET...]
#
#   SECONDS   time per target; with --total, the time for all targets together
#   -j N      cores to use (default: every core this process may use)
#   TARGET    only these targets (names as in fuzz/corpus/, e.g. read_bitmap)
#
# The merge adds to fuzz/corpus/NAME only the inputs that reach code the
# corpus does not reach yet (libFuzzer -merge=1), so the corpus stays small
# and its hand-written seeds keep their names. The exit status is 1 when any
# target left a crash input, 0 otherwise. Control-C ends the running target
# early; its findings are still merged and copied, and the rest are skipped.
# Work files and logs stay in build/fuzz/campaign/NAME/.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [-j N] [--total] SECONDS [TARGET...]" >&2
  exit 2
}

jobs=$(nproc)
total=false
while (($#)); do
  case $1 in
    -j) (($# >= 2)) || usage; jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --total) total=true; shift ;;
    -h | --help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) usage ;;
    *) break ;;
  esac
done
(($# >= 1)) || usage
seconds=$1
shift
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "$0: SECONDS must be a whole number above 0" >&2; exit 2; }
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "$0: -j needs a whole number above 0" >&2; exit 2; }

if ! command -v clang++ >/dev/null 2>&1; then
  echo "$0: the fuzz preset needs clang++" >&2
  exit 1
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers -j "${QUILLFORM_BUILD_JOBS:-$jobs}"

targets=()
if (($#)); then
  for name in "$@"; do
    [[ -x build/fuzz/fuzz/fuzz_$name ]] || { echo "$0: no fuzz target $name" >&2; exit 2; }
    targets+=("$name")
  done
else
  for fuzzer in build/fuzz/fuzz/fuzz_*; do
    [[ -f $fuzzer && -x $fuzzer ]] && targets+=("${fuzzer##*/fuzz_}")
  done
fi
((${#targets[@]})) || { echo "$0: no fuzz targets built" >&2; exit 1; }
if $total; then
  per_target=$((seconds / ${#targets[@]}))
  ((per_target > 0)) || per_target=1
else
  per_target=$seconds
fi

# Control-C reaches libFuzzer too, which stops and leaves what it found.
stop=false
trap 'stop=true' INT

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
summary=()
failed=0
for name in "${targets[@]}"; do
  $stop && break
  fuzzer=$PWD/build/fuzz/fuzz/fuzz_$name
  work=$PWD/build/fuzz/campaign/$name
  corpus=$PWD/fuzz/corpus/$name
  crashes=$PWD/fuzz/crashes/$name
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts" "$corpus" "$crashes"
  cp -r "$corpus/." "$work/corpus/"
  dict=()
  [[ -f fuzz/$name.dict ]] && dict=("-dict=$PWD/fuzz/$name.dict")

  echo "fuzzing $name for ${per_target} s on $jobs cores (log: $work/fuzz.log)"
  status=0
  (cd "$work" && "$fuzzer" -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$per_target" -rss_limit_mb=2048 -timeout=25 \
    -artifact_prefix="$work/artifacts/" "${dict[@]}" "$work/corpus" >"$work/fuzz.log" 2>&1) || status=$?

  # Fork mode's status lines begin "#EXECUTIONS:"; the last one is the total.
  execs=$(grep -Eo '^#[0-9]+' "$work/fuzz.log" | tail -1 | tr -d '#')
  execs=${execs:-0}

  # New inputs go into the corpus only where they add coverage; the
  # repository keeps none over 64 KB.
  find "$work/corpus" -type f -size +64k -delete
  before=$(find "$corpus" -type f | wc -l)
  "$fuzzer" -merge=1 -rss_limit_mb=2048 -timeout=25 -artifact_prefix="$work/artifacts/" \
    "$corpus" "$work/corpus" >"$work/merge.log" 2>&1 || { echo "merge failed, see $work/merge.log" >&2; failed=1; }
  after=$(find "$corpus" -type f | wc -l)

  found=0
  new=0
  for artifact in "$work/artifacts"/{crash,leak,oom,timeout}-*; do
    [[ -f $artifact ]] || continue
    found=$((found + 1))
    if [[ ! -e $crashes/${artifact##*/} ]]; then
      cp "$artifact" "$crashes/"
      new=$((new + 1))
    fi
  done
  ((found == 0)) || failed=1
  if ((status != 0 && found == 0)) && ! $stop; then
    echo "libFuzzer ended with status $status and left no input, see $work/fuzz.log" >&2
    failed=1
  fi
  line=$(printf '%-16s %12s executions in %5s s on %s cores, %d crashes (%d new in fuzz/crashes/%s), corpus %d -> %d files, %s' \
    "$name" "$execs" "$per_target" "$jobs" "$found" "$new" "$name" "$before" "$after" "$(du -sb "$corpus" | cut -f1) bytes")
  echo "$line"
  summary+=("$line")
done

echo
echo "fuzz campaign summary:"
printf '%s\n' "${summary[@]}"
exit "$failed"
