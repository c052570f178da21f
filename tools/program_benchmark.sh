#!/usr/bin/env bash
# The program's test build on the synthetic game, timed: start-up phases, presented frames per
# second and CPU time per presented frame by thread. Needs a normal build (build/), xvfb-run and
# the software Vulkan device; runs in a temporary application folder with SDL's disk audio driver.
#   tools/program_benchmark.sh [frames]
set -euo pipefail
cd "$(dirname "$0")/.."

program="$PWD/build/tests/program/starwatch_synthetic"
rom="$PWD/build/tests/gamecode/synthetic_game.z64"
if [ ! -x "$program" ] || [ ! -f "$rom" ]; then
  echo "Build the test build first: cmake --build build --target starwatch_synthetic" >&2
  exit 1
fi
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
touch "$folder/portable.txt"
cp "$rom" "$folder/svnat.synthetic.z64"
game_hz="${2:-60}"
if [ "$game_hz" = 20 ]; then
  echo '{"res_option": "Original", "rr_option": "Manual", "rr_manual_value": 60}' > "$folder/graphics.json"
else
  echo '{"res_option": "Original"}' > "$folder/graphics.json"
fi
cd "$folder"
HOME="$folder" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null E2E_BENCHMARK=1 E2E_WINDOW=640x480 E2E_GAME_HZ="$game_hz" \
  E2E_FRAMES="${1:-600}" xvfb-run -a -s "-screen 0 1920x1080x24" "$program" | grep -v '^\[' || true
