/*
 * Owns a command queue with one command list and one fence, so that GPU work is recorded,
 * submitted and waited for as a unit. A RenderWorkerExecution scope opens the list when made; its
 * end closes the list, submits it and blocks until the fence signals.
 */
#include "gleam_render_worker.hpp"

namespace Gleam {

RenderWorker::RenderWorker(RenderDevice *device, const std::string &name, RenderCommandListType commandListType) : device(device), name(name) {
    commandQueue = device->createCommandQueue(commandListType);
    if (commandQueue != nullptr) {
        commandList = commandQueue->createCommandList(commandListType);
    }
    commandFence = device->createCommandFence();
}

RenderWorker::~RenderWorker() {
    // The list came from the queue, so it goes first.
    commandFence.reset();
    commandList.reset();
    commandQueue.reset();
}

void RenderWorker::execute() {
    const RenderCommandList *lists[] = {commandList.get()};
    commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, commandFence.get());
}

void RenderWorker::wait() { commandQueue->waitForCommandFence(commandFence.get()); }

RenderWorkerExecution::RenderWorkerExecution(RenderWorker *worker) : worker(worker) { worker->commandList->begin(); }

RenderWorkerExecution::~RenderWorkerExecution() {
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

} // namespace Gleam
