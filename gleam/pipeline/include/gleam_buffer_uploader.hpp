// Moves CPU arrays into GPU buffers for a frame. The buffers of an upload are created (or grown)
// synchronously by submit; the byte copies into the mapped staging buffers happen on the
// uploader's own thread, "Gleam Buffer", while the caller records the GPU side.
//
// Per frame: submit -> record commandListBeforeBarriers, commandListCopyResources and
// commandListAfterBarriers (several uploaders may be interleaved: all before-barriers, all
// copies, all after-barriers) -> wait -> execute the command list. The CPU arrays stay unchanged
// from submit until wait returns, and one uploader is not submitted again before its recorded
// copies have executed. submit is called from one thread; wait (which returns once nothing is
// pending) may also be called from another.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gleam_buffer_pair.hpp"
#include "gleam_rhi.hpp"

namespace Gleam {

struct RenderWorker;

struct BufferUploader {
    struct Upload {
        // Element 0 of the CPU array; null means nothing to copy.
        const void *data = nullptr;
        // Elements [begin, end) are copied, at the same byte offsets in the CPU array, the
        // staging buffer and the device buffer. The array holds at least end elements.
        uint64_t begin = 0;
        uint64_t end = 0;
        uint64_t stride = 0;
        RenderBufferFlags bufferFlags = RenderBufferFlag::NONE;
        std::vector<RenderFormat> formats;
        // Not owned.
        BufferPair *bufferPair = nullptr;

        // Only valid uploads are copied, barriered or recorded.
        bool valid() const { return data != nullptr && begin < end; }
    };

    // Bytes a pair is (re)created with for a required size: half again, at least 256, in
    // multiples of 256.
    static uint64_t allocationSizeFor(uint64_t requiredSize);

    std::unique_ptr<std::thread> thread;
    std::atomic<bool> running{false};
    // From submit until the thread has copied the submitted list. Changed under both mutexes
    // (submitMutex first), so either one guards a read.
    bool pending = false;
    std::mutex submitMutex;
    std::mutex doneMutex;
    std::condition_variable submitCondition;
    std::condition_variable doneCondition;
    // The uploader's own copy of the last submitted list.
    std::vector<Upload> uploads;
    // Not owned.
    RenderDevice *device = nullptr;

    explicit BufferUploader(RenderDevice *device);
    ~BufferUploader();
    BufferUploader(const BufferUploader &) = delete;
    BufferUploader &operator=(const BufferUploader &) = delete;

    // Creates or grows the pairs on the calling thread, then hands the copies to the thread.
    void submit(RenderWorker *worker, const std::vector<Upload> &uploadList);
    void updateResources(RenderWorker *worker, std::vector<Upload> &uploadList);
    void commandListBeforeBarriers(RenderWorker *worker);
    void commandListCopyResources(RenderWorker *worker);
    void commandListAfterBarriers(RenderWorker *worker);
    // Returns once the submitted copies are done; at once when nothing is pending.
    void wait();

private:
    void threadLoop();
    void recordBarriers(RenderWorker *worker, RenderBarrierStages stages, RenderBufferAccess access);
};

} // namespace Gleam
