// Two synthetic game frames for the tests of what matching and the interpolation processors
// upload. Slot 0 is the previous game frame; slots 1 and 2 form the current one, so slot 1 is
// matched with slot 0 and slot 2, which has no predecessor, stays unmapped. Every slot draws a
// moving view, a turning world transform whose vertices moved (automatic id), one that never
// interpolates (id 0) and a scrolling tile.
#pragma once

#include <vector>

#include "frame_builder.hpp"
#include "gleam_game_frame.hpp"
#include "gleam_interpolation_processors.hpp"

namespace Gleam::test {

struct InterpolatedFrames {
    WorkloadQueue queue;
    GameFrame prev, cur;

    static float4x4 perspective() {
        float4x4 p = float4x4::identity();
        p[2][3] = 1.0f;
        p[3][3] = 0.0f;
        p[3][2] = -1.0f;
        return p;
    }

    InterpolatedFrames() {
        for (uint32_t slot : {0u, 1u, 2u}) {
            const float step = float(slot);
            FrameBuilder b(queue.workloads[slot]);
            TransformGroup moving = groupWithId(0xFFFFFFFF);
            moving.vertexInterpolation = 1;
            const int16_t dx = int16_t(slot * 3);
            const uint32_t turning = b.world(rotationZ(0.1f * step, {step, 2.0f, 3.0f, 1.0f}), b.group(moving), {int16_t(1 + dx), 2, 3, 4, int16_t(5 - dx), 6});
            const uint32_t fixed = b.world(translation(7.0f, 7.0f, step), b.group(groupWithId(0)), {9, 9, 9});
            interop::RDPTile scrolling = {};
            scrolling.masks = scrolling.maskt = 32;
            scrolling.uls = 4.0f + 2.0f * step;
            scrolling.lrs = 36.0f + 2.0f * step;
            scrolling.lrt = 32.0f;
            const uint32_t tile = b.tile(scrolling, 0xABCD);
            b.projection(b.view(translation(0.0f, 0.25f * step, -5.0f), perspective()));
            b.call(turning, fixed, tile, 1);
        }
        const uint32_t previous[] = {0};
        const uint32_t current[] = {1, 2};
        prev.set(queue, previous, 1);
        cur.set(queue, current, 2);
    }

    InterpolationParams params(RenderWorker *worker, float weight, float prevWeight, bool withPrev = true) {
        InterpolationParams p;
        p.worker = worker;
        p.workloadQueue = &queue;
        p.gameFrame = &cur;
        p.prevGameFrame = withPrev ? &prev : nullptr;
        p.weight = weight;
        p.prevWeight = prevWeight;
        return p;
    }

    ProjectionProcessor::ProcessParams projectionParams(RenderWorker *worker, float weight, float prevWeight, bool withPrev = true) {
        ProjectionProcessor::ProcessParams p;
        static_cast<InterpolationParams &>(p) = params(worker, weight, prevWeight, withPrev);
        return p;
    }
};

} // namespace Gleam::test
