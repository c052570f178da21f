// What the event and graphics threads share inside the OS layer.
#pragma once

#include <cstdint>

#include "hostos/renderer.hpp"

namespace hostos {

// Guest memory, for the sends of the host threads.
void set_event_rdram(uint8_t* rdram);

// The VI thread's body.
void vi_thread_func();
// One retrace of the VI thread: waits for the next retrace time point, then sends the retrace
// and audio messages (or swaps a dummy framebuffer while no game runs). `countdown` counts the
// retraces left until the next VI message.
void vi_retrace(uint32_t& countdown);
// The VI registration's retrace count.
uint32_t vi_retrace_count();

// The Gfx thread shows the next framebuffer: it becomes the current one.
void present_next_framebuffer();

// Queues a framebuffer swap for the Gfx thread, with the VI registers it is presented with.
void queue_swap_buffers(uint32_t origin, const renderer::ViState& vi);

} // namespace hostos
