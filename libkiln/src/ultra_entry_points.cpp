/*
 * Bridges guest calls of the console's OS functions to the host implementation. A wrapper
 * typically reads its arguments from the context, where words 0 to 3 come from registers and later
 * ones from the guest stack, calls the host function, and stores the result in the context for the
 * guest to read. Pointers stay guest addresses and travel with rdram, the base of guest memory.
 * Calls with nothing to do on the host have empty bodies or answer with a fixed value. The one
 * piece of state kept here is the DP status word, which the guest changes and reads back through
 * its own pair of calls.
 */
#include "kiln/ultra_entry_points.hpp"

#include <thread>

#include "hostos/audio.hpp"
#include "hostos/controllers.hpp"
#include "hostos/events.hpp"
#include "hostos/gfx.hpp"
#include "hostos/hostos.hpp"
#include "hostos/messages.hpp"
#include "hostos/threads.hpp"
#include "hostos/time.hpp"
#include "kiln/memory.hpp"
#include "kiln/registers.hpp"

using kiln::arg_s32;
using kiln::arg_u32;

namespace {

// DP status: bit 0x1 and its neighbours follow osDpSetStatus; 0x80 is set from the start.
uint32_t rdp_state = 0x80;

// Applies one clear/set pair of osDpSetStatus flags to a state bit: exactly one of the two
// flags decides the bit; both or neither leave it.
void apply_dp_flag_pair(uint32_t flags, uint32_t clear_flag, uint32_t set_flag, uint32_t state_bit) {
    // With the pair 0x1/0x2 for state bit 0x1, flags 0x2 turn 0x80 into 0x81, flags 0x1 turn it
    // back into 0x80, and flags 0x3 or 0 change nothing.
    bool clear = flags & clear_flag;
    bool set = flags & set_flag;
    if (set != clear) {
        rdp_state = set ? (rdp_state | state_bit) : (rdp_state & ~state_bit);
    }
}

// Keeps the low 8 bits of the argument word: 0x101 becomes 1, and 0x100 becomes 0.
uint8_t arg_u8(const kiln_context* ctx, int n) {
    return static_cast<uint8_t>(arg_u32(ctx, n));
}

} // namespace

// Gives host code the same word that osDpGetStatus_kiln reports to the guest.
uint32_t kiln::get_rdp_state() {
    return rdp_state;
}

// Entry points the port needs nothing from: the console work they stand for does not exist here.
#define KILN_EMPTY_ENTRY_POINT(name) \
    extern "C" void name(uint8_t*, kiln_context*) {}

KILN_EMPTY_ENTRY_POINT(osYieldThread_kiln)
KILN_EMPTY_ENTRY_POINT(osCreateViManager_kiln)
KILN_EMPTY_ENTRY_POINT(osSpTaskLoad_kiln)
KILN_EMPTY_ENTRY_POINT(osSpTaskYield_kiln)
KILN_EMPTY_ENTRY_POINT(__osSpSetPc_kiln)
KILN_EMPTY_ENTRY_POINT(osDpSetNextBuffer_kiln)
KILN_EMPTY_ENTRY_POINT(osInvalDCache_kiln)
KILN_EMPTY_ENTRY_POINT(osInvalICache_kiln)
KILN_EMPTY_ENTRY_POINT(osWritebackDCache_kiln)
KILN_EMPTY_ENTRY_POINT(osWritebackDCacheAll_kiln)
KILN_EMPTY_ENTRY_POINT(osSetIntMask_kiln)
KILN_EMPTY_ENTRY_POINT(__osDisableInt_kiln)
KILN_EMPTY_ENTRY_POINT(__osRestoreInt_kiln)
KILN_EMPTY_ENTRY_POINT(kiln_set_current_frame_poll_id)

#undef KILN_EMPTY_ENTRY_POINT

// Threads.

extern "C" void osCreateThread_kiln(uint8_t* rdram, kiln_context* ctx) {
    // Arguments 4 and 5 no longer fit in the four argument registers, so they are read from the
    // guest stack, which needs rdram as well as the context.
    uint32_t stack_top = kiln::stack_arg_u32(rdram, ctx, 4);
    auto priority = static_cast<int32_t>(kiln::stack_arg_u32(rdram, ctx, 5));
    osCreateThread(rdram, arg_u32(ctx, 0), arg_s32(ctx, 1), arg_u32(ctx, 2), arg_u32(ctx, 3), stack_top, priority);
}

extern "C" void osStartThread_kiln(uint8_t* rdram, kiln_context* ctx) {
    osStartThread(rdram, arg_u32(ctx, 0));
}

extern "C" void osStopThread_kiln(uint8_t* rdram, kiln_context* ctx) {
    osStopThread(rdram, arg_u32(ctx, 0));
}

extern "C" void osDestroyThread_kiln(uint8_t* rdram, kiln_context* ctx) {
    osDestroyThread(rdram, arg_u32(ctx, 0));
}

extern "C" void osSetThreadPri_kiln(uint8_t* rdram, kiln_context* ctx) {
    osSetThreadPri(rdram, arg_u32(ctx, 0), arg_s32(ctx, 1));
}

extern "C" void osGetThreadPri_kiln(uint8_t* rdram, kiln_context* ctx) {
    kiln::set_result_s32(ctx, osGetThreadPri(rdram, arg_u32(ctx, 0)));
}

extern "C" void osGetThreadId_kiln(uint8_t* rdram, kiln_context* ctx) {
    kiln::set_result_s32(ctx, osGetThreadId(rdram, arg_u32(ctx, 0)));
}

// Messages and events.

extern "C" void osCreateMesgQueue_kiln(uint8_t* rdram, kiln_context* ctx) {
    osCreateMesgQueue(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1), arg_s32(ctx, 2));
}

extern "C" void osSendMesg_kiln(uint8_t* rdram, kiln_context* ctx) {
    kiln::set_result_s32(ctx, osSendMesg(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1), arg_s32(ctx, 2)));
}

extern "C" void osJamMesg_kiln(uint8_t* rdram, kiln_context* ctx) {
    kiln::set_result_s32(ctx, osJamMesg(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1), arg_s32(ctx, 2)));
}

extern "C" void osRecvMesg_kiln(uint8_t* rdram, kiln_context* ctx) {
    kiln::set_result_s32(ctx, osRecvMesg(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1), arg_s32(ctx, 2)));
}

extern "C" void osSetEventMesg_kiln(uint8_t* rdram, kiln_context* ctx) {
    osSetEventMesg(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1), arg_u32(ctx, 2));
}

extern "C" void osViSetEvent_kiln(uint8_t* rdram, kiln_context* ctx) {
    osViSetEvent(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1), arg_u32(ctx, 2));
}

// Time.

extern "C" void osGetCount_kiln(uint8_t*, kiln_context* ctx) {
    // The cast keeps the low 32 bits, so the guest sees a counter that wraps around to 0;
    // differences taken in 32-bit unsigned arithmetic stay right across one wrap.
    kiln::set_result_u32(ctx, static_cast<uint32_t>(osGetCount()));
}

extern "C" void osGetTime_kiln(uint8_t*, kiln_context* ctx) {
    kiln::set_result_64(ctx, osGetTime());
}

extern "C" void osSetTimer_kiln(uint8_t* rdram, kiln_context* ctx) {
    // Word 1 is skipped on purpose: the guest calling convention starts a 64-bit argument at an
    // even word, so after the timer in word 0 the countdown takes words 2 and 3. The interval
    // follows in stack words 4 and 5, then the queue in 6 and the message in 7. Reading word 1 as
    // part of the countdown would shift every later argument.
    uint64_t countdown = kiln::join_words(arg_u32(ctx, 2), arg_u32(ctx, 3));
    uint64_t interval = kiln::join_words(kiln::stack_arg_u32(rdram, ctx, 4), kiln::stack_arg_u32(rdram, ctx, 5));
    uint32_t mq = kiln::stack_arg_u32(rdram, ctx, 6);
    uint32_t msg = kiln::stack_arg_u32(rdram, ctx, 7);
    kiln::set_result_s32(ctx, osSetTimer(rdram, arg_u32(ctx, 0), countdown, interval, mq, msg));
}

extern "C" void osStopTimer_kiln(uint8_t* rdram, kiln_context* ctx) {
    kiln::set_result_s32(ctx, osStopTimer(rdram, arg_u32(ctx, 0)));
}

// Video interface.

extern "C" void osViSetMode_kiln(uint8_t* rdram, kiln_context* ctx) {
    osViSetMode(rdram, arg_u32(ctx, 0));
}

extern "C" void osViSwapBuffer_kiln(uint8_t* rdram, kiln_context* ctx) {
    osViSwapBuffer(rdram, arg_u32(ctx, 0));
}

extern "C" void osViBlack_kiln(uint8_t*, kiln_context* ctx) {
    osViBlack(arg_u8(ctx, 0));
}

extern "C" void osViRepeatLine_kiln(uint8_t*, kiln_context* ctx) {
    osViRepeatLine(arg_u8(ctx, 0));
}

extern "C" void osViSetSpecialFeatures_kiln(uint8_t*, kiln_context* ctx) {
    osViSetSpecialFeatures(arg_u32(ctx, 0));
}

// The guest calling convention passes a leading float argument in f12, not in the integer argument
// registers, so arg_u32 would read an unrelated value here.
extern "C" void osViSetXScale_kiln(uint8_t*, kiln_context* ctx) {
    osViSetXScale(ctx->f12.fl);
}

extern "C" void osViSetYScale_kiln(uint8_t*, kiln_context* ctx) {
    osViSetYScale(ctx->f12.fl);
}

extern "C" void osViGetCurrentFramebuffer_kiln(uint8_t*, kiln_context* ctx) {
    kiln::set_result_s32(ctx, osViGetCurrentFramebuffer());
}

extern "C" void osViGetNextFramebuffer_kiln(uint8_t*, kiln_context* ctx) {
    kiln::set_result_s32(ctx, osViGetNextFramebuffer());
}

// RSP and RDP.

extern "C" void osSpTaskStartGo_kiln(uint8_t* rdram, kiln_context* ctx) {
    hostos::submit_rsp_task(rdram, arg_u32(ctx, 0));
}

// Pairs with the empty osSpTaskYield_kiln: no task is ever interrupted by it, so none is reported
// as yielded.
extern "C" void osSpTaskYielded_kiln(uint8_t*, kiln_context* ctx) {
    kiln::set_result_s32(ctx, 0);
}

extern "C" void osDpGetStatus_kiln(uint8_t*, kiln_context* ctx) {
    kiln::set_result_u32(ctx, rdp_state);
}

extern "C" void osDpSetStatus_kiln(uint8_t*, kiln_context* ctx) {
    uint32_t flags = arg_u32(ctx, 0);
    // In each pair the lower flag clears and the higher one sets. Flags 0x28 hold 0x8 and 0x20,
    // which set state bits 0x2 and 0x4, so 0x80 becomes 0x86. No pair names state bit 0x80, so it
    // stays set.
    apply_dp_flag_pair(flags, 0x1, 0x2, 0x1);
    apply_dp_flag_pair(flags, 0x4, 0x8, 0x2);
    apply_dp_flag_pair(flags, 0x10, 0x20, 0x4);
}

// Audio.

extern "C" void osAiSetFrequency_kiln(uint8_t*, kiln_context* ctx) {
    uint32_t rate = arg_u32(ctx, 0);
    // The guest is told that it got exactly the rate it asked for: a request for 32000 returns
    // 32000.
    kiln::set_result_u32(ctx, rate);
    hostos::set_audio_frequency(rate);
}

extern "C" void osAiSetNextBuffer_kiln(uint8_t* rdram, kiln_context* ctx) {
    hostos::queue_audio_buffer(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1));
    // The result is 0 whatever the state of the host's queue, so the guest does not see a buffer
    // refused.
    kiln::set_result_s32(ctx, 0);
}

extern "C" void osAiGetLength_kiln(uint8_t*, kiln_context* ctx) {
    kiln::set_result_u32(ctx, hostos::get_remaining_audio_bytes());
}

// With no status bit set, a guest that polls this word finds the audio interface neither busy nor
// full.
extern "C" void osAiGetStatus_kiln(uint8_t*, kiln_context* ctx) {
    kiln::set_result_s32(ctx, 0);
}

// Controllers and rumble.

extern "C" void osContInit_kiln(uint8_t* rdram, kiln_context* ctx) {
    // The host function fills a host byte, while argument 1 is a guest address, so the value is
    // carried over through guest_u8 afterwards. The guest byte is written whatever the result is,
    // and starting from 0 means it gets 0 if nothing was filled in.
    uint8_t bit_pattern = 0;
    int32_t result = osContInit(rdram, arg_u32(ctx, 0), &bit_pattern, arg_u32(ctx, 2));
    kiln::guest_u8(rdram, arg_u32(ctx, 1)) = bit_pattern;
    kiln::set_result_s32(ctx, result);
}

extern "C" void osContReset_kiln(uint8_t* rdram, kiln_context* ctx) {
    kiln::set_result_s32(ctx, osContReset(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1)));
}

extern "C" void osContStartQuery_kiln(uint8_t* rdram, kiln_context* ctx) {
    kiln::set_result_s32(ctx, osContStartQuery(rdram, arg_u32(ctx, 0)));
}

extern "C" void osContGetQuery_kiln(uint8_t* rdram, kiln_context* ctx) {
    osContGetQuery(rdram, arg_u32(ctx, 0));
}

extern "C" void osContStartReadData_kiln(uint8_t* rdram, kiln_context* ctx) {
    kiln::set_result_s32(ctx, osContStartReadData(rdram, arg_u32(ctx, 0)));
}

extern "C" void osContGetReadData_kiln(uint8_t* rdram, kiln_context* ctx) {
    // Records of controllers that did not answer keep these zeroes.
    OSContPad pads[hostos::max_controllers]{};
    osContGetReadData(pads);
    uint32_t array = arg_u32(ctx, 0);
    for (uint32_t i = 0; i < hostos::max_controllers; i++) {
        // A guest record takes 6 bytes: the buttons at 0, the stick at 2 and 3, the error at 4,
        // and byte 5 left untouched. Record 2 therefore starts at array + 12. Fields are stored
        // one by one through the guest accessors, not copied as a block of host memory. Records
        // for all max_controllers are written, so the guest array needs room for that many.
        uint32_t record = array + 6 * i;
        kiln::guest_u16(rdram, record) = pads[i].button;
        // The cast keeps the bit pattern of a negative stick value: -1 is stored as 0xFF.
        kiln::guest_u8(rdram, record + 2) = static_cast<uint8_t>(pads[i].stick_x);
        kiln::guest_u8(rdram, record + 3) = static_cast<uint8_t>(pads[i].stick_y);
        kiln::guest_u8(rdram, record + 4) = pads[i].err_no;
    }
}

extern "C" void osContSetCh_kiln(uint8_t*, kiln_context* ctx) {
    kiln::set_result_s32(ctx, osContSetCh(arg_u8(ctx, 0)));
}

extern "C" void osMotorInit_kiln(uint8_t* rdram, kiln_context* ctx) {
    kiln::set_result_s32(ctx, osMotorInit(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1), arg_s32(ctx, 2)));
}

extern "C" void osMotorStart_kiln(uint8_t* rdram, kiln_context* ctx) {
    kiln::set_result_s32(ctx, osMotorStart(rdram, arg_u32(ctx, 0)));
}

extern "C" void osMotorStop_kiln(uint8_t* rdram, kiln_context* ctx) {
    kiln::set_result_s32(ctx, osMotorStop(rdram, arg_u32(ctx, 0)));
}

extern "C" void __osMotorAccess_kiln(uint8_t* rdram, kiln_context* ctx) {
    kiln::set_result_s32(ctx, __osMotorAccess(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1)));
}

// System.

extern "C" void osInitialize_kiln(uint8_t* rdram, kiln_context*) {
    osInitialize(rdram);
}

// Ends in the same osInitialize call as osInitialize_kiln, so a change to host start-up reaches
// both.
extern "C" void __osInitialize_common_kiln(uint8_t* rdram, kiln_context*) {
    osInitialize(rdram);
}

extern "C" void osVirtualToPhysical_kiln(uint8_t*, kiln_context* ctx) {
    kiln::set_result_u32(ctx, osVirtualToPhysical(arg_u32(ctx, 0)));
}

// The requested control word is ignored, and the guest gets 0 as the result.
extern "C" void __osSetFpcCsr_kiln(uint8_t*, kiln_context* ctx) {
    kiln::set_result_s32(ctx, 0);
}

extern "C" void kiln_measure_latency(uint8_t*, kiln_context*) {
    hostos::measure_input_latency();
}

// Waits, without handing over to another guest thread, until the next retrace.
extern "C" void wait_one_frame(uint8_t*, kiln_context*) {
    // The count is sampled once before the loop, which ends at any change: from 120, it stops at
    // 121 or at a later value if some were missed. The wait can be much shorter than a full frame
    // when a retrace is near, and it lasts until the host's count moves. Yielding lets other host
    // threads run meanwhile.
    uint64_t retrace = hostos::get_total_vis();
    while (hostos::get_total_vis() == retrace) {
        std::this_thread::yield();
    }
}
