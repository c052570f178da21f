// Reader of data reference symbol files: the base program's data symbols, by section.
#include "crucible/context.hpp"

#include "toml_values.hpp"

namespace Crucible {

namespace {

using toml_values::fail_at;
using toml_values::get_string;
using toml_values::get_u32;

// A section's optional ROM address. A negative or non-integral value counts as absent (the
// symbols are then absolute); a value above 32 bits is an error.
std::optional<uint32_t> get_section_rom(const toml::table& section, const toml::node& entry) {
    const toml::node* node = section.get("rom");
    if (node == nullptr) {
        return std::nullopt;
    }
    std::optional<double> number;
    if (auto value = node->value_exact<int64_t>()) {
        number = static_cast<double>(*value);
    } else if (auto value = node->value_exact<double>()) {
        number = *value;
    } else {
        return get_u32(node); // a boolean, or nothing usable
    }
    // 4096.0 passes as 0x1000, while -1 and 1.5 count as absent. Infinity and NaN are turned away
    // here too, before the cast could meet them.
    if (!std::isfinite(*number) || *number != std::trunc(*number) || *number < 0) {
        return std::nullopt;
    }
    if (*number > 4294967295.0) {
        fail_at("Section has invalid ROM address", entry);
    }
    return static_cast<uint32_t>(*number);
}

} // namespace

// Matches each section of the file to an already loaded reference section by ROM address, then
// adds its symbols under that section's index. The reference sections must therefore be in place
// first; without them the symbols here all become absolute. Symbols are added as they are read, so
// those before a faulty entry stay in the context after an error.
bool Context::read_data_reference_syms(const std::filesystem::path& data_syms_file_path) {
    return toml_values::report_errors([&] {
        toml::table root = toml_values::parse_file(data_syms_file_path);
        const toml::array* sections = root.get_as<toml::array>("section");
        // A file without a section array fails without a located message.
        if (sections == nullptr) {
            return false;
        }
        std::unordered_map<uint32_t, uint16_t> sections_by_rom;
        for (size_t i = 0; i < reference_sections.size(); i++) {
            // emplace keeps the first section when several share a ROM address.
            sections_by_rom.emplace(reference_sections[i].rom, static_cast<uint16_t>(i));
        }

        for (const toml::node& entry : *sections) {
            const toml::table* section = entry.as_table();
            if (section == nullptr) {
                fail_at("Invalid section entry", entry);
            }
            auto vram = get_u32(*section, "vram");
            auto size = get_u32(*section, "size");
            auto name = get_string(*section, "name");
            if (!vram || !size || !name) {
                fail_at("Section entry missing required field(s)", entry);
            }
            // Stays absolute when the section has no usable ROM address or when no reference
            // section has the same one.
            uint16_t section_index = section_absolute;
            if (auto rom = get_section_rom(*section, entry)) {
                if (auto found = sections_by_rom.find(*rom); found != sections_by_rom.end()) {
                    const ReferenceSection& reference = reference_sections[found->second];
                    // Symbols are stored relative to the reference section's vram, so a section
                    // that matches by ROM address but lies elsewhere in memory would give them
                    // meaningless offsets.
                    if (reference.vram != *vram) {
                        fail_at("Section vram address differs from matching ROM address section in the "
                                "function symbol reference file",
                                entry);
                    }
                    if (reference.size != *size) {
                        fail_at("Section size address differs from matching ROM address section in the "
                                "function symbol reference file",
                                entry);
                    }
                    // The stored position is an index into reference_sections, which is what
                    // add_reference_symbol expects.
                    section_index = found->second;
                }
            }

            const toml::node* symbols_node = section->get("symbols");
            const toml::array* symbols = symbols_node ? symbols_node->as_array() : nullptr;
            if (symbols == nullptr) {
                // Points at the value of the wrong type, or at the section entry when the key is
                // missing.
                fail_at("Invalid symbols array", symbols_node ? *symbols_node : entry);
            }
            for (const toml::node& symbol_entry : *symbols) {
                const toml::table* symbol = symbol_entry.as_table();
                if (symbol == nullptr) {
                    fail_at("Invalid data symbol entry", symbol_entry);
                }
                auto symbol_name = get_string(*symbol, "name");
                auto symbol_vram = get_u32(*symbol, "vram");
                if (!symbol_name || !symbol_vram) {
                    fail_at("Reference data symbol entry is missing required field(s)", symbol_entry);
                }
                // Fails only for a section index out of range, and the index here is either
                // absolute or was taken from reference_sections itself.
                if (!add_reference_symbol(*symbol_name, section_index, *symbol_vram, false)) {
                    fail_at("Internal error: Failed to add reference symbol to context. Please report this issue.",
                            symbol_entry);
                }
            }
        }
        return true;
    });
}

} // namespace Crucible
