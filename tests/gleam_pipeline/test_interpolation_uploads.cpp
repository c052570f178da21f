// What frame matching and the interpolation processors upload, on a device in host memory: the
// buffer pair each result goes to, and when a list is submitted at all.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_render_device.hpp"
#include "interpolated_frames.hpp"

using namespace Gleam;
using namespace Gleam::test;

namespace {

// Member order matters: the worker takes the device's address, and members are destroyed in
// reverse, so the processors and the frames with their buffers go before the device does.
struct InterpolationUploadTest : ::testing::Test {
    FakeDevice device;
    RenderWorker worker{&device, "Workload Graphics", RenderCommandListType::DIRECT};
    std::unique_ptr<InterpolatedFrames> frames = std::make_unique<InterpolatedFrames>();
    ProjectionProcessor projection;
    TransformProcessor transform;
    TileProcessor tile;

    void SetUp() override {
        projection.setup(&worker);
        transform.setup(&worker);
        tile.setup(&worker);
    }

    // Records and runs the copies of the given uploaders.
    static void record(RenderWorker &worker, std::initializer_list<BufferUploader *> uploaders) {
        // The phases run one after another across the whole list: each uploader's leading barriers
        // come before the first copy, and the last copy comes before the trailing barriers. The
        // waits happen while the execution object is still in scope.
        RenderWorkerExecution execution(&worker);
        for (BufferUploader *u : uploaders) u->commandListBeforeBarriers(&worker);
        for (BufferUploader *u : uploaders) u->commandListCopyResources(&worker);
        for (BufferUploader *u : uploaders) u->commandListAfterBarriers(&worker);
        for (BufferUploader *u : uploaders) u->wait();
    }

    void interpolate(float weight, float prevWeight, bool withPrev = true) {
        // One parameter object serves the three processors, so they work with the same frames and
        // weights. Each one processes before it uploads, because the upload sends the arrays that
        // processing has just filled.
        const ProjectionProcessor::ProcessParams p = frames->projectionParams(&worker, weight, prevWeight, withPrev);
        projection.process(p);
        projection.upload(p);
        transform.process(p);
        transform.upload(p);
        tile.process(p);
        tile.upload(p);
        record(worker, {projection.uploader.get(), transform.uploader.get(), tile.uploader.get()});
    }

    Workload &slot(uint32_t index) { return frames->queue.workloads[index]; }

    template <typename T>
    static bool holds(const BufferPair &pair, const std::vector<T> &array) {
        // A pair that was never uploaded to has no buffer and counts as not holding the array. The
        // buffer may be larger than the array, so only the array's length is compared. An empty
        // array would match whatever the buffer contains, which is why callers check for emptiness
        // separately.
        if (pair.defaultBuffer == nullptr) return false;
        const std::vector<uint8_t> &bytes = static_cast<const FakeBuffer &>(*pair.defaultBuffer).bytes;
        return bytes.size() >= array.size() * sizeof(T) && std::memcmp(bytes.data(), array.data(), array.size() * sizeof(T)) == 0;
    }
};

} // namespace

TEST_F(InterpolationUploadTest, ResultsGoToTheirPairsAndUnmappedWorkloadsSendTheRecordedTransforms) {
    bool deltasUploaded = false, tilesMoved = false;
    BufferUploader deltaUploader(&device);
    // Matching only schedules the delta copies on the uploader it is given. The bytes reach the
    // buffer when record runs that uploader.
    frames->cur.match(&worker, frames->queue, frames->prev, &deltaUploader, deltasUploaded, tilesMoved);
    record(worker, {&deltaUploader});
    // The test depends on one mapped and one unmapped workload, so it stops here if matching came
    // out otherwise.
    ASSERT_TRUE(frames->cur.workloadMaps[1].mapped);
    ASSERT_FALSE(frames->cur.workloadMaps[2].mapped);
    EXPECT_TRUE(tilesMoved);

    // Only the matched workload's vertices moved: its deltas went up, with their view.
    EXPECT_TRUE(deltasUploaded);
    const BufferPair &deltas = slot(1).drawBuffers[DrawBuffers::PositionDeltasBuffer];
    EXPECT_TRUE(holds(deltas, slot(1).drawData.positionDeltas));
    // The flags are compared as a whole, so an extra flag would fail too. The view's 16-bit signed
    // format corresponds to the int16_t deltas.
    EXPECT_EQ(static_cast<const FakeBuffer &>(*deltas.defaultBuffer).desc.flags, RenderBufferFlags(RenderBufferFlag::FORMATTED));
    ASSERT_EQ(deltas.formattedViews.size(), 1u);
    EXPECT_EQ(static_cast<const FakeFormattedView &>(*deltas.formattedViews[0]).format, RenderFormat::R16_SINT);
    EXPECT_EQ(slot(2).drawBuffers[DrawBuffers::PositionDeltasBuffer].defaultBuffer, nullptr);

    interpolate(0.5f, 0.25f);
    const DrawData &d1 = slot(1).drawData;
    const DrawData &d2 = slot(2).drawData;
    // The rows refer to the live pairs and arrays instead of copying them. For the unmapped
    // workload the world and previous world buffers both expect the recorded transforms, which
    // means no motion, while its view-projections still come from the interpolated array.
    const struct {
        const char *name;
        const BufferPair &pair;
        const std::vector<float4x4> &expected;
    } rows[] = {
        {"mapped view-projections", slot(1).drawBuffers[DrawBuffers::ViewProjTransformsBuffer], d1.viewProjTransformsInterpolated},
        {"mapped world", slot(1).drawBuffers[DrawBuffers::WorldTransformsBuffer], d1.worldTransformsInterpolated},
        {"mapped previous world", slot(1).drawBuffers[DrawBuffers::PrevWorldTransformsBuffer], d1.prevWorldTransformsInterpolated},
        {"mapped normals", slot(1).drawBuffers[DrawBuffers::NormalTransformsBuffer], d1.normalTransforms},
        {"unmapped view-projections", slot(2).drawBuffers[DrawBuffers::ViewProjTransformsBuffer], d2.viewProjTransformsInterpolated},
        {"unmapped world", slot(2).drawBuffers[DrawBuffers::WorldTransformsBuffer], d2.worldTransforms},
        {"unmapped previous world", slot(2).drawBuffers[DrawBuffers::PrevWorldTransformsBuffer], d2.worldTransforms},
        {"unmapped normals", slot(2).drawBuffers[DrawBuffers::NormalTransformsBuffer], d2.normalTransforms},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Guards the next check, since holds is true for an empty array.
        EXPECT_FALSE(row.expected.empty());
        EXPECT_TRUE(holds(row.pair, row.expected));
        EXPECT_EQ(static_cast<const FakeBuffer &>(*row.pair.defaultBuffer).desc.flags, RenderBufferFlags(RenderBufferFlag::STORAGE));
    }
    // The interpolated transform really is between the frames, so the rows above tell the arrays apart.
    EXPECT_NE(std::memcmp(&d1.worldTransformsInterpolated[1], &d1.worldTransforms[1], sizeof(float4x4)), 0);

    // Tiles: only for the mapped workload.
    EXPECT_TRUE(holds(slot(1).drawBuffers[DrawBuffers::RDPTilesBuffer], d1.rdpTilesInterpolated));
    EXPECT_EQ(slot(2).drawBuffers[DrawBuffers::RDPTilesBuffer].defaultBuffer, nullptr);
}

TEST_F(InterpolationUploadTest, ProjectionAndTransformListsAreSubmittedEvenWhenEmptyTilesOnlyWhenNot) {
    bool deltasUploaded = false, tilesMoved = false;
    BufferUploader deltaUploader(&device);
    frames->cur.match(&worker, frames->queue, frames->prev, &deltaUploader, deltasUploaded, tilesMoved);
    record(worker, {&deltaUploader});
    interpolate(0.5f, 0.25f);
    // The current frame has two workloads. Each contributes one view-projection upload and three
    // transform uploads (world, previous world, normals), giving 2 and 6. Only the mapped one
    // contributes tiles, giving 1.
    EXPECT_EQ(projection.uploader->uploads.size(), 2u);
    EXPECT_EQ(transform.uploader->uploads.size(), 6u);
    EXPECT_EQ(tile.uploader->uploads.size(), 1u);

    // Without a previous frame the tile list is empty and not submitted: the uploader still
    // holds the last list it was given. The recorded world transforms go up for every workload.
    interpolate(1.0f, 1.0f, false);
    EXPECT_EQ(tile.uploader->uploads.size(), 1u);
    // Without a previous frame the mapped workload falls back to its recorded transforms for both
    // buffers, replacing the blended ones uploaded before.
    EXPECT_TRUE(holds(slot(1).drawBuffers[DrawBuffers::WorldTransformsBuffer], slot(1).drawData.worldTransforms));
    EXPECT_TRUE(holds(slot(1).drawBuffers[DrawBuffers::PrevWorldTransformsBuffer], slot(1).drawData.worldTransforms));

    // A frame of no workloads: empty lists, submitted.
    frames->cur.set(frames->queue, nullptr, 0);
    // The projection and transform uploaders take the new empty lists, so their counts drop to 0.
    // The tile uploader is given nothing and keeps its count of 1 from the first pass.
    interpolate(0.5f, 0.25f);
    EXPECT_TRUE(projection.uploader->uploads.empty());
    EXPECT_TRUE(transform.uploader->uploads.empty());
    EXPECT_EQ(tile.uploader->uploads.size(), 1u);
}

TEST_F(InterpolationUploadTest, UnchangedVertexBlocksScheduleNoDeltaUpload) {
    // Slot 1's vertices as slot 0 had them.
    DrawData &d = slot(1).drawData;
    // Equal positions in both slots mean that no vertex moved, so matching has no deltas to make.
    d.positions = slot(0).drawData.positions;
    // A copy, not a reference, so that a change made by matching would show.
    std::vector<int16_t> before = d.positionDeltas;
    // Starts as true so that the check below passes only if matching itself writes false.
    bool deltasUploaded = true, tilesMoved = false;
    BufferUploader deltaUploader(&device);
    frames->cur.match(&worker, frames->queue, frames->prev, &deltaUploader, deltasUploaded, tilesMoved);
    record(worker, {&deltaUploader});
    EXPECT_FALSE(deltasUploaded);
    EXPECT_EQ(d.positionDeltas, before);
    // The pair has no buffer even after recording, which shows that no copy was scheduled for it.
    EXPECT_EQ(slot(1).drawBuffers[DrawBuffers::PositionDeltasBuffer].defaultBuffer, nullptr);
}
