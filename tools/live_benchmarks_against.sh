#!/usr/bin/env bash
# The live translation's benchmarks, before and after, in one run:
#
#   tools/live_benchmarks_against.sh <commit> [core]
#
# builds crucible_live_benchmark and gamecode_benchmark from <commit> (in build-base/, with this
# tree's benchmark sources, so that both sides run the same kernels and contexts) and from this
# tree (in build/), then runs each pair back to back on one core (default: the last one).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ]; then
  echo "usage: $0 <commit> [core]" >&2
  exit 2
fi
base="$(git rev-parse --verify "$1^{commit}")"
core="${2:-$(($(nproc) - 1))}"
jobs=3
targets=(crucible_live_benchmark gamecode_benchmark)

# The base tree: the commit's files with this tree's benchmark sources over them.
base_dir="build-base"
source_dir="$base_dir/source"
# A new commit starts a new build: the archive's files carry the commit's times, which may be
# older than the objects of another commit built here before.
if [ "$(cat "$base_dir/commit" 2>/dev/null || true)" != "$base" ]; then
  rm -rf "$source_dir" "$base_dir/build"
  mkdir -p "$source_dir"
  git archive "$base" | tar -x -m -C "$source_dir"
  echo "$base" > "$base_dir/commit"
fi
for bench in tests/crucible_live/bench tests/gamecode/bench; do
  rm -rf "${source_dir:?}/$bench"
  cp -r "$bench" "$source_dir/$bench"
done

cmake -S "$source_dir" -B "$base_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$base_dir/build" -j "$jobs" --target "${targets[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j "$jobs" --target "${targets[@]}"

before="before ($(git rev-parse --short "$base"))"
for bench in tests/crucible_live/crucible_live_benchmark tests/gamecode/gamecode_benchmark; do
  for side in "$before" "after (this tree)"; do
    dir="build"
    [ "$side" = "$before" ] && dir="$base_dir/build"
    echo "== $side: $(basename "$bench")"
    taskset -c "$core" "$dir/$bench" 2>&1 || echo "== $(basename "$bench") failed (status $?)"
  done
done
