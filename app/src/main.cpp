#include <cstdio>
#include <cstdlib>

#include <gamecode/live_build.hpp>

namespace {
constexpr const char* program_version = "1.2.0-dev";
}

int main() {
    // The live-build self test replaces everything else.
    if (std::getenv("SV_LIVE_SELFTEST") != nullptr) {
        const bool ok = live_gamecode_selftest();
        std::printf("live selftest: %s\n", ok ? "OK" : "FAILED");
        return ok ? 0 : 1;
    }
    std::printf("Starwatch Native %s\n", program_version);
    return 0;
}
