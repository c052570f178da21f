/*
 * Checks how game and patch code sections are registered, loaded, unloaded and looked up by guest
 * address, section position, ROM address or export name. The fixture registers the game's
 * sections, then the patches, then runs the init step, and each test starts from that state. Two
 * numberings run through the expectations: a section's position after sorting by ROM address, and
 * its own index, which selects its entry in the list of section addresses. Failures that end the
 * process are checked with EXPECT_EXIT, which runs the statement in a child process.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kiln/memory.hpp"
#include "kiln/overlays.hpp"

namespace overlays = kiln::overlays;

namespace {

// Distinct native functions; only their addresses matter.
template <int N>
void native(uint8_t*, kiln_context* ctx) {
    // Writing N gives every instantiation a different body, so a linker that folds identical
    // functions cannot merge two of them into one address.
    ctx->r2 = N;
}

// The overlay calls take guest addresses as signed 32-bit values, so an address from 0x80000000 up
// becomes negative: 0x80200000 turns into -2145386496.
constexpr int32_t guest(uint32_t address) {
    return static_cast<int32_t>(address);
}

// A game of three code sections (given out of ROM order) and one data section, plus two patch
// sections.
class Overlays : public ::testing::Test {
protected:
    void SetUp() override {
        // The 4 is the length of the section address list. It exceeds the three sections given
        // because their indices are 0, 1 and 3, which leaves entry 2 without a section.
        overlays::register_overlays({sections.data(), sections.size(), 4}, {overlay_table.data(), overlay_table.size()});
        overlays::register_patches(reinterpret_cast<const char*>(patch_image.data()), patch_image.size(),
                                   patch_sections.data(), patch_sections.size());
        // Runs after both registrations, because it sorts the sections and maps the patch
        // functions that they supplied.
        overlays::init_overlays();
    }

    std::vector<FuncEntry> funcs_c{{native<20>, 0x0, 0x100}, {native<21>, 0x100, 0x100}};
    std::vector<FuncEntry> funcs_a{{native<10>, 0x0, 0x40}, {native<11>, 0x40, 0xC0}};
    std::vector<FuncEntry> funcs_b{{native<12>, 0x0, 0x80}};
    std::vector<RelocEntry> relocs_a{{0x8, 0x40, 0, 4}};
    // Each row gives ROM address, RAM address, size, functions, relocations and the section's own
    // index. In ROM, A covers 0x1000 to 0x1100, B follows directly up to 0x1180, and C covers
    // 0x2000 to 0x2200. The load ranges in the tests are chosen against these bounds.
    std::vector<SectionTableEntry> sections{
        {0x2000, 0x80200000, 0x200, funcs_c.data(), funcs_c.size(), nullptr, 0, 3}, // C
        {0x1000, 0x80000400, 0x100, funcs_a.data(), funcs_a.size(), relocs_a.data(), relocs_a.size(), 0}, // A
        {0x1100, 0x80000500, 0x80, funcs_b.data(), funcs_b.size(), nullptr, 0, 1}, // B
    };
    // Overlay id 0 is C; id 1 names no section.
    std::vector<uint32_t> overlay_table{2, 0xFFFFFFFF};

    std::vector<FuncEntry> patch_funcs_0{{native<30>, 0x0, 0x20}, {native<31>, 0x20, 0x20}};
    std::vector<FuncEntry> patch_funcs_1{{native<11>, 0x0, 0x10}}; // A's second function is patched
    std::vector<SectionTableEntry> patch_sections{
        {0x0, 0x80801000, 0x40, patch_funcs_0.data(), patch_funcs_0.size(), nullptr, 0, 0},
        {0x40, 0x80801040, 0x10, patch_funcs_1.data(), patch_funcs_1.size(), nullptr, 0, 1},
    };
    std::vector<uint8_t> patch_image{0x11, 0x22, 0x33, 0x44, 0x55};

    // These positions are not the indices in the last column of the table: C sorts to position 2
    // but keeps index 3.
    [[maybe_unused]] static constexpr size_t position_a = 0, position_b = 1, position_c = 2; // after sorting
};

} // namespace

TEST_F(Overlays, InitSortsSectionsAndMapsThePatchFunctions) {
    // No load call precedes this: patch functions are callable at their RAM addresses as soon as
    // init has run.
    EXPECT_EQ(get_function(guest(0x80801000)), native<30>);
    EXPECT_EQ(get_function(guest(0x80801020)), native<31>);
    EXPECT_EQ(get_function(guest(0x80801040)), native<11>);

    std::span<const uint32_t> addresses = overlays::get_section_addresses();
    ASSERT_EQ(addresses.size(), 4u);
    EXPECT_EQ(addresses[0], 0x80000400u);
    EXPECT_EQ(addresses[1], 0x80000500u);
    EXPECT_EQ(addresses[2], 0u) << "a section without functions keeps 0";
    EXPECT_EQ(addresses[3], 0x80200000u);

    EXPECT_EQ(overlays::get_vrom_to_section_map().at(0x1000), position_a);
    // C stands first in the registered table, so position 2 here shows that the map was built from
    // the sorted order.
    EXPECT_EQ(overlays::get_vrom_to_section_map().at(0x2000), position_c);
    EXPECT_EQ(overlays::get_patch_vrom_to_section_map().at(0x40), 1);
}

TEST_F(Overlays, LoadingARangeLoadsTheSectionsEntirelyInsideIt) {
    // The range ends at 0x1180, exactly where B ends, so both A and B fit. B keeps its distance
    // from the start of the range: 0x1100 - 0x1000 puts it at 0x80100100.
    load_overlays(0x1000, guest(0x80100000), 0x180);
    EXPECT_EQ(get_function(guest(0x80100000)), native<10>);
    EXPECT_EQ(get_function(guest(0x80100040)), native<11>);
    EXPECT_EQ(get_function(guest(0x80100100)), native<12>);
    EXPECT_EQ(overlays::get_section_addresses()[0], 0x80100000u);
    EXPECT_EQ(overlays::get_section_addresses()[1], 0x80100100u);

    // A range that starts inside A takes only the sections that start and end within it.
    load_overlays(0x1040, guest(0x80300000), 0x1000);
    // B starts 0xC0 bytes into the range (0x1100 - 0x1040), hence the address. The range ends at
    // 0x2040, while C runs on to 0x2200 and is left out.
    EXPECT_EQ(get_function(guest(0x803000C0)), native<12>);
    EXPECT_EQ(overlays::get_section_addresses()[3], 0x80200000u) << "C ends past the range";

    // A range strictly inside one section loads nothing.
    load_overlays(0x2010, guest(0x80400000), 0x10);
    EXPECT_EQ(overlays::get_section_addresses()[3], 0x80200000u);
}

TEST_F(Overlays, ASectionLoadedTwiceIsMappedAtBothAddressesUntilUnloaded) {
    load_overlays(0x2000, guest(0x80200000), 0x200);
    load_overlays(0x2000, guest(0x80600000), 0x200);
    EXPECT_EQ(get_function(guest(0x80200100)), native<21>);
    EXPECT_EQ(get_function(guest(0x80600100)), native<21>);
    // The address list has one entry per section, so it reports the latest load, while function
    // lookup still serves both copies.
    EXPECT_EQ(overlays::get_section_addresses()[3], 0x80600000u);

    // Touching ranges do not overlap.
    unload_overlays(guest(0x80600200), 0x100);
    // Ends at 0x80600000, the first byte of the second copy; the call before it starts at
    // 0x80600200, just past that copy's end. Neither shares a byte with it, so neither may unload
    // it or count as a partial unload.
    unload_overlays(guest(0x805FFF00), 0x100);
    EXPECT_EQ(get_function(guest(0x80600000)), native<20>);

    unload_overlays(guest(0x80600000), 0x200);
    // 0x80200000 is both the first load's address and C's address in the table, so this value
    // alone does not show that the first copy survived. The lookup that follows does.
    EXPECT_EQ(overlays::get_section_addresses()[3], 0x80200000u);
    EXPECT_EQ(get_function(guest(0x80200000)), native<20>);
    EXPECT_EXIT(get_function(guest(0x80600000)), testing::ExitedWithCode(1), "Failed to find function at 0x80600000");
}

TEST_F(Overlays, APartialUnloadEndsTheProcess) {
    load_overlays(0x2000, guest(0x80600000), 0x200);
    // C occupies 0x80600000 to 0x80600200, and the request covers 0x80600100 to 0x80600300. Only
    // C's second half would go, which is refused by ending the process.
    EXPECT_EXIT(unload_overlays(guest(0x80600100), 0x200), testing::ExitedWithCode(1),
                "Cannot partially unload section\n"
                "  rom: 0x00002000 size: 0x00000200 loaded_addr: 0x80600000\n"
                "  unloaded_ram: 0x80600100 unloaded_size : 0x00000200\n");
}

TEST_F(Overlays, AnAddressWithoutAFunctionEndsTheProcess) {
    EXPECT_EXIT(get_function(guest(0x80001234)), testing::ExitedWithCode(1), "Failed to find function at 0x80001234");
}

TEST_F(Overlays, OverlayIdsAreCheckedBeforeUse) {
    load_overlay_by_id(1, guest(0x80700000)); // names no section
    load_overlay_by_id(7, guest(0x80700000)); // past the table
    unload_overlay_by_id(7);
    // Unchanged from the table, so none of the three calls with an unusable id touched C.
    EXPECT_EQ(overlays::get_section_addresses()[3], 0x80200000u);

    load_overlay_by_id(0, guest(0x80700000));
    EXPECT_EQ(get_function(guest(0x80700100)), native<21>);
    EXPECT_EQ(overlays::get_section_addresses()[3], 0x80700000u);
    unload_overlay_by_id(0);
    // Once the overlay is unloaded, the entry goes back to the address from the section table.
    EXPECT_EQ(overlays::get_section_addresses()[3], 0x80200000u);
    EXPECT_EXIT(get_function(guest(0x80700100)), testing::ExitedWithCode(1), "Failed to find function");
}

TEST_F(Overlays, QueriesFindFunctionsBySectionAndReportAbsence) {
    FuncEntry entry{};
    EXPECT_TRUE(overlays::get_func_entry_by_section_index_function_offset(position_a, 0x40, entry));
    EXPECT_EQ(entry.func, native<11>);
    // Offset 0x20 lies inside A's first function, which spans 0x40 bytes, but no function starts
    // there. The lookup wants an exact start.
    EXPECT_FALSE(overlays::get_func_entry_by_section_index_function_offset(position_a, 0x20, entry));
    EXPECT_FALSE(overlays::get_func_entry_by_section_index_function_offset(9, 0, entry));

    // The function is named by its address in the section table, not by where the section is
    // loaded: 0x80000500 is B's own start, so this means offset 0.
    EXPECT_EQ(overlays::get_func_by_section_rom_function_vram(0x1100, 0x80000500), native<12>);
    EXPECT_EQ(overlays::get_func_by_section_rom_function_vram(0x1234, 0x80000500), nullptr);
    EXPECT_EQ(overlays::get_section_ram_addr(position_c), 0x80200000u);
    EXPECT_EQ(overlays::get_section_ram_addr(9), 0xFFFFFFFFu);
    EXPECT_EQ(overlays::get_section_relocs(position_a).size(), 1u);
    EXPECT_TRUE(overlays::get_section_relocs(9).empty());

    EXPECT_EQ(overlays::get_patch_section_ram_addr(1), 0x80801040u);
    EXPECT_EQ(overlays::get_patch_section_rom_addr(2), 0xFFFFFFFFu);
    EXPECT_EQ(overlays::get_patch_function_entry(0, 1)->func, native<31>);
    // Section 0 has two functions, so index 2 is the first one out of range.
    EXPECT_EQ(overlays::get_patch_function_entry(0, 2), nullptr);
    EXPECT_EQ(overlays::get_patch_function_entry(5, 0), nullptr);
    EXPECT_TRUE(overlays::get_patch_func_entry_by_section_index_function_offset(0, 0x20, entry));
    EXPECT_EQ(overlays::get_patch_binary().size(), patch_image.size());

    // A game function counts as patched when a patch section lists the same native function. Only
    // native<11> appears in both tables; native<30> and native<31> are new code.
    auto patched = overlays::get_base_patched_funcs();
    ASSERT_EQ(patched.size(), 1u);
    EXPECT_EQ(patched.at(native<11>).patch_section, 1u);
    EXPECT_EQ(patched.at(native<11>).function_index, 0u);
}

TEST_F(Overlays, ManualPatchSymbolsAreFoundByAddress) {
    // The entry with address 0 and a null function ends the list.
    ManualPatchSymbol symbols[] = {{0x8F000404, native<40>}, {0, nullptr}};
    overlays::register_manual_patch_symbols(symbols);
    // For this special section the offset argument is the full guest address, not a distance from
    // a section start.
    EXPECT_EQ(overlays::get_func_by_section_index_function_offset(overlays::manual_patch_symbol_section, 0x8F000404),
              native<40>);
    EXPECT_EQ(overlays::get_func_by_section_index_function_offset(overlays::manual_patch_symbol_section, 0x80001000),
              nullptr);
    // The answer depends on the address alone: nothing was registered at 0x8F123456.
    EXPECT_TRUE(is_manual_patch_symbol(0x8F123456));
    EXPECT_FALSE(is_manual_patch_symbol(0x80123456));

    ManualPatchSymbol duplicate[] = {{0x8F000408, native<41>}, {0x8F000408, native<42>}, {0, nullptr}};
    EXPECT_EXIT(overlays::register_manual_patch_symbols(duplicate), testing::ExitedWithCode(1),
                "Duplicate manual patch symbol address");
}

TEST_F(Overlays, ExportsAndEventsKeepTheirFirstRegistration) {
    overlays::register_base_export("test_export", native<50>);
    overlays::register_base_export("test_export", native<51>);
    EXPECT_EQ(overlays::get_base_export("test_export"), native<50>);
    EXPECT_EQ(overlays::get_base_export("missing_export"), nullptr);
    EXPECT_EQ(overlays::get_ext_base_export("missing_export"), nullptr);

    // An export names a guest address that must already resolve to a function. 0x80801020 is the
    // second patch function, mapped by init; 0x80001000 has none, so that export is reported on
    // stderr and left out. A null name ends the list.
    FunctionExport exports[] = {{"test_patch_export", 0x80801020}, {"test_bad_export", 0x80001000}, {nullptr, 0}};
    testing::internal::CaptureStderr();
    overlays::register_base_exports(exports);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("test_bad_export"), std::string::npos);
    EXPECT_EQ(overlays::get_base_export("test_patch_export"), native<31>);
    EXPECT_EQ(overlays::get_base_export("test_bad_export"), nullptr);

    const char* events[] = {"on_init", "on_frame", "on_init", "on_save", nullptr};
    overlays::register_base_events(events);
    EXPECT_EQ(overlays::get_base_event_index("on_init"), 0u);
    // The repeated "on_init" keeps index 0 but still uses up slot 2, so "on_save" gets 3 and the
    // count is 4. Indices thus match positions in the registered list.
    EXPECT_EQ(overlays::get_base_event_index("on_save"), 3u);
    EXPECT_EQ(overlays::get_base_event_index("on_quit"), static_cast<size_t>(-1));
    EXPECT_EQ(overlays::num_base_events(), 4u);
}

TEST_F(Overlays, ThePatchImageIsCopiedInTheGuestByteOrder) {
    std::vector<uint8_t> rdram(0x1000);
    overlays::read_patch_data(rdram.data(), 0x80000100);
    EXPECT_EQ(kiln::guest_u32(rdram.data(), 0x80000100), 0x11223344u);
    // The image has five bytes, so the last one sits in a word of its own. It must be placed in
    // guest order too, even though that word is incomplete.
    EXPECT_EQ(kiln::guest_u8(rdram.data(), 0x80000104), 0x55);
}
