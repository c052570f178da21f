// The libultra entry points that game code calls: each unpacks its arguments from the guest
// registers and stack, calls the OS layer's routine and writes the result back to v0 (and v1).
//
// 32-bit results are sign-extended into v0, except unsigned counts and addresses, which are
// zero-extended; 64-bit results go to v0 (high word) and v1 (low word), each sign-extended.
#pragma once

#include <cstdint>

#include "kiln/context.hpp"

// Every entry point, by name, for tables that bind guest functions by name.
#define KILN_ULTRA_ENTRY_POINTS(X)                                                             \
    /* threads */                                                                              \
    X(osCreateThread_kiln) X(osStartThread_kiln) X(osStopThread_kiln) X(osDestroyThread_kiln)  \
    X(osYieldThread_kiln) X(osSetThreadPri_kiln) X(osGetThreadPri_kiln) X(osGetThreadId_kiln)  \
    /* messages and events */                                                                  \
    X(osCreateMesgQueue_kiln) X(osSendMesg_kiln) X(osJamMesg_kiln) X(osRecvMesg_kiln)          \
    X(osSetEventMesg_kiln) X(osViSetEvent_kiln)                                                \
    /* time */                                                                                 \
    X(osGetCount_kiln) X(osGetTime_kiln) X(osSetTimer_kiln) X(osStopTimer_kiln)                \
    /* video interface */                                                                      \
    X(osViSetMode_kiln) X(osViSwapBuffer_kiln) X(osViBlack_kiln) X(osViRepeatLine_kiln)        \
    X(osViSetSpecialFeatures_kiln) X(osViSetXScale_kiln) X(osViSetYScale_kiln)                 \
    X(osViGetCurrentFramebuffer_kiln) X(osViGetNextFramebuffer_kiln) X(osCreateViManager_kiln) \
    /* RSP and RDP */                                                                          \
    X(osSpTaskStartGo_kiln) X(osSpTaskLoad_kiln) X(osSpTaskYield_kiln) X(__osSpSetPc_kiln)     \
    X(osSpTaskYielded_kiln) X(osDpSetNextBuffer_kiln) X(osDpGetStatus_kiln)                    \
    X(osDpSetStatus_kiln)                                                                      \
    /* audio */                                                                                \
    X(osAiSetFrequency_kiln) X(osAiSetNextBuffer_kiln) X(osAiGetLength_kiln)                   \
    X(osAiGetStatus_kiln)                                                                      \
    /* controllers and rumble */                                                               \
    X(osContInit_kiln) X(osContReset_kiln) X(osContStartQuery_kiln) X(osContGetQuery_kiln)     \
    X(osContStartReadData_kiln) X(osContGetReadData_kiln) X(osContSetCh_kiln)                  \
    X(osMotorInit_kiln) X(osMotorStart_kiln) X(osMotorStop_kiln) X(__osMotorAccess_kiln)       \
    /* system */                                                                               \
    X(osInitialize_kiln) X(__osInitialize_common_kiln) X(osVirtualToPhysical_kiln)             \
    X(osInvalDCache_kiln) X(osInvalICache_kiln) X(osWritebackDCache_kiln)                      \
    X(osWritebackDCacheAll_kiln) X(osSetIntMask_kiln) X(__osDisableInt_kiln)                   \
    X(__osRestoreInt_kiln) X(__osSetFpcCsr_kiln) X(kiln_measure_latency)                       \
    X(kiln_set_current_frame_poll_id) X(wait_one_frame)

#define KILN_DECLARE_ENTRY_POINT(name) void name(uint8_t* rdram, kiln_context* ctx);
extern "C" {
KILN_ULTRA_ENTRY_POINTS(KILN_DECLARE_ENTRY_POINT)
}
#undef KILN_DECLARE_ENTRY_POINT

namespace kiln {

// The DP status word that osDpGetStatus_kiln reads and osDpSetStatus_kiln changes.
uint32_t get_rdp_state();

} // namespace kiln
