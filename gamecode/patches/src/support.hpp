// What the native patch functions share: the game functions they call by name, calls with
// arguments in the guest registers, guest stack frames, guest memory and the image's addresses.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include <kiln/memory.hpp>
#include <kiln/registers.hpp>

#include "gamecode/patches.hpp"

// The game functions the natives call: forwarders generated from the symbol context (or, in a
// test program, doubles under the same names).
#define SV_PATCH_GAME_FUNCTIONS(X)                                                                 \
    X(updateFrameCounters) X(viGetX) X(viGetY) X(viGetViewLeft) X(viGetViewTop) X(viGetViewWidth)  \
    X(viGetViewHeight) X(fogGetCurrentEnvironmentp) X(getPlayerCount) X(get_cur_playernum)         \
    X(osSyncPrintf) X(return_null) X(viSetFovY) X(viSetAspect) X(viSetZRange) X(viSetUseZBuf)      \
    X(joyGetControllerCount) X(joyGetButtonsPressedThisFrame) X(frontChangeMenu)                   \
    X(fileGetHighestStageUnlockedAnyFolder) X(randomGetNext) X(replay_recorded_ramrom_at_address)  \
    X(_Printf) X(alCSPGetState) X(romCopy) X(decompressdata) X(alCSeqNew) X(alCSPSetSeq)           \
    X(alCSPPlay) X(musicTrack1Stop) X(musicTrack2Stop) X(musicTrack3Stop) X(musicTrack1GetVolume)  \
    X(musicTrack2GetVolume) X(musicTrack3GetVolume) X(musicTrack1ApplySeqpVol)                     \
    X(musicTrack2ApplySeqpVol) X(musicTrack3ApplySeqpVol) X(setSPToEnd)                            \
    X(reset_mem_bank_5) X(tokenFind) X(fileValidateSaves) X(fileSetCurrentFolder)                  \
    X(set_selected_difficulty) X(set_solo_and_ptr_briefing) X(lvlSetSelectedDifficulty)            \
    X(randomSetSeed) X(test_if_recording_demos_this_stage_load) X(lvlGetSelectedDifficulty)        \
    X(tokenSetString) X(get_selected_num_players) X(mempResetBank) X(obBlankResourcesLoadedInBank) \
    X(memaReset) X(mempAllocBytesInBank) X(reset_play_data_ptrs)                                   \
    X(init_player_data_ptrs_construct_viewports) X(dynInitMemory) X(joyCheckStatusThreadSafe)      \
    X(lvlStageLoad) X(viInitBuffers) X(debmenuInit) X(waitForNextFrame) X(speedgraphMarkerCommit)  \
    X(lvlUnloadStageTextData) X(stop_demo_playback) X(mempNullNextEntryInBank)                     \
    X(iterate_ramrom_entries_handle_camera_out) X(get_is_ramrom_flag) X(speedgraphRenderGraph)     \
    X(speedgraphMarkerHandler) X(joyConsumeSamplesWrapper) X(permit_stderr)                        \
    X(dynGetMasterDisplayList) X(joyGetButtons) X(debug_menu_processor) X(joyGetStickX)            \
    X(joyGetStickY) X(lvlManageMpGame) X(shuffle_player_ids)                                \
    X(set_cur_player) X(viSetViewSize) X(viSetViewPosition) X(lvlViewMoveTick) X(lvlRender)        \
    X(get_debug_VisCVG_flag) X(debmenuDraw) X(debugmenuUpdate) X(debugmenuRender)                  \
    X(nulled_mempLoopAllMemBanks) X(memaDumpPrePostMerge) X(dynRemovedFunc) X(nullsub_41)          \
    X(dynDrawMembars) X(dynGetFreeGfx2) X(dynSwapBuffers) X(video_related_8)                       \
    X(get_debug_taskgrab_val) X(indycommHostCheckFileExists) X(indycommHostSendDump)               \
    X(sprintf_kiln) X(rspGfxTaskStart) X(memaSingleDefragPass) X(__scHandleRetrace)                \
    X(__scHandleRSP) X(__scHandleRDP) X(manipulateGunbarrelAndLogoMatrices)                        \
    X(insert_sniper_sight_eye_intro) X(insert_sight_backdrop_eye_intro) X(insert_hero_eye_intro)   \
    X(sins) X(sub_GAME_7F01CA18) X(die_blood_image_routine) X(gunbarrelBloodOverlayDL)             \
    X(clear_framebuffer_black) X(sub_GAME_7F007E70)

// The list expands to prototypes of one signature, the same shape as kiln_func_t, so that each
// name can be handed to call() as its function argument. A name added to the list is only declared
// here and still needs a definition at link time once a native uses it.
#define SV_DECLARE_GAME_FUNCTION(name) void name(uint8_t* rdram, kiln_context* ctx);
extern "C" {
// C linkage keeps the names unmangled, so whichever program is linked can supply the definitions
// under exactly these names.
SV_PATCH_GAME_FUNCTIONS(SV_DECLARE_GAME_FUNCTION)
}
#undef SV_DECLARE_GAME_FUNCTION

namespace gamecode::patches::detail {

// Guest addresses of the image's functions, constants and strings.
inline constexpr uint32_t prout_printf_address = 0x808011B0;
// These are addresses, not values: a native has to read guest memory at the address, with
// load_float for a float, to get the constant itself.
inline constexpr uint32_t k_m640 = 0x80803A08, k_10000 = 0x80803A0C, k_600 = 0x80803A10, k_m80 = 0x80803A14,
                          k_100 = 0x80803A18, k_m1280 = 0x80803A1C, k_299 = 0x80803A20, k_6 = 0x80803A24,
                          k_3 = 0x80803A28, k_1390 = 0x80803A30, k_4_3 = 0x80803A34, k_64 = 0x80803A38,
                          k_4 = 0x80803A3C, k_intro_step = 0x80803A40, k_255 = 0x80803A44, k_m12 = 0x80803A48,
                          k_0_125 = 0x80803A4C, k_60 = 0x80803A50, k_1 = 0x80803A54, k_2pm15 = 0x80803A58;
// Text needs no alignment, so several of these addresses, such as 0x80803A87, are not multiples of
// four. An address of this kind is what print takes as its format.
inline constexpr uint32_t s_render_start = 0x80803A5C, s_taskgrab = 0x80803A72, s_hard = 0x80803A87,
                          s_no_objdesc = 0x80803A8D, s_sc_msg = 0x80803AA7, s_ma = 0x80803AD0,
                          s_no_objinst = 0x80803AD4, s_retrace = 0x80803AEE, s_level = 0x80803B25,
                          s_skip = 0x80803B2D, s_submitting = 0x80803B55;

// Game variables.
inline constexpr uint32_t current_stage = 0x80023FA8;
inline constexpr uint32_t next_stage = 0x800240FC;
inline constexpr uint32_t debug_menu_state = 0x80024100;
inline constexpr uint32_t distance_disabled = 0x80035E84;
inline constexpr uint32_t current_player = 0x80079EB0;
inline constexpr uint32_t frame_interval = 0x80048298;
inline constexpr uint32_t last_frame_count = 0x800482B0;
inline constexpr uint32_t frames_to_wait = 0x800482B4;
inline constexpr uint32_t main_queue = 0x8005D7A0;

// Returns a reference into guest memory, so the same call reads a word or, on the left of an
// assignment, stores one; print stores its stack arguments this way.
inline uint32_t& word(uint8_t* rdram, uint32_t address) {
    return kiln::guest_u32(rdram, address);
}
// The same 32 bits read as signed: a stored 0xFFFFFFFF comes back as -1. The result is a copy, so
// storing goes through word.
inline int32_t sword(uint8_t* rdram, uint32_t address) {
    return static_cast<int32_t>(kiln::guest_u32(rdram, address));
}
inline uint8_t byte(uint8_t* rdram, uint32_t address) {
    return kiln::guest_u8(rdram, address);
}
// Copies the bits of the word instead of converting its number: 0x3F800000 gives 1.0f, not
// 1065353216.0f. memcpy does this without breaking the aliasing rules.
inline float load_float(uint8_t* rdram, uint32_t address) {
    float value;
    std::memcpy(&value, &kiln::guest_u32(rdram, address), sizeof value);
    return value;
}
inline void store_float(uint8_t* rdram, uint32_t address, float value) {
    std::memcpy(&kiln::guest_u32(rdram, address), &value, sizeof value);
}
// MIPS functions return a float in f0, so a native that stands in for such a function leaves its
// result here.
inline void set_f0(kiln_context* ctx, float value) {
    ctx->f0.fl = value;
}

// A float truncated to a 32-bit integer as the translated code converts: saturating, NaN 0.
inline int32_t truncate_word(float value) {
    // NaN compares false with everything, so it would pass both range checks below and reach the
    // cast, which is undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    // 2147483648.0f is 2^31, the first float past the int32_t range; the largest int32_t has no
    // exact float. Hence >= here: 3e9f gives 2147483647.
    if (value >= 2147483648.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    // -2^31 is itself a valid int32_t and an exact float, so only smaller values saturate and the
    // comparison is strict.
    if (value < -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    // In range by now, the cast drops the fraction toward zero: 3.9f gives 3 and -3.9f gives -3.
    return static_cast<int32_t>(value);
}

// Calls a function with up to four word arguments in a0-a3; returns the low word of v0.
template <typename... Args>
uint32_t call(kiln_func_t function, uint8_t* rdram, kiln_context* ctx, Args... args) {
    static_assert(sizeof...(Args) <= 4);
    // Indexing from r4 relies on r4 to r7 lying next to each other in the context. The registers
    // are not restored afterwards, so a native that still needs its own arguments must read them
    // before its first call.
    gpr* registers = &ctx->r4;
    size_t index = 0;
    ((registers[index++] = kiln::sign_extend(static_cast<uint32_t>(args))), ...);
    // Each argument was narrowed to 32 bits and sign-extended, as the 64-bit registers hold words:
    // -1 becomes all ones, and 0x80023FA8 becomes 0xFFFFFFFF80023FA8.
    function(rdram, ctx);
    return static_cast<uint32_t>(ctx->r2);
}

// A guest stack frame for the duration of a native: sp moves down by `size` and comes back,
// with ra, when the frame ends.
class GuestFrame {
public:
    // Saves the full registers before sp moves. With sp at 0x80001000 and a size of 0x18 the frame
    // starts at 0x80000FE8. Only sp and ra come back at the end; other registers keep what the
    // called functions left in them.
    GuestFrame(kiln_context* ctx, uint32_t size) : ctx_(ctx), sp_(ctx->r29), ra_(ctx->r31) {
        ctx->r29 = kiln::sign_extend(static_cast<uint32_t>(sp_) - size);
    }
    ~GuestFrame() {
        ctx_->r29 = sp_;
        ctx_->r31 = ra_;
    }
    GuestFrame(const GuestFrame&) = delete;
    GuestFrame& operator=(const GuestFrame&) = delete;
    // Reads the current register, not the saved sp_, so it gives the bottom of the frame as long
    // as called functions restore sp.
    uint32_t sp() const { return static_cast<uint32_t>(ctx_->r29); }

private:
    kiln_context* ctx_;
    gpr sp_;
    gpr ra_;
};

// kiln_printf with a format in guest memory and word arguments, from a native.
template <typename... Args>
uint32_t print(uint8_t* rdram, kiln_context* ctx, uint32_t format, Args... args) {
    const uint32_t words[] = {format, static_cast<uint32_t>(args)...};
    constexpr uint32_t count = 1 + sizeof...(Args);
    // Room for all words, at least 0x18 bytes and a multiple of 8. Up to six words fit the
    // minimum; seven take 28 bytes, rounded up to 32.
    GuestFrame frame(ctx, count * 4 <= 0x18 ? 0x18 : (count * 4 + 7) & ~7u);
    gpr* registers = &ctx->r4;
    for (uint32_t i = 0; i < count; i++) {
        if (i < 4) {
            registers[i] = kiln::sign_extend(words[i]);
        } else {
            // The fifth word, i = 4, goes to sp + 16. The 16 bytes below it belong to the four
            // register arguments under the MIPS calling convention and stay unwritten.
            word(rdram, frame.sp() + 4 * i) = words[i];
        }
    }
    kiln_printf(rdram, ctx);
    return static_cast<uint32_t>(ctx->r2);
}

} // namespace gamecode::patches::detail
