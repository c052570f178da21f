// The process-wide structures the live build writes and the dispatch reads.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "gamecode/live_build.hpp"

namespace gamecode::detail {

// The game's cosf runs on into sinf, so it is bound to a shim instead of generated code.
inline constexpr uint32_t cosf_vram = 0x80457EA0;
inline constexpr uint32_t sinf_vram = 0x80457EAC;

struct LiveState {
    std::vector<SectionTable> section_tables;
    std::unordered_map<uint32_t, kiln_func_t> lookup_map; // never holds a null function
    std::unordered_map<uint32_t, std::string> libultra_names; // name before renaming, by address
};

LiveState& live_state();

// The generated code at a guest address: the first section table holding a non-null slot for
// it, or null.
kiln_func_t find_generated(uint32_t vram);

} // namespace gamecode::detail
