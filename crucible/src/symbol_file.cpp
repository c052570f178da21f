// Reader of symbol-context files: the sections, functions and relocations of a program in TOML.
#include "crucible/context.hpp"

#include "toml_values.hpp"

namespace Crucible {

namespace {

using toml_values::fail_at;
using toml_values::get_string;
using toml_values::get_u32;

// Names match exactly, case included. reloc_type_from_name accepts all eight, while read_reloc
// lets only four of them into a context.
const std::unordered_map<std::string, RelocType> reloc_type_name_map = {
    {"R_MIPS_NONE", RelocType::R_MIPS_NONE},   {"R_MIPS_16", RelocType::R_MIPS_16},
    {"R_MIPS_32", RelocType::R_MIPS_32},       {"R_MIPS_REL32", RelocType::R_MIPS_REL32},
    {"R_MIPS_26", RelocType::R_MIPS_26},       {"R_MIPS_HI16", RelocType::R_MIPS_HI16},
    {"R_MIPS_LO16", RelocType::R_MIPS_LO16},   {"R_MIPS_GPREL16", RelocType::R_MIPS_GPREL16},
};

// The image's bytes at an offset as they lie, loaded as a little-endian word.
uint32_t stored_word(const std::vector<uint8_t>& rom, size_t offset) {
    // Bytes 12 34 56 78 give 0x78563412. Nothing here checks the range, so the caller must make
    // sure offset + 3 lies inside the image.
    return uint32_t{rom[offset]} | uint32_t{rom[offset + 1]} << 8 |
           uint32_t{rom[offset + 2]} << 16 | uint32_t{rom[offset + 3]} << 24;
}

// Appends one function to the context and enters it in the three indexes. The section must already
// be in ctx.sections, and ctx.section_functions must have a slot for it. Bad input throws through
// fail_at, which ends the whole read.
void read_function(const toml::node& entry, Context& ctx, uint16_t section_index,
                   const std::vector<uint8_t>& rom) {
    const toml::table* table = entry.as_table();
    if (table == nullptr) {
        fail_at("Invalid function symbol entry", entry);
    }
    auto name = get_string(*table, "name");
    auto vram = get_u32(*table, "vram");
    auto size = get_u32(*table, "size");
    if (!name || !vram || !size) {
        fail_at("Function symbol entry is missing required field(s)", entry);
    }
    const Section& section = ctx.sections[section_index];
    // The distance into the section carries over to the image: with a section at vram 0x80001000
    // and rom 0x1000, a function at 0x80001040 gets 0x1040.
    uint32_t rom_offset = *vram - section.vram + section.rom;
    if (*vram % 4 != 0) {
        fail_at("Function's vram address isn't word aligned", entry);
    }
    // An aligned vram doesn't imply this, since the section's own rom and vram may differ modulo
    // 4.
    if (rom_offset % 4 != 0) {
        fail_at("Function's rom address isn't word aligned", entry);
    }
    // A partial last word would be read past the function's end.
    if (*size % 4 != 0) {
        fail_at("Function's size isn't a multiple of 4", entry);
    }

    Function func;
    func.vram = *vram;
    func.rom = rom_offset;
    func.name = std::move(*name);
    func.section_index = section_index;
    // With an empty image the function is still recorded, but its words stay empty and its bounds
    // go unchecked.
    if (!rom.empty()) {
        // The sum is taken in 64 bits because 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and
        // pass the test.
        if (uint64_t{rom_offset} + *size > rom.size()) {
            fail_at("Function is out of bounds of the provided rom", entry);
        }
        func.words.reserve(*size / 4);
        for (uint32_t offset = 0; offset < *size; offset += 4) {
            func.words.push_back(stored_word(rom, size_t{rom_offset} + offset));
        }
    }

    // The index is the position push_back is about to fill, and func is moved last because the
    // maps still read its name and vram. For a repeated name the later function wins; a repeated
    // vram keeps every index.
    size_t index = ctx.functions.size();
    ctx.functions_by_name[func.name] = index;
    ctx.functions_by_vram[func.vram].push_back(index);
    ctx.section_functions[section_index].push_back(index);
    ctx.functions.push_back(std::move(func));
}

Reloc read_reloc(const toml::node& entry, uint16_t section_index, uint32_t section_vram) {
    const toml::table* table = entry.as_table();
    if (table == nullptr) {
        fail_at("Invalid reloc entry", entry);
    }
    auto vram = get_u32(*table, "vram");
    auto target_vram = get_u32(*table, "target_vram");
    auto type_name = get_string(*table, "type");
    if (!vram || !target_vram || !type_name) {
        fail_at("Reloc entry missing required field(s)", entry);
    }
    auto type = reloc_type_name_map.find(*type_name);
    // The end() test must come first, as the others dereference the iterator.
    if (type == reloc_type_name_map.end() ||
        (type->second != RelocType::R_MIPS_32 && type->second != RelocType::R_MIPS_26 &&
         type->second != RelocType::R_MIPS_HI16 && type->second != RelocType::R_MIPS_LO16)) {
        fail_at("Invalid reloc entry type", entry);
    }
    // The target is kept relative to the section: 0x80001234 in a section at 0x80001000 becomes
    // 0x234.
    return Reloc{*vram, *target_vram - section_vram, 0xFFFFFFFF, section_index, type->second, false};
}

// Adds the section first, then its functions, then its relocations, since both later steps look it
// up by index. section_index must therefore equal the position emplace_back gives it.
void read_section(const toml::node& entry, Context& ctx, uint16_t section_index,
                  const std::vector<uint8_t>& rom, bool with_relocs) {
    const toml::table* table = entry.as_table();
    if (table == nullptr) {
        fail_at("Invalid section entry", entry);
    }
    auto rom_addr = get_u32(*table, "rom");
    auto vram = get_u32(*table, "vram");
    auto size = get_u32(*table, "size");
    auto name = get_string(*table, "name");
    if (!rom_addr || !vram || !size || !name) {
        fail_at("Section entry missing required field(s)", entry);
    }
    Section& section = ctx.sections.emplace_back();
    section.rom = *rom_addr;
    section.vram = *vram;
    section.size = *size;
    section.name = std::move(*name);
    // Optional, unlike the four fields above: a missing or unusable value raises no error.
    section.got_address = get_u32(*table, "got_address");

    const toml::node* functions_node = table->get("functions");
    const toml::array* functions = functions_node ? functions_node->as_array() : nullptr;
    if (functions == nullptr) {
        // An empty array is accepted, a missing one is not. The error points at the bad node if
        // there is one, otherwise at the section.
        fail_at("Invalid functions array", functions_node ? *functions_node : entry);
    }
    for (const toml::node& func : *functions) {
        read_function(func, ctx, section_index, rom);
    }

    const toml::array* relocs = table->get_as<toml::array>("relocs");
    if (relocs == nullptr) {
        return;
    }
    // Set even when the array is empty or with_relocs is false, so the flag doesn't promise any
    // records.
    ctx.sections[section_index].relocatable = true;
    if (with_relocs) {
        for (const toml::node& reloc : *relocs) {
            Reloc record = read_reloc(reloc, section_index, ctx.sections[section_index].vram);
            ctx.sections[section_index].relocs.push_back(record);
        }
    }
}

} // namespace

// An unknown name gives R_MIPS_NONE, the same result as the name "R_MIPS_NONE" itself.
RelocType reloc_type_from_name(const std::string& name) {
    auto it = reloc_type_name_map.find(name);
    return it == reloc_type_name_map.end() ? RelocType::R_MIPS_NONE : it->second;
}

// Everything is read into a local context, so on failure `out` keeps its old contents and the
// caller's rom is not moved from.
bool Context::from_symbol_file(const std::filesystem::path& symbol_file_path,
                               std::vector<uint8_t>&& rom, Context& out, bool with_relocs) {
    return toml_values::report_errors([&] {
        Context ctx;
        toml::table root = toml_values::parse_file(symbol_file_path);
        const toml::array* sections = root.get_as<toml::array>("section");
        if (sections == nullptr) {
            return false;
        }
        // Sized before the loop because read_function indexes it by section without growing it.
        ctx.section_functions.resize(sections->size());
        uint16_t section_index = 0;
        for (const toml::node& section : *sections) {
            // From section_event up an index names events, imports and absolute symbols.
            if (section_index == section_event) {
                fail_at("Too many sections", section);
            }
            read_section(section, ctx, section_index++, rom, with_relocs);
        }
        // Moved only now, since read_function copies words out of the image for each section.
        ctx.rom = std::move(rom);
        out = std::move(ctx);
        return true;
    });
}

} // namespace Crucible
