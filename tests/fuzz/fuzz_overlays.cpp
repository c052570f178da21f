// Section tables and the loading and unloading requests game code makes. The input builds a
// table of code sections as the recompiler emits them (disjoint ROM ranges, functions at
// distinct offsets, unique slots in the full section list, registered in any order), patch
// sections and an overlay-id table, then runs a sequence of loads, unloads and queries. A model
// of the function map, the loaded sections and the section addresses follows every request and
// is compared with the runtime after each one; the queries of mod loading answer from the table
// and report absence by their documented values.
//
// Two requests end the process on purpose: get_function for an address without a function, and
// an unload that covers part of a loaded section. The model knows both, so the harness asks only
// for addresses it knows and skips the unloads that would cut a section.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fuzz_check.hpp"
#include "kiln/functions.hpp"
#include "kiln/overlays.hpp"

namespace overlays = kiln::overlays;

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool done() const { return at >= size; }
    // Past the end of the input this yields 0 without moving, so a short input still builds
    // complete tables and a step cut off in the middle still finishes with zeros.
    uint32_t byte() { return at < size ? data[at++] : 0; }
    uint32_t half() { return byte() << 8 | byte(); }
};

// Functions are only compared, never called: distinct values stand for them.
kiln_func_t fake_function(uint32_t id) {
    // Ids 16 bytes apart give distinct values: id 2 is 0x10020. Sections draw ids below 24, so ids
    // 900 and 901 stay free for the manual symbols.
    return reinterpret_cast<kiln_func_t>(static_cast<uintptr_t>(0x10000 + 16 * id));
}

// Above every address the tables assign: code sections start at 0x800FFC00 at most and patch
// sections at 0x80802000 at most.
constexpr uint32_t manual_symbol_base = 0x8F000000;

// The static's initialiser runs on the first input only, so later inputs in the same process skip
// the registration. The symbol array is static too and outlives the call.
void register_manual_symbols_once() {
    static const bool registered = [] {
        // Registered once: a repeated address ends the process.
        static const ManualPatchSymbol symbols[] = {
            {manual_symbol_base + 0x10, fake_function(900)},
            {manual_symbol_base + 0x404, fake_function(901)},
            {0, nullptr},
        };
        // No length is passed; the {0, nullptr} entry closes the list.
        overlays::register_manual_patch_symbols(symbols);
        return true;
    }();
    (void)registered;
}

// One section as the input makes it, with storage the registered tables point into.
struct Section {
    // For patch sections this is one of three small values and may repeat; for code sections it is
    // unique and ascending.
    uint32_t rom_addr;
    // The address the section is linked at. It stays fixed here; where a section currently sits is
    // tracked in Model::addresses.
    uint32_t ram_addr;
    uint32_t size;
    // For a code section, its slot in the full section list, which differs from its position in
    // Tables::code. For a patch section, simply its position.
    size_t index;
    std::vector<FuncEntry> funcs;
    std::vector<RelocEntry> relocs;
};

// Everything one input registers. The entry vectors hold raw pointers into the funcs and relocs of
// code and patch, so those must not change once the entries are made.
struct Tables {
    std::vector<Section> code;  // in ROM order: position p is code[p]
    std::vector<Section> patch; // in registration order
    // At least code.size(). Slots that no code section takes keep address 0 in the model.
    size_t total_num_sections = 0;
    // Indexed by overlay id, each value a position in code. Values at or past code.size(),
    // 0xFFFFFFFF among them, stand for no section.
    std::vector<uint32_t> overlay_ids;
    std::vector<uint8_t> patch_image;
    // What is registered (the code table is sorted by the runtime in place).
    std::vector<SectionTableEntry> code_entries;
    std::vector<SectionTableEntry> patch_entries;
};

// Takes the section by reference because the entry borrows its vectors' storage; a copy would
// leave the pointers dangling.
SectionTableEntry entry_of(Section& section) {
    return {section.rom_addr, section.ram_addr,   section.size,          section.funcs.data(),
            section.funcs.size(), section.relocs.data(), section.relocs.size(), section.index};
}

// Fills all but the ROM address and slot, which the caller sets. Sizes run from 4 to 256 bytes and
// link addresses are multiples of 0x400, so two code sections either start at the same address or
// do not touch at all. function_ids bounds the ids drawn; a small bound makes the same function
// turn up in several sections.
void make_section(Reader& in, Section& section, uint32_t function_ids) {
    section.size = 4 * (1 + in.byte() % 64);
    section.ram_addr = 0x80000000u | in.byte() << 12 | (in.byte() % 4) << 10;
    std::unordered_set<uint32_t> offsets;
    const uint32_t num_funcs = in.byte() % 5;
    for (uint32_t i = 0; i < num_funcs; i++) {
        // The size is a multiple of 4, so the offset stays word aligned and inside the section:
        // byte 5 in a section of 12 bytes gives 20 % 12 = 8.
        const uint32_t offset = (4 * in.byte()) % section.size;
        // A repeated offset is dropped, so a section can end up with fewer than num_funcs
        // functions.
        if (offsets.insert(offset).second) {
            section.funcs.push_back({fake_function(in.byte() % function_ids), offset, 4});
        }
    }
    const uint32_t num_relocs = in.byte() % 3;
    for (uint32_t i = 0; i < num_relocs; i++) {
        // These values are only handed back by the relocation queries and compared, so the offset
        // may lie past the section's end and the target need not exist.
        section.relocs.push_back({4 * in.byte(), in.half(), static_cast<uint16_t>(in.byte()), 4 + in.byte() % 3});
    }
}

// Builds the sections first and the registered entries last, keeping the rules the model relies
// on: code sections in ascending ROM order without overlap, one slot each, and patch addresses
// away from code link addresses.
void make_tables(Reader& in, Tables& t) {
    const uint32_t num_code = 1 + in.byte() % 8;
    t.total_num_sections = num_code + in.byte() % 3;
    std::vector<size_t> slots(t.total_num_sections);
    for (size_t i = 0; i < slots.size(); i++) {
        slots[i] = i;
    }
    // A shuffle by swaps, so slots remains a permutation whatever the bytes are. Three slots and
    // only zero bytes: 0 1 2 becomes 2 1 0, then 1 2 0.
    for (size_t i = slots.size(); i > 1; i--) {
        std::swap(slots[i - 1], slots[in.byte() % i]);
    }
    uint32_t rom = 0x1000 + 16 * in.byte();
    for (uint32_t p = 0; p < num_code; p++) {
        Section& section = t.code.emplace_back();
        make_section(in, section, 24);
        // A gap of 0 to 12 bytes after the previous section. With rom at 0x1000, a gap of 4 and a
        // size of 0x20, the section covers 0x1004 to 0x1024 and the next starts at 0x1024 or
        // later.
        section.rom_addr = rom + 4 * (in.byte() % 4);
        section.index = slots[p];
        rom = section.rom_addr + section.size;
    }
    const uint32_t num_patch = in.byte() % 3;
    for (uint32_t p = 0; p < num_patch; p++) {
        Section& section = t.patch.emplace_back();
        make_section(in, section, 24);
        section.rom_addr = 0x100 * (in.byte() % 3); // repeats: the first of an address wins
        // Replaces the address make_section drew. Sections 0x1000 apart and at most 256 bytes long
        // cannot share a function address.
        section.ram_addr = 0x80801000u + 0x1000 * p;
        section.index = p;
    }
    const uint32_t num_ids = in.byte() % 4;
    for (uint32_t i = 0; i < num_ids; i++) {
        const uint32_t value = in.byte();
        // The modulus leaves two values past the last section, so some ids name none: with 3 code
        // sections, 9 becomes 4, which is out of range. Two ids may also name the same section.
        t.overlay_ids.push_back(value == 0xFF ? 0xFFFFFFFFu : value % (num_code + 2));
    }
    t.patch_image.resize(in.byte() % 16);
    for (uint8_t& b : t.patch_image) {
        b = static_cast<uint8_t>(in.byte());
    }

    // Entries are made only once every section is complete: a later push_back into funcs or relocs
    // could move the storage an entry points to and would leave its count stale.
    for (Section& section : t.code) {
        t.code_entries.push_back(entry_of(section));
    }
    // Registered in any order: the runtime sorts by ROM address.
    std::rotate(t.code_entries.begin(), t.code_entries.begin() + in.byte() % t.code_entries.size(),
                t.code_entries.end());
    if (in.byte() % 2 == 1) {
        std::reverse(t.code_entries.begin(), t.code_entries.end());
    }
    for (Section& section : t.patch) {
        t.patch_entries.push_back(entry_of(section));
    }
}

// The documented behaviour of the function map, the loaded sections and the section addresses.
struct Model {
    // Read for sizes, offsets and link addresses on every request, so the tables must outlive the
    // model and stay unchanged.
    const Tables& t;
    // Keyed by the guest address as a signed 32-bit value. Sums are formed as uint32_t and then
    // converted, because they may wrap and signed overflow is undefined.
    std::unordered_map<int32_t, kiln_func_t> functions;
    // In loading order, which decides the copy unload_id removes. A section loaded twice has two
    // entries.
    std::vector<std::pair<int32_t, size_t>> loaded; // loaded address, position
    // Indexed by slot in the full section list, not by position.
    std::vector<uint32_t> addresses;

    // The state before any load: code sections at their link addresses with none of their
    // functions in the map, while patch functions are there from the start.
    explicit Model(const Tables& tables) : t(tables), addresses(tables.total_num_sections, 0) {
        for (const Section& section : t.code) {
            addresses[section.index] = section.ram_addr;
        }
        for (const Section& section : t.patch) {
            for (const FuncEntry& func : section.funcs) {
                functions[static_cast<int32_t>(section.ram_addr + func.offset)] = func.func;
            }
        }
    }

    // A function already at an address is replaced, so with overlapping loads the last one wins.
    // The section's slot likewise holds only its latest address.
    void load(size_t position, int32_t ram) {
        const Section& section = t.code[position];
        for (const FuncEntry& func : section.funcs) {
            functions[static_cast<int32_t>(static_cast<uint32_t>(ram) + func.offset)] = func.func;
        }
        loaded.emplace_back(ram, position);
        addresses[section.index] = static_cast<uint32_t>(ram);
    }

    void unload(size_t entry) {
        // A copy, not a reference: the entry is erased from loaded below.
        const auto [ram, position] = loaded[entry];
        const Section& section = t.code[position];
        for (const FuncEntry& func : section.funcs) {
            // Erases by address, whichever section put the function there. If a later load had
            // replaced it, that later function goes too.
            functions.erase(static_cast<int32_t>(static_cast<uint32_t>(ram) + func.offset));
        }
        // Back to the link address, even if another copy of the section is still loaded.
        addresses[section.index] = section.ram_addr;
        loaded.erase(loaded.begin() + static_cast<std::ptrdiff_t>(entry));
    }

    void load_range(uint32_t rom, int32_t ram, uint32_t size) {
        for (size_t p = 0; p < t.code.size(); p++) {
            const Section& section = t.code[p];
            // Only sections wholly inside the range are loaded. The end is summed in 64 bits
            // because the size may be a wrapped difference: rom 0x1010 with size 0xFFFFFFF0 ends
            // at 0x100001000 and so takes every section from 0x1010 up.
            if (section.rom_addr >= rom && uint64_t{section.rom_addr} + section.size <= uint64_t{rom} + size) {
                // Sections keep their distance from the start of the range: with rom 0x1000 and
                // ram 0x80002000, a section at ROM 0x1020 lands at 0x80002020.
                load(p, static_cast<int32_t>(static_cast<uint32_t>(ram) + (section.rom_addr - rom)));
            }
        }
    }

    // False, changing nothing, for a range that covers part of a loaded section.
    bool unload_range(int32_t ram, uint32_t size) {
        // Widened through uint32_t so that the address is not sign-extended and an end past 4 GiB
        // does not wrap.
        const uint64_t begin = static_cast<uint32_t>(ram);
        const uint64_t end = begin + size;
        auto overlaps = [&](const std::pair<int32_t, size_t>& entry) {
            const uint64_t start = static_cast<uint32_t>(entry.first);
            return start < end && begin < start + t.code[entry.second].size;
        };
        // All entries are checked before the first is removed, which keeps the promise to change
        // nothing on refusal. For 0x80001000 to 0x80001100, a section at 0x800010F0 of 0x20 bytes
        // ends at 0x80001110 and refuses the request. An empty range strictly inside a section
        // refuses it too.
        for (const auto& entry : loaded) {
            const uint64_t start = static_cast<uint32_t>(entry.first);
            if (overlaps(entry) && (start < begin || start + t.code[entry.second].size > end)) {
                return false;
            }
        }
        for (size_t i = 0; i < loaded.size();) {
            if (overlaps(loaded[i])) {
                // unload erases entry i and the next one moves into its place, so i advances only
                // when nothing was removed.
                unload(i);
            } else {
                i++;
            }
        }
        return true;
    }

    // The position of an overlay id; none for an unknown id.
    std::optional<size_t> position_of(uint32_t id) const {
        if (id >= t.overlay_ids.size() || t.overlay_ids[id] >= t.code.size()) {
            return std::nullopt;
        }
        return t.overlay_ids[id];
    }

    // Removes one copy, the earliest still loaded. An unknown id or a section that is not loaded
    // changes nothing.
    void unload_id(uint32_t id) {
        if (std::optional<size_t> p = position_of(id)) {
            auto it = std::find_if(loaded.begin(), loaded.end(), [&](const auto& entry) { return entry.second == *p; });
            if (it != loaded.end()) {
                unload(static_cast<size_t>(it - loaded.begin()));
            }
        }
    }

    // An address different from the link address means the section was moved by a load. That copy
    // is unloaded and ram is then added to its old address instead of replacing it, modulo 2^32:
    // current 0x80003000 and ram 0x80000400 give 0x00003400. A section loaded exactly at its link
    // address does not take this branch and gains a second entry.
    void load_id(uint32_t id, int32_t ram) {
        std::optional<size_t> p = position_of(id);
        if (!p) {
            return;
        }
        const Section& section = t.code[*p];
        // Read before unload_id, which sets the slot back to the link address.
        const uint32_t current = addresses[section.index];
        if (current != section.ram_addr) {
            unload_id(id);
            ram = static_cast<int32_t>(current + static_cast<uint32_t>(ram));
        }
        load(*p, ram);
    }
};

// The address table is compared whole. The function map is walked from the model's side, since
// get_function can only be asked for addresses that have a function.
void check_against(const Model& model) {
    std::span<const uint32_t> addresses = overlays::get_section_addresses();
    SV_FUZZ_CHECK(std::vector<uint32_t>(addresses.begin(), addresses.end()) == model.addresses);
    for (const auto& [vram, func] : model.functions) {
        SV_FUZZ_CHECK(get_function(vram) == func);
    }
}

bool same_relocs(std::span<const RelocEntry> got, const std::vector<RelocEntry>& want) {
    // The sizes come first: std::equal is given no end for want and would read past it if got were
    // longer.
    return got.size() == want.size() &&
           std::equal(got.begin(), got.end(), want.begin(), [](const RelocEntry& a, const RelocEntry& b) {
               return a.offset == b.offset && a.target_section_offset == b.target_section_offset &&
                      a.target_section == b.target_section && a.type == b.type;
           });
}

// Finds only a function that starts exactly at the offset. The result points into the section's
// own vector and is valid as long as the tables are.
const FuncEntry* func_at(const std::vector<Section>& sections, uint16_t position, uint32_t offset) {
    if (position >= sections.size() || offset >= sections[position].size) {
        return nullptr;
    }
    for (const FuncEntry& func : sections[position].funcs) {
        if (func.offset == offset) {
            return &func;
        }
    }
    return nullptr;
}

// The lookups of mod loading at one position and offset.
void check_queries(const Tables& t, uint16_t position, uint32_t offset) {
    const bool code = position < t.code.size();
    // Positions past the code table are expected to answer 0xFFFFFFFF and an empty relocation
    // list. The address is the link address, wherever the section is loaded now.
    SV_FUZZ_CHECK(overlays::get_section_ram_addr(position) == (code ? t.code[position].ram_addr : 0xFFFFFFFFu));
    SV_FUZZ_CHECK(same_relocs(overlays::get_section_relocs(position),
                              code ? t.code[position].relocs : std::vector<RelocEntry>{}));
    const FuncEntry* want = func_at(t.code, position, offset);
    FuncEntry got{};
    SV_FUZZ_CHECK(overlays::get_func_entry_by_section_index_function_offset(position, offset, got) == (want != nullptr));
    if (want != nullptr) {
        SV_FUZZ_CHECK(got.func == want->func && got.offset == want->offset && got.rom_size == want->rom_size);
    }
    kiln_func_t func = overlays::get_func_by_section_index_function_offset(position, offset);
    // For the manual symbol section the offset is a whole guest address, which func_at knows
    // nothing about, so its answer is left open here; check_tables asks it for known addresses.
    if (want != nullptr) {
        SV_FUZZ_CHECK(func == want->func);
    } else if (position != overlays::manual_patch_symbol_section) {
        SV_FUZZ_CHECK(func == nullptr);
    }
    if (code) {
        const Section& section = t.code[position];
        // Asked with the link address plus the offset, not the loaded address: link address
        // 0x80001000 and offset 8 ask for 0x80001008.
        SV_FUZZ_CHECK(overlays::get_func_by_section_rom_function_vram(section.rom_addr, section.ram_addr + offset) ==
                      (want != nullptr ? want->func : nullptr));
    }

    // The same position is now tried against the patch table, which has at most two sections, so
    // it is often past the end here while valid for code.
    const bool patch = position < t.patch.size();
    SV_FUZZ_CHECK(overlays::get_patch_section_ram_addr(position) == (patch ? t.patch[position].ram_addr : 0xFFFFFFFFu));
    SV_FUZZ_CHECK(overlays::get_patch_section_rom_addr(position) == (patch ? t.patch[position].rom_addr : 0xFFFFFFFFu));
    SV_FUZZ_CHECK(same_relocs(overlays::get_patch_section_relocs(position),
                              patch ? t.patch[position].relocs : std::vector<RelocEntry>{}));
    // Offsets are multiples of 4, so this gives 0, 4 or 2: offset 8 asks for entry 2, and offset 4
    // for entry 4, which is always absent as a section has at most four functions.
    const size_t index = offset % 6;
    const FuncEntry* entry = overlays::get_patch_function_entry(position, index);
    SV_FUZZ_CHECK((entry != nullptr) == (patch && index < t.patch[position].funcs.size()));
    if (entry != nullptr) {
        SV_FUZZ_CHECK(entry->func == t.patch[position].funcs[index].func);
    }
    const FuncEntry* want_patch = func_at(t.patch, position, offset);
    SV_FUZZ_CHECK(overlays::get_patch_func_entry_by_section_index_function_offset(position, offset, got) ==
                  (want_patch != nullptr));
    if (want_patch != nullptr) {
        SV_FUZZ_CHECK(got.func == want_patch->func && got.offset == want_patch->offset);
    }
}

// Checks what registration alone determines, so it runs once per input, before any load.
void check_tables(const Tables& t) {
    const auto& vrom = overlays::get_vrom_to_section_map();
    SV_FUZZ_CHECK(vrom.size() == t.code.size());
    for (size_t p = 0; p < t.code.size(); p++) {
        // Positions follow ROM order even though the entries were registered rotated or reversed.
        SV_FUZZ_CHECK(vrom.at(t.code[p].rom_addr) == p);
    }
    const auto& patch_vrom = overlays::get_patch_vrom_to_section_map();
    for (size_t p = 0; p < t.patch.size(); p++) {
        const uint16_t first = patch_vrom.at(t.patch[p].rom_addr);
        // The section named must have the address, and the loop below shows that no earlier one
        // does. With patch addresses 0x100, 0x100, both must map to section 0.
        SV_FUZZ_CHECK(first <= p && t.patch[first].rom_addr == t.patch[p].rom_addr);
        for (size_t q = 0; q < first; q++) {
            SV_FUZZ_CHECK(t.patch[q].rom_addr != t.patch[p].rom_addr);
        }
    }
    std::span<const uint8_t> image = overlays::get_patch_binary();
    SV_FUZZ_CHECK(std::vector<uint8_t>(image.begin(), image.end()) == t.patch_image);

    // A game function that is also a patch function is named with a patch entry holding it.
    std::unordered_set<kiln_func_t> patch_funcs;
    for (const Section& section : t.patch) {
        for (const FuncEntry& func : section.funcs) {
            patch_funcs.insert(func.func);
        }
    }
    // Code and patch sections draw from the same 24 ids, so shared functions are common. If
    // several patch entries hold the same function, whichever is named is accepted.
    const auto patched = overlays::get_base_patched_funcs();
    std::unordered_set<kiln_func_t> want;
    for (const Section& section : t.code) {
        for (const FuncEntry& func : section.funcs) {
            if (patch_funcs.contains(func.func)) {
                want.insert(func.func);
            }
        }
    }
    SV_FUZZ_CHECK(patched.size() == want.size());
    for (const auto& [func, where] : patched) {
        SV_FUZZ_CHECK(want.contains(func));
        SV_FUZZ_CHECK(where.patch_section < t.patch.size() &&
                      where.function_index < t.patch[where.patch_section].funcs.size() &&
                      t.patch[where.patch_section].funcs[where.function_index].func == func);
    }

    SV_FUZZ_CHECK(overlays::get_func_by_section_index_function_offset(overlays::manual_patch_symbol_section,
                                                                      manual_symbol_base + 0x404) == fake_function(901));
    // One word past a registered symbol: only an exact address may match.
    SV_FUZZ_CHECK(overlays::get_func_by_section_index_function_offset(overlays::manual_patch_symbol_section,
                                                                      manual_symbol_base + 0x408) == nullptr);
}

// A ROM address near a section's start or end.
uint32_t rom_near(Reader& in, const Tables& t) {
    const Section& section = t.code[in.byte() % t.code.size()];
    // From -16 to 16 bytes in steps of 4, so a range can just include a section, just miss it or
    // match its edge exactly.
    const int32_t delta = 4 * (static_cast<int32_t>(in.byte() % 9) - 4);
    return (in.byte() % 2 == 0 ? section.rom_addr : section.rom_addr + section.size) + static_cast<uint32_t>(delta);
}

// A guest address near a loaded section's start or end, or anywhere.
int32_t ram_near(Reader& in, const Model& model) {
    const uint32_t how = in.byte();
    // With nothing loaded there is no edge to aim at, and the modulus below would be zero.
    if (how % 4 == 0 || model.loaded.empty()) {
        return static_cast<int32_t>(0x80000000u | in.byte() << 12 | (in.byte() % 4) << 10);
    }
    const auto& [ram, position] = model.loaded[in.byte() % model.loaded.size()];
    const int32_t delta = 4 * (static_cast<int32_t>(in.byte() % 9) - 4);
    // Multiples of 4 were handled above, so an even value here leaves remainder 2 and picks the
    // start; odd values pick the end.
    const uint32_t base = static_cast<uint32_t>(ram) + (how % 2 == 0 ? 0 : model.t.code[position].size);
    return static_cast<int32_t>(base + static_cast<uint32_t>(delta));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    register_manual_symbols_once();
    Reader in{data, size};
    static Tables t; // the runtime keeps pointers into the tables until the next input
    // Frees the storage the runtime still points into from the previous input, so no runtime query
    // may come between this line and the registrations below.
    t = Tables{};
    make_tables(in, t);
    overlays::register_overlays({t.code_entries.data(), t.code_entries.size(), t.total_num_sections},
                                {t.overlay_ids.data(), t.overlay_ids.size()});
    overlays::register_patches(reinterpret_cast<const char*>(t.patch_image.data()), t.patch_image.size(),
                               t.patch_entries.data(), t.patch_entries.size());
    // After this call, and before any load, the runtime must already show the link addresses and
    // the patch functions: the first check_against compares exactly that.
    overlays::init_overlays();

    // Built from t.code, whose order is fixed, and not from code_entries, which the runtime
    // reorders.
    Model model(t);
    check_tables(t);
    check_against(model);
    for (int step = 0; step < 64 && !in.done(); step++) {
        switch (in.byte() % 6) {
        case 0: { // load a ROM range
            const uint32_t rom = rom_near(in, t);
            const uint32_t end = rom_near(in, t);
            const int32_t ram = ram_near(in, model);
            // The two ends are drawn independently, so end may lie below rom and the size wraps to
            // a very large one; the model computes with the same wrapped value.
            load_overlays(rom, ram, end - rom);
            model.load_range(rom, ram, end - rom);
            break;
        }
        case 1: { // unload a guest range, unless it would cut a section
            const int32_t ram = ram_near(in, model);
            const int32_t end = ram_near(in, model);
            const uint32_t length = static_cast<uint32_t>(end) - static_cast<uint32_t>(ram);
            // The model goes first here, unlike in the other requests: its answer decides whether
            // the runtime may be asked at all, and on success it has already applied the unload.
            if (model.unload_range(ram, length)) {
                unload_overlays(ram, length);
            }
            break;
        }
        case 2: {
            // Two ids past the table are possible, which both sides must ignore; the added 2 also
            // keeps the modulus above zero when there are no ids.
            const uint32_t id = in.byte() % (t.overlay_ids.size() + 2);
            const int32_t ram = ram_near(in, model);
            load_overlay_by_id(id, ram);
            model.load_id(id, ram);
            break;
        }
        case 3: {
            const uint32_t id = in.byte() % (t.overlay_ids.size() + 2);
            unload_overlay_by_id(id);
            model.unload_id(id);
            break;
        }
        default: { // the lookups of mod loading
            // 0xFF selects the manual symbol section. Other values reach up to three positions
            // past the code table: with 2 code sections, positions 0 to 4.
            const uint32_t which = in.byte();
            const uint16_t position = which == 0xFF ? overlays::manual_patch_symbol_section
                                                    : static_cast<uint16_t>(which % (t.code.size() + 3));
            // Up to 1020, while sections end at 256 bytes at most, so many offsets miss. The
            // branch below aims at a real function often enough to test hits as well.
            uint32_t offset = 4 * in.byte();
            if (position < t.code.size() && !t.code[position].funcs.empty() && in.byte() % 2 == 0) {
                offset = t.code[position].funcs[in.byte() % t.code[position].funcs.size()].offset;
            }
            check_queries(t, position, offset);
            // Goes on to the next step without check_against, as lookups leave the model
            // unchanged.
            continue;
        }
        }
        check_against(model);
    }
    return 0;
}
