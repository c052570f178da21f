/*
 * Keeps the map from guest addresses to native functions, and moves the functions of code sections
 * in and out of it as overlays are loaded and unloaded. One shared state object holds the tables.
 * Registration fills them, init_overlays then sorts the code sections by ROM address and builds
 * the lookups, and loading, unloading and queries work with positions in that sorted table.
 * Sections and patches therefore have to be registered before init_overlays, and patches before
 * the exports that name them. The queries at the end translate between ROM addresses, positions,
 * offsets and names.
 */
#include "kiln/overlays.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hostos/error_handling.hpp"
#include "kiln/function_map.hpp"
#include "kiln/memory.hpp"

namespace overlays = kiln::overlays;

namespace {

// One entry per load that is still in force. The address is where the section was put, and
// unload_section needs it to compute the same map keys that load_section added.
struct LoadedSection {
    int32_t loaded_ram_addr;
    size_t section_table_index; // position in the code-section table
};

// The lookups hold positions in the code-section table, not pointers, so reordering that table
// after init_overlays would make them refer to other sections.
struct OverlayState {
    overlays::overlay_section_table_data_t sections{};
    overlays::overlays_by_index_t overlays_by_index{};
    // Indexed by a section's own index field, not by its position in the sorted table. Holds the
    // address the section was last loaded at, or its own address while it is not loaded.
    std::vector<uint32_t> section_addresses;
    std::unordered_map<int32_t, kiln_func_t> functions;
    std::vector<LoadedSection> loaded_sections;
    std::unordered_map<uint32_t, uint16_t> vrom_map;

    // Borrowed from the caller of register_patches, so the table has to outlive its use here; the
    // patch image, by contrast, is copied.
    SectionTableEntry* patch_sections = nullptr;
    size_t num_patch_sections = 0;
    std::vector<uint8_t> patch_image;
    std::unordered_map<uint32_t, uint16_t> patch_vrom_map;

    std::unordered_map<std::string, kiln_func_t> base_exports;
    std::unordered_map<std::string, overlays::ext_export_func_t> ext_base_exports;
    std::unordered_map<std::string, size_t> base_events;
    size_t num_base_event_positions = 0;
    std::unordered_map<uint32_t, kiln_func_t> manual_patch_symbols;
};

// Never destroyed: guest threads are not joined when the program ends, and one may still look up
// a function or load an overlay while the process exits.
OverlayState& state() {
    static OverlayState& overlay_state = *new OverlayState();
    return overlay_state;
}

[[noreturn]] void exit_with_failure() {
    // _Exit runs no atexit handlers or static destructors and need not flush stdio, so the message
    // explaining the failure could be lost without these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

std::span<SectionTableEntry> code_sections() {
    return {state().sections.code_sections, state().sections.num_code_sections};
}

std::span<SectionTableEntry> patch_sections() {
    return {state().patch_sections, state().num_patch_sections};
}

// Adds in unsigned arithmetic because guest addresses such as 0x80100000 are negative as int32_t,
// and signed overflow is undefined. With offset 0x40 that address gives 0x80100040.
int32_t function_address(int32_t ram, const FuncEntry& func) {
    return static_cast<int32_t>(static_cast<uint32_t>(ram) + func.offset);
}

// Position must be a valid index into the code-section table; callers check this first. A function
// already mapped at one of the addresses is replaced, so the latest load wins.
void load_section(size_t position, int32_t ram) {
    OverlayState& s = state();
    const SectionTableEntry& section = code_sections()[position];
    for (const FuncEntry& func : std::span(section.funcs, section.num_funcs)) {
        s.functions[function_address(ram, func)] = func.func;
    }
    s.loaded_sections.push_back({ram, position});
    s.section_addresses[section.index] = static_cast<uint32_t>(ram);
    // Announced only once the map, the loaded list and the section address all agree.
    kiln::function_map_changed();
}

// Removes a loaded section's functions from the function map and puts the section back at its
// own address.
void unload_section(std::vector<LoadedSection>::iterator loaded) {
    OverlayState& s = state();
    const SectionTableEntry& section = code_sections()[loaded->section_table_index];
    for (const FuncEntry& func : std::span(section.funcs, section.num_funcs)) {
        s.functions.erase(function_address(loaded->loaded_ram_addr, func));
    }
    s.section_addresses[section.index] = section.ram_addr;
    // Has to follow the last use of the iterator, because the erase invalidates it and those of
    // the entries behind it.
    s.loaded_sections.erase(loaded);
    kiln::function_map_changed();
}

// The code-section position of an overlay id; num_code_sections when the id is unknown.
size_t overlay_position(uint32_t id) {
    const OverlayState& s = state();
    // The length test comes first so that the table is not read past its end. An entry that points
    // outside the code-section table counts as unknown too.
    if (id >= s.overlays_by_index.len || s.overlays_by_index.table[id] >= s.sections.num_code_sections) {
        return s.sections.num_code_sections;
    }
    return s.overlays_by_index.table[id];
}

std::vector<LoadedSection>::iterator find_loaded(size_t position) {
    std::vector<LoadedSection>& loaded = state().loaded_sections;
    return std::find_if(loaded.begin(), loaded.end(),
                        [position](const LoadedSection& entry) { return entry.section_table_index == position; });
}

// Matches only the exact start of a function; an offset into the middle of one gives null. The
// result points into the section's own function table, so it is not a copy.
const FuncEntry* find_func_by_offset(std::span<SectionTableEntry> sections, uint16_t position, uint32_t offset) {
    if (position >= sections.size()) {
        return nullptr;
    }
    const SectionTableEntry& section = sections[position];
    // Also turns away offsets that wrapped to a huge value because the caller subtracted a section
    // address from a lower one.
    if (offset >= section.size) {
        return nullptr;
    }
    std::span funcs(section.funcs, section.num_funcs);
    auto it = std::find_if(funcs.begin(), funcs.end(), [offset](const FuncEntry& func) { return func.offset == offset; });
    return it == funcs.end() ? nullptr : &*it;
}

std::span<const RelocEntry> section_relocs(std::span<SectionTableEntry> sections, uint16_t position) {
    if (position >= sections.size()) {
        return {};
    }
    return {sections[position].relocs, sections[position].num_relocs};
}

} // namespace

// Function map ---------------------------------------------------------------------------------

extern "C" kiln_func_t get_function(int32_t vram) {
    // A miss ends the process rather than returning null, so callers get a usable function or do
    // not come back.
    auto& functions = state().functions;
    auto it = functions.find(vram);
    if (it == functions.end()) {
        std::fprintf(stderr, "Failed to find function at 0x%08X\n", static_cast<uint32_t>(vram));
        exit_with_failure();
    }
    return it->second;
}

// The entry belongs to no loaded section, so unload_overlays does not look for it. It stays until
// init_overlays clears the map or a section with a function at the same address is unloaded.
void overlays::add_loaded_function(int32_t vram, kiln_func_t func) {
    state().functions[vram] = func;
    kiln::function_map_changed();
}

// Tests the top byte only: 0x8F000010 qualifies, 0x80000010 does not.
extern "C" bool is_manual_patch_symbol(uint32_t address) {
    return (address >> 24) == 0x8F;
}

// Registration --------------------------------------------------------------------------------

void overlays::register_overlays(const overlay_section_table_data_t& sections, const overlays_by_index_t& overlays) {
    // Only stores the tables. Sorting, the ROM lookup and the section addresses wait for
    // init_overlays.
    state().sections = sections;
    state().overlays_by_index = overlays;
}

void overlays::register_patches(const char* image, size_t size, SectionTableEntry* sections, size_t count) {
    OverlayState& s = state();
    s.patch_image.assign(image, image + size);
    s.patch_sections = sections;
    s.num_patch_sections = count;
    // Positions from an earlier registration would otherwise survive and point into the new table.
    s.patch_vrom_map.clear();
    for (size_t position = 0; position < count; position++) {
        // When two sections share a ROM address, emplace keeps the first one's position. Positions
        // are stored in 16 bits.
        s.patch_vrom_map.emplace(sections[position].rom_addr, static_cast<uint16_t>(position));
    }
}

// The first registration of a name wins; a later one with the same name is ignored without a
// message.
void overlays::register_base_export(const std::string& name, kiln_func_t func) {
    state().base_exports.emplace(name, func);
}

void overlays::register_ext_base_export(const std::string& name, ext_export_func_t func) {
    state().ext_base_exports.emplace(name, func);
}

// Exports give guest addresses, so a temporary map from address to function is built from the
// patch sections first. With no patches registered yet, each export would be reported and skipped.
// An entry with a null name ends the list.
void overlays::register_base_exports(const FunctionExport* exports) {
    std::unordered_map<uint32_t, kiln_func_t> patch_functions;
    for (const SectionTableEntry& section : patch_sections()) {
        for (const FuncEntry& func : std::span(section.funcs, section.num_funcs)) {
            patch_functions.emplace(section.ram_addr + func.offset, func.func);
        }
    }
    for (const FunctionExport* entry = exports; entry->name != nullptr; entry++) {
        auto it = patch_functions.find(entry->ram_addr);
        if (it == patch_functions.end()) {
            std::fprintf(stderr, "[WARN] Export %s at 0x%08X is not a patch function; not exported\n", entry->name,
                         entry->ram_addr);
            continue;
        }
        register_base_export(entry->name, it->second);
    }
}

void overlays::register_base_events(const char* const* event_names) {
    OverlayState& s = state();
    for (size_t position = 0; event_names[position] != nullptr; position++) {
        s.base_events.emplace(event_names[position], position);
        // Counts positions in the list, not distinct names, so indices keep matching the list when
        // a name repeats. For the names a, b, a, the count is 3 while a keeps index 0.
        s.num_base_event_positions = position + 1;
    }
}

// An entry with a null function ends the list. A repeated address is treated as fatal, since a
// lookup by address could return only one of the two functions.
void overlays::register_manual_patch_symbols(const ManualPatchSymbol* symbols) {
    for (const ManualPatchSymbol* symbol = symbols; symbol->func != nullptr; symbol++) {
        if (!state().manual_patch_symbols.emplace(symbol->ram_addr, symbol->func).second) {
            std::printf("Duplicate manual patch symbol address: %08X\n", symbol->ram_addr);
            hostos::error_handling::message_box("Duplicate manual patch symbol address (syms.ld)!");
            hostos::error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);
        }
    }
}

// Boot ----------------------------------------------------------------------------------------

void overlays::init_overlays() {
    OverlayState& s = state();
    // Starting from empty means that a repeated call forgets earlier loads, including functions
    // added through add_loaded_function.
    s.functions.clear();
    s.loaded_sections.clear();
    s.vrom_map.clear();
    // Sized by the total number of sections because the slots are chosen by the index field, which
    // has to stay below that total. Slots that no code section uses stay 0.
    s.section_addresses.assign(s.sections.total_num_sections, 0);

    std::span<SectionTableEntry> sections = code_sections();
    // The binary searches in load_overlays rely on this order. It has to be settled before the
    // loop below records positions.
    std::sort(sections.begin(), sections.end(),
              [](const SectionTableEntry& a, const SectionTableEntry& b) { return a.rom_addr < b.rom_addr; });
    for (size_t position = 0; position < sections.size(); position++) {
        // A section starts out at its own address; load_overlay_by_id later compares against that
        // to tell whether it has been moved.
        s.section_addresses[sections[position].index] = sections[position].ram_addr;
        s.vrom_map.emplace(sections[position].rom_addr, static_cast<uint16_t>(position));
    }

    if (s.num_patch_sections == 0) {
        std::printf("[Patch] No patch section was registered\n");
        return;
    }
    // Patch functions are mapped at their own addresses without an entry in the loaded list, so
    // unloading a range does not visit them.
    for (const SectionTableEntry& section : patch_sections()) {
        for (const FuncEntry& func : std::span(section.funcs, section.num_funcs)) {
            s.functions[function_address(static_cast<int32_t>(section.ram_addr), func)] = func.func;
        }
    }
}

// Copies the whole registered image into guest memory; only the low 32 bits of the address are
// used.
void overlays::read_patch_data(uint8_t* rdram, uint64_t ram_addr) {
    const std::vector<uint8_t>& image = state().patch_image;
    kiln::copy_to_guest(rdram, static_cast<uint32_t>(ram_addr), image.data(), static_cast<uint32_t>(image.size()));
}

std::span<const uint32_t> overlays::get_section_addresses() {
    // A view of live data: values change as sections load and unload, and init_overlays may
    // reallocate the storage behind it.
    return state().section_addresses;
}

// Loading and unloading -----------------------------------------------------------------------

extern "C" void load_overlays(uint32_t rom, int32_t ram, uint32_t size) {
    std::span<SectionTableEntry> sections = code_sections();
    // Computed in 64 bits so that a range reaching the top of the 32-bit space does not wrap to a
    // small end.
    uint64_t range_end = uint64_t{rom} + size;
    // Picks the sections lying wholly inside the ROM range. For rom 0x1000 and size 0x300,
    // sections at 0x1000 (size 0x100) and 0x1100 (size 0x200) are taken, while one starting at
    // 0x1300 is not.
    auto first = std::partition_point(sections.begin(), sections.end(),
                                      [rom](const SectionTableEntry& s) { return s.rom_addr < rom; });
    // This search needs the section ends to ascend along with their starts, which holds when
    // sections do not overlap in ROM.
    auto last = std::partition_point(sections.begin(), sections.end(), [range_end](const SectionTableEntry& s) {
        return uint64_t{s.rom_addr} + s.size <= range_end;
    });
    // The comparison is < and not != because first can lie beyond last. A range inside a single
    // section, such as 0x1010 to 0x1020 in one spanning 0x1000 to 0x1100, starts after it but ends
    // before its end, and loads nothing.
    for (auto it = first; it < last; ++it) {
        size_t position = static_cast<size_t>(it - sections.begin());
        // Keeps the spacing the sections have in ROM: one at 0x1100 in a load from 0x1000 lands at
        // ram + 0x100.
        load_section(position, static_cast<int32_t>(static_cast<uint32_t>(ram) + (it->rom_addr - rom)));
    }
}

extern "C" void unload_overlays(int32_t ram, uint32_t size) {
    std::vector<LoadedSection>& loaded = state().loaded_sections;
    // Going through uint32_t keeps an address like 0x80100000 from being sign-extended in the
    // 64-bit comparisons.
    uint64_t range_start = static_cast<uint32_t>(ram);
    uint64_t range_end = range_start + size;
    for (auto it = loaded.begin(); it != loaded.end();) {
        const SectionTableEntry& section = code_sections()[it->section_table_index];
        uint64_t start = static_cast<uint32_t>(it->loaded_ram_addr);
        uint64_t end = start + section.size;
        // Ranges are half-open, so a section that ends exactly where the range starts, or starts
        // where it ends, stays loaded.
        if (start >= range_end || range_start >= end) {
            ++it;
            continue;
        }
        // An overlapping section has to lie entirely within the range, because functions are
        // removed a whole section at a time.
        if (start < range_start || end > range_end) {
            std::fprintf(stderr,
                         "Cannot partially unload section\n"
                         "  rom: 0x%08X size: 0x%08X loaded_addr: 0x%08X\n"
                         "  unloaded_ram: 0x%08X unloaded_size : 0x%08X\n",
                         section.rom_addr, section.size, static_cast<uint32_t>(start),
                         static_cast<uint32_t>(range_start), size);
            exit_with_failure();
        }
        // unload_section erases from this vector and invalidates the iterator. The saved index
        // then names the entry that moved into the gap, so none is skipped.
        size_t index = static_cast<size_t>(it - loaded.begin());
        unload_section(it);
        it = loaded.begin() + static_cast<ptrdiff_t>(index);
    }
}

// An unknown id, or one whose section is not loaded, is ignored.
extern "C" void unload_overlay_by_id(uint32_t id) {
    size_t position = overlay_position(id);
    if (position == state().sections.num_code_sections) {
        return;
    }
    auto loaded = find_loaded(position);
    if (loaded != state().loaded_sections.end()) {
        unload_section(loaded);
    }
}

extern "C" void load_overlay_by_id(uint32_t id, int32_t ram) {
    size_t position = overlay_position(id);
    if (position == state().sections.num_code_sections) {
        return;
    }
    const SectionTableEntry& section = code_sections()[position];
    // Has to be read before the unload below, which resets the slot to the section's own address.
    // For a section now at 0x80200000, a ram argument of 0x100 then gives 0x80200100.
    uint32_t current = state().section_addresses[section.index];
    if (current != section.ram_addr) {
        // Already moved: reload it relative to where it is now.
        unload_overlay_by_id(id);
        ram = static_cast<int32_t>(current + static_cast<uint32_t>(ram));
    }
    load_section(position, ram);
}

// Queries -------------------------------------------------------------------------------------

const std::unordered_map<uint32_t, uint16_t>& overlays::get_vrom_to_section_map() {
    // Filled by init_overlays; the values are positions in the sorted table and can be passed to
    // the position-based queries below.
    return state().vrom_map;
}

const std::unordered_map<uint32_t, uint16_t>& overlays::get_patch_vrom_to_section_map() {
    return state().patch_vrom_map;
}

// Gives the section's own address, not where it is loaded now; the current one is in
// get_section_addresses at the slot from get_section_address_slot. A position out of range yields
// 0xFFFFFFFF.
uint32_t overlays::get_section_ram_addr(uint16_t position) {
    std::span<SectionTableEntry> sections = code_sections();
    return position < sections.size() ? sections[position].ram_addr : 0xFFFFFFFFu;
}

uint32_t overlays::get_section_size(uint16_t position) {
    std::span<SectionTableEntry> sections = code_sections();
    return position < sections.size() ? sections[position].size : 0;
}

size_t overlays::get_section_address_slot(uint16_t position) {
    std::span<SectionTableEntry> sections = code_sections();
    return position < sections.size() ? sections[position].index : static_cast<size_t>(-1);
}

std::span<const RelocEntry> overlays::get_section_relocs(uint16_t position) {
    return section_relocs(code_sections(), position);
}

// The output is written only on success, so the caller's value survives a miss.
bool overlays::get_func_entry_by_section_index_function_offset(uint16_t position, uint32_t offset, FuncEntry& out) {
    const FuncEntry* func = find_func_by_offset(code_sections(), position, offset);
    if (func == nullptr) {
        return false;
    }
    out = *func;
    return true;
}

kiln_func_t overlays::get_func_by_section_index_function_offset(uint16_t position, uint32_t offset) {
    if (const FuncEntry* func = find_func_by_offset(code_sections(), position, offset)) {
        return func->func;
    }
    // In this pseudo-section the offset is really a full guest address, looked up as it stands. It
    // is tried only after the ordinary search has failed.
    if (position == manual_patch_symbol_section && is_manual_patch_symbol(offset)) {
        auto it = state().manual_patch_symbols.find(offset);
        return it == state().manual_patch_symbols.end() ? nullptr : it->second;
    }
    return nullptr;
}

// The vram is relative to the section's own address, wherever it is loaded. With a section at
// 0x80100000, vram 0x80100040 becomes offset 0x40.
kiln_func_t overlays::get_func_by_section_rom_function_vram(uint32_t rom, uint32_t vram) {
    auto it = state().vrom_map.find(rom);
    if (it == state().vrom_map.end()) {
        return nullptr;
    }
    return get_func_by_section_index_function_offset(it->second, vram - code_sections()[it->second].ram_addr);
}

uint32_t overlays::get_patch_section_ram_addr(uint16_t position) {
    return position < state().num_patch_sections ? patch_sections()[position].ram_addr : 0xFFFFFFFFu;
}

uint32_t overlays::get_patch_section_rom_addr(uint16_t position) {
    return position < state().num_patch_sections ? patch_sections()[position].rom_addr : 0xFFFFFFFFu;
}

uint32_t overlays::get_patch_section_size(uint16_t position) {
    return position < state().num_patch_sections ? patch_sections()[position].size : 0;
}

const FuncEntry* overlays::get_patch_function_entry(uint16_t position, size_t function_index) {
    // The position is checked first because the second test already indexes the patch table with
    // it.
    if (position >= state().num_patch_sections || function_index >= patch_sections()[position].num_funcs) {
        return nullptr;
    }
    return &patch_sections()[position].funcs[function_index];
}

bool overlays::get_patch_func_entry_by_section_index_function_offset(uint16_t position, uint32_t offset,
                                                                     FuncEntry& out) {
    const FuncEntry* func = find_func_by_offset(patch_sections(), position, offset);
    if (func == nullptr) {
        return false;
    }
    out = *func;
    return true;
}

std::span<const RelocEntry> overlays::get_patch_section_relocs(uint16_t position) {
    return section_relocs(patch_sections(), position);
}

std::span<const uint8_t> overlays::get_patch_binary() {
    // A view of the stored copy, valid until register_patches replaces the image.
    return state().patch_image;
}

kiln_func_t overlays::get_base_export(const std::string& name) {
    auto it = state().base_exports.find(name);
    return it == state().base_exports.end() ? nullptr : it->second;
}

overlays::ext_export_func_t overlays::get_ext_base_export(const std::string& name) {
    auto it = state().ext_base_exports.find(name);
    return it == state().ext_base_exports.end() ? nullptr : it->second;
}

size_t overlays::get_base_event_index(const std::string& name) {
    auto it = state().base_events.find(name);
    // An unknown name gives the largest size_t, since 0 is a valid index.
    return it == state().base_events.end() ? static_cast<size_t>(-1) : it->second;
}

size_t overlays::num_base_events() {
    return state().num_base_event_positions;
}

// Finds the functions that patches supply for code sections by comparing function pointers: an
// entry is reported when a code section and a patch section list the same pointer. The value says
// which patch section, and which function in it, provides it. A pointer listed more than once in
// the patches keeps its first place.
std::unordered_map<kiln_func_t, overlays::BasePatchedFunction> overlays::get_base_patched_funcs() {
    std::unordered_map<kiln_func_t, BasePatchedFunction> patch_functions;
    std::span<SectionTableEntry> patches = patch_sections();
    for (size_t section = 0; section < patches.size(); section++) {
        for (size_t index = 0; index < patches[section].num_funcs; index++) {
            patch_functions.emplace(patches[section].funcs[index].func, BasePatchedFunction{section, index});
        }
    }
    std::unordered_map<kiln_func_t, BasePatchedFunction> result;
    for (const SectionTableEntry& section : code_sections()) {
        for (const FuncEntry& func : std::span(section.funcs, section.num_funcs)) {
            auto it = patch_functions.find(func.func);
            if (it != patch_functions.end()) {
                result.emplace(func.func, it->second);
            }
        }
    }
    return result;
}
