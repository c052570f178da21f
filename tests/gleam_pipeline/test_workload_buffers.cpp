// A workload's GPU side on a device in host memory: where uploadDrawData puts each array and
// with which usage and views, incremental syncs, and the growth of the vertex passes' output
// buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_render_device.hpp"
#include "gleam_workload_buffers.hpp"
#include "workload_test_data.hpp"

using namespace Gleam;
using namespace Gleam::test;

namespace {

// Fixture whose fake device keeps buffer contents in host vectors, so the tests can look at bytes,
// flags and recorded copies directly. The device is declared first because the worker and the
// uploader are built with its address and must be destroyed before it.
struct WorkloadBuffersTest : ::testing::Test {
    FakeDevice device;
    RenderWorker worker{&device, "Workload Graphics", RenderCommandListType::DIRECT};
    BufferUploader uploader{&device};
    // Held by pointer so that a test can swap in a new workload, and with it a new set of buffer
    // pairs.
    std::unique_ptr<Workload> workload = std::make_unique<Workload>();

    // The cast holds because the worker got its command list from the FakeDevice.
    FakeCommandList &list() { return static_cast<FakeCommandList &>(*worker.commandList); }

    // One full sync as the recorder runs it: ranges to the array ends, upload, copies recorded
    // and executed, ranges moved on.
    void sync() {
        // Sets the ends of the ranges, so it has to follow the last append; elements added later
        // wait for the next sync.
        workload->updateDrawDataRanges();
        {
            RenderWorkerExecution execution(&worker);
            uploadDrawData(*workload, &worker, &uploader);
            uploader.commandListBeforeBarriers(&worker);
            uploader.commandListCopyResources(&worker);
            uploader.commandListAfterBarriers(&worker);
            // Still inside the execution scope: the uploader must be done before the recorded
            // copies run at the closing brace.
            uploader.wait();
        }
        // Moves the starts of the ranges to the current ends, which is what makes the next sync
        // incremental.
        workload->nextDrawDataRanges();
    }

    // The reference is good only while the pair keeps this buffer; a sync that replaces the buffer
    // ends it.
    static const std::vector<uint8_t> &deviceBytes(const BufferPair &pair) { return static_cast<const FakeBuffer &>(*pair.defaultBuffer).bytes; }

    // Compares the bytes from the offset to the end of the array. The offset must not exceed
    // array.bytes, since the unsigned difference would wrap to a huge length.
    static bool deviceEquals(const BufferPair &pair, const UploadedArray &array, uint64_t from = 0) {
        const std::vector<uint8_t> &bytes = deviceBytes(pair);
        // The device buffer may be larger than the array because it has spare room. The size test
        // comes first and stops memcmp from reading past a buffer that is too small.
        return bytes.size() >= array.bytes &&
               std::memcmp(bytes.data() + from, static_cast<const uint8_t *>(array.data) + from, array.bytes - from) == 0;
    }
};

} // namespace

// Runs with and without ray tracing because the expected table, uploadedArrays, depends on it.
TEST_F(WorkloadBuffersTest, EveryArrayReachesItsPairWithItsUsageAndViews) {
    for (bool raytracing : {false, true}) {
        SCOPED_TRACE(raytracing ? "ray tracing" : "no ray tracing");
        // Set before the sync, which is when the buffers are made and their usage is chosen.
        device.capabilities.raytracing = raytracing;
        // A new workload starts with empty pairs; buffers kept from the run before would still
        // carry that run's flags.
        workload = std::make_unique<Workload>();
        appendDrawData(*workload, 37, 5);
        sync();

        // Marks the pairs named by the table, so that the loop at the end can check that the
        // others stayed empty.
        std::vector<bool> filled(DrawBuffers::BufferCount, false);
        for (const UploadedArray &array : uploadedArrays(*workload, raytracing)) {
            SCOPED_TRACE(array.name);
            const BufferPair &pair = workload->drawBuffers[array.pair];
            filled[array.pair] = true;
            // Fatal, because the lines below dereference the buffer.
            ASSERT_NE(pair.defaultBuffer, nullptr);
            EXPECT_EQ(static_cast<const FakeBuffer &>(*pair.defaultBuffer).desc.flags, array.flags);
            std::vector<RenderFormat> formats;
            for (const auto &view : pair.formattedViews) formats.push_back(static_cast<const FakeFormattedView &>(*view).format);
            // Vector equality also fixes the number and the order of the views, not just the set
            // of formats.
            EXPECT_EQ(formats, array.formats);
            EXPECT_TRUE(deviceEquals(pair, array));
        }
        // Pairs that other passes fill are left alone.
        for (uint32_t i = 0; i < DrawBuffers::BufferCount; i++) {
            if (!filled[i]) {
                EXPECT_EQ(workload->drawBuffers.pairs[i].defaultBuffer, nullptr) << "pair " << i;
            }
        }
    }
}

// Three syncs on one workload: a full one, one with a few new elements, and one after begin. Host
// values changed below the range act as a probe, as they must not reach the device until the range
// starts at 0 again.
TEST_F(WorkloadBuffersTest, ASecondSyncCopiesOnlyTheNewElementsAndBeginStartsOver) {
    appendDrawData(*workload, 40, 1);
    sync();

    // Below the range: changed on the host only. Pairs were made with room for half again as
    // many elements, so 4 more reuse them.
    const int16_t devicePosition = workload->drawData.positions[0];
    const float devicePrim = workload->drawData.rdpParams[0].primColor.x;
    // Flipping bits with a nonzero mask gives a different value whatever the position was, so a
    // wrongly repeated copy cannot go unnoticed.
    workload->drawData.positions[0] ^= 0x5555;
    workload->drawData.rdpParams[0].primColor.x += 1.0f;
    std::vector<uint64_t> bytesBefore;
    // Byte sizes at the first sync, in table order; the loop below walks the same table with row,
    // so the two must stay in step.
    for (const UploadedArray &array : uploadedArrays(*workload, false)) bytesBefore.push_back(array.bytes);
    // An array that had 40 elements has room for 60, so 44 fit and its buffer is not replaced. A
    // replacement would need the old elements again and spoil the checks of offset and size.
    appendDrawData(*workload, 4, 2);
    sync();
    size_t row = 0;
    for (const UploadedArray &array : uploadedArrays(*workload, false)) {
        SCOPED_TRACE(array.name);
        const BufferPair &pair = workload->drawBuffers[array.pair];
        const uint64_t before = bytesBefore[row++];
        bool copied = false;
        // The first sync copied into these same buffers, so finding exactly one copy per buffer
        // also depends on the list holding only the second sync's copies.
        for (const FakeCommandList::Copy &copy : list().copies) {
            if (copy.dst.ref != pair.defaultBuffer.get()) continue;
            EXPECT_FALSE(copied);
            copied = true;
            // The copy starts where the first sync ended and is as long as the growth, both in
            // bytes.
            EXPECT_EQ(copy.dst.offset, before);
            EXPECT_EQ(copy.size, array.bytes - before);
        }
        EXPECT_TRUE(copied);
        // Compared only from the old end on, because two of the arrays now differ from the device
        // below it on purpose.
        EXPECT_TRUE(deviceEquals(pair, array, before));
    }
    int16_t position;
    std::memcpy(&position, deviceBytes(workload->drawBuffers[DrawBuffers::PositionsBuffer]).data(), sizeof(position));
    EXPECT_EQ(position, devicePosition);
    float prim;
    // Reads the first float of the buffer, which relies on primColor.x lying at the very start of
    // the RDP parameters.
    std::memcpy(&prim, deviceBytes(workload->drawBuffers[DrawBuffers::RDPParamsBuffer]).data(), sizeof(prim));
    EXPECT_EQ(prim, devicePrim);

    // A new workload in the slot copies everything from element 0 into the same pairs.
    const RenderBuffer *positionsBuffer = workload->drawBuffers[DrawBuffers::PositionsBuffer].defaultBuffer.get();
    workload->begin(2);
    appendDrawData(*workload, 30, 3);
    sync();
    EXPECT_EQ(workload->drawBuffers[DrawBuffers::PositionsBuffer].defaultBuffer.get(), positionsBuffer);
    for (const UploadedArray &array : uploadedArrays(*workload, false)) {
        SCOPED_TRACE(array.name);
        // With the default offset of 0 the whole array is compared, so the elements held back
        // earlier are covered too.
        EXPECT_TRUE(deviceEquals(workload->drawBuffers[array.pair], array));
    }
}

// Capacity is the need plus half, rounded up to 256 bytes. At 16 bytes per vertex, 100 vertices
// need 1600, with half again 2400, rounded up 2560; at 8 bytes they need 800, giving 1200 and then
// 1280.
TEST_F(WorkloadBuffersTest, OutputBuffersGrowByHalfTheNeedInMultiplesOf256) {
    const struct {
        OutputBuffers::Index buffer;
        uint64_t capacityFor100;
        RenderBufferFlags flags;
    } rows[] = {
        {OutputBuffers::ScreenPositionsBuffer, 2560, 0x205}, {OutputBuffers::TexcoordsBuffer, 1280, 0x205}, {OutputBuffers::ColorsBuffer, 2560, 0x205},
        {OutputBuffers::WorldPositionsBuffer, 2560, 0x204},  {OutputBuffers::WorldNormalsBuffer, 2560, 0x204}, {OutputBuffers::WorldVelocitiesBuffer, 2560, 0x204},
    };
    OutputBuffers &o = workload->outputBuffers;

    // No vertices: nothing is needed, nothing is made.
    updateOutputBuffers(*workload, &worker);
    EXPECT_EQ(device.buffersCreated(), 0u);

    // The vertex count is taken from the length of worldIndices, so resizing that array is enough
    // to drive the growth.
    workload->drawData.worldIndices.resize(100);
    updateOutputBuffers(*workload, &worker);
    // One buffer for each row of the table. The test-Z buffer is not among them while
    // testZIndexCount is 0.
    EXPECT_EQ(device.buffersCreated(), 6u);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.buffer);
        EXPECT_EQ(o[row.buffer].capacity, row.capacityFor100);
        ASSERT_NE(o[row.buffer].buffer, nullptr);
        const FakeBuffer &buffer = static_cast<const FakeBuffer &>(*o[row.buffer].buffer);
        EXPECT_EQ(buffer.desc.size, row.capacityFor100);
        EXPECT_EQ(buffer.desc.flags, row.flags);
        EXPECT_EQ(buffer.desc.heapType, RenderHeapType::DEFAULT);
    }
    EXPECT_EQ(o[OutputBuffers::TestZIndicesBuffer].buffer, nullptr);

    // The same count, or one that still fits: nothing new, marks kept.
    for (ComputedBuffer &b : o.buffers) b.fillMark = 64;
    updateOutputBuffers(*workload, &worker);
    // 150 vertices need 2400 bytes, still within 2560.
    workload->drawData.worldIndices.resize(150);
    updateOutputBuffers(*workload, &worker);
    EXPECT_EQ(device.buffersCreated(), 6u);
    EXPECT_EQ(o[OutputBuffers::ScreenPositionsBuffer].fillMark, 64u);

    // Outgrown by one vertex: new buffers, filled from 0.
    workload->drawData.worldIndices.resize(161);
    updateOutputBuffers(*workload, &worker);
    EXPECT_EQ(device.buffersCreated(), 12u);
    EXPECT_EQ(o[OutputBuffers::ScreenPositionsBuffer].capacity, 4096u);
    // The new buffer holds none of the old results, so a kept mark would claim data that is not
    // there.
    EXPECT_EQ(o[OutputBuffers::ScreenPositionsBuffer].fillMark, 0u);
    EXPECT_EQ(o[OutputBuffers::TexcoordsBuffer].capacity, 2048u);

    // Test-Z indices: 6 bytes per index rounded up to 256; with ray tracing the world
    // positions feed acceleration structures.
    workload->testZIndexCount = 100;
    device.capabilities.raytracing = true;
    // The count has to outgrow the buffers here: flags are set at creation, and a world position
    // buffer that still fitted would keep 0x204.
    workload->drawData.worldIndices.resize(1000);
    updateOutputBuffers(*workload, &worker);
    // 100 indices take 600 bytes, rounded up to 768. Adding half first would have given 900 and
    // then 1024, so this buffer gets no spare room.
    EXPECT_EQ(o[OutputBuffers::TestZIndicesBuffer].capacity, 768u);
    EXPECT_EQ(static_cast<const FakeBuffer &>(*o[OutputBuffers::TestZIndicesBuffer].buffer).desc.flags, 0x206u);
    EXPECT_EQ(static_cast<const FakeBuffer &>(*o[OutputBuffers::WorldPositionsBuffer].buffer).desc.flags, 0x244u);
}

// Each row runs one reset and states, by buffer index, which marks it clears. The workload reset
// clears those of both narrower resets, and the last flag in each row is false: that buffer's mark
// survives all three.
TEST_F(WorkloadBuffersTest, ResetsClearTheFillMarksOfTheirPasses) {
    const struct {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*reset)(Workload &);
        bool cleared[OutputBuffers::BufferCount];
    } rows[] = {
        {"RSP outputs", [](Workload &w) { w.resetRSPOutputBuffers(); }, {true, true, true, false, false, false, false}},
        {"world outputs", [](Workload &w) { w.resetWorldOutputBuffers(); }, {false, false, false, true, true, true, false}},
        {"workload reset", [](Workload &w) { w.reset(); }, {true, true, true, true, true, true, false}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Set again for each row, since the reset of the row before left some marks at 0.
        for (ComputedBuffer &b : workload->outputBuffers.buffers) b.fillMark = 512;
        row.reset(*workload);
        for (uint32_t i = 0; i < OutputBuffers::BufferCount; i++) EXPECT_EQ(workload->outputBuffers.buffers[i].fillMark, row.cleared[i] ? 0u : 512u) << i;
    }
}
