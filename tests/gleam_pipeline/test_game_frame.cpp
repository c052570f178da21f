// Frame matching on small synthetic frames: scenes, views by position, world transforms by id
// and by call hash, vertex deltas and scrolling tiles.
#include <gtest/gtest.h>

#include <cstring>

#include <xxhash.h>

#include "frame_builder.hpp"
#include "gleam_game_frame.hpp"

namespace Gleam::test {
namespace {

// With [3][3] at 0 and [2][3] and [3][2] nonzero, w comes from the depth and not from a constant,
// so views that use it are perspective ones.
const float4x4 Proj = [] {
    float4x4 p = float4x4::identity();
    p[2][3] = 1.0f;
    p[3][3] = 0.0f;
    p[3][2] = -1.0f;
    return p;
}();

// Two frames over one queue: a frame is a list of queue slots, and its maps are read by slot, not
// by place in the list. Record the workloads with FrameBuilder first, then call setOlder and
// setNewer, then match, since set already sorts the recorded projections into scenes and a
// projection added later would be missing from them.
struct Frames {
    WorkloadQueue queue;
    GameFrame older, newer;

    // The older frame's id maps are those built when it was matched itself.
    void setOlder(std::vector<uint32_t> slots) {
        older.set(queue, slots.data(), uint32_t(slots.size()));
        for (uint32_t slot : slots) {
            GameFrame::buildTransformIdMap(queue.workloads[slot], queue.workloads[slot].transformIdMap, queue.workloads[slot].transformNoIdList);
        }
    }
    // Builds no id map, unlike setOlder: matching fills in the newer workload's map and no-id list
    // itself, which is what a test sees when it reads transformNoIdList after match().
    void setNewer(std::vector<uint32_t> slots) { newer.set(queue, slots.data(), uint32_t(slots.size())); }

    // Matches newer against older; returns the workloads whose deltas changed.
    std::set<uint32_t> match(bool *tilesMoved = nullptr) {
        bool moved = false;
        std::set<uint32_t> modified = newer.matchWorkloads(queue, older, moved);
        if (tilesMoved != nullptr) *tilesMoved = moved;
        return modified;
    }
};

// Scenes form by the value of the view matrix, not by its index: v1 and v2 are separate views with
// equal matrices and share a scene, though the projection of another view was recorded between
// them.
TEST(GameFrame, SetGroupsProjectionsIntoScenesAndHandsThemThePointLights) {
    Frames f;
    FrameBuilder b(f.queue.workloads[2]);
    const uint32_t v1 = b.view(translation(0, 0, -5), Proj);
    const uint32_t v2 = b.view(translation(0, 0, -5), Proj);
    const uint32_t other = b.view(translation(1, 0, -5), Proj);
    b.projection(v1);
    b.call(0, 0);
    b.projection(other);
    b.call(0, 0);
    b.projection(v2);
    b.call(0, 0);
    b.projection(v1, Projection::Type::Orthographic);
    b.projection(v1, Projection::Type::Rectangle);
    // The lights have to be in the workload before set, which writes their count into the
    // projections.
    f.queue.workloads[2].pointLights.resize(2);

    f.setNewer({2});
    ASSERT_EQ(f.newer.perspectiveScenes.size(), 2u);
    EXPECT_EQ(f.newer.perspectiveScenes[0].projections.size(), 2u);
    // The first scene holds projections 0 and 2, the second only projection 1: the index refers to
    // the recorded order in the framebuffer pair, not to the place within the scene.
    EXPECT_EQ(f.newer.perspectiveScenes[0].projections[1].projectionIndex, 2u);
    EXPECT_EQ(f.newer.perspectiveScenes[1].projections[0].projectionIndex, 1u);
    ASSERT_EQ(f.newer.orthographicScenes.size(), 1u);
    // Four maps for a frame of one workload in slot 2: there is one for each queue slot, so that a
    // slot number indexes them directly.
    EXPECT_EQ(f.newer.workloadMaps.size(), 4u);
    EXPECT_FALSE(f.newer.matched);
    const FramebufferPair &pair = f.queue.workloads[2].fbPairs[0];
    EXPECT_EQ(pair.projections[0].pointLightCount, 2u);
    EXPECT_EQ(pair.projections[3].pointLightCount, 0u) << "orthographic scenes get no lights";
}

// Transforms of one id have nothing but their order to tell them apart, so the k-th of the older
// frame must pair with the k-th of the newer one.
TEST(GameFrame, TransformsSharingAnExplicitIdPairInRecordedOrder) {
    Frames f;
    FrameBuilder older(f.queue.workloads[0]);
    const uint32_t g7 = older.group(groupWithId(7, 0));
    for (int i = 0; i < 3; i++) older.world(translation(float(i), 0, 0), g7);
    f.setOlder({0});

    FrameBuilder newer(f.queue.workloads[1]);
    // The id 0 transform goes first to shift the newer frame's indices by one. The transforms of
    // id 7 sit at 1, 2, 3 in the older frame and at 2, 3, 4 in the newer, so pairing by plain
    // index would give wrong results here.
    const uint32_t none = newer.group(groupWithId(0));
    const uint32_t n7 = newer.group(groupWithId(7, 0));
    newer.world(translation(9, 9, 9), none);
    for (int i = 0; i < 3; i++) newer.world(translation(float(i) + 0.5f, 0, 0), n7);
    f.setNewer({1});
    f.match();

    const GameFrameMap::WorkloadMap &m = f.newer.workloadMaps[1];
    ASSERT_TRUE(m.mapped);
    EXPECT_EQ(m.prevWorkloadIndex, 0u);
    EXPECT_FALSE(m.transforms[1].matched) << "id 0 never interpolates";
    for (uint32_t k = 0; k < 3; k++) {
        EXPECT_TRUE(m.transforms[2 + k].matched);
        EXPECT_EQ(m.transforms[2 + k].prevIndex, 1 + k);
        // The match is recorded from both sides: the previous frame's transform is flagged as
        // taken as well.
        EXPECT_TRUE(m.prevTransformsMatched[1 + k]);
    }
    EXPECT_EQ(f.queue.workloads[1].transformNoIdList, std::vector<uint32_t>{1});
}

// The older frame was never matched itself (the first frame, or one drawn while interpolation
// was off): its slot's id map is still the one built for what the slot held before.
TEST(GameFrame, AnOlderFrameThatWasNotMatchedPairsIdsByWhatItRecorded) {
    Frames f;
    {
        FrameBuilder earlier(f.queue.workloads[0]);
        earlier.world(translation(0, 0, 0), earlier.group(groupWithId(7, 0)));
        f.setOlder({0});
    }
    // The slot is recorded again with id 9 first, so id 7 moves from transform 1 to transform 2. A
    // lookup through the map left from the earlier recording would send id 7 to transform 1, which
    // now belongs to id 9.
    FrameBuilder older(f.queue.workloads[0]);
    older.world(translation(50, 0, 0), older.group(groupWithId(9, 0)));
    const uint32_t o7 = older.world(translation(0, 0, 0), older.group(groupWithId(7, 0)));
    const uint32_t s0 = 0;
    // Calls set directly and not setOlder, which would rebuild the id map and hide the stale state
    // this test needs.
    f.older.set(f.queue, &s0, 1);

    FrameBuilder newer(f.queue.workloads[1]);
    const uint32_t n7 = newer.world(translation(0.5f, 0, 0), newer.group(groupWithId(7, 0)));
    f.setNewer({1});
    f.match();

    const GameFrameMap::TransformMap &e = f.newer.workloadMaps[1].transforms[n7];
    EXPECT_TRUE(e.matched);
    EXPECT_EQ(e.prevIndex, o7) << "paired with the transform of id 7 the older frame recorded";
}

// With the same view in every scene, each older scene fits each newer one equally well, and only a
// stable order of the candidates decides the pairs.
TEST(GameFrame, EqualSceneScoresKeepTheOrderTheCandidatesWereMadeIn) {
    Frames f;
    // Two scenes per frame with the same view, told apart by their colour images.
    for (uint32_t slot : {0u, 1u}) {
        FrameBuilder b(f.queue.workloads[slot], 0x100000);
        const uint32_t first = b.view(translation(0, 0, -5), Proj);
        b.projection(first);
        b.call(0, 0);
        b.pair(0x180000);
        b.view(translation(3, 3, 3), Proj); // unused: shifts the second scene's index
        const uint32_t second = b.view(translation(0, 0, -5), Proj);
        b.projection(second);
        b.call(0, 0);
    }
    f.setOlder({0});
    f.setNewer({1});
    // Equal views recorded in different framebuffer pairs stay two scenes, whereas within one pair
    // they would join into one.
    ASSERT_EQ(f.newer.perspectiveScenes.size(), 2u);
    f.match();
    const GameFrameMap::WorkloadMap &m = f.newer.workloadMaps[1];
    // The scenes use views 1 and 3, as view 2 is the unused one. Had the tie gone the other way,
    // view 1 would be paired with 3 and view 3 with 1.
    EXPECT_TRUE(m.viewProjections[1].matched);
    EXPECT_EQ(m.viewProjections[1].prevIndex, 1u);
    EXPECT_TRUE(m.viewProjections[3].matched);
    EXPECT_EQ(m.viewProjections[3].prevIndex, 3u);
}

// The view moves by the same half unit in every case, so the group ids alone decide the outcome:
// ids 5 and 6 stay apart although the views are just as close as those of the matching cases.
TEST(GameFrame, ViewsMatchByPositionAccordingToTheirGroups) {
    const struct {
        const char *name;
        uint32_t olderId, newerId;
        bool matched, decomposed;
    } cases[] = {
        {"id 0 never interpolates", 0, 0, false, false},
        {"automatic: by position, element-wise", 0xFFFFFFFF, 0xFFFFFFFF, true, false},
        {"equal explicit ids", 5, 5, true, true},
        {"different explicit ids", 5, 6, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Frames f;
        for (uint32_t slot : {0u, 1u}) {
            FrameBuilder b(f.queue.workloads[slot]);
            const uint32_t g = b.group(groupWithId(slot == 0 ? c.olderId : c.newerId));
            b.projection(b.view(translation(0, 0, slot == 0 ? -5.0f : -5.5f), Proj, g));
            b.call(0, 0);
        }
        f.setOlder({0});
        f.setNewer({1});
        f.match();
        const GameFrameMap::ViewProjectionMap &e = f.newer.workloadMaps[1].viewProjections[1];
        EXPECT_EQ(e.matched, c.matched);
        // The previous index and the rigid body are checked only for a match, as an unmatched
        // entry has no partner to describe.
        if (c.matched) {
            EXPECT_EQ(e.prevIndex, 1u);
            EXPECT_EQ(e.rigidBody.decomposed, c.decomposed);
            if (c.newerId == 0xFFFFFFFF) {
                EXPECT_TRUE(e.rigidBody.interpolateLinear) << "automatic views always interpolate";
            }
        }
    }
}

// Projections of paired scenes are compared by position. With two older projections, newer view 1
// meets older view 1 and fails for its id 0, view 2 meets view 2 and matches, and view 3 has no
// counterpart and takes over the match of view 2. With one older projection, the only comparison
// is the failing one, so there is no match to take over.
TEST(GameFrame, ProjectionsBeyondThePreviousSceneFollowTheFirstMatchedView) {
    const struct {
        const char *name;
        uint32_t olderProjections;
        bool laterMatched;
    } cases[] = {
        {"a view matched before the previous scene ran out", 2, true},
        {"the previous scene ran out first", 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Frames f;
        FrameBuilder older(f.queue.workloads[0]);
        for (uint32_t i = 0; i < c.olderProjections; i++) {
            older.projection(older.view(translation(0, 0, -5), Proj));
            older.call(0, 0);
        }
        FrameBuilder newer(f.queue.workloads[1]);
        const uint32_t never = newer.group(groupWithId(0));
        newer.projection(newer.view(translation(0, 0, -5), Proj, never)); // view 1, unmatched
        newer.call(0, 0);
        for (int i = 0; i < 2; i++) {
            newer.projection(newer.view(translation(0, 0, -5), Proj)); // views 2 and 3
            newer.call(0, 0);
        }
        f.setOlder({0});
        f.setNewer({1});
        ASSERT_EQ(f.newer.perspectiveScenes.size(), 1u);
        f.match();
        const GameFrameMap::WorkloadMap &m = f.newer.workloadMaps[1];
        EXPECT_FALSE(m.viewProjections[1].matched);
        EXPECT_EQ(m.viewProjections[2].matched, c.laterMatched);
        EXPECT_EQ(m.viewProjections[3].matched, c.laterMatched);
        if (c.laterMatched) {
            EXPECT_EQ(m.viewProjections[3].prevIndex, 2u) << "copied from the first matched view";
        }
    }
}

// The workloads record no views, transforms or calls, so mapping rests on position alone: slot 1
// is first in its frame and pairs with slot 0, while slot 2 is second and the older frame has no
// second workload. The frame as a whole still counts as matched.
TEST(GameFrame, OnlyPositionsThePreviousFrameHasAreMapped) {
    Frames f;
    for (uint32_t slot : {0u, 1u, 2u}) FrameBuilder b(f.queue.workloads[slot]);
    f.setOlder({0});
    f.setNewer({1, 2});
    f.match();
    EXPECT_TRUE(f.newer.matched);
    EXPECT_TRUE(f.newer.workloadMaps[1].mapped);
    EXPECT_FALSE(f.newer.workloadMaps[2].mapped);
}

// One world transform per frame on one call, with automatic ids: call matching decides.
TEST(GameFrame, CallMatchingNeverPairsAMirroredTransform) {
    // Both cases move by the same distance. Negating [0][0] turns the determinant of the upper 3x3
    // part from 1 to -1, a flip that no rotation between the two frames could pass through
    // smoothly.
    const struct {
        const char *name;
        float4x4 newer;
        bool matched;
    } cases[] = {
        {"moved", translation(1, 0, 0), true},
        {"mirrored", [] {
             float4x4 m = translation(1, 0, 0);
             m[0][0] = -1.0f;
             return m;
         }(),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Frames f;
        for (uint32_t slot : {0u, 1u}) {
            FrameBuilder b(f.queue.workloads[slot]);
            // The two frames' calls are recorded alike, so they are candidates for each other, and
            // only the transforms themselves can turn the pair down.
            const uint32_t world = b.world(slot == 0 ? translation(0, 0, 0) : c.newer, 0);
            b.projection(b.view(translation(0, 0, -5), Proj));
            b.call(world, world);
        }
        f.setOlder({0});
        f.setNewer({1});
        f.match();
        EXPECT_EQ(f.newer.workloadMaps[1].transforms[1].matched, c.matched);
    }
}

// The previous position 1 plus the velocity 1 predicts 2, which is where the transform is, so the
// distance is 0. The screen distance leaves the velocity out: with identity view projections it is
// the plain move from 1 to 2.
TEST(GameFrame, TransformMatchMeasuresTheMoveAgainstThePrediction) {
    RigidBody body;
    body.linearVelocity = {1, 0, 0};
    const float4x4 vp = float4x4::identity();
    const TransformMatch predicted = computeTransformMatch(translation(2, 0, 0), vp, translation(1, 0, 0), vp, &body);
    EXPECT_TRUE(predicted.valid);
    EXPECT_FLOAT_EQ(predicted.distance, 0.0f);
    EXPECT_FLOAT_EQ(predicted.screenDistance, 1.0f);
    const TransformMatch turned = computeTransformMatch(rotationZ(1.5707964f), vp, float4x4::identity(), vp, nullptr);
    // The angular difference is not an angle in radians: a quarter turn of about 1.57 gives 2,
    // which equals 3 minus the rotation's trace of 0 + 0 + 1.
    EXPECT_NEAR(turned.angularDifference, 2.0f, 1e-5f);
}

// Deltas are newer minus older for each component, in 16 bits: -32768 - 32767 = -65535 wraps to 1,
// the true step across the limit. Blocks of different length have no vertex to vertex pairing, so
// their deltas stay as they were and the workload is not reported.
TEST(GameFrame, VertexDeltasAreWrittenOnlyWhenTheBlockChanged) {
    const struct {
        const char *name;
        std::vector<int16_t> older, newer;
        bool modified;
        std::vector<int16_t> deltas;
    } cases[] = {
        {"equal blocks", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, false, {77, 77, 77, 77, 77, 77}},
        {"moved block, 16-bit wrap-around", {1, 2, 3, 32767, 5, 6}, {2, 2, 1, -32768, 5, 6}, true, {1, 0, -2, 1, 0, 0}},
        {"different vertex counts", {1, 2, 3}, {1, 2, 3, 4, 5, 6}, false, {77, 77, 77, 77, 77, 77}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Frames f;
        for (uint32_t slot : {0u, 1u}) {
            FrameBuilder b(f.queue.workloads[slot]);
            TransformGroup g = groupWithId(7, 0);
            // Both frames' groups need the setting here, as the same code builds the older and the
            // newer transform.
            g.vertexInterpolation = 1;
            b.world(translation(0, 0, 0), b.group(g), slot == 0 ? c.older : c.newer);
        }
        std::vector<int16_t> &deltas = f.queue.workloads[1].drawData.positionDeltas;
        // 77 marks deltas nobody wrote: an unchanged block must leave them alone, not overwrite
        // them with zeros. The fill comes after the builder has sized the array and before the
        // match.
        std::fill(deltas.begin(), deltas.end(), int16_t(77));
        f.setOlder({0});
        f.setNewer({1});
        const std::set<uint32_t> modified = f.match();
        EXPECT_EQ(modified.count(1), c.modified ? 1u : 0u);
        EXPECT_EQ(deltas, c.deltas);
    }
}

// A tile scrolled by its call over three frames; the third frame's map reads the second's.
TEST(GameFrame, ScrollingTilesKeepTheirDeltaAcrossAWrap) {
    // In each case start is the third value minus the delta of 8 measured for the second frame: 16
    // - 8 = 8, 12 - 8 = 4, -16 - 8 = -24 and 40 - 8 = 32. In the wrapped case the raw step from 8
    // to -16 is -24, and adding the repeat of 32 gives back 8. In the last case the raw step of 32
    // is not taken as motion, and the delta stays at 8.
    const struct {
        const char *name;
        float third;
        float delta;
        float start;
    } cases[] = {
        {"steady", 16.0f, 8.0f, 8.0f},
        {"slower", 12.0f, 4.0f, 4.0f},
        {"wrapped around the mask", 16.0f - 32.0f, 8.0f, -24.0f},
        {"jump of two mask widths", 40.0f, 8.0f, 32.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Frames f;
        GameFrame third;
        const float values[3] = {0.0f, 8.0f, c.third};
        for (uint32_t slot = 0; slot < 3; slot++) {
            FrameBuilder b(f.queue.workloads[slot]);
            interop::RDPTile tile = {};
            tile.masks = 8; // a mask of 8 texels: the coordinate repeats every 32 quarter texels
            tile.maskt = 8;
            // Only uls changes from frame to frame, so the tiles differ in nothing but their
            // scroll along s, and the delta along t has to stay 0.
            tile.uls = values[slot];
            const uint32_t t = b.tile(tile, 0xABCDEF);
            b.projection(b.view(translation(0, 0, -5), Proj));
            b.call(0, 0, t, 1);
        }
        const uint32_t s0 = 0, s1 = 1, s2 = 2;
        f.older.set(f.queue, &s0, 1);
        f.newer.set(f.queue, &s1, 1);
        bool moved = false;
        // This match must run before the third frame's: it writes the delta of 8 into f.newer's
        // tile map, which the next match reads as the motion so far.
        f.newer.matchWorkloads(f.queue, f.older, moved);
        EXPECT_TRUE(moved);
        EXPECT_FLOAT_EQ(f.newer.workloadMaps[1].tiles[0].delta.x, 8.0f);

        third.set(f.queue, &s2, 1);
        third.matchWorkloads(f.queue, f.newer, moved);
        const GameFrameMap::TileMap &e = third.workloadMaps[2].tiles[0];
        EXPECT_TRUE(e.matched);
        EXPECT_FLOAT_EQ(e.delta.x, c.delta);
        EXPECT_FLOAT_EQ(e.start.x, c.start);
        EXPECT_FLOAT_EQ(e.delta.y, 0.0f);
    }
}

TEST(GameFrame, CallHashIsXxh3OfTheCallsStateWords) {
    // The expected bytes are spelled out one by one, so a change in the order, width or padding of
    // the hashed fields fails here. The words are little-endian: 0x11223344 is stored as 44 33 22
    // 11.
    GameCall call;
    call.callDesc.colorCombiner = {0x11223344, 0x55667788};
    call.callDesc.otherMode = {0x0A0B0C0D, 0x01020304};
    call.callDesc.geometryMode = 0x00220405;
    call.callDesc.triangleCount = 37;
    const uint8_t record[28] = {
        0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, // combiner, L then H
        0x0D, 0x0C, 0x0B, 0x0A, 0x04, 0x03, 0x02, 0x01, // other mode
        0x05, 0x04, 0x22, 0x00,                         // geometry mode
        37,   0,    0,    0,                            // triangles
        0xEF, 0xBE, 0xAD, 0xDE,                         // group hash
    };
    EXPECT_EQ(GameFrame::hashFromCall(call, 0xDEADBEEF), XXH3_64bits(record, sizeof(record)));
}

TEST(GameFrame, CallMapEntriesAliasPastTheirBits) {
    // Both indices are packed into fields too narrow for these values, and the excess bit is
    // dropped without an error: 1024 + 26 reads back as 26, and 2^20 + 2 as 2. Code that follows
    // an entry must therefore check that the call it names exists.
    const GameCallMap entry(1024 + 26, (1u << 20) + 2, true, false);
    EXPECT_EQ(entry.projectionIndex(), 26u);
    EXPECT_EQ(entry.callIndex(), 2u);
    EXPECT_TRUE(entry.transformsMatchable());
    EXPECT_FALSE(entry.tilesMatchable());
}

// Projection 1,050 aliases projection 26 in the call maps, and its third call names a call
// that projection 26 does not have: that entry is skipped.
TEST(GameFrame, ALargeSceneWithAliasedCallEntriesMatchesCleanly) {
    Frames f;
    for (uint32_t slot : {0u, 1u}) {
        FrameBuilder b(f.queue.workloads[slot]);
        // All 1,100 projections share one view and so land in one scene, large enough for
        // projection indices to pass 1,023 and wrap.
        const uint32_t view = b.view(translation(0, 0, -5), Proj);
        const uint32_t world = b.world(translation(float(slot), 0, 0), 0);
        for (uint32_t p = 0; p < 1100; p++) {
            b.projection(view);
            const uint32_t calls = (p == 1050) ? 3 : 1;
            // The last argument differs for every call of the frame, since p stays below 0x10000
            // and the calls of one projection are 0x10000 apart.
            for (uint32_t k = 0; k < calls; k++) b.call(world, world, 0, 0, 0x10000 * k + p);
        }
    }
    f.setOlder({0});
    f.setNewer({1});
    ASSERT_EQ(f.newer.perspectiveScenes.size(), 1u);
    ASSERT_EQ(f.newer.perspectiveScenes[0].projections.size(), 1100u);
    f.match();
    // Skipping the bad entry must not end the search: the one world transform still finds its
    // partner through the other calls.
    EXPECT_TRUE(f.newer.workloadMaps[1].transforms[1].matched);
}

TEST(GameFrame, DebuggerCameraOfAnyWorkloadIsSeen) {
    Frames f;
    // The camera is on in slot 3 from the start. The frame of slots 1 and 2 must not see it, as
    // only a frame's own workloads count, and the frame of 1 and 3 must see it though it is not in
    // the first place.
    f.queue.workloads[3].debuggerCamera.enabled = true;
    f.setNewer({1, 2});
    EXPECT_FALSE(f.newer.isDebuggerCameraEnabled(f.queue));
    f.setNewer({1, 3});
    EXPECT_TRUE(f.newer.isDebuggerCameraEnabled(f.queue));
}

} // namespace
} // namespace Gleam::test
