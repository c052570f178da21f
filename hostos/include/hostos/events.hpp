// The console's event messages (retrace, RSP and RDP completion, controller, audio) and its
// video interface: display modes, framebuffer swaps and the VI registers the renderer reads.
#pragma once

#include <cstdint>

namespace hostos {

// Event numbers of osSetEventMesg.
inline constexpr uint32_t event_sp = 4;
inline constexpr uint32_t event_si = 5;
inline constexpr uint32_t event_ai = 6;
inline constexpr uint32_t event_dp = 9;

// The emulated VI registers. Written by the mode and swap routines (and by the VI thread before
// a game runs). Each swap hands a copy of them to the renderer (renderer::ViState): the renderer
// never reads these.
extern uint32_t VI_STATUS_REG;
extern uint32_t VI_ORIGIN_REG;
extern uint32_t VI_WIDTH_REG;
extern uint32_t VI_INTR_REG;
extern uint32_t VI_V_CURRENT_LINE_REG;
extern uint32_t VI_TIMING_REG;
extern uint32_t VI_V_SYNC_REG;
extern uint32_t VI_H_SYNC_REG;
extern uint32_t VI_LEAP_REG;
extern uint32_t VI_H_START_REG;
extern uint32_t VI_V_START_REG;
extern uint32_t VI_V_BURST_REG;
extern uint32_t VI_X_SCALE_REG;
extern uint32_t VI_Y_SCALE_REG;

// Send the registered SP or DP event message (from the Gfx and SP task threads).
void sp_complete();
void dp_complete();
// Sends the registered controller event message; called on the polling guest thread.
void send_si_message(uint8_t* rdram);

// Writes the VI registers of the dummy display mode used before a game runs.
void set_dummy_vi();

// The index of the next retrace the VI thread waits for.
uint64_t get_total_vis();

} // namespace hostos

extern "C" {

void osSetEventMesg(uint8_t* rdram, uint32_t event, uint32_t mq, uint32_t msg);
void osViSetEvent(uint8_t* rdram, uint32_t mq, uint32_t msg, uint32_t retrace_count);
void osViSetMode(uint8_t* rdram, uint32_t mode);
void osViSwapBuffer(uint8_t* rdram, uint32_t framebuffer);
void osViBlack(uint8_t active);
void osViRepeatLine(uint8_t active);
void osViSetSpecialFeatures(uint32_t features);
void osViSetXScale(float scale);
void osViSetYScale(float scale);
uint32_t osViGetNextFramebuffer();
uint32_t osViGetCurrentFramebuffer();

} // extern "C"
