// The CPU passes that compute, for one frame drawn between two game frames, the matrices and
// tile coordinates the shaders read instead of the recorded ones: views and projections
// (also for aspect-ratio correction and the debugger camera), world and normal transforms, and
// the coordinates of scrolling RDP tiles. Each runs over the workloads of the current game frame
// and writes the workloads' interpolated arrays; weight places the frame between the previous
// (0) and the current (1) game frame, prevWeight is that of the frame drawn before it.
#pragma once

#include "gleam_game_frame.hpp"

namespace Gleam {

struct InterpolationParams {
    WorkloadQueue *workloadQueue = nullptr;
    const GameFrame *gameFrame = nullptr;
    // Without a previous frame nothing is interpolated.
    const GameFrame *prevGameFrame = nullptr;
    float weight = 1.0f;
    float prevWeight = 1.0f;
};

struct ProjectionProcessor {
    struct ProcessParams : InterpolationParams {
        // The output aspect ratio divided by 4/3.
        float aspectRatioScale = 1.0f;
    };

    void process(const ProcessParams &params);
    void processScene(const ProcessParams &params, const GameScene &scene, uint32_t sceneIndex, bool perspective);
};

struct TransformProcessor {
    using ProcessParams = InterpolationParams;

    void process(const ProcessParams &params);
};

struct TileProcessor {
    using ProcessParams = InterpolationParams;

    void process(const ProcessParams &params);
};

} // namespace Gleam
