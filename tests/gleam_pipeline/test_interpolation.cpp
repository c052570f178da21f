// The interpolation processors' CPU passes over matched synthetic frames.
#include <gtest/gtest.h>

#include "frame_builder.hpp"
#include "gleam_interpolation_processors.hpp"

namespace Gleam::test {
namespace {

// Compares element by element with non-fatal checks, so one failing call lists each element that
// differs. A tolerance of 0 demands equal values, which the tests use where a matrix must pass
// through untouched.
void expectNear(const float4x4 &a, const float4x4 &b, float tolerance) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_NEAR(a[r][c], b[r][c], tolerance) << "element [" << r << "][" << c << "]";
}

// With points taken as row vectors, the two changed elements make w equal to z. Elements [0][0]
// and [1][1] stay 1, so the aspect test can read a scale factor straight from the result.
const float4x4 Proj = [] {
    float4x4 p = float4x4::identity();
    p[2][3] = 1.0f;
    p[3][3] = 0.0f;
    return p;
}();

// Slot 0 is the previous game frame, slot 1 the current one; both draw world transforms 1 and 2
// under one view. Transform 1 is matched element-wise (automatic id), transform 2 has id 0.
struct MatchedFrames {
    WorkloadQueue queue;
    GameFrame prev, cur;
    // These matrices are set before the constructor body runs, which records them into the two
    // slots.
    float4x4 prevWorld = rotationZ(0.25f, {1, 2, 3, 1});
    float4x4 curWorld = rotationZ(0.5f, {2, 2, 3, 1});
    float4x4 prevView = translation(0, 0, -5), curView = translation(0, 0.5f, -5);

    // The order matters: both workloads are recorded, then each frame is pointed at its slot, and
    // only then are they matched, since matching fills cur.workloadMaps from what was recorded.
    explicit MatchedFrames(uint16_t origin = 0) {
        for (uint32_t slot : {0u, 1u}) {
            FrameBuilder b(queue.workloads[slot]);
            TransformGroup automatic = groupWithId(0xFFFFFFFF);
            // Without decomposition the matrices blend element by element, so the test can expect
            // a plain weighted sum instead of a blended rotation.
            automatic.decompose = 0;
            automatic.positionInterpolation = automatic.rotationInterpolation = 1;
            const uint32_t matched = b.world(slot == 0 ? prevWorld : curWorld, b.group(automatic));
            // The z translation is 0 in slot 0 and 1 in slot 1. If this transform were blended by
            // mistake, z would fall between them and the exact comparison would fail.
            const uint32_t unmatched = b.world(translation(7, 7, float(slot)), b.group(groupWithId(0)));
            b.projection(b.view(slot == 0 ? prevView : curView, Proj, 0, origin));
            b.call(matched, unmatched);
        }
        const uint32_t s0 = 0, s1 = 1;
        prev.set(queue, &s0, 1);
        cur.set(queue, &s1, 1);
        bool moved = false;
        cur.matchWorkloads(queue, prev, moved);
    }

    DrawData &data() { return queue.workloads[1].drawData; }

    // The result points into this object, so it must not outlive it. Passing withPrev as false
    // leaves the previous frame null, the case in which there is nothing to interpolate from.
    InterpolationParams params(float weight, float prevWeight, bool withPrev = true) {
        InterpolationParams p;
        p.workloadQueue = &queue;
        p.gameFrame = &cur;
        p.prevGameFrame = withPrev ? &prev : nullptr;
        p.weight = weight;
        p.prevWeight = prevWeight;
        return p;
    }
};

// Weights 1 and 0 pick the end points, the second pass picks points in between, and both passes
// write to the same arrays.
TEST(TransformProcessor, MatchedTransformsSpanThePreviousAndTheCurrentFrame) {
    MatchedFrames f;
    // Fatal, because without a match the expectations below would test the wrong path.
    ASSERT_TRUE(f.cur.workloadMaps[1].transforms[1].matched);
    TransformProcessor processor;
    processor.process(f.params(1.0f, 0.0f));
    const DrawData &d = f.data();
    // Index 0 exists before the two recorded transforms, hence three entries and the indices 1 and
    // 2.
    ASSERT_EQ(d.worldTransformsInterpolated.size(), 3u);
    expectNear(d.worldTransformsInterpolated[1], f.curWorld, 1e-6f);
    expectNear(d.prevWorldTransformsInterpolated[1], f.prevWorld, 1e-6f);
    // Normals use the inverse transpose of the interpolated matrix, which at weight 1 is the
    // current one. The tolerance is wider because the inversion adds rounding of its own.
    expectNear(d.normalTransforms[1], transpose(inverse(f.curWorld)), 1e-5f);

    processor.process(f.params(0.5f, 0.25f));
    // The current side uses weight and the previous side prevWeight, each measured from the
    // previous frame's matrix: halfway for one, a quarter of the way for the other.
    expectNear(d.worldTransformsInterpolated[1], (f.prevWorld + f.curWorld) * 0.5f, 1e-6f);
    expectNear(d.prevWorldTransformsInterpolated[1], f.prevWorld + (f.curWorld - f.prevWorld) * 0.25f, 1e-6f);
    expectNear(d.normalTransforms[1], transpose(inverse(d.worldTransformsInterpolated[1])), 1e-5f);

    // The unmatched transform stays as recorded at both weights.
    expectNear(d.worldTransformsInterpolated[2], d.worldTransforms[2], 0.0f);
    expectNear(d.prevWorldTransformsInterpolated[2], d.worldTransforms[2], 0.0f);
}

// The weights of 0.5 and 0.25 have no effect here: normals come from the recorded current matrix
// and both interpolated arrays stay empty.
TEST(TransformProcessor, WithoutAPreviousFrameOnlyNormalsAreMade) {
    MatchedFrames f;
    TransformProcessor processor;
    processor.process(f.params(0.5f, 0.25f, false));
    const DrawData &d = f.data();
    EXPECT_TRUE(d.worldTransformsInterpolated.empty());
    EXPECT_TRUE(d.prevWorldTransformsInterpolated.empty());
    ASSERT_EQ(d.normalTransforms.size(), 3u);
    expectNear(d.normalTransforms[1], transpose(inverse(f.curWorld)), 1e-5f);
}

TEST(ProjectionProcessor, ViewsInterpolateAndTheViewProjectionFollows) {
    MatchedFrames f;
    ProjectionProcessor processor;
    ProjectionProcessor::ProcessParams params;
    // Assigns only the base part, so the members that ProcessParams adds keep their defaults.
    static_cast<InterpolationParams &>(params) = f.params(0.5f, 0.0f);
    processor.process(params);
    const DrawData &d = f.data();
    // The view's y goes from 0 to 0.5, so weight 0.5 gives 0.25, while prevWeight 0 gives the
    // previous view itself.
    expectNear(d.viewTransformsInterpolated[1], translation(0, 0.25f, -5), 1e-6f);
    expectNear(d.prevViewTransformsInterpolated[1], f.prevView, 1e-6f);
    // Built from the interpolated view, not the recorded one, with the view as the left factor.
    expectNear(d.viewProjTransformsInterpolated[1], mul(translation(0, 0.25f, -5), Proj), 1e-6f);
    expectNear(d.projTransformsInterpolated[1], Proj, 0.0f);
    // Index 0 keeps its recorded identity.
    expectNear(d.viewTransformsInterpolated[0], float4x4::identity(), 0.0f);

    // An enabled debugger camera replaces the view of its scene and stops interpolation.
    DebuggerCamera &camera = f.queue.workloads[1].debuggerCamera;
    camera.enabled = true;
    camera.viewMatrix = translation(10, 0, 0);
    camera.projMatrix = Proj;
    processor.process(params);
    // The weights are still 0.5 and 0, yet both outputs equal the camera's view, so the camera
    // shows no motion between them.
    expectNear(d.viewTransformsInterpolated[1], camera.viewMatrix, 0.0f);
    expectNear(d.prevViewTransformsInterpolated[1], camera.viewMatrix, 0.0f);
}

TEST(ProjectionProcessor, AspectScalingNeedsTheCentreOriginAndAFullWideRectangle) {
    // The narrow rectangle starts at x 100 and so misses part of the drawn width. The tall one
    // spans the width but is 1400 high against 1280 wide.
    const FixedRect full(0, 0, 1280, 960), narrow(100, 0, 1280, 960), tall(0, 0, 1280, 1400);
    const struct {
        const char *name;
        Projection::Type type;
        uint16_t origin;
        FixedRect rect;
        bool scaled;
    } cases[] = {
        {"perspective, full width", Projection::Type::Perspective, 2048, full, true},
        {"perspective, other origin", Projection::Type::Perspective, 0, full, false},
        {"perspective, not the full width", Projection::Type::Perspective, 2048, narrow, false},
        {"perspective, taller than wide", Projection::Type::Perspective, 2048, tall, false},
        {"orthographic, centre origin", Projection::Type::Orthographic, 2048, narrow, true},
        {"orthographic, other origin", Projection::Type::Orthographic, 1, full, false},
    };
    // Each case gets its own queue and frame, so no scaled projection carries over to the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WorkloadQueue queue;
        FrameBuilder b(queue.workloads[0]);
        b.projection(b.view(translation(0, 0, -5), Proj, 0, c.origin), c.type);
        b.call(0, 0, 0, 0, 0x11, c.rect);
        // The pair drew across the whole screen.
        queue.workloads[0].fbPairs[0].drawRect.merge(full);
        GameFrame frame;
        const uint32_t slot = 0;
        frame.set(queue, &slot, 1);
        ProjectionProcessor processor;
        ProjectionProcessor::ProcessParams params;
        params.workloadQueue = &queue;
        params.gameFrame = &frame;
        params.aspectRatioScale = 4.0f / 3.0f;
        processor.process(params);
        // A scale of 4/3 divides the horizontal element: 1 / (4/3) = 0.75. The previous projection
        // must be scaled alike, and the vertical element stays 1.
        const float b0 = c.scaled ? 0.75f : 1.0f;
        const DrawData &d = queue.workloads[0].drawData;
        EXPECT_FLOAT_EQ(d.projTransformsInterpolated[1][0][0], b0);
        EXPECT_FLOAT_EQ(d.prevProjTransformsInterpolated[1][0][0], b0);
        EXPECT_FLOAT_EQ(d.projTransformsInterpolated[1][1][1], 1.0f);
    }
}

TEST(TileProcessor, MatchedTilesMoveFromTheirStartAndOthersStay) {
    WorkloadQueue queue;
    for (uint32_t slot : {0u, 1u}) {
        FrameBuilder b(queue.workloads[slot]);
        interop::RDPTile scrolling = {};
        scrolling.masks = scrolling.maskt = 32;
        // Between the slots uls moves from 4 to 12 and lrt from 100 to 96, so one edge grows and
        // the other shrinks.
        scrolling.uls = slot == 0 ? 4.0f : 12.0f;
        scrolling.lrt = slot == 0 ? 100.0f : 96.0f;
        interop::RDPTile other = scrolling;
        other.fmt = 2;
        const uint32_t t = b.tile(scrolling, 1);
        b.tile(other, slot == 0 ? 2 : 3); // a different texture: never matched
        b.projection(b.view(translation(0, 0, -5), Proj));
        b.call(0, 0, t, 2);
    }
    GameFrame prev, cur;
    const uint32_t s0 = 0, s1 = 1;
    prev.set(queue, &s0, 1);
    cur.set(queue, &s1, 1);
    bool moved = false;
    cur.matchWorkloads(queue, prev, moved);
    EXPECT_TRUE(moved);
    // A mutable reference, because the start is overwritten below. That has to follow matching,
    // which produces this map entry.
    GameFrameMap::TileMap &e = cur.workloadMaps[1].tiles[0];
    ASSERT_TRUE(e.matched);
    // Where a tile that kept scrolling by its delta starts.
    e.start = {8.0f, 0.0f, 0.0f, 98.0f};
    EXPECT_FALSE(cur.workloadMaps[1].tiles[1].matched);

    TileProcessor processor;
    InterpolationParams params;
    params.workloadQueue = &queue;
    params.gameFrame = &cur;
    params.prevGameFrame = &prev;
    params.weight = 0.25f;
    processor.process(params);
    const DrawData &d = queue.workloads[1].drawData;
    ASSERT_EQ(d.rdpTilesInterpolated.size(), 2u);
    // Blending runs from the start to the current tile: 8 + (12 - 8) * 0.25 = 9, and 98 + (96 -
    // 98) * 0.25 = 97.5. Starting from the previous frame's 4 would give 6 instead.
    EXPECT_FLOAT_EQ(d.rdpTilesInterpolated[0].uls, 9.0f);
    EXPECT_FLOAT_EQ(d.rdpTilesInterpolated[0].lrt, 97.5f);
    EXPECT_FLOAT_EQ(d.rdpTilesInterpolated[0].ult, 0.0f);
    EXPECT_FLOAT_EQ(d.rdpTilesInterpolated[1].uls, 12.0f);
    EXPECT_FLOAT_EQ(d.rdpTilesInterpolated[1].lrt, 96.0f);

    // Without a previous frame nothing is written.
    queue.workloads[1].drawData.rdpTilesInterpolated.clear();
    // The array was emptied first, so results of the pass above can't be mistaken for new ones.
    params.prevGameFrame = nullptr;
    processor.process(params);
    EXPECT_TRUE(d.rdpTilesInterpolated.empty());
}

} // namespace
} // namespace Gleam::test
