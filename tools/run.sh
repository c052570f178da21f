#!/usr/bin/env bash
# Sets up the machine, builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
bash tools/build.sh >/dev/null
exec build/app/starwatch "$@"
