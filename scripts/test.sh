#!/usr/bin/env bash
# Builds Corvane and runs its tests: the whole suite, then the kernel rig (the
# adapters against Debian's real kernel in qemu, tests/kernel), then again under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded tests under
# ThreadSanitizer, then each fuzz target for a short bounded time, then the
# command-line program built for Windows and tested under Wine
# (scripts/build-windows.sh --core --test; its Qt is built once and cached).
# `scripts/test.sh --quick` runs the plain suite and the kernel rig only. Each
# suite says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
quick=0
[ "${1:-}" = "--quick" ] && quick=1
status=0
started=$SECONDS

# timed NAME COMMAND...: runs it and says how long it took.
timed() {
  local name=$1 begun=$SECONDS result=0
  shift
  "$@" || result=$?
  echo "=== ${name}: $((SECONDS - begun)) s"
  return $result
}

# run_suite NAME BUILD_DIR TARGET CTEST_ARGS... [-- CMAKE_ARGS...]: builds
# TARGET (all: everything) and runs the tests.
run_suite() {
  local name=$1 dir=$2 target=$3
  shift 3
  local ctest_args=() cmake_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift && cmake_args=("$@")
  echo "=== ${name}: building in ${dir}"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_BENCH=OFF \
    "${cmake_args[@]}" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  ninja -C "$dir" -j "$jobs" "$target" > "$dir.build.log" 2>&1 || { tail -50 "$dir.build.log"; return 1; }
  echo "=== ${name}: testing"
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$jobs" "${ctest_args[@]}") || return 1
}

mkdir -p build-tests
# The kernel rig's VM takes both cores: it runs after the plain suite, alone.
timed "tests" run_suite "tests" build-tests/plain all -LE kernel || status=1
echo "=== kernel rig: Debian's kernel in qemu, on build-tests/plain"
timed "kernel rig" bash -c 'cd build-tests/plain && ctest --output-on-failure -L kernel' || status=1

if [ $quick -eq 0 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/scripts/sanitizers/lsan.supp
  # The package is built and linted from the plain build; one made of
  # sanitized programs is not what ships, and lintian finds nothing more in it.
  timed "ASan+UBSan" run_suite "tests under AddressSanitizer+UndefinedBehaviorSanitizer" build-tests/asan all \
    -LE "kernel|packaging" -- -DCORVANE_SANITIZE=address,undefined || status=1

  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/sanitizers/tsan.supp"
  # Only the threaded tests' programs are built: the others do not run here.
  timed "TSan" run_suite "threaded tests under ThreadSanitizer" build-tests/tsan corvane_threaded_tests -L threaded \
    -- -DCORVANE_SANITIZE=thread || status=1
fi

if [ $quick -eq 0 ]; then
  echo "=== fuzz targets, a short bounded run each"
  timed "fuzz" scripts/fuzz.sh 20 || status=1

  echo "=== corvane-flash for Windows, tested under Wine"
  timed "Windows under Wine" scripts/build-windows.sh --core --test --linux-build build-tests/plain || status=1
fi

echo "=== $((SECONDS - started)) s in all"
[ $status -eq 0 ] && echo "=== all suites passed" || echo "=== some suite FAILED"
exit $status
