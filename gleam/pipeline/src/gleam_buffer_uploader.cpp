/*
 * Moves CPU arrays into GPU buffers in two stages: a background thread copies each new element
 * range into a mappable upload buffer, while the caller records the GPU copy from there into the
 * default-heap buffer. submit comes first, since it sizes the buffers and fixes the list that both
 * stages read. The caller then records the before barriers, the copies and the after barriers, and
 * calls wait to know that the upload buffers are filled. submitMutex guards the list, doneMutex
 * the completion flag.
 */
#include "gleam_buffer_uploader.hpp"

#include <algorithm>
#include <cstring>

#include "gleam_render_worker.hpp"
#include "gleam_thread.hpp"

namespace Gleam {

// Half as much again as required, at least 256 bytes, rounded up to 256, so that slowly growing
// arrays do not reallocate at each submit: 1000 bytes give 1500, then 1536; 0 gives 256.
uint64_t BufferUploader::allocationSizeFor(uint64_t requiredSize) {
    const uint64_t grown = std::max<uint64_t>(requiredSize * 3 / 2, 256);
    return (grown + 255) / 256 * 256;
}

BufferUploader::BufferUploader(RenderDevice *device) : device(device) {
    // Set before the thread starts, because its loop ends as soon as it reads false.
    running = true;
    thread = std::make_unique<std::thread>(&BufferUploader::threadLoop, this);
}

BufferUploader::~BufferUploader() {
    {
        // Cleared under the mutex: the thread checks the flag and starts waiting under it, so
        // the notification below cannot fall between the two.
        std::lock_guard lock(submitMutex);
        running = false;
    }
    submitCondition.notify_all();
    thread->join();
    thread.reset();
}

void BufferUploader::submit(RenderWorker *worker, const std::vector<Upload> &uploadList) {
    {
        std::lock_guard lock(submitMutex);
        // Copies the descriptions, not the data they point to: the source arrays must stay in
        // place and unchanged until wait returns.
        uploads = uploadList;
        updateResources(worker, uploads);
        // The flag changes under both mutexes because the thread tests it under submitMutex and
        // wait tests it under doneMutex.
        std::lock_guard doneLock(doneMutex);
        pending = true;
    }
    submitCondition.notify_all();
}

void BufferUploader::updateResources(RenderWorker *worker, std::vector<Upload> &uploadList) {
    RenderDevice *workerDevice = worker->device;
    for (Upload &upload : uploadList) {
        BufferPair &pair = *upload.bufferPair;
        const uint64_t requiredSize = upload.end * upload.stride;
        // A pair without a buffer gets one even for an empty upload; an existing pair is replaced
        // only when a valid upload outgrows it.
        if (pair.defaultBuffer != nullptr && (!upload.valid() || pair.allocatedSize >= requiredSize)) {
            continue;
        }

        pair.formattedViews.clear();
        pair.allocatedSize = allocationSizeFor(requiredSize);

        RenderBufferDesc uploadDesc;
        uploadDesc.size = pair.allocatedSize;
        uploadDesc.heapType = RenderHeapType::UPLOAD;
        pair.uploadBuffer = workerDevice->createBuffer(uploadDesc);

        RenderBufferDesc defaultDesc;
        defaultDesc.size = pair.allocatedSize;
        defaultDesc.heapType = RenderHeapType::DEFAULT;
        defaultDesc.flags = upload.bufferFlags;
        pair.defaultBuffer = workerDevice->createBuffer(defaultDesc);

        if (pair.defaultBuffer != nullptr) {
            for (RenderFormat format : upload.formats) {
                pair.formattedViews.push_back(pair.defaultBuffer->createBufferFormattedView(format));
            }
        }

        // New buffers hold nothing yet: the whole prefix is copied.
        upload.begin = 0;
    }
}

void BufferUploader::recordBarriers(RenderWorker *worker, RenderBarrierStages stages, RenderBufferAccess access) {
    thread_local std::vector<RenderBufferBarrier> barriers;
    barriers.clear();
    for (const Upload &upload : uploads) {
        if (upload.valid()) {
            barriers.push_back({upload.bufferPair->defaultBuffer.get(), access});
        }
    }

    if (!barriers.empty()) {
        worker->commandList->barriers(stages, barriers.data(), uint32_t(barriers.size()), nullptr, 0);
    }
}

void BufferUploader::commandListBeforeBarriers(RenderWorker *worker) { recordBarriers(worker, RenderBarrierStage::COPY, RenderBufferAccess::WRITE); }

void BufferUploader::commandListCopyResources(RenderWorker *worker) {
    for (const Upload &upload : uploads) {
        if (!upload.valid()) {
            continue;
        }

        // Source and destination share one offset: elements 10 to 14 of stride 16 copy 64 bytes at
        // byte 160.
        const uint64_t offset = upload.begin * upload.stride;
        const uint64_t size = (upload.end - upload.begin) * upload.stride;
        const BufferPair &pair = *upload.bufferPair;
        worker->commandList->copyBufferRegion({pair.defaultBuffer.get(), offset}, {pair.uploadBuffer.get(), offset}, size);
    }
}

void BufferUploader::commandListAfterBarriers(RenderWorker *worker) { recordBarriers(worker, RenderBarrierStage::ALL, RenderBufferAccess::READ); }

void BufferUploader::wait() {
    std::unique_lock lock(doneMutex);
    doneCondition.wait(lock, [this] { return !pending; });
}

void BufferUploader::threadLoop() {
    Thread::setCurrentThreadName("Gleam Buffer");
    while (running) {
        std::unique_lock submitLock(submitMutex);
        // Stopping wins over pending work: a batch not yet begun is dropped.
        submitCondition.wait(submitLock, [this] { return !running || pending; });
        if (!running) {
            break;
        }

        for (const Upload &upload : uploads) {
            if (!upload.valid()) {
                continue;
            }

            RenderBuffer *uploadBuffer = upload.bufferPair->uploadBuffer.get();
            const uint64_t offset = upload.begin * upload.stride;
            const uint64_t size = (upload.end - upload.begin) * upload.stride;
            void *mapped = uploadBuffer != nullptr ? uploadBuffer->map(0, nullptr) : nullptr;
            if (mapped == nullptr) {
                continue;
            }

            // The data pointer is the array's start, not the first new element, so the offset
            // applies to both sides.
            std::memcpy(static_cast<uint8_t *>(mapped) + offset, static_cast<const uint8_t *>(upload.data) + offset, size);
            const RenderRange written = {offset, offset + size};
            uploadBuffer->unmap(0, &written);
        }

        {
            // Taken inside submitMutex, the same order as in submit, so the two threads cannot
            // deadlock.
            std::lock_guard doneLock(doneMutex);
            pending = false;
        }

        // The list is released before the waiter is woken, so that its next submit does not
        // wait for this thread to be scheduled again.
        submitLock.unlock();
        doneCondition.notify_all();
    }
}

} // namespace Gleam
