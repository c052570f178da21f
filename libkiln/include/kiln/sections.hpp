// Section tables of game and patch code, as the code generators emit them (read in place).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiln/context.hpp"

// One function of a section.
struct FuncEntry {
    kiln_func_t func;
    uint32_t offset;   // guest address minus the section's ram_addr
    uint32_t rom_size; // size in the ROM image in bytes
};

// One relocation inside a section.
struct RelocEntry {
    uint32_t offset;                // of the relocated instruction, from the section start
    uint32_t target_section_offset; // absolute guest address for the manual patch symbols
    uint16_t target_section;        // manual_patch_symbol_section for the manual patch symbols
    uint32_t type;                  // MIPS relocation type (R_MIPS_26 is 4, HI16 5, LO16 6)
};

// One section of code: a ROM range linked for a guest address.
struct SectionTableEntry {
    uint32_t rom_addr;
    uint32_t ram_addr;
    uint32_t size;
    FuncEntry* funcs;
    size_t num_funcs;
    RelocEntry* relocs;
    size_t num_relocs;
    size_t index; // slot in the program's full section list (section_addresses)
};

// A function of the patch code that mods may import by name. Arrays end with a null name.
struct FunctionExport {
    const char* name;
    uint32_t ram_addr;
};

// A function at a fixed address in 0x8F000000-0x8FFFFFFF. Arrays end with a null function.
struct ManualPatchSymbol {
    uint32_t ram_addr;
    kiln_func_t func;
};

namespace kiln::overlays {

// Target section index that names the manual patch symbols.
inline constexpr uint16_t manual_patch_symbol_section = 0xFFFE;

struct overlay_section_table_data_t {
    SectionTableEntry* code_sections;
    size_t num_code_sections;
    size_t total_num_sections; // sections without functions included
};

// Overlay id -> position in the code-section table.
struct overlays_by_index_t {
    uint32_t* table;
    size_t len;
};

} // namespace kiln::overlays
