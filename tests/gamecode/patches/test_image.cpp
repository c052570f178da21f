// The patch image and how its functions are bound: the data area, the section table against the
// image's linked program, the relocation records, the override list, the game section table's
// patch records and the manual patch symbols.
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include <kiln/functions.hpp>
#include <kiln/overlays.hpp>
#include <kiln/rdram.hpp>
#include <kiln/ultra_entry_points.hpp>

#include "gamecode/dispatch.hpp"
#include "gamecode/guest_helpers.hpp"
#include "gamecode/live_build.hpp"
#include "patch_fixture.hpp"

namespace {

using patch_test::Guest;

// The order matters: the section test pairs entry i here with entry i of the section's function
// table, so a name moved out of place fails the address comparison even when the symbol exists.
const char* const section_1_names[] = {"waitForNextFrame2", "__floatundisf", "__fixunssfdi", "proutPrintf",
                                       "kiln_printf", "strtol_kiln", "InitFrameRateControl"};
// Same pairing as above, for the second section. These 21 names are also the natives that the
// override list maps to game addresses in PatchBinding.
const char* const section_2_names[] = {
    "musicTrack1Play", "musicTrack2Play", "musicTrack3Play", "init", "rmonCreateThread", "skyRenderTri",
    "skyRenderFull", "zbufClearCurrentPlayer", "bgScissorCurrentPlayerView", "modelSetDistanceDisabled",
    "currentPlayerDrawFade", "bgUpdateCurrentPlayerScreenMinMax", "getinstsize", "getPlayer_c_lodscalez",
    "titleRenderFolderMenuBackgroundLines", "joyRumblePakInit", "renderGunbarrelEyeIntroSequence", "bossMainloop",
    "interface_menu00_legalscreen", "select_ramrom_to_play", "__scMain"};

// Function symbols of the image's linked program, by name.
std::map<std::string, uint32_t> image_symbols() {
    // Stays empty when nm cannot be run or prints nothing usable. The caller asserts on an empty
    // map, so a broken tool path shows up as one clear failure instead of one per name.
    std::map<std::string, uint32_t> symbols;
    std::string command = std::string(MIPS_NM) + " " + PATCH_IMAGE_ELF;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return symbols;
    }
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        unsigned address = 0;
        char type = 0;
        char name[200];
        // Undefined symbols have no address in nm's output, so the scan stops short of three
        // fields and skips them. T is a global and t a local code symbol; data symbols are
        // dropped. The width 199 leaves room for the terminator in name.
        if (std::sscanf(line, "%x %c %199s", &address, &type, name) == 3 && (type == 'T' || type == 't')) {
            // If two local functions share a name, the one nm lists last wins.
            symbols[name] = address;
        }
    }
    pclose(pipe);
    return symbols;
}

TEST(PatchImage, DataAreaAfterReadPatchData) {
    patch_test::register_with_runtime();
    Guest guest;
    // Filling the range with 0xAA first means a zero found in it afterwards was written by
    // read_patch_data and is not just untouched guest memory.
    std::memset(guest.rdram() + (gamecode::patches::image_address - 0x80000000), 0xAA, gamecode::patches::image_size);
    kiln::overlays::read_patch_data(guest.rdram(), gamecode::patches::image_address);

    // Compared as raw bits because neither value has a short exact decimal form: this one is the
    // float nearest 4/3, the next is about -5.82.
    EXPECT_EQ(guest.word(0x80803A34), 0x3FAAAAABu);
    EXPECT_EQ(guest.word(0x80803A40), 0xC0BA2FBDu);
    EXPECT_EQ(guest.get_float(0x80803A58), 0x1p-15f);
    EXPECT_EQ(guest.get_float(0x80803A08), -640.0f);
    EXPECT_EQ(guest.get_float(0x80803A2C), 2147483648.0f);
    EXPECT_EQ(guest.get_float(0x80803A54), 1.0f);
    // These seven words close the image: 0x80803BA8 + 28 = 0x80803BC4, which is 0x80801000 plus
    // the 11204 bytes asserted in the next test.
    const std::vector<uint32_t> initialised = {0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(guest.words(0x80803BA8, 7), initialised);
    EXPECT_EQ(guest.word(gamecode::patches::dump_name_counter), 1u);
    EXPECT_EQ(guest.words(gamecode::patches::demo_flag, 4), std::vector<uint32_t>(4, 0));

    struct String {
        uint32_t address;
        const char* text;
    };
    // The strings are packed without gaps, so changing one length moves all that follow. For
    // example, the first has 21 characters and a terminator, and 0x80803A5C + 22 = 0x80803A72,
    // where the second starts.
    const String strings[] = {
        {0x80803A5C, "[trace] render start\n"},
        {0x80803A72, "u64.taskgrab.%d.core"},
        {0x80803A87, "-hard"},
        {0x80803A8D, "getinstsize: no objdesc!\n"},
        {0x80803AA7, "[sc] msg=%d rsp=%08X rdp=%08X gfxq=%08X\n"},
        {0x80803AD0, "-ma"},
        {0x80803AD4, "getinstsize: no objinst!\n"},
        {0x80803AEE, "[trace] retrace#%d stage=%d pending=%d demo=%d sgf=%d\n"},
        {0x80803B25, "-level_"},
        {0x80803B2D, "[trace] skip#%d elapsed=%d interval=%d\n"},
        {0x80803B55, "[trace] submitting gfx task %p..%p\n"},
    };
    for (const String& s : strings) {
        std::string text;
        // The loop runs up to and including strlen, so the terminator is read too. The expected
        // string is built with an explicit length of strlen + 1 to carry the same zero byte.
        for (uint32_t i = 0; i <= std::strlen(s.text); i++) {
            text += static_cast<char>(kiln::guest_u8(guest.rdram(), s.address + i));
        }
        EXPECT_EQ(text, std::string(s.text, std::strlen(s.text) + 1)) << std::hex << s.address;
    }
    // The jump tables lead into the image's code.
    for (uint32_t address = 0x80803B7C; address < 0x80803BA8; address += 4) {
        EXPECT_GE(guest.word(address), 0x80801000u) << std::hex << address;
        // 0x80803A08 is the first address past the code: section 2 starts at 0x80801410 and is
        // 0x25F8 bytes long. Together with the lower bound this covers both code sections.
        EXPECT_LT(guest.word(address), 0x80803A08u) << std::hex << address;
    }
}

TEST(PatchImage, SectionTableAgreesWithTheLinkedImage) {
    // Checked at compile time. 0x410 + 0x25F8 = 0x2A08 bytes are code, and the remaining 0x1BC
    // bytes, up to 11204 = 0x2BC4, are the data area.
    static_assert(sizeof vx_patches_bin == 11204);
    const SectionTableEntry& text = patch_section_table[0];
    const SectionTableEntry& patch = patch_section_table[1];
    EXPECT_EQ(text.rom_addr, 0x0u);
    EXPECT_EQ(text.ram_addr, 0x80801000u);
    EXPECT_EQ(text.size, 0x410u);
    EXPECT_EQ(text.index, 1u);
    // Section 2 follows section 1 directly in both the image bytes and guest memory, so an image
    // offset plus 0x80801000 gives the guest address in either section.
    EXPECT_EQ(patch.rom_addr, 0x410u);
    EXPECT_EQ(patch.ram_addr, 0x80801410u);
    EXPECT_EQ(patch.size, 0x25F8u);
    EXPECT_EQ(patch.index, 2u);
    // These must stop the test: check indexes the name arrays by num_funcs and would read past
    // their end if the table were longer.
    ASSERT_EQ(text.num_funcs, std::size(section_1_names));
    ASSERT_EQ(patch.num_funcs, std::size(section_2_names));

    const std::map<std::string, uint32_t> symbols = image_symbols();
    ASSERT_FALSE(symbols.empty()) << "nm found no symbols in " << PATCH_IMAGE_ELF;
    // A failed ASSERT inside the lambda leaves just the lambda, so the second section is still
    // checked when the first one has a missing name.
    auto check = [&](const SectionTableEntry& section, const char* const* names) {
        for (size_t i = 0; i < section.num_funcs; i++) {
            auto found = symbols.find(names[i]);
            ASSERT_NE(found, symbols.end()) << names[i];
            EXPECT_EQ(found->second, section.ram_addr + section.funcs[i].offset) << names[i];
            // Each place ends where the next begins.
            const uint32_t end = i + 1 < section.num_funcs ? section.funcs[i + 1].offset : section.size;
            // Less-than is allowed so that alignment padding may sit between functions. The last
            // function is bounded by the section's size.
            EXPECT_LE(section.funcs[i].offset + section.funcs[i].rom_size, end) << names[i];
        }
    };
    check(text, section_1_names);
    check(patch, section_2_names);
}

TEST(PatchImage, RelocationRecordsAreTheCallsOutOfTheImage) {
    // The same nine addresses that PatchBinding looks up as manual symbols. A new manual symbol
    // called from the image has to be added in both places.
    const std::set<uint32_t> manual = {0x8F000000, 0x8F000010, 0x8F000058, 0x8F000090, 0x8F0000E0,
                                       0x8F0000F8, 0x8F0000FC, 0x8F000100, 0x8F000104};
    for (const SectionTableEntry& section : patch_section_table) {
        std::map<uint32_t, size_t> by_target;
        for (size_t i = 0; i < section.num_relocs; i++) {
            const RelocEntry& reloc = section.relocs[i];
            EXPECT_EQ(reloc.type, 4u);
            EXPECT_LT(reloc.offset, section.size);
            // The tallies feed the printed summary and are not checked. Reading an absent key
            // there adds it with a count of zero.
            by_target[reloc.target_section]++;
            if (reloc.target_section == 0xFFFE) {
                EXPECT_TRUE(manual.contains(reloc.target_section_offset)) << std::hex << reloc.target_section_offset;
            } else {
                EXPECT_TRUE(reloc.target_section == 1 || reloc.target_section == 4) << reloc.target_section;
            }
            // The record's instruction is a jal.
            const uint32_t at = section.rom_addr + reloc.offset;
            // The offset counts from the start of the section, so the section's place in the image
            // is added first. The image is big-endian, so the first byte holds the six opcode bits
            // at its top; 0x0C to 0x0F all shift down to 3, the jal opcode.
            const auto* bytes = reinterpret_cast<const uint8_t*>(vx_patches_bin) + at;
            EXPECT_EQ(bytes[0] >> 2, 3) << std::hex << at;
        }
        std::printf("patch section %zu: %zu relocation records (section 1: %zu, section 4: %zu, 0xFFFE: %zu)\n",
                    section.index, section.num_relocs, by_target[1], by_target[4], by_target[0xFFFE]);
    }
    EXPECT_GT(patch_section_table[1].num_relocs, 0u);
}

TEST(PatchBinding, OverridesPatchRecordsAndManualSymbols) {
    patch_test::register_with_runtime();
    std::ifstream in(SYNTHETIC_ROM, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Later lookups through live_resolver depend on this build, so a failure ends the test here.
    // The lambda moves rom away, so treat rom as used up afterwards.
    ASSERT_TRUE(gamecode::run_live_build_once([&] {
        return gamecode::build_live_gamecode(gamecode::LiveBuildInput{
            std::string_view(reinterpret_cast<const char*>(sv_dump_toml), sv_dump_toml_size), std::move(rom),
            gamecode::live_override_list()});
    }));

    const std::span<const gamecode::AddressBinding> overrides = gamecode::live_override_list();
    // Equal to the number of entries in expected, so an override added to the list without a
    // matching entry below is noticed.
    ASSERT_EQ(overrides.size(), 21u);
    const std::map<uint32_t, kiln_func_t> expected = {
        {0x800004A0, init}, {0x80000640, rmonCreateThread}, {0x80000BB0, __scMain}, {0x80005E60, bossMainloop},
        {0x80006C7C, musicTrack1Play}, {0x80007004, musicTrack2Play}, {0x8000738C, musicTrack3Play},
        {0x8000B534, joyRumblePakInit}, {0x80409254, renderGunbarrelEyeIntroSequence},
        {0x8040A6DC, interface_menu00_legalscreen}, {0x8041B240, titleRenderFolderMenuBackgroundLines},
        {0x8046C400, modelSetDistanceDisabled}, {0x8046D00C, getinstsize}, {0x80478484, getPlayer_c_lodscalez},
        {0x804804E0, currentPlayerDrawFade}, {0x80497818, skyRenderTri}, {0x80498A2C, skyRenderFull},
        {0x804B5058, bgScissorCurrentPlayerView}, {0x804B908C, bgUpdateCurrentPlayerScreenMinMax},
        {0x804C0970, select_ramrom_to_play}, {0x804D2518, zbufClearCurrentPlayer},
    };
    for (const auto& [address, native] : expected) {
        // Guest addresses from 0x80000000 up are passed as negative 32-bit integers, hence the
        // cast.
        EXPECT_EQ(live_resolver(static_cast<int32_t>(address)), native) << std::hex << address;
    }
    // live_call runs the native too: joyRumblePakInit marks the pak of controller 2.
    Guest guest;
    doubles::reset();
    kiln_context ctx = patch_test::context({2});
    live_call(0x8000B534, guest.rdram(), &ctx);
    // The word for controller 2 in an array starting at 0x800266D8: 0x800266D8 + 4 * 2.
    EXPECT_EQ(guest.word(0x800266E0), 1u);
    EXPECT_EQ(patch_test::v0(ctx), 1u);

    // The game section table binds the 22 patched names to the natives of the image's table.
    EXPECT_EQ(kiln::overlays::get_base_patched_funcs().size(), 22u);
    // 0x80801410 is the start of section 2, and its first function is musicTrack1Play.
    EXPECT_EQ(live_resolver(static_cast<int32_t>(0x80801410)), musicTrack1Play);
    EXPECT_EQ(get_function(static_cast<int32_t>(0x8080372C)), interface_menu00_legalscreen);

    // The game's strtol stays translated code for guest calls; the table binds the native.
    load_overlays(0x1050, static_cast<int32_t>(0x80000450), 0x20740);
    // The load above maps image offset 0x1050 to 0x80000450, so this address corresponds to offset
    // 0x1050 + 0xA390 = 0xB3E0. The two lookups deliberately give different functions for one
    // address.
    EXPECT_EQ(get_function(static_cast<int32_t>(0x8000A7E0)), strtol_kiln);
    kiln_func_t translated = live_resolver(static_cast<int32_t>(0x8000A7E0));
    EXPECT_NE(translated, nullptr);
    EXPECT_NE(translated, strtol_kiln);

    const std::map<uint32_t, kiln_func_t> symbols = {
        {0x8F000000, kiln_puts},          {0x8F000010, osRecvMesg_kiln},     {0x8F000058, osViGetCurrentFramebuffer_kiln},
        {0x8F000090, kiln_load_overlays}, {0x8F0000E0, osStartThread_kiln},  {0x8F0000F8, yield_self_1ms_kiln},
        {0x8F0000FC, osCreateThread_kiln}, {0x8F000100, boot_osPiRawStartDma}, {0x8F000104, osGetCount_kiln},
    };
    for (const auto& [address, function] : symbols) {
        // For section 0xFFFE the full address serves as the offset, just as the relocation records
        // store it.
        EXPECT_EQ(kiln::overlays::get_func_by_section_index_function_offset(0xFFFE, address), function)
            << std::hex << address;
    }
}

TEST(GuestHelpers, PutsWritesTheGuestBytes) {
    Guest guest;
    guest.write_string(0x80100000, "hello, world");
    const struct {
        uint64_t count;
        const char* expected;
    } cases[] = {{3, "hel"}, {0, ""}, {0xFFFFFFFF0000000Cull, "hello, world"}};
    // The last count has its upper word set; its low word, 12, is exactly the length of the text.
    for (const auto& c : cases) {
        kiln_context ctx = patch_test::context({0x80100000});
        ctx.r5 = c.count; // only the low word counts
        testing::internal::CaptureStdout();
        kiln_puts(guest.rdram(), &ctx);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    }
}

// In guest memory as the runtime reserves it, where a read past the usable part faults: a text
// that runs past it is written up to its end, and one outside it writes nothing.
TEST(GuestHelpers, PutsStopsAtTheEndOfGuestMemory) {
    // Used in place of Guest because the end of memory matters here. The block must be handed back
    // at the end of the test, so the checks in the loop are EXPECTs that do not return early.
    uint8_t* reserved = kiln::reserve_guest_memory();
    ASSERT_NE(reserved, nullptr);
    constexpr uint32_t top = kiln::kseg0_base + kiln::rdram_usable_size;
    // Puts the four characters in the last usable bytes, so top - 4 + 4 lands exactly on the limit
    // and top is the first address outside it.
    kiln::copy_to_guest(reserved, top - 4, reinterpret_cast<const uint8_t*>("tail"), 4);
    const struct {
        uint32_t text;
        uint32_t count;
        const char* expected;
    } cases[] = {
        {top - 4, 4, "tail"},
        {top - 4, 0x100, "tail"},    // runs past the top
        {top - 2, 0xFFFFFFFF, "il"}, // a count of -1
        {top, 0x10, ""},             // starts at the top
        {0x00000400, 0x10, ""},      // a physical address
        {0xA0000400, 0x10, ""},      // the uncached mirror
        {0xFFFFFFF8, 0x10, ""},      // wraps the 32-bit space
    };
    for (const auto& c : cases) {
        kiln_context ctx = patch_test::context({c.text, c.count});
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        kiln_puts(reserved, &ctx);
        std::fflush(stdout);
        // Reading the text ends the capture, which GoogleTest requires before the next case can
        // start one. The messages themselves are not checked.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << std::hex << c.text << " " << c.count;
    }
    kiln::release_guest_memory(reserved);
}

} // namespace
