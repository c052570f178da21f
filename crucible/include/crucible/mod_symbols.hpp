// The mod symbol file ("mod_syms.bin"): the sections, functions, relocations, dependencies,
// imports, exports, events, replacements and hooks of a code mod, in a little-endian binary
// format with the magic "CRBLSYMS" and version 1. The code itself lives in "mod_binary.bin".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "crucible/context.hpp"

namespace Crucible {

struct FileHeader {
    char magic[8];
    uint32_t version;
    uint32_t num_sections;
    uint32_t num_dependencies;
    uint32_t num_imports;
    uint32_t num_dependency_events;
    uint32_t num_replacements;
    uint32_t num_exports;
    uint32_t num_callbacks;
    uint32_t num_events;
    uint32_t num_hooks;
    uint32_t string_data_size; // a multiple of 4
};
static_assert(sizeof(FileHeader) == 52);

enum class ModSymbolsStatus {
    Ok = 0,
    BadMagic = 1,       // shorter than 12 bytes, no data, or not the magic
    BadVersion = 2,     // the version is not 1
    Malformed = 3,      // the symbol data is inconsistent
    CodeOutOfRange = 4, // a function's code lies beyond the end of the code binary
};

// True when the header starts with "CRBLSYMS".
bool check_magic(const FileHeader* header);

// Appends a string's bytes, without a terminator.
void vec_put(std::vector<uint8_t>& vec, const std::string& str);

// Reads a mod's symbol file and code binary into a context. `base_sections_by_vrom` maps the
// ROM address of every base-program section to its index. The input is untrusted: anything
// but Ok leaves `out` default-constructed.
ModSymbolsStatus parse_mod_symbols(std::span<const uint8_t> symbol_data,
                                   std::span<const uint8_t> binary,
                                   const std::unordered_map<uint32_t, uint16_t>& base_sections_by_vrom,
                                   Context& out);

// Writes a context as a version 1 symbol file; each section's functions come from
// `section_functions`. Empty on an internal error (a relocation that cannot be encoded).
std::vector<uint8_t> symbols_to_bin_v1(const Context& context);

} // namespace Crucible
