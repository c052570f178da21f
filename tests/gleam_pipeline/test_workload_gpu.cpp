// A workload's uploads and the interpolation results on the Vulkan driver with the validation
// layer: every pair read back byte for byte, the typed views, incremental syncs, and two game
// frames matched and interpolated end to end.
#include <gtest/gtest.h>

#include <cstring>

#include "gleam_workload_buffers.hpp"
#include "interpolated_frames.hpp"
#include "renderer_test_device.hpp"
#include "vulkan_test_support.hpp"
#include "workload_test_data.hpp"

using namespace Gleam;
using namespace Gleam::test;

namespace {

// Drives workload uploads through a real Vulkan device and compares what the GPU holds with the
// CPU arrays. The fixture owns one device, one direct worker and one uploader, shared by uploads
// and readbacks. A test fills the draw data and calls sync, or queues uploads itself and hands the
// uploaders to record; deviceEquals then copies a buffer back and compares bytes. Uploads must be
// recorded before a readback, since readBack sees only what has reached the device.
struct WorkloadGpuTest : ::testing::Test {
    // Validation is switched on before the interface is created. A failed ASSERT leaves the later
    // members null and skips the test body, but TearDown still runs, which is harmless because
    // resetting an empty pointer does nothing.
    void SetUp() override {
        enableValidation();
        renderInterface = CreateVulkanInterface();
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice();
        ASSERT_NE(device, nullptr);
        worker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
        uploader = std::make_unique<BufferUploader>(device.get());
        workload = std::make_unique<Workload>();
    }

    // Releases in reverse order of creation: worker and uploader were built from the raw device
    // pointer, so they must go before the device, and the device before the interface that made
    // it.
    void TearDown() override {
        frames.reset();
        workload.reset();
        uploader.reset();
        worker.reset();
        device.reset();
        renderInterface.reset();
    }

    // Each phase runs for all uploaders before the next begins, so no copy is recorded until every
    // uploader's before-barriers are in the list. The waits happen while the execution object is
    // still in scope.
    static void record(RenderWorker &worker, std::initializer_list<BufferUploader *> uploaders) {
        RenderWorkerExecution execution(&worker);
        for (BufferUploader *u : uploaders) u->commandListBeforeBarriers(&worker);
        for (BufferUploader *u : uploaders) u->commandListCopyResources(&worker);
        for (BufferUploader *u : uploaders) u->commandListAfterBarriers(&worker);
        for (BufferUploader *u : uploaders) u->wait();
    }

    // The order matters: the ranges are brought up to date before the upload reads them and moved
    // on only after recording, so the next sync starts where this one ended.
    void sync() {
        workload->updateDrawDataRanges();
        uploadDrawData(*workload, worker.get(), uploader.get());
        record(*worker, {uploader.get()});
        workload->nextDrawDataRanges();
    }

    // Returns an empty vector for a missing buffer or a zero size. A missing buffer is also
    // reported as a test failure, even when the size is zero.
    std::vector<uint8_t> readBack(const BufferPair &pair, uint64_t size) {
        EXPECT_NE(pair.defaultBuffer, nullptr);
        if (pair.defaultBuffer == nullptr || size == 0) return {};
        return readDeviceBuffer(*device, *worker, pair, size);
    }

    // Reads bytes from the buffer's start but compares only those from offset from up to bytes, so
    // from must not exceed bytes or the unsigned length wraps. A failed readback gives a size
    // mismatch and so false; an empty array compares equal.
    bool deviceEquals(const BufferPair &pair, const void *data, uint64_t bytes, uint64_t from = 0) {
        const std::vector<uint8_t> device = readBack(pair, bytes);
        return device.size() == bytes && std::memcmp(device.data() + from, static_cast<const uint8_t *>(data) + from, bytes - from) == 0;
    }

    template <typename T>
    bool deviceEquals(const BufferPair &pair, const std::vector<T> &array) {
        return deviceEquals(pair, array.data(), array.size() * sizeof(T));
    }

    // Owners are declared before their dependents, so implicit destruction would follow the same
    // order as TearDown.
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<BufferUploader> uploader;
    std::unique_ptr<Workload> workload;
    std::unique_ptr<InterpolatedFrames> frames;
};

} // namespace

TEST_F(WorkloadGpuTest, EveryPairReadsBackByteEqualWithItsViews) {
    appendDrawData(*workload, 37, 11);
    sync();
    for (const UploadedArray &array : uploadedArrays(*workload, device->getCapabilities().raytracing)) {
        SCOPED_TRACE(array.name);
        const BufferPair &pair = workload->drawBuffers[array.pair];
        EXPECT_TRUE(deviceEquals(pair, array.data, array.bytes));
        ASSERT_EQ(pair.formattedViews.size(), array.formats.size());
        for (const auto &view : pair.formattedViews) {
            ASSERT_NE(view, nullptr);
            EXPECT_NE(static_cast<const VulkanBufferFormattedView &>(*view).vk, VK_NULL_HANDLE);
        }
    }
    // Colours and normals are one array read both ways.
    EXPECT_EQ(workload->drawBuffers[DrawBuffers::ColorNormalsBuffer].formattedViews.size(), 2u);
    // On a ray-tracing device the face indices are also a structure build's input.
    const bool raytracing = device->getCapabilities().raytracing;
    // The two expected flag values differ only in bit 0x40, present with ray tracing; the buffer
    // has a device address in exactly that case.
    const auto &faces = static_cast<const VulkanBuffer &>(*workload->drawBuffers[DrawBuffers::FaceIndicesBuffer].defaultBuffer);
    EXPECT_EQ(faces.desc.flags, raytracing ? 0x46u : 0x06u);
    EXPECT_EQ(faces.deviceAddress != 0, raytracing);
}

TEST_F(WorkloadGpuTest, ASecondSyncCopiesOnlyTheNewElementsAndBeginStartsOver) {
    appendDrawData(*workload, 40, 12);
    sync();

    const int16_t devicePosition = workload->drawData.positions[0];
    const uint32_t deviceFace = workload->drawData.faceIndices[0];
    // XOR with a nonzero mask is sure to change the CPU values, so a repeated copy of element 0
    // would show up on the device.
    workload->drawData.positions[0] ^= 0x5555;
    workload->drawData.faceIndices[0] ^= 0xFFFF;
    std::vector<uint64_t> bytesBefore;
    // Sizes after the first sync, in row order. The later loop must pass the same ray-tracing
    // argument so that its rows line up with these.
    for (const UploadedArray &array : uploadedArrays(*workload, false)) bytesBefore.push_back(array.bytes);
    appendDrawData(*workload, 4, 13);
    sync();

    size_t row = 0;
    for (const UploadedArray &array : uploadedArrays(*workload, false)) {
        SCOPED_TRACE(array.name);
        // Comparison starts at the old end of each array, because the elements changed above are
        // meant to differ from the device.
        EXPECT_TRUE(deviceEquals(workload->drawBuffers[array.pair], array.data, array.bytes, bytesBefore[row++]));
    }
    const std::vector<uint8_t> positions = readBack(workload->drawBuffers[DrawBuffers::PositionsBuffer], 2);
    const std::vector<uint8_t> faces = readBack(workload->drawBuffers[DrawBuffers::FaceIndicesBuffer], 4);
    int16_t position;
    uint32_t face;
    std::memcpy(&position, positions.data(), sizeof(position));
    std::memcpy(&face, faces.data(), sizeof(face));
    // The device still holds the values saved before the change, which shows that the second sync
    // left the old elements alone.
    EXPECT_EQ(position, devicePosition);
    EXPECT_EQ(face, deviceFace);

    // After begin, the comparison covers each array from byte 0, so elements already uploaded once
    // must be sent again.
    workload->begin(2);
    appendDrawData(*workload, 30, 14);
    sync();
    for (const UploadedArray &array : uploadedArrays(*workload, false)) {
        SCOPED_TRACE(array.name);
        EXPECT_TRUE(deviceEquals(workload->drawBuffers[array.pair], array.data, array.bytes));
    }
}

TEST_F(WorkloadGpuTest, TwoGameFramesMatchedAndInterpolatedAtHalfWeight) {
    frames = std::make_unique<InterpolatedFrames>();
    // The processors are locals set up with the worker, so they are destroyed before TearDown
    // releases it.
    ProjectionProcessor projection;
    TransformProcessor transform;
    TileProcessor tile;
    projection.setup(worker.get());
    transform.setup(worker.get());
    tile.setup(worker.get());

    bool deltasUploaded = false, tilesMoved = false;
    frames->cur.match(worker.get(), frames->queue, frames->prev, uploader.get(), deltasUploaded, tilesMoved);
    ASSERT_TRUE(deltasUploaded);
    const ProjectionProcessor::ProcessParams params = frames->projectionParams(worker.get(), 0.5f, 0.25f);
    projection.process(params);
    projection.upload(params);
    transform.process(params);
    transform.upload(params);
    tile.process(params);
    tile.upload(params);
    // The matching step's uploads and those of the three processors go into one recording, after
    // all processing has finished.
    record(*worker, {uploader.get(), projection.uploader.get(), transform.uploader.get(), tile.uploader.get()});

    for (uint32_t slot : {1u, 2u}) {
        SCOPED_TRACE(slot);
        const Workload &w = frames->queue.workloads[slot];
        const DrawData &d = w.drawData;
        // Slot 1 is checked against interpolated transforms, deltas and tiles. Slot 2 has no
        // mapping, so its current and previous world buffers must both hold the plain
        // worldTransforms.
        const bool mapped = slot == 1;
        if (mapped) {
            EXPECT_TRUE(deviceEquals(w.drawBuffers[DrawBuffers::PositionDeltasBuffer], d.positionDeltas));
            EXPECT_TRUE(deviceEquals(w.drawBuffers[DrawBuffers::RDPTilesBuffer], d.rdpTilesInterpolated));
        }
        EXPECT_TRUE(deviceEquals(w.drawBuffers[DrawBuffers::ViewProjTransformsBuffer], d.viewProjTransformsInterpolated));
        EXPECT_TRUE(deviceEquals(w.drawBuffers[DrawBuffers::WorldTransformsBuffer], mapped ? d.worldTransformsInterpolated : d.worldTransforms));
        EXPECT_TRUE(deviceEquals(w.drawBuffers[DrawBuffers::PrevWorldTransformsBuffer], mapped ? d.prevWorldTransformsInterpolated : d.worldTransforms));
        EXPECT_TRUE(deviceEquals(w.drawBuffers[DrawBuffers::NormalTransformsBuffer], d.normalTransforms));
    }
}

TEST_F(WorkloadGpuTest, OutputBuffersAreMadeWithTheirUsagesOnTheDevice) {
    // Only the counts matter here; no draw data is uploaded.
    workload->drawData.worldIndices.resize(100);
    workload->testZIndexCount = 100;
    updateOutputBuffers(*workload, worker.get());
    // Listed in the order of the OutputBuffers indices. A buffer added to the enumeration without
    // a value here would be expected to have capacity 0.
    const uint64_t capacities[OutputBuffers::BufferCount] = {2560, 1280, 2560, 2560, 2560, 2560, 768};
    for (uint32_t i = 0; i < OutputBuffers::BufferCount; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(workload->outputBuffers.buffers[i].capacity, capacities[i]);
        EXPECT_NE(workload->outputBuffers.buffers[i].buffer, nullptr);
    }
    // World positions are a structure build's input on a ray-tracing device.
    const bool raytracing = device->getCapabilities().raytracing;
    const auto &worldPositions = static_cast<const VulkanBuffer &>(*workload->outputBuffers[OutputBuffers::WorldPositionsBuffer].buffer);
    // As with the face indices, ray tracing adds only bit 0x40 and a device address.
    EXPECT_EQ(worldPositions.desc.flags, raytracing ? 0x244u : 0x204u);
    EXPECT_EQ(worldPositions.deviceAddress != 0, raytracing);
    // The same counts again: the buffers stay.
    const RenderBuffer *screenPositions = workload->outputBuffers[OutputBuffers::ScreenPositionsBuffer].buffer.get();
    updateOutputBuffers(*workload, worker.get());
    EXPECT_EQ(workload->outputBuffers[OutputBuffers::ScreenPositionsBuffer].buffer.get(), screenPositions);
}
