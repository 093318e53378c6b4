#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz/, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a bounded
# time, starting from its kept inputs in fuzz/corpus/<target>/. Prints each
# target's executions; exits non-zero when a target broke, leaving the input
# in build-fuzz/artifacts/<target>/ (keep it in fuzz/corpus/<target>/ once
# fixed: the tests replay every input there).
#
#   scripts/fuzz.sh [SECONDS]      seconds per target, default 30
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
scripts/install-deps.sh

dir=build-fuzz
mkdir -p "$dir"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_FUZZ=ON \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF -DCORVANE_BUILD_GUI=OFF \
  > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
ninja -C "$dir" -j "$(nproc)" corvane_fuzz_all > "$dir/build.log" 2>&1 || { tail -50 "$dir/build.log"; exit 1; }

# A unit that runs longer than this is a hang: the jobs' waits take no real time here.
unit_timeout=10
status=0
while read -r name; do
  [ -n "$name" ] || continue
  work="$dir/corpus/$name"
  artifacts="$dir/artifacts/$name"
  log="$dir/fuzz-$name.log"
  mkdir -p "$work" "$artifacts"
  outcome="no findings"
  if ! "$dir/fuzz/corvane_fuzz_$name" -max_total_time="$seconds" -timeout="$unit_timeout" \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$name" > "$log" 2>&1; then
    outcome="FINDING (see $log and $artifacts/)"
    status=1
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  printf '%-24s %12s executions in %s s (%s/s), %s\n' "$name" "${executions:-?}" "$seconds" "${rate:-?}" "$outcome"
done < "$dir/fuzz/fuzz_targets.txt"
exit $status
