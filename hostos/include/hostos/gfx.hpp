// The Gfx thread, which owns the render context and handles graphics tasks, framebuffer swaps
// and configuration changes in the order they were issued; the SP task thread, which runs every
// other RSP task through the registered microcode; and their start-up together with the VI
// thread.
#pragma once

#include <cstdint>

#include "hostos/renderer.hpp"

namespace hostos {

// Task types of OSTask: graphics tasks go to the Gfx thread, every other type (audio is 2) to
// the SP task thread.
inline constexpr uint32_t task_type_graphics = 1;
inline constexpr uint32_t task_type_audio = 2;

// Starts the Gfx and SP task threads, waits until both are ready, then starts the VI thread.
// A renderer that cannot start ends the process after a message box naming the cause.
void init_events(uint8_t* rdram, renderer::WindowHandle window);
// Lets the Gfx thread end the renderer; posted once by the main thread at shutdown, before it
// joins the event threads.
void allow_graphics_shutdown();
// Joins the Gfx, VI and SP task threads at shutdown.
void join_event_threads();

// Hands the guest task record at `task` to the Gfx thread (graphics tasks, copied at once) or
// to the SP task thread (every other task, read when it runs).
void submit_rsp_task(uint8_t* rdram, uint32_t task);
// Asks the Gfx thread to apply the stored graphics configuration.
void trigger_config_action();

// What the render context reported after the last swap.
uint32_t get_display_refresh_rate();
float get_resolution_scale();
// The frame rate the game should aim for, following the refresh-rate setting.
uint32_t get_target_framerate(uint32_t game_rate);

} // namespace hostos
