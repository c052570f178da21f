// The recompiler's view of one MIPS program: sections with their relocations, functions with
// their instruction words, the ROM image, and for mods the symbols they share with the base
// program and with other mods. Filled once by a reader, then only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Crucible {

// Section indices above any real index.
constexpr uint16_t section_event = 0xFFFC;    // an event symbol of this program
constexpr uint16_t section_import = 0xFFFD;   // a symbol imported from a dependency
constexpr uint16_t section_absolute = 0xFFFE; // no section: the address is absolute

// Numbered as the MIPS ELF relocation types.
enum class RelocType : uint8_t {
    R_MIPS_NONE = 0,
    R_MIPS_16 = 1,
    R_MIPS_32 = 2,
    R_MIPS_REL32 = 3,
    R_MIPS_26 = 4,
    R_MIPS_HI16 = 5,
    R_MIPS_LO16 = 6,
    R_MIPS_GPREL16 = 7,
};

// The relocation type of a name such as "R_MIPS_HI16"; R_MIPS_NONE for an unknown name.
RelocType reloc_type_from_name(const std::string& name);

struct Reloc {
    uint32_t address;               // guest address of the relocated instruction
    uint32_t target_section_offset; // offset of the target in its section; 0 for imports/events
    uint32_t symbol_index;          // import or event symbol index
    uint16_t target_section;        // section index or one of the special indices
    RelocType type;
    bool reference_symbol;          // the target lies in another program
};

struct Section {
    uint32_t rom = 0;      // offset of the contents in the ROM image (or the mod's code file)
    uint32_t vram = 0;     // guest address of the first byte
    uint32_t size = 0;
    uint32_t bss_size = 0; // zero-initialised tail; mod sections only
    std::vector<Reloc> relocs; // ascending address order
    std::string name;
    bool relocatable = false;
    std::optional<uint32_t> got_address; // guest address of the global offset table
};

struct Function {
    uint32_t vram = 0;
    uint32_t rom = 0;
    // The instruction words as they lie in the (big-endian) image, loaded as host words.
    std::vector<uint32_t> words;
    std::string name;
    uint16_t section_index = 0;
    bool ignored = false;
    bool reimplemented = false;
    bool stubbed = false;
    // Text written before the instruction of an index; -1 is the function entry.
    std::map<int32_t, std::string> text_hooks;
};

// A section of the base program that relocations and calls may target.
struct ReferenceSection {
    uint32_t rom;
    uint32_t vram;
    uint32_t size;
    bool relocatable;
};

struct ReferenceSymbol {
    std::string name;
    uint16_t section_index;  // index into reference_sections, or section_absolute
    uint32_t section_offset; // offset from the reference section's vram, or the absolute address
    bool is_function;
};

// What a name of reference_symbols_by_name stands for.
struct SymbolReference {
    uint16_t section_index; // section_event for an event symbol
    size_t symbol_index;
};

struct ImportSymbol {
    ReferenceSymbol base;
    size_t dependency_index;
};

// An event of a dependency that this program listens to.
struct DependencyEvent {
    size_t dependency_index;
    std::string event_name;
};

// An event that this program raises.
struct EventSymbol {
    ReferenceSymbol base;
};

// A function of this program connected to a dependency event.
struct Callback {
    size_t function_index;
    size_t dependency_event_index;
};

struct FunctionReplacement {
    uint32_t func_index;
    uint32_t base_section_vrom; // ROM address of the base section holding the replaced function
    uint32_t base_vram;
    uint32_t flags;             // bit 0: force
};

struct FunctionHook {
    uint32_t func_index;
    uint32_t base_section_vrom;
    uint32_t base_vram;
    uint32_t flags; // bit 0: at the function's return (set) or entry (clear)
};

struct Context {
    std::vector<ReferenceSection> reference_sections;
    std::vector<ReferenceSymbol> reference_symbols;
    // Shared by reference symbols and event symbols.
    std::unordered_map<std::string, SymbolReference> reference_symbols_by_name;
    bool reference_sections_relocatable = false;
    std::vector<Section> sections;
    std::vector<Function> functions;
    std::vector<std::vector<size_t>> section_functions;
    std::unordered_map<uint32_t, std::vector<size_t>> functions_by_vram;
    std::unordered_map<uint16_t, uint16_t> section_index_remap;
    std::vector<uint8_t> rom;
    bool skip_reference_addend_check = true;
    bool lookup_all_calls = false;
    std::unordered_map<std::string, size_t> functions_by_name; // the last function of a name wins
    std::unordered_map<std::string, size_t> dependencies_by_name;
    std::vector<ImportSymbol> import_symbols;
    std::vector<DependencyEvent> dependency_events;
    std::vector<std::unordered_map<std::string, size_t>> dependency_event_indices; // per dependency
    std::vector<std::unordered_map<std::string, size_t>> import_symbol_indices;    // per dependency
    std::vector<FunctionReplacement> replacements;
    std::vector<size_t> exported_functions;
    std::vector<Callback> callbacks;
    std::vector<EventSymbol> event_symbols;
    std::vector<FunctionHook> hooks;
    bool trace_mode = false;

    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    Context(Context&&) = default;
    Context& operator=(Context&&) = default;
    ~Context() = default;

    // False for a section index that is neither section_absolute nor a reference section.
    bool add_reference_symbol(const std::string& name, uint16_t section_index, uint32_t vram,
                              bool is_function);
    // The dependency index must be below the number of dependencies.
    void add_import_symbol(const std::string& name, size_t dependency_index);
    // False for an unknown dependency; an event already added keeps its index.
    bool add_dependency_event(const std::string& name, size_t dependency_index,
                              size_t& dependency_event_index);
    bool add_callback(size_t dependency_event_index, size_t function_index);
    void add_event_symbol(const std::string& name);
    // Makes the functions of the base program available as reference symbols.
    bool import_reference_context(const Context& reference_context);
    // Adds the data symbols of a data reference symbol file as reference symbols.
    bool read_data_reference_syms(const std::filesystem::path& data_syms_file_path);

    // Reads a symbol-context TOML file and copies each function's words out of the ROM image.
    // On success the ROM is moved into the result; on failure both are left untouched.
    static bool from_symbol_file(const std::filesystem::path& symbol_file_path,
                                 std::vector<uint8_t>&& rom, Context& out, bool with_relocs);
};

} // namespace Crucible
