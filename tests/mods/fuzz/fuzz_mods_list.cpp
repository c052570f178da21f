/*
 * Hands raw input to the mods-list parser and aborts when a failed parse has changed either
 * output.
 */
#include <cstdlib>

#include "fuzz_targets.hpp"
#include "kiln/mod_context.hpp"

namespace mods = kiln::mods;

int mods_fuzz::mods_list(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::unordered_set<std::string> enabled;
    // Starts non-empty, so a failed parse that clears the list is caught too.
    std::vector<std::string> order{"kept"};
    if (!mods::parse_mods_config_bytes(bytes, enabled, order)) {
        // A failed read leaves both lists untouched.
        if (!enabled.empty() || order != std::vector<std::string>{"kept"}) {
            std::abort();
        }
    }
    return 0;
}
