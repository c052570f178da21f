// The buffer uploader and render workers on a device in host memory: buffer growth, what is
// recorded and copied, and the upload thread's life.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <random>
#include <thread>

#include "fake_render_device.hpp"
#include "gleam_buffer_uploader.hpp"
#include "gleam_render_worker.hpp"

using namespace Gleam;
using namespace Gleam::test;

namespace {

// Runs uploads against fake device objects whose contents the tests read back. Members are
// destroyed in reverse order, so the uploader goes first, while the worker and the device it was
// given still exist.
struct UploaderTest : ::testing::Test {
    FakeDevice device;
    RenderWorker worker{&device, "Test Worker", RenderCommandListType::DIRECT};
    BufferUploader uploader{&device};

    // The worker was built with a FakeDevice, so the unchecked downcasts here and in queue() hold.
    // After a frame the list shows that frame's calls alone, which is why tests can expect one
    // copy after two frames.
    FakeCommandList &list() { return static_cast<FakeCommandList &>(*worker.commandList); }
    FakeQueue &queue() { return static_cast<FakeQueue &>(*worker.commandQueue); }

    // One frame as the renderer runs it.
    void frame(const std::vector<BufferUploader::Upload> &uploads) {
        // The execution opens the list here and, at the end of this scope, closes it, submits it
        // and waits for it. uploader.wait() stands inside the scope too: the upload thread has to
        // finish writing the upload buffers before the submitted copies read them.
        RenderWorkerExecution execution(&worker);
        uploader.submit(&worker, uploads);
        uploader.commandListBeforeBarriers(&worker);
        uploader.commandListCopyResources(&worker);
        uploader.commandListAfterBarriers(&worker);
        uploader.wait();
    }

    // begin and end count elements and stride is bytes per element, so 10 to 60 with stride 4
    // means bytes 40 to 240. The upload holds plain pointers, so the data and the pair have to
    // stay in place until the frame is over.
    static BufferUploader::Upload upload(const void *data, uint64_t begin, uint64_t end, uint64_t stride, BufferPair &pair,
                                         std::vector<RenderFormat> formats = {}) {
        BufferUploader::Upload u;
        u.data = data;
        u.begin = begin;
        u.end = end;
        u.stride = stride;
        u.bufferFlags = RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED;
        u.formats = std::move(formats);
        u.bufferPair = &pair;
        return u;
    }

    static const std::vector<uint8_t> &bytes(const std::unique_ptr<RenderBuffer> &buffer) { return static_cast<FakeBuffer &>(*buffer).bytes; }
};

} // namespace

// The rows fit required plus half of it, the half rounded down, raised to the next multiple of 256
// and at least 256. So 171 + 85 = 256 stays in the first step, 172 + 86 = 258 goes to 512, and
// 1000 + 500 = 1500 goes to 1536.
TEST(BufferUploaderSize, GrowsByHalfInMultiplesOf256) {
    const struct {
        uint64_t required, allocated;
    } rows[] = {{0, 256}, {1, 256}, {100, 256}, {170, 256}, {171, 256}, {172, 512}, {341, 512}, {512, 768}, {1000, 1536}, {1 << 20, 3 << 19}};
    for (const auto &row : rows) {
        EXPECT_EQ(BufferUploader::allocationSizeFor(row.required), row.allocated) << row.required << " bytes";
    }
}

TEST_F(UploaderTest, AGrownPairIsRemadeWithItsViewsAndCopiedFromTheStart) {
    std::vector<uint32_t> data(250);
    std::iota(data.begin(), data.end(), 1);
    BufferPair pair;

    // 85 elements of 4 bytes: 340 bytes, a 512-byte pair.
    frame({upload(data.data(), 0, 85, 4, pair, {RenderFormat::R32_UINT})});
    ASSERT_EQ(pair.allocatedSize, 512u);
    const RenderBuffer *firstDefault = pair.defaultBuffer.get();

    // 1,000 bytes needed, only the tail changed: the pair is remade at 1,536 bytes and all of it
    // is copied, from element 0.
    frame({upload(data.data(), 200, 250, 4, pair, {RenderFormat::R32_UINT, RenderFormat::R32_FLOAT})});
    EXPECT_EQ(pair.allocatedSize, 1536u);
    EXPECT_NE(pair.defaultBuffer.get(), firstDefault);
    EXPECT_EQ(bytes(pair.uploadBuffer).size(), 1536u);
    EXPECT_EQ(bytes(pair.defaultBuffer).size(), 1536u);
    EXPECT_EQ(static_cast<FakeBuffer &>(*pair.defaultBuffer).desc.heapType, RenderHeapType::DEFAULT);
    EXPECT_EQ(static_cast<FakeBuffer &>(*pair.uploadBuffer).desc.heapType, RenderHeapType::UPLOAD);
    EXPECT_EQ(static_cast<FakeBuffer &>(*pair.defaultBuffer).desc.flags, RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED);

    // The second frame asks for two formats, so the first frame's single view must give way to
    // two, both on the new default buffer; a view left on the old one would point at a buffer the
    // pair no longer holds.
    ASSERT_EQ(pair.formattedViews.size(), 2u);
    for (const auto &view : pair.formattedViews) EXPECT_EQ(static_cast<FakeFormattedView &>(*view).buffer, pair.defaultBuffer.get());
    EXPECT_EQ(static_cast<FakeFormattedView &>(*pair.formattedViews[1]).format, RenderFormat::R32_FLOAT);

    ASSERT_EQ(list().copies.size(), 1u);
    EXPECT_EQ(list().copies[0].dst.offset, 0u);
    EXPECT_EQ(list().copies[0].size, 1000u);
    EXPECT_EQ(std::memcmp(bytes(pair.defaultBuffer).data(), data.data(), 1000), 0);
    EXPECT_EQ(static_cast<FakeBuffer &>(*pair.uploadBuffer).lastWritten.begin, 0u);
    EXPECT_EQ(static_cast<FakeBuffer &>(*pair.uploadBuffer).lastWritten.end, 1000u);
}

TEST_F(UploaderTest, WithinCapacityOnlyTheRangeIsCopied) {
    std::vector<uint32_t> data(64, 7);
    BufferPair pair;
    // 64 elements are 256 bytes, which allocates 512 (256 + 128 = 384, rounded up). The second
    // frame ends at byte 240, so the pair stays and the partial range is honoured.
    frame({upload(data.data(), 0, 64, 4, pair)});
    const RenderBuffer *defaultBuffer = pair.defaultBuffer.get();

    // Element 2 changes on the CPU but lies below begin: the device keeps its old value.
    data[2] = 100;
    data[40] = 200;
    frame({upload(data.data(), 10, 60, 4, pair)});
    EXPECT_EQ(pair.defaultBuffer.get(), defaultBuffer);
    ASSERT_EQ(list().copies.size(), 1u);
    // Element 10 at 4 bytes gives offset 40, and 50 elements give 200 bytes. Both offsets agree
    // because the two buffers share one layout.
    EXPECT_EQ(list().copies[0].dst.offset, 40u);
    EXPECT_EQ(list().copies[0].src.offset, 40u);
    EXPECT_EQ(list().copies[0].size, 200u);

    uint32_t device[64];
    std::memcpy(device, bytes(pair.defaultBuffer).data(), sizeof(device));
    EXPECT_EQ(device[2], 7u);
    EXPECT_EQ(device[40], 200u);
}

TEST_F(UploaderTest, InvalidUploadsMakeAPairButRecordNothing) {
    const uint32_t value = 5;
    BufferPair nullData, emptyRange, existing;
    frame({upload(&value, 0, 1, 4, existing)});
    const size_t buffersBefore = device.buffersCreated();

    // Null data, an empty range, and an invalid upload asking a larger size of an existing pair.
    frame({upload(nullptr, 0, 10, 4, nullData), upload(&value, 0, 0, 4, emptyRange), upload(nullptr, 0, 4096, 4, existing)});
    EXPECT_EQ(nullData.allocatedSize, 256u);
    EXPECT_NE(nullData.defaultBuffer, nullptr);
    EXPECT_EQ(emptyRange.allocatedSize, 256u);
    // The refused upload spans 4096 * 4 = 16384 bytes but carries no data, so it must not make the
    // pair grow and lose what it holds.
    EXPECT_EQ(existing.allocatedSize, 256u);
    // Two new pairs of two buffers each; existing adds none.
    EXPECT_EQ(device.buffersCreated(), buffersBefore + 4);
    EXPECT_TRUE(list().barrierCalls.empty());
    EXPECT_TRUE(list().copies.empty());
    EXPECT_EQ(static_cast<FakeBuffer &>(*nullData.uploadBuffer).maps, 0);
}

TEST_F(UploaderTest, ANewPairGetsTheWholePrefixEvenWhenNothingChanged) {
    // Nothing changed since the array was last uploaded, but the pair is new: its device buffer
    // would otherwise hold nothing of the array.
    const uint32_t values[3] = {7, 8, 9};
    BufferPair pair;
    // begin equals end, yet end is 3, so there is a 12-byte prefix to copy. This differs from the
    // range 0 to 0 of an invalid upload, where there is nothing to send even to a new pair.
    frame({upload(values, 3, 3, 4, pair)});
    ASSERT_EQ(list().copies.size(), 1u);
    EXPECT_EQ(list().copies[0].size, 12u);
    EXPECT_EQ(std::memcmp(bytes(pair.defaultBuffer).data(), values, 12), 0);
}

TEST_F(UploaderTest, OneBarrierCallEachSideForAllValidUploads) {
    const uint32_t values[4] = {1, 2, 3, 4};
    BufferPair a, b, skipped;
    // The invalid upload stands between the valid ones: its pair must leave no gap in the barrier
    // arrays, and a and b must keep their order.
    frame({upload(values, 0, 4, 4, a), upload(nullptr, 0, 4, 4, skipped), upload(values, 1, 3, 4, b)});
    ASSERT_EQ(list().barrierCalls.size(), 2u);
    const FakeCommandList::Barrier &before = list().barrierCalls[0];
    const FakeCommandList::Barrier &after = list().barrierCalls[1];
    EXPECT_EQ(before.stages, RenderBarrierStage::COPY);
    EXPECT_EQ(after.stages, RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE | RenderBarrierStage::COPY);
    ASSERT_EQ(before.buffers.size(), 2u);
    ASSERT_EQ(after.buffers.size(), 2u);
    EXPECT_EQ(before.buffers[0].buffer, a.defaultBuffer.get());
    EXPECT_EQ(before.buffers[1].buffer, b.defaultBuffer.get());
    EXPECT_EQ(before.buffers[0].accessBits, RenderBufferAccess::WRITE);
    EXPECT_EQ(after.buffers[1].accessBits, RenderBufferAccess::READ);
}

TEST(BufferUploaderThread, WaitReturnsAtOnceWhenNothingIsPending) {
    FakeDevice device;
    RenderWorker worker(&device, "Test Worker", RenderCommandListType::DIRECT);
    BufferUploader uploader(&device);
    uploader.wait();
    const uint8_t byte = 1;
    BufferPair pair;
    // No command list is recorded here: submit starts the CPU side by itself, and wait() returns
    // once the byte is in the upload buffer. The second wait() finds nothing pending and must
    // return too.
    uploader.submit(&worker, {{&byte, 0, 1, 1, RenderBufferFlag::NONE, {}, &pair}});
    uploader.wait();
    uploader.wait();
    EXPECT_EQ(static_cast<FakeBuffer &>(*pair.uploadBuffer).bytes[0], 1);
}

// A second thread waiting while frames are submitted and copied (as a renderer destroyed on
// another thread waits for its uploader): every change of the pending flag is ordered with its
// reads, or ThreadSanitizer reports the race.
TEST(BufferUploaderThread, WaitOnAnotherThreadWhileFramesAreSubmitted) {
    FakeDevice device;
    RenderWorker worker(&device, "Test Worker", RenderCommandListType::DIRECT);
    BufferUploader uploader(&device);
    std::vector<uint8_t> data(256);
    BufferPair pair;
    std::atomic<bool> done = false;
    std::thread waiter([&] {
        while (!done.load()) uploader.wait();
    });
    for (uint8_t frame = 1; frame <= 100; frame++) {
        std::fill(data.begin(), data.end(), frame);
        uploader.submit(&worker, {{data.data(), 0, data.size(), 1, RenderBufferFlag::NONE, {}, &pair}});
        // Besides ordering the check below, this wait keeps the next fill from overwriting data
        // while the upload thread still reads it. The new value in each round exposes a byte left
        // from the round before.
        uploader.wait();
        ASSERT_EQ(static_cast<FakeBuffer &>(*pair.uploadBuffer).bytes[255], frame);
    }
    done = true;
    waiter.join();
}

TEST(BufferUploaderThread, DestroyingEndsTheThreadWhateverItWasDoing) {
    FakeDevice device;
    RenderWorker worker(&device, "Test Worker", RenderCommandListType::DIRECT);
    std::vector<uint8_t> data(1 << 16, 3);
    // Fifty rounds let the destructor meet the thread at different moments: asleep, about to
    // start, or in the middle of the 64 KiB copy. A destructor that misses one of them hangs the
    // test.
    for (int i = 0; i < 50; i++) {
        // Idle from the start.
        { BufferUploader idle(&device); }
        // Destroyed with a pass pending or under way.
        BufferPair pair;
        {
            // The pair and the data are declared outside this scope, so they outlive the uploader,
            // whose thread may still be writing to the pair's upload buffer when the destructor
            // begins.
            BufferUploader busy(&device);
            busy.submit(&worker, {{data.data(), 0, data.size(), 1, RenderBufferFlag::NONE, {}, &pair}});
        }
    }
}

TEST(RenderWorkerFake, ExecutionBracketsOneSubmissionAndItsWait) {
    FakeDevice device;
    RenderWorker worker(&device, "Texture Copy", RenderCommandListType::COPY);
    auto &queue = static_cast<FakeQueue &>(*worker.commandQueue);
    auto &list = static_cast<FakeCommandList &>(*worker.commandList);
    {
        RenderWorkerExecution execution(&worker);
        EXPECT_TRUE(list.open);
        EXPECT_EQ(queue.executions, 0);
    }
    EXPECT_FALSE(list.open);
    EXPECT_EQ(queue.executions, 1);
    EXPECT_EQ(queue.waits, 1);
    EXPECT_EQ(worker.name, "Texture Copy");
}

// Random arrays change, grow and shrink their ranges each frame; after every frame each device
// buffer holds its array's bytes up to the array's end.
TEST_F(UploaderTest, SeededRandomFramesKeepEveryDeviceBufferEqualToItsArray) {
    std::mt19937 random(1234);
    constexpr int ArrayCount = 6;
    std::vector<std::vector<uint32_t>> arrays(ArrayCount);
    std::vector<BufferPair> pairs(ArrayCount);
    // Element count of each array at its last upload, which is how much of it the device holds.
    std::vector<size_t> uploaded(ArrayCount, 0);
    for (int frameIndex = 0; frameIndex < 60; frameIndex++) {
        std::vector<BufferUploader::Upload> uploads;
        for (int a = 0; a < ArrayCount; a++) {
            std::vector<uint32_t> &array = arrays[a];
            if (random() % 3 == 0) array.resize(array.size() + random() % 200);
            // Elements from the first changed one to the end are uploaded.
            size_t begin = array.empty() ? 0 : random() % (array.size() + 1);
            // Elements appended since the last upload have not been sent yet, so begin may not
            // skip them. With 50 uploaded, a size of 120 and a random begin of 90, begin becomes
            // 50; otherwise the device could miss elements 50 to 89.
            begin = std::min(begin, uploaded[a]);
            for (size_t i = begin; i < array.size(); i++) array[i] = random();
            uploads.push_back(upload(array.data(), begin, array.size(), 4, pairs[a]));
            uploaded[a] = array.size();
        }
        frame(uploads);
        for (int a = 0; a < ArrayCount; a++) {
            if (arrays[a].empty()) continue;
            ASSERT_GE(pairs[a].allocatedSize, arrays[a].size() * 4);
            ASSERT_EQ(std::memcmp(bytes(pairs[a].defaultBuffer).data(), arrays[a].data(), arrays[a].size() * 4), 0) << "frame " << frameIndex << " array " << a;
        }
    }
}
