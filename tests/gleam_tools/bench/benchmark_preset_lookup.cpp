// Cached material lookups of draw calls: 10,000 distinct keys against a library of 100 draw-call
// presets, after the first pass has evaluated every key. The reference, measured in the same run,
// is the bare XXH3-64 of the same keys, the part of a lookup no cache can save.
//
// Run by hand: build/tests/gleam_tools/gleam_preset_lookup_benchmark [passes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <xxhash.h>

#include "gleam_presets.hpp"

using namespace Gleam;

namespace {

constexpr size_t KeyCount = 10000;
constexpr size_t PresetCount = 100;

template <typename F> double secondsOf(F &&f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    const int passes = argc > 1 ? std::atoi(argv[1]) : 500;
    std::mt19937_64 random(1);

    std::vector<DrawCallKey> keys(KeyCount);
    for (DrawCallKey &k : keys) {
        k.tmemHashes[0] = random();
        k.tmemHashes[1] = random() % 4 == 0 ? random() : 0;
        k.combineL = uint32_t(random() % 16);
        k.combineH = uint32_t(random() % 16);
        k.otherModeL = uint32_t(random());
        k.otherModeH = uint32_t(random());
        k.geometryMode = uint32_t(random());
    }

    PresetMaterialLibrary materials;
    PresetDrawCallLibrary library;
    for (size_t i = 0; i < PresetCount; i++) {
        const std::string name = "preset " + std::to_string(i);
        materials.presetMap["material " + std::to_string(i % 10)] = PresetMaterial();
        PresetDrawCall &p = library.presetMap[name];
        // A tenth of the presets pick textures of the keys; the others match on combiner words.
        if (i % 10 == 0) {
            p.key = keys[i * 37];
            p.mask.attribute = 1ull << 8;
        } else {
            p.key.combineL = uint32_t(i % 16);
            p.key.combineH = uint32_t(i % 7);
            p.mask.attribute = 1ull << 7;
        }
        p.materialPresetName = "material " + std::to_string(i % 10);
    }

    size_t matched = 0;
    const double first = secondsOf([&] {
        for (const DrawCallKey &k : keys) {
            matched += library.findMaterialsInCache(k, materials).size();
        }
    });

    size_t found = 0;
    const double cached = secondsOf([&] {
        for (int p = 0; p < passes; p++) {
            for (const DrawCallKey &k : keys) {
                found += library.findMaterialsInCache(k, materials).size();
            }
        }
    });

    uint64_t sum = 0;
    const double hashing = secondsOf([&] {
        for (int p = 0; p < passes; p++) {
            for (const DrawCallKey &k : keys) {
                sum += XXH3_64bits(&k, sizeof(k));
            }
        }
    });

    const double lookups = double(KeyCount) * passes;
    std::printf("first pass (evaluating %zu keys against %zu presets): %.2f ms, %zu materials\n", KeyCount, PresetCount, first * 1e3, matched);
    std::printf("cached lookups: %.2f million per second (%zu materials found)\n", lookups / cached / 1e6, found);
    std::printf("reference, bare XXH3-64 of the keys: %.2f million per second (%llx)\n", lookups / hashing / 1e6,
                static_cast<unsigned long long>(sum & 0xFF));
    std::printf("cached lookup time / hash time: %.2f\n", cached / hashing);
    return 0;
}
