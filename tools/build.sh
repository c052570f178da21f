#!/usr/bin/env bash
# Configures and builds one configuration.
#   tools/build.sh            normal build in build/
#   tools/build.sh --sanitize AddressSanitizer + UndefinedBehaviorSanitizer build of the CPU-only
#                             test suites in build-asan/, with clang: the fuzz targets are clang's
#                             (libFuzzer), so this pass also keeps every source clang-clean
#   tools/build.sh --tsan     ThreadSanitizer build of the threaded CPU-only test suites (CTest
#                             label `threads`) in build-tsan/
# The sanitizer builds make only the test executables their pass runs (target tests_<label>).
set -euo pipefail
cd "$(dirname "$0")/.."

# Debug information: whole for a developer's debugger, line tables only in CI (where only the
# sanitizers' and a crash's stack traces read it), which keeps compiling and linking quick.
debug=-g
[ -n "${CI:-}" ] && debug=-g1

dir=build
cc=
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG"
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG")
target=all
case "${1:-}" in
  --sanitize)
    dir=build-asan
    cc=clang
    args=(-DCMAKE_BUILD_TYPE=Debug -DSV_SANITIZE=ON -DSV_CPU_ONLY=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 $debug"
          -DCMAKE_C_FLAGS_DEBUG="-O1 $debug")
    # and every fuzz target's libFuzzer executable (see cmake/SvFuzz.cmake)
    target="tests_cpu fuzz_targets"
    ;;
  --tsan)
    dir=build-tsan
    args=(-DCMAKE_BUILD_TYPE=Debug -DSV_TSAN=ON -DSV_CPU_ONLY=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 $debug"
          -DCMAKE_C_FLAGS_DEBUG="-O1 $debug")
    target=tests_threads
    ;;
esac

if [ -n "$cc" ]; then
  # A folder configured with another compiler is configured afresh (CMake keeps the first one).
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*/$cc++\$" "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  export CC=$cc CXX=$cc++
fi
cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" --target $target
echo "$dir"
