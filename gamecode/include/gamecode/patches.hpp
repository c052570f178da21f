// The native patch functions and the patch image: 28 functions that take the place of game
// functions (or are added for them), each doing what the image's function of the same name does,
// and the image itself, which holds their MIPS form, constants, strings, jump tables and
// initialised words and is copied to guest memory at 0x80801000 at boot.
//
// The natives call game functions by name (the forwarders generated from the game's symbol
// context), so this part is linked only into programs built with a context (sv_add_game_patches).
#pragma once

#include <cstddef>
#include <cstdint>

#include <kiln/context.hpp>
#include <kiln/sections.hpp>

extern "C" {

// Section 1 of the image.
void waitForNextFrame2(uint8_t* rdram, kiln_context* ctx);
void __floatundisf(uint8_t* rdram, kiln_context* ctx);
void __fixunssfdi(uint8_t* rdram, kiln_context* ctx);
void proutPrintf(uint8_t* rdram, kiln_context* ctx);
void kiln_printf(uint8_t* rdram, kiln_context* ctx);
void strtol_kiln(uint8_t* rdram, kiln_context* ctx);
void InitFrameRateControl(uint8_t* rdram, kiln_context* ctx);
// Section 2.
void musicTrack1Play(uint8_t* rdram, kiln_context* ctx);
void musicTrack2Play(uint8_t* rdram, kiln_context* ctx);
void musicTrack3Play(uint8_t* rdram, kiln_context* ctx);
void init(uint8_t* rdram, kiln_context* ctx);
void rmonCreateThread(uint8_t* rdram, kiln_context* ctx);
void skyRenderTri(uint8_t* rdram, kiln_context* ctx);
void skyRenderFull(uint8_t* rdram, kiln_context* ctx);
void zbufClearCurrentPlayer(uint8_t* rdram, kiln_context* ctx);
void bgScissorCurrentPlayerView(uint8_t* rdram, kiln_context* ctx);
void modelSetDistanceDisabled(uint8_t* rdram, kiln_context* ctx);
void currentPlayerDrawFade(uint8_t* rdram, kiln_context* ctx);
void bgUpdateCurrentPlayerScreenMinMax(uint8_t* rdram, kiln_context* ctx);
void getinstsize(uint8_t* rdram, kiln_context* ctx);
void getPlayer_c_lodscalez(uint8_t* rdram, kiln_context* ctx);
void titleRenderFolderMenuBackgroundLines(uint8_t* rdram, kiln_context* ctx);
void joyRumblePakInit(uint8_t* rdram, kiln_context* ctx);
void renderGunbarrelEyeIntroSequence(uint8_t* rdram, kiln_context* ctx);
void bossMainloop(uint8_t* rdram, kiln_context* ctx);
void interface_menu00_legalscreen(uint8_t* rdram, kiln_context* ctx);
void select_ramrom_to_play(uint8_t* rdram, kiln_context* ctx);
void __scMain(uint8_t* rdram, kiln_context* ctx);

} // extern "C"

// The image: 11,204 bytes, big-endian, for guest address 0x80801000.
extern const char vx_patches_bin[11204];
// Its section table: the two code sections with their functions and relocation records.
extern SectionTableEntry patch_section_table[2];

namespace gamecode::patches {

inline constexpr uint32_t image_address = 0x80801000;
inline constexpr size_t image_size = 11204;

// Patch variables just above the image (zero at boot).
inline constexpr uint32_t demo_flag = 0x80803BE0;
inline constexpr uint32_t retrace_trace_counter = 0x80803BE4;
inline constexpr uint32_t skip_trace_counter = 0x80803BE8;
inline constexpr uint32_t scheduler_message_counter = 0x80803BEC;
// Initialised word of the image: the next number for a task dump's file name.
inline constexpr uint32_t dump_name_counter = 0x80803BC0;

// The runtime functions the natives call, at the addresses of the manual patch symbols through
// which the image's own code calls them. Tests replace entries with doubles.
struct RuntimeCalls {
    kiln_func_t puts;                // 0x8F000000 kiln_puts
    kiln_func_t recv_mesg;           // 0x8F000010 osRecvMesg_kiln
    kiln_func_t current_framebuffer; // 0x8F000058 osViGetCurrentFramebuffer_kiln
    kiln_func_t load_overlays;       // 0x8F000090 kiln_load_overlays
    kiln_func_t start_thread;        // 0x8F0000E0 osStartThread_kiln
    kiln_func_t yield_1ms;           // 0x8F0000F8 yield_self_1ms
    kiln_func_t create_thread;       // 0x8F0000FC osCreateThread_kiln
    kiln_func_t pi_raw_dma;          // 0x8F000100 boot_osPiRawStartDma
    kiln_func_t get_count;           // 0x8F000104 osGetCount_kiln
    kiln_func_t initialize;          // the OS layer's osInitialize (not a manual symbol)
};
RuntimeCalls& runtime_calls();
// The real functions (what runtime_calls() starts with).
RuntimeCalls default_runtime_calls();

// The nine manual patch symbols, ending with a null function.
extern const ManualPatchSymbol manual_patch_symbols[10];

// What the shell does before start: registers the image with its section table (two records)
// and the manual patch symbols with the runtime.
void register_patches();

} // namespace gamecode::patches

namespace vale {
// The shell's registration step (before start): gamecode::patches::register_patches.
void register_patches();
} // namespace vale
