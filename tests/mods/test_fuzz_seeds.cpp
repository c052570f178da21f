// The fuzz targets' seeded, bounded form: each seed, then a fixed sequence of mutations of the
// seeds (bit flips, truncations, repeated and spliced spans).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "fuzz/fuzz_targets.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;

namespace {

using Entry = int (*)(const uint8_t*, size_t);

// Gives entry each seed as it is, then the given number of mutated copies. What entry returns is
// not looked at: an input passes when the call comes back.
void run_seeded(const char* seed_folder, Entry entry, int runs) {
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& file : fs::directory_iterator(fs::path(MOD_FUZZ_SEEDS) / seed_folder)) {
        seeds.push_back(runtime_test::read_bytes(file.path()));
    }
    // Leaves this function before random() % seeds.size() could divide by zero.
    ASSERT_FALSE(seeds.empty());
    for (const auto& seed : seeds) {
        entry(seed.data(), seed.size());
    }
    // The C++ standard fixes this generator's sequence, and plain remainders avoid the
    // distributions, whose results differ between libraries.
    std::mt19937 random(12345);
    for (int run = 0; run < runs; run++) {
        std::vector<uint8_t> input = seeds[random() % seeds.size()];
        int edits = 1 + static_cast<int>(random() % 4);
        // Makes one to four edits, but stops once a truncation has emptied the input, as the
        // remainder by its size would then divide by zero.
        for (int e = 0; e < edits && !input.empty(); e++) {
            size_t at = random() % input.size();
            switch (random() % 5) {
            case 0:
                input[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 1:
                // With at equal to 0 this empties the input.
                input.resize(at);
                break;
            case 2:
                input[at] = static_cast<uint8_t>(random());
                break;
            case 3: {
                // Repeats up to 15 bytes, cut at the end of the input: at 10 of 12 bytes, at most
                // 2. The span is copied first because insert must not read from the vector it
                // changes.
                size_t length = std::min<size_t>(random() % 16, input.size() - at);
                std::vector<uint8_t> span(input.begin() + at, input.begin() + at + length);
                input.insert(input.begin() + at, span.begin(), span.end());
                break;
            }
            default: {
                // Inserts the tail of a seed and keeps the rest of the input behind it. An empty
                // seed takes from as 0, which avoids a remainder by zero.
                const auto& other = seeds[random() % seeds.size()];
                size_t from = other.empty() ? 0 : random() % other.size();
                input.insert(input.begin() + at, other.begin() + from, other.end());
                break;
            }
            }
        }
        entry(input.data(), input.size());
    }
}

} // namespace

TEST(ModFuzzSeeds, Manifests) {
    run_seeded("manifest", mods_fuzz::manifest, 300);
}

TEST(ModFuzzSeeds, ConfigurationFiles) {
    run_seeded("config", mods_fuzz::config, 300);
}

TEST(ModFuzzSeeds, ModLists) {
    run_seeded("mods_list", mods_fuzz::mods_list, 300);
}

TEST(ModFuzzSeeds, Packages) {
    // Only one capture per stream can be open at a time, so it has to be closed before the next
    // test starts its own.
    testing::internal::CaptureStdout();
    run_seeded("package", mods_fuzz::package, 300);
    testing::internal::GetCapturedStdout();
}

TEST(ModFuzzSeeds, ModCode) {
    // The two streams have separate captures and can be held together.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run_seeded("mod_code", mods_fuzz::mod_code, 300);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
}

TEST(ModFuzzSeeds, PackagesRebuiltAroundTheirFiles) {
    testing::internal::CaptureStdout();
    run_seeded("package_files", mods_fuzz::package_files, 100);
    testing::internal::GetCapturedStdout();
}

TEST(ModFuzzSeeds, ModFoldersOnDisk) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run_seeded("mod_folders", mods_fuzz::mod_folders, 60);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
}
