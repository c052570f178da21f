#!/usr/bin/env bash
# Sets up the machine, builds the program (and only what it needs) and starts it, passing on its
# arguments. The build shows its progress and any compiler error; a failed build ends here with its
# status. With everything in place (the packages installed, build/ configured, nothing to rebuild)
# it starts the program at once: setup only checks the packages, and the build folder is
# configured only the first time (the build itself reconfigures when a CMake file changed).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
if [ ! -f build/build.ninja ] || [ ! -f build/CMakeCache.txt ]; then
  echo "Configuring the build in build/ ..."
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
echo "Building the program (build/app/starwatch) ..."
cmake --build build --target starwatch
exec build/app/starwatch "$@"
