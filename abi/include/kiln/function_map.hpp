// The generation of the mapping from guest addresses to game functions.
//
// Translated code remembers, at each call through a register, the function that the last guest
// address resolved to, together with the generation under which it was found. Whoever changes what
// a guest address resolves to (loads or unloads code, adds, replaces or patches a function) calls
// function_map_changed() once the new mapping is in place, so that no call site keeps calling the
// old function. The generation stays even: a remembered target marked with an odd generation is
// never used.
#pragma once

#include <atomic>
#include <cstdint>

namespace kiln {

inline std::atomic<uint32_t> function_map_generation{0};

inline void function_map_changed() {
    function_map_generation.fetch_add(2, std::memory_order_acq_rel);
}

} // namespace kiln
