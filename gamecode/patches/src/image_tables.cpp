// The patch image's section table, the override list, the manual patch symbols and their
// registration.
#include <kiln/overlays.hpp>
#include <kiln/ultra_entry_points.hpp>

#include "gamecode/dispatch.hpp"
#include "gamecode/guest_helpers.hpp"
#include "support.hpp"

// Generated with the image (sv_patch_image_gen): one R_MIPS_26 record per call out of the image.
extern RelocEntry section_1_text_relocs[];
// The relocation arrays are declared without a length, so std::size cannot measure them and the
// generated counts have to go beside them into patch_section_table.
extern const size_t section_1_text_relocs_count;
extern RelocEntry section_2_kiln_patch_relocs[];
extern const size_t section_2_kiln_patch_relocs_count;

namespace {

// Functions by offset from their section's start, with the size of their place in the image.
FuncEntry section_1_text_funcs[] = {
    {waitForNextFrame2, 0x0, 0x90},
    {__floatundisf, 0x90, 0x4C},
    {__fixunssfdi, 0xDC, 0xC8},
    {proutPrintf, 0x1B0, 0x24},
    {kiln_printf, 0x1D4, 0x40},
    {strtol_kiln, 0x220, 0x1E8},
    {InitFrameRateControl, 0x408, 0x8},
};

// The places follow one another without a gap, for instance 0x594 + 0xC8 = 0x65C. The last ends at
// 0x24B8 + 0x140 = 0x25F8, the section size given in patch_section_table, so a changed size moves
// what comes after it.
FuncEntry section_2_kiln_patch_funcs[] = {
    {musicTrack1Play, 0x0, 0x1DC},
    {musicTrack2Play, 0x1DC, 0x1DC},
    {musicTrack3Play, 0x3B8, 0x1DC},
    {init, 0x594, 0xC8},
    {rmonCreateThread, 0x65C, 0x8},
    {skyRenderTri, 0x664, 0x11C},
    {skyRenderFull, 0x780, 0x11C},
    {zbufClearCurrentPlayer, 0x89C, 0x1A8},
    {bgScissorCurrentPlayerView, 0xA44, 0x28},
    {modelSetDistanceDisabled, 0xA6C, 0x20},
    {currentPlayerDrawFade, 0xA8C, 0x1D8},
    {bgUpdateCurrentPlayerScreenMinMax, 0xC64, 0x378},
    {getinstsize, 0xFDC, 0x98},
    {getPlayer_c_lodscalez, 0x1074, 0x1C},
    {titleRenderFolderMenuBackgroundLines, 0x1090, 0x318},
    {joyRumblePakInit, 0x13A8, 0x1C},
    {renderGunbarrelEyeIntroSequence, 0x13C4, 0x47C},
    {bossMainloop, 0x1840, 0xADC},
    {interface_menu00_legalscreen, 0x231C, 0xF4},
    {select_ramrom_to_play, 0x2410, 0xA8},
    {__scMain, 0x24B8, 0x140},
};

// Game address and replacement, in ascending order. The functions are the same 21 as in section 2,
// and the addresses lie in the two ranges that init loads, 0x80000450 to 0x80020B90 and 0x80400000
// to 0x804E2D50.
constexpr gamecode::AddressBinding override_list[] = {
    {0x800004A0, init},
    {0x80000640, rmonCreateThread},
    {0x80000BB0, __scMain},
    {0x80005E60, bossMainloop},
    {0x80006C7C, musicTrack1Play},
    {0x80007004, musicTrack2Play},
    {0x8000738C, musicTrack3Play},
    {0x8000B534, joyRumblePakInit},
    {0x80409254, renderGunbarrelEyeIntroSequence},
    {0x8040A6DC, interface_menu00_legalscreen},
    {0x8041B240, titleRenderFolderMenuBackgroundLines},
    {0x8046C400, modelSetDistanceDisabled},
    {0x8046D00C, getinstsize},
    {0x80478484, getPlayer_c_lodscalez},
    {0x804804E0, currentPlayerDrawFade},
    {0x80497818, skyRenderTri},
    {0x80498A2C, skyRenderFull},
    {0x804B5058, bgScissorCurrentPlayerView},
    {0x804B908C, bgUpdateCurrentPlayerScreenMinMax},
    {0x804C0970, select_ramrom_to_play},
    {0x804D2518, zbufClearCurrentPlayer},
};
static_assert(std::size(override_list) == 21);

} // namespace

// The second section starts where the first ends, at 0x410 in the image and 0x80801410 in memory.
// It ends at 0x80803A08, below the demo flag at 0x80803BE0.
SectionTableEntry patch_section_table[2] = {
    {0x0, 0x80801000, 0x410, section_1_text_funcs, std::size(section_1_text_funcs), section_1_text_relocs,
     section_1_text_relocs_count, 1},
    {0x410, 0x80801410, 0x25F8, section_2_kiln_patch_funcs, std::size(section_2_kiln_patch_funcs),
     section_2_kiln_patch_relocs, section_2_kiln_patch_relocs_count, 2},
};

// Replaces the bridge's empty list in programs that have the patches.
std::span<const gamecode::AddressBinding> gamecode::live_override_list() {
    // The span views a static array, so it stays valid for the whole run.
    return override_list;
}

namespace gamecode::patches {

// The zero entry marks the end, because the table is registered without a length.
const ManualPatchSymbol manual_patch_symbols[10] = {
    {0x8F000000, kiln_puts},
    {0x8F000010, osRecvMesg_kiln},
    {0x8F000058, osViGetCurrentFramebuffer_kiln},
    {0x8F000090, kiln_load_overlays},
    {0x8F0000E0, osStartThread_kiln},
    {0x8F0000F8, yield_self_1ms_kiln},
    {0x8F0000FC, osCreateThread_kiln},
    {0x8F000100, boot_osPiRawStartDma},
    {0x8F000104, osGetCount_kiln},
    {0, nullptr},
};

// The values are matched to fields by position, so their order has to follow RuntimeCalls.
// osInitialize_kiln is here although it has no manual patch symbol.
RuntimeCalls default_runtime_calls() {
    return {kiln_puts,           osRecvMesg_kiln,      osViGetCurrentFramebuffer_kiln,
            kiln_load_overlays,  osStartThread_kiln,   yield_self_1ms_kiln,
            osCreateThread_kiln, boot_osPiRawStartDma, osGetCount_kiln,
            osInitialize_kiln};
}

// One shared object, built on the first call and returned by reference. The loops ask for it at
// each use, so a replaced entry takes effect at the next call.
RuntimeCalls& runtime_calls() {
    static RuntimeCalls calls = default_runtime_calls();
    return calls;
}

void register_patches() {
    kiln::overlays::register_patches(vx_patches_bin, image_size, patch_section_table, std::size(patch_section_table));
    kiln::overlays::register_manual_patch_symbols(manual_patch_symbols);
}

} // namespace gamecode::patches

void vale::register_patches() {
    gamecode::patches::register_patches();
}
