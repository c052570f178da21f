// The runtime's function map: guest address -> native function.
#pragma once

#include <cstdint>

#include "kiln/context.hpp"

// The native function at a guest address. An address without a function ends the process with
// "Failed to find function at 0x%08X".
extern "C" kiln_func_t get_function(int32_t vram);

namespace kiln::overlays {

// Inserts or replaces one entry of the function map.
void add_loaded_function(int32_t vram, kiln_func_t func);

} // namespace kiln::overlays
