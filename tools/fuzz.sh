#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer for a time.
#   tools/fuzz.sh                          lists the targets
#   tools/fuzz.sh <target> <seconds> [libFuzzer options...]
# (targets named *_gpu are built in build-fuzz-gpu/ with the GPU code; they are not listed)
# Builds the target in build-fuzz/ with clang (coverage, ASan and UBSan), then fuzzes it, starting
# from its seed corpus. The corpus grows in build-fuzz/corpus/<target>/; inputs that fail are
# written to build-fuzz/findings/<target>/ (run one again with: <fuzzer> <file>).
set -euo pipefail
cd "$(dirname "$0")/.."

# Targets named *_gpu need the Vulkan device and the GPU code: they live in build-fuzz-gpu/.
dir=build-fuzz
cpu_only=ON
# The GPU targets' processes hold about 1.5 GB with the sanitizers and the validation layer, and
# one input's render targets can add a few GB (libFuzzer's default limit is 2 GB).
limits=()
case "${1:-}" in
  *_gpu) dir=build-fuzz-gpu; cpu_only=OFF; limits=(-rss_limit_mb=8192) ;;
esac
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSV_FUZZ=ON -DSV_CPU_ONLY=$cpu_only >/dev/null
fi

if [ $# -lt 2 ]; then
  echo "usage: tools/fuzz.sh <target> <seconds> [libFuzzer options...]; targets:" >&2
  ninja -C "$dir" -t targets all | sed -n 's/^fuzz_\([a-z0-9_]*\)_corpus: phony$/  \1/p' | sort >&2 || true
  exit 2
fi
target=$1
seconds=$2
shift 2

cmake --build "$dir" --target "fuzz_${target}" >/dev/null
fuzzer=$(find "$dir" -type f -name "fuzz_${target}" -perm -u+x | head -n 1)
seeds=$(dirname "$fuzzer")/fuzz_${target}.seeds
corpus=$dir/corpus/$target
findings=$dir/findings/$target
mkdir -p "$corpus" "$findings"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/" \
  "${limits[@]}" "$@" "$corpus" "$seeds"
