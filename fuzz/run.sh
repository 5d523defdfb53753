#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS under every
# feature mask of ZYNCH_FUZZ_MASKS (default: the machine's own, "native", and
# 0x10, the SSSE3 baseline). Each run starts from the committed seeds in
# fuzz/corpus/TARGET plus what earlier runs kept in build/fuzz/corpus/TARGET.
#
#   fuzz/run.sh SECONDS [TARGET...]
#
# ZYNCH_FUZZ_JOBS runs that many processes at once (default 1). A finding
# (crash, check failure, timeout, leak) is kept as build/fuzz/findings/* and
# makes the script fail. The last status line of every run goes to
# build/fuzz/summary.txt: executions, coverage and corpus size per run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
build="$root/build/fuzz"
masks=${ZYNCH_FUZZ_MASKS:-native 0x10}
jobs=${ZYNCH_FUZZ_JOBS:-1}

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j 4 > "$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

mkdir -p "$build/findings" "$build/logs"
: > "$build/summary.txt"

# One run: target and mask. Prints its status line.
run_one() {
  local target=$1 mask=$2
  local corpus="$build/corpus/$target" seeds="$root/fuzz/corpus/$target"
  local log="$build/logs/$target.$mask.log"
  mkdir -p "$corpus"
  local args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -print_final_stats=1
              -artifact_prefix="$build/findings/$target.$mask." -max_len=4096)
  case $target in
    fuzz_compile|fuzz_find|fuzz_replace|fuzz_sets) args+=(-dict="$root/fuzz/regex.dict") ;;
  esac
  local dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  local status=0
  if [ "$mask" = native ]; then
    (unset ZYNCORE_CPU_FEATURES; "$build/$target" "${args[@]}" "${dirs[@]}") > "$log" 2>&1 || status=$?
  else
    ZYNCORE_CPU_FEATURES=$mask "$build/$target" "${args[@]}" "${dirs[@]}" > "$log" 2>&1 || status=$?
  fi
  local execs cov
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | sed -n 's/.*cov: \([0-9]*\) ft: \([0-9]*\) corp: \([^ ]*\).*/cov \1 ft \2 corpus \3/p')
  if [ $status -ne 0 ]; then
    echo "$target mask=$mask FINDING (exit $status), see $log"
    grep -E 'ERROR|check failed|invariant|runtime error|SUMMARY' "$log" | head -5
    return 1
  fi
  echo "$target mask=$mask seconds=$seconds execs=${execs:-?} ${cov:-}"
}
export -f run_one
export build root seconds

failed=0
for target in "${targets[@]}"; do
  for mask in $masks; do
    echo "$target $mask"
  done
done | xargs -P "$jobs" -n 2 bash -c 'run_one "$0" "$1"' | tee -a "$build/summary.txt" || failed=1
exit $failed
