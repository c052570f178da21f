#!/usr/bin/env bash
# Sets up the machine, builds and runs every test.
#   tools/test.sh              all suites
#   tools/test.sh --sanitize   the CPU-only suites under AddressSanitizer + UndefinedBehaviorSanitizer
#   tools/test.sh --tsan       the threaded CPU-only suites under ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
mode="${1:-}"
bash tools/build.sh $mode

if [ "$mode" = "--sanitize" ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$(nproc)" -L cpu
elif [ "$mode" = "--tsan" ]; then
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan_suppressions.txt"
  ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$(nproc)" -L threads
else
  ctest --test-dir build --output-on-failure -j "$(nproc)"
fi
