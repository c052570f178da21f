/*
 * Keeps the table from guest addresses to functions: registrations fill it, a later one for the
 * same address replacing the earlier, and a lookup that finds nothing ends the process.
 */
#include "kiln/functions.hpp"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace {

std::unordered_map<int32_t, kiln_func_t>& function_map() {
    static std::unordered_map<int32_t, kiln_func_t> map;
    return map;
}

} // namespace

extern "C" kiln_func_t get_function(int32_t vram) {
    auto it = function_map().find(vram);
    if (it == function_map().end()) {
        std::fprintf(stderr, "Failed to find function at 0x%08X\n", static_cast<uint32_t>(vram));
        // _Exit need not flush stdio buffers, so both streams are flushed by hand first.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    return it->second;
}

void kiln::overlays::add_loaded_function(int32_t vram, kiln_func_t func) {
    function_map()[vram] = func;
}
