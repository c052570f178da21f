#!/usr/bin/env bash
# Configures and builds one configuration.
#   tools/build.sh            normal build in build/
#   tools/build.sh --sanitize AddressSanitizer + UndefinedBehaviorSanitizer build of the CPU-only
#                             parts in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  args=(-DCMAKE_BUILD_TYPE=Debug -DSV_SANITIZE=ON -DSV_CPU_ONLY=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g")
fi

cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir"
echo "$dir"
