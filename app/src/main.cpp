#include <cstdio>

#include "kiln/mod_context.hpp"

namespace {
constexpr const char* program_version = "1.2.0-dev";

// The mod context exists before main, with its configuration writer running until exit.
kiln::mods::ModContext& mod_context = kiln::mods::install_mod_context();
}

int main() {
    std::printf("Starwatch Native %s\n", program_version);
    return 0;
}
