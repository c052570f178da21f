// The Gfx thread's work, apart from the thread itself.
#pragma once

#include <chrono>
#include <memory>

#include "hostos/renderer.hpp"
#include "hostos/ultra.hpp"

namespace hostos {

// Owns the render context and handles the gfx actions: graphics tasks, framebuffer swaps and
// configuration changes, in the order they were queued.
class GfxWorker {
public:
    GfxWorker(std::unique_ptr<renderer::RendererContext> context, const renderer::GraphicsConfig& applied);

    // Waits up to `timeout` for one gfx action and handles it. False when none came.
    bool handle_next_action(std::chrono::microseconds timeout);

    renderer::RendererContext& context() { return *context_; }

private:
    std::unique_ptr<renderer::RendererContext> context_;
    renderer::GraphicsConfig applied_config_;
    bool instant_present_ = false;
};

// Takes the next task queued for the SP task thread, waiting up to `timeout`; false when none
// came. A null task ends that thread.
bool take_sp_task(OSTask*& task, std::chrono::microseconds timeout);

} // namespace hostos
