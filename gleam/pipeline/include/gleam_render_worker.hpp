// The unit through which the renderer records and submits GPU work: one command queue with
// exactly one command list and one fence. A worker is not locked: at any moment one thread
// records into and submits it, and the list is begun again only after wait has returned.
#pragma once

#include <memory>
#include <string>

#include "gleam_rhi.hpp"

namespace Gleam {

struct RenderWorker {
    // Not owned.
    RenderDevice *device = nullptr;
    // For identification only: it is not handed to the device.
    std::string name;
    std::unique_ptr<RenderCommandQueue> commandQueue;
    std::unique_ptr<RenderCommandList> commandList;
    // Signalled by every submission of the worker.
    std::unique_ptr<RenderCommandFence> commandFence;

    RenderWorker(RenderDevice *device, const std::string &name, RenderCommandListType commandListType);
    ~RenderWorker();
    RenderWorker(const RenderWorker &) = delete;
    RenderWorker &operator=(const RenderWorker &) = delete;

    // Submits the closed command list, signalling the worker's fence.
    void execute();
    // Returns once the last submission of this worker has finished on the GPU.
    void wait();
};

// Brackets one recording: begins the worker's command list on construction; ends, submits and
// waits for it when it goes out of scope.
struct RenderWorkerExecution {
    RenderWorker *worker = nullptr;

    explicit RenderWorkerExecution(RenderWorker *worker);
    ~RenderWorkerExecution();
    RenderWorkerExecution(const RenderWorkerExecution &) = delete;
    RenderWorkerExecution &operator=(const RenderWorkerExecution &) = delete;
};

} // namespace Gleam
