// Render workers and the buffer uploader on the Vulkan driver with the validation layer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "gleam_buffer_uploader.hpp"
#include "gleam_render_worker.hpp"
#include "vulkan_test_support.hpp"

using namespace Gleam;

namespace {

// Fixture that gives each test its own Vulkan interface and device, on which the tests build their
// workers and buffers. A fatal failure in SetUp keeps the test body from running, so the bodies
// use device without checking it.
struct WorkerGpuTest : ::testing::Test {
    void SetUp() override {
        // Vulkan takes its layers when the instance is created, so validation is enabled before
        // the interface exists.
        test::enableValidation();
        renderInterface = CreateVulkanInterface();
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice();
        ASSERT_NE(device, nullptr);
    }

    // Called from five threads at once in one test, so it touches no fixture state except the
    // device pointer.
    std::unique_ptr<RenderBuffer> buffer(uint64_t size, RenderHeapType heap) {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = heap;
        return device->createBuffer(desc);
    }

    // Copies size bytes of source through the worker into a new read-back buffer and returns them.
    std::vector<uint8_t> readBack(RenderWorker &worker, const RenderBuffer *source, uint64_t size) {
        std::unique_ptr<RenderBuffer> readback = buffer(size, RenderHeapType::READBACK);
        {
            // Closing this scope submits the copy and waits for it. Mapping the read-back buffer
            // inside the scope would read bytes the GPU has not written yet.
            RenderWorkerExecution execution(&worker);
            const RenderBufferBarrier barrier = {source, RenderBufferAccess::READ};
            // The source may last have been the target of an upload copy; the barrier makes those
            // writes visible before the buffer is read.
            worker.commandList->barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
            worker.commandList->copyBufferRegion({readback.get(), 0}, {source, 0}, size);
        }
        std::vector<uint8_t> bytes(size);
        std::memcpy(bytes.data(), readback->map(), size);
        readback->unmap();
        return bytes;
    }

    // Declared before device so that it is destroyed after it: members go in reverse order and the
    // device came from this interface.
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
};

// Fills an upload buffer with a byte pattern, copies it on the worker with execute and wait and
// checks the copy once wait has returned.
void copyRound(RenderDevice &device, RenderWorker &worker, RenderBuffer &upload, RenderBuffer &readback, uint8_t pattern, uint64_t size) {
    // Writing the upload buffer here is allowed only because the previous round waited; otherwise
    // the GPU could still be reading it.
    std::memset(upload.map(), pattern, size);
    upload.unmap();
    // The steps that RenderWorkerExecution otherwise wraps are spelled out, so that execute and
    // wait are tested directly.
    worker.commandList->begin();
    worker.commandList->copyBufferRegion({&readback, 0}, {&upload, 0}, size);
    worker.commandList->end();
    worker.execute();
    worker.wait();
    const auto *bytes = static_cast<const uint8_t *>(readback.map());
    // The first and last byte stand for the whole copy. Callers change the pattern from round to
    // round, so bytes left from the round before fail the check. The result is taken before unmap,
    // after which the pointer must not be used.
    const bool landed = bytes[0] == pattern && bytes[size - 1] == pattern;
    readback.unmap();
    EXPECT_TRUE(landed) << "pattern " << int(pattern) << " on " << worker.name;
    (void)device;
}

} // namespace

// The two rounds share a worker and both buffers. If the second wait returned on the first
// submission's signal, the read-back buffer could still hold 0x5A instead of 0xC3.
TEST_F(WorkerGpuTest, EachWaitReturnsAfterItsOwnSubmission) {
    RenderWorker worker(device.get(), "Texture Copy", RenderCommandListType::COPY);
    constexpr uint64_t Size = 1 << 20;
    auto upload = buffer(Size, RenderHeapType::UPLOAD);
    auto readback = buffer(Size, RenderHeapType::READBACK);
    copyRound(*device, worker, *upload, *readback, 0x5A, Size);
    copyRound(*device, worker, *upload, *readback, 0xC3, Size);
}

// Nothing is recorded between begin and end. The second execution shows that the worker can be
// used again after an empty submission.
TEST_F(WorkerGpuTest, AnEmptyExecutionSubmitsAndWaits) {
    RenderWorker worker(device.get(), "Present Graphics", RenderCommandListType::DIRECT);
    { RenderWorkerExecution execution(&worker); }
    { RenderWorkerExecution execution(&worker); }
    // Never submitted at all: released in order without complaint.
    RenderWorker unused(device.get(), "Unused", RenderCommandListType::DIRECT);
}

// The threads share only the device; each has its own worker and buffers, so what is tested is
// submission from several threads at once.
TEST_F(WorkerGpuTest, FiveWorkersSubmitFromFiveThreadsAtOnce) {
    const char *names[] = {"Framebuffer Graphics", "Texture Direct", "Texture Copy", "Workload Graphics", "Present Graphics"};
    const RenderCommandListType types[] = {RenderCommandListType::DIRECT, RenderCommandListType::DIRECT, RenderCommandListType::COPY,
                                           RenderCommandListType::DIRECT, RenderCommandListType::DIRECT};
    std::vector<std::unique_ptr<RenderWorker>> workers;
    for (int i = 0; i < 5; i++) workers.push_back(std::make_unique<RenderWorker>(device.get(), names[i], types[i]));

    std::vector<std::thread> threads;
    for (int i = 0; i < 5; i++) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs. The rest is captured by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, i] {
            constexpr uint64_t Size = 64 * 1024;
            auto upload = buffer(Size, RenderHeapType::UPLOAD);
            auto readback = buffer(Size, RenderHeapType::READBACK);
            // Patterns run from i * 40 to i * 40 + 19, so no two threads share one, and the
            // largest, 4 * 40 + 19 = 179, fits a byte.
            for (int round = 0; round < 20; round++) copyRound(*device, *workers[i], *upload, *readback, uint8_t(i * 40 + round), Size);
        });
    }
    for (std::thread &thread : threads) thread.join();
}

// A seeded run of frames over arrays that change, grow and are uploaded in part; after every
// frame each device buffer is read back and compared with its array.
TEST_F(WorkerGpuTest, UploaderKeepsEveryDeviceBufferEqualToItsArray) {
    RenderWorker worker(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    BufferUploader uploaders[2] = {BufferUploader(device.get()), BufferUploader(device.get())};
    // The fixed seed gives the same sizes, ranges and values in each run, so a failing frame can
    // be reproduced.
    std::mt19937 random(99);
    constexpr int ArrayCount = 8;
    // These three live across the frames: the host arrays, the device buffers that must match
    // them, and how many elements of each array have been uploaded so far.
    std::vector<std::vector<uint32_t>> arrays(ArrayCount);
    std::vector<BufferPair> pairs(ArrayCount);
    std::vector<size_t> uploaded(ArrayCount, 0);
    for (int frame = 0; frame < 24; frame++) {
        std::vector<BufferUploader::Upload> lists[2];
        for (int a = 0; a < ArrayCount; a++) {
            std::vector<uint32_t> &array = arrays[a];
            // About one frame in three adds 0 to 2999 elements, so an array can stay empty for
            // several frames.
            if (random() % 3 == 0) array.resize(array.size() + random() % 3000);
            // The range may start anywhere in the uploaded part but never past it, or the elements
            // between would never reach the device. With 1000 uploaded and 1500 present, a draw of
            // 1200 gives 1000 and a draw of 300 gives 300. A start equal to the size makes an
            // empty upload.
            const size_t begin = array.empty() ? 0 : std::min<size_t>(random() % (array.size() + 1), uploaded[a]);
            for (size_t i = begin; i < array.size(); i++) array[i] = random();
            BufferUploader::Upload upload;
            // Points at element 0, not at begin, and is taken after the resize, which may have
            // moved the storage.
            upload.data = array.data();
            upload.begin = begin;
            upload.end = array.size();
            upload.stride = sizeof(uint32_t);
            upload.bufferFlags = RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED;
            upload.formats = {RenderFormat::R32_UINT};
            upload.bufferPair = &pairs[a];
            lists[a % 2].push_back(upload);
            uploaded[a] = array.size();
        }

        {
            // Two uploaders interleaved as the renderer does.
            RenderWorkerExecution execution(&worker);
            // Each phase runs for both uploaders before the next one starts, and both waits come
            // before the scope closes and submits the recorded copies.
            for (int u = 0; u < 2; u++) uploaders[u].submit(&worker, lists[u]);
            for (int u = 0; u < 2; u++) uploaders[u].commandListBeforeBarriers(&worker);
            for (int u = 0; u < 2; u++) uploaders[u].commandListCopyResources(&worker);
            for (int u = 0; u < 2; u++) uploaders[u].commandListAfterBarriers(&worker);
            for (int u = 0; u < 2; u++) uploaders[u].wait();
        }

        for (int a = 0; a < ArrayCount; a++) {
            // An empty array has no bytes to compare, and its pair may have no buffer.
            if (arrays[a].empty()) continue;
            const uint64_t size = arrays[a].size() * sizeof(uint32_t);
            // This local hides the fixture's device for the rest of the loop body.
            const std::vector<uint8_t> device = readBack(worker, pairs[a].defaultBuffer.get(), size);
            // The whole array is compared, not just the range of this frame, so elements lost when
            // a buffer was replaced by a larger one show up too.
            ASSERT_EQ(std::memcmp(device.data(), arrays[a].data(), size), 0) << "frame " << frame << " array " << a;
        }
    }
}
