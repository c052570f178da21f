// Hooked game functions rebuilt with their hook calls: the list of functions to rebuild, grouped
// by section, and the symbol context made from it. Functions that a built-in patch implements are
// rebuilt from the patch code in a second stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kiln/mod_code.hpp"
#include "kiln/mod_registry.hpp"
#include "kiln/overlays.hpp"

namespace Crucible {
struct Context;
}

namespace kiln::mods {

using BasePatchedFuncs = std::unordered_map<kiln_func_t, overlays::BasePatchedFunction>;
using SortedHooks = std::vector<std::pair<HookDefinition, size_t>>; // (definition, hook slot)

struct RegeneratedSection {
    uint32_t rom_addr = 0;
    uint32_t ram_addr = 0;
    uint16_t section_index = 0; // game or patch section index
    size_t first_function = 0;  // into RegeneratedList::functions
    size_t first_reloc = 0;     // into RegeneratedList::relocs
    bool relocatable = false;   // game sections with relocations
    uint32_t size = 0;          // bytes: the jump tables of its functions lie inside
};

struct RegeneratedFunction {
    uint32_t section_offset = 0;
    uint32_t size = 0; // bytes
};

struct RegeneratedReloc {
    uint32_t section_offset = 0;
    uint32_t target_section = 0;
    uint32_t target_section_offset = 0;
    uint32_t type = 0;
};

// A hook on a game function whose native code is a built-in patch.
struct BasePatchedHook {
    overlays::BasePatchedFunction patch;
    HookDefinition definition;
    size_t slot = 0;
};

struct RegeneratedList {
    std::vector<RegeneratedSection> sections;
    std::vector<RegeneratedFunction> functions;
    std::vector<RegeneratedReloc> relocs;
    std::vector<kiln_func_t> func_ptrs; // current native entry of each function
    std::unordered_map<size_t, size_t> entry_func_hooks;  // function index -> hook slot
    std::unordered_map<size_t, size_t> return_func_hooks; // function index -> hook slot
    std::vector<BasePatchedHook> base_patched_hooks;      // game code only
};

enum class RegeneratedCode { Game, Patch };

// Fills `list` from hooks sorted by section rom and address. At most one error: 15 for a
// position without a function record, 16 for a record without code.
std::vector<ModLoadErrorDetails> build_regen_list(RegeneratedCode code, const SortedHooks& sorted_hooks,
                                                  const std::unordered_map<uint32_t, uint16_t>& section_vrom_map,
                                                  const BasePatchedFuncs& base_patched_funcs, RegeneratedList& list);

// The symbol context of the listed functions, their words taken from `code_bytes`. False when
// a function's code lies beyond the bytes.
bool context_from_regenerated_list(const RegeneratedList& list, std::span<const uint8_t> code_bytes,
                                   Crucible::Context& out);

} // namespace kiln::mods
