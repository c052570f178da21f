// The constant tables that decide the live lookup map.
#include <kiln/pi.hpp>
#include <kiln/traps.hpp>
#include <kiln/ultra_entry_points.hpp>

#include "gamecode/dispatch.hpp"

namespace gamecode {

namespace {

// Each row ties the guest address of a library routine to the host function that stands in for it.
// The rows are in strictly ascending address order, so a duplicate address would show up next to
// its twin; keep new rows in that order. The 64-bit multiply, divide and unsigned-to-float
// routines are bound here by address, while the shifts, the signed remainder and the other
// conversions are offered by name in native_helper_map; no routine name is in both. The cosf
// address from live_state.hpp has no row here.
constexpr AddressBinding shim_list[] = {
    {0x8000B528, osPfsChecker_kiln},
    {0x8000C780, osMotorStop_kiln},
    {0x8000C8AC, osMotorStart_kiln},
    {0x8000CB38, osMotorInit_kiln},
    {0x8000CD90, osPiRawStartDma_kiln},
    {0x8000CE70, osPiGetStatus_kiln},
    {0x8000CE80, osInitialize_kiln},
    {0x8000D120, osWritebackDCacheAll_kiln},
    {0x8000D150, osInvalICache_kiln},
    {0x8000D220, __osSetFpcCsr_kiln},
    {0x8000D230, osCreateThread_kiln},
    {0x8000D380, osStartThread_kiln},
    {0x8000D4D0, osCreateMesgQueue_kiln},
    {0x8000D540, osStopThread_kiln},
    {0x8000D600, osSetThreadPri_kiln},
    {0x8000D6E0, osGetCount_kiln},
    {0x8000D6F0, osCreateViManager_kiln},
    {0x8000DA50, osSetEventMesg_kiln},
    {0x8000DAC0, osViSetEvent_kiln},
    {0x8000DB30, osSetIntMask_kiln},
    {0x8000DBD0, osRecvMesg_kiln},
    {0x8000DD10, osSendMesg_kiln},
    {0x8000DE60, osViSetMode_kiln},
    {0x8000DED0, osViSetXScale_kiln},
    {0x8000E000, osViSetYScale_kiln},
    {0x8000E060, osViRepeatLine_kiln},
    {0x8000E0D0, osViBlack_kiln},
    {0x8000E140, osSpTaskYielded_kiln},
    {0x8000E210, osViGetCurrentFramebuffer_kiln},
    {0x8000E250, osViGetNextFramebuffer_kiln},
    {0x8000E290, osViSwapBuffer_kiln},
    {0x8000E2E0, osDpSetStatus_kiln},
    {0x8000E40C, osSpTaskLoad_kiln},
    {0x8000E56C, osSpTaskStartGo_kiln},
    {0x8000E5B0, osDpSetNextBuffer_kiln},
    {0x8000E660, osSpTaskYield_kiln},
    {0x8000E6B0, osVirtualToPhysical_kiln},
    {0x8000E730, osAiSetFrequency_kiln},
    {0x8000E9B0, osGetTime_kiln},
    {0x8000EA6C, __ull_rem_kiln},
    {0x8000EAA8, __ull_div_kiln},
    {0x8000EB4C, __ll_div_kiln},
    {0x8000EBA8, __ll_mul_kiln},
    {0x8000ED00, osAiSetNextBuffer_kiln},
    {0x8000EDB0, osAiGetLength_kiln},
    {0x8000F4A0, osPiStartDma_kiln},
    {0x8000F5B0, osViSetSpecialFeatures_kiln},
    {0x800108D0, osYieldThread_kiln},
    {0x80010920, osInvalDCache_kiln},
    {0x800109D0, osWritebackDCache_kiln},
    {0x80010A50, osSetTimer_kiln},
    {0x800143B0, osCreatePiManager_kiln},
    {0x80014700, osContInit_kiln},
    {0x80014AC0, osContStartQuery_kiln},
    {0x80014B44, osContGetQuery_kiln},
    {0x80014B70, osContStartReadData_kiln},
    {0x80014C34, osContGetReadData_kiln},
    {0x80014DD0, osEepromProbe_kiln},
    {0x80014E40, osEepromRead_kiln},
    {0x80015140, osEepromWrite_kiln},
    {0x80015620, osEepromLongRead_kiln},
    {0x80015760, osEepromLongWrite_kiln},
    {0x800178B4, __ull_to_d_kiln},
    {0x800178E8, __ull_to_f_kiln},
    {0x800183F0, __osDisableInt_kiln},
    {0x80018410, __osRestoreInt_kiln},
    {0x80018830, osGetThreadPri_kiln},
    {0x80018CF0, __osSpSetPc_kiln},
    {0x8001B4B0, osJamMesg_kiln},
    {0x8001B960, osDestroyThread_kiln},
    {0x8001D560, __osPiGetAccess_kiln},
    {0x8001D5A4, __osPiRelAccess_kiln},
    {0x8001E330, osEPiRawStartDma_kiln},
};
// Stops the build when a row is lost or added by accident, for instance in a merge. A deliberate
// change to the table has to change this number with it. It checks the count alone, not the
// addresses.
static_assert(std::size(shim_list) == 73);

} // namespace

// Hands out a view, not a copy. The array has static storage, so the span stays valid for the life
// of the process and callers may keep it.
std::span<const AddressBinding> live_shim_list() {
    return shim_list;
}

} // namespace gamecode
