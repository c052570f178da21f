#!/usr/bin/env bash
# Configures and builds one configuration.
#   tools/build.sh            normal build in build/
#   tools/build.sh --sanitize AddressSanitizer + UndefinedBehaviorSanitizer build of the CPU-only
#                             test suites in build-asan/
#   tools/build.sh --tsan     ThreadSanitizer build of the threaded CPU-only test suites (CTest
#                             label `threads`) in build-tsan/
# The sanitizer builds make only the test executables their pass runs (target tests_<label>).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
target=all
case "${1:-}" in
  --sanitize)
    dir=build-asan
    args=(-DCMAKE_BUILD_TYPE=Debug -DSV_SANITIZE=ON -DSV_CPU_ONLY=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g")
    target=tests_cpu
    ;;
  --tsan)
    dir=build-tsan
    args=(-DCMAKE_BUILD_TYPE=Debug -DSV_TSAN=ON -DSV_CPU_ONLY=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g")
    target=tests_threads
    ;;
esac

cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" --target "$target"
echo "$dir"
