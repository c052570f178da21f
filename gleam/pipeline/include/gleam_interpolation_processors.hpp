// The CPU passes that compute, for one frame drawn between two game frames, the matrices and
// tile coordinates the shaders read instead of the recorded ones: views and projections
// (also for aspect-ratio correction and the debugger camera), world and normal transforms, and
// the coordinates of scrolling RDP tiles. Each runs over the workloads of the current game frame
// and writes the workloads' interpolated arrays; weight places the frame between the previous
// (0) and the current (1) game frame, prevWeight is that of the frame drawn before it.
//
// upload then hands the results to the processor's own uploader, whose copies the caller
// records (the uploader's three command-list steps) and waits for, as for any uploader.
#pragma once

#include <memory>
#include <vector>

#include "gleam_buffer_uploader.hpp"
#include "gleam_game_frame.hpp"
#include "gleam_render_worker.hpp"

namespace Gleam {

struct InterpolationParams {
    // Whose command list receives the uploads and whose device creates the buffers.
    RenderWorker *worker = nullptr;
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

    std::unique_ptr<BufferUploader> uploader;
    std::vector<BufferUploader::Upload> uploads;

    // Creates the uploader on the worker's device, replacing an earlier one.
    void setup(RenderWorker *worker);
    void process(const ProcessParams &params);
    void processScene(const ProcessParams &params, const GameScene &scene, uint32_t sceneIndex, bool perspective);
    // The view-projections at weight, per workload of the frame; submitted even when empty.
    void upload(const ProcessParams &params);
};

struct TransformProcessor {
    using ProcessParams = InterpolationParams;

    std::unique_ptr<BufferUploader> uploader;
    std::vector<BufferUploader::Upload> uploads;

    void setup(RenderWorker *worker);
    void process(const ProcessParams &params);
    // World transforms at weight and at prevWeight, and normal transforms, per workload of the
    // frame (the recorded world transforms where nothing was interpolated); submitted even
    // when empty.
    void upload(const ProcessParams &params);
};

struct TileProcessor {
    using ProcessParams = InterpolationParams;

    std::unique_ptr<BufferUploader> uploader;
    std::vector<BufferUploader::Upload> uploads;

    void setup(RenderWorker *worker);
    void process(const ProcessParams &params);
    // The interpolated tiles of every mapped workload; submitted only when there is one.
    void upload(const ProcessParams &params);
};

} // namespace Gleam
