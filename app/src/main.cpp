#include <cstdio>
#include <cstdlib>

#include <gamecode/live_build.hpp>

#include "kiln/mod_context.hpp"
#ifdef SV_HAS_RENDERER
#include "vale/gleam_renderer_application.hpp"
#endif

namespace {
constexpr const char* program_version = "1.2.0-dev";

// The mod context exists before main, with its configuration writer running until exit.
kiln::mods::ModContext& mod_context = kiln::mods::install_mod_context();
}

int main() {
    // The live-build self test replaces everything else.
    if (std::getenv("SV_LIVE_SELFTEST") != nullptr) {
        const bool ok = live_gamecode_selftest();
        std::printf("live selftest: %s\n", ok ? "OK" : "FAILED");
        return ok ? 0 : 1;
    }
#ifdef SV_HAS_RENDERER
    // Render contexts made from here on own the renderer.
    vale::renderer::register_gleam_application();
#endif
    std::printf("Starwatch Native %s\n", program_version);
    return 0;
}
