// How many cases a seeded random test draws, and from which seed: its own count from seed 1 (the
// form that runs in CI), or SV_RANDOM_ROWS cases from seed SV_RANDOM_SEED, run by hand.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace Gleam::test {

struct RandomCases {
    uint32_t count = 0;
    uint32_t seed = 1;
};

inline RandomCases randomCasesToRun(uint32_t count) {
    const char *rows = std::getenv("SV_RANDOM_ROWS");
    const char *seed = std::getenv("SV_RANDOM_SEED");
    return {rows != nullptr ? uint32_t(std::strtoul(rows, nullptr, 10)) : count, seed != nullptr ? uint32_t(std::strtoul(seed, nullptr, 10)) : 1u};
}

} // namespace Gleam::test
