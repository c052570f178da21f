#!/usr/bin/env bash
# Sets up the machine, builds the program (and only what it needs) and starts it. The build shows
# its progress and any compiler error; a failed build ends here with its status.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
echo "Configuring the build in build/ ..."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
echo "Building the program (build/app/starwatch) ..."
cmake --build build --target starwatch
exec build/app/starwatch "$@"
