// The GPU vertex passes of a frame. RSPProcessor transforms, lights, fogs and projects the
// vertices added since its last run into screen positions, texture coordinates and colours,
// then re-applies every vertex modification of the frame; VertexProcessor writes world
// positions, normals and velocities. Both append after the output buffers' fill marks.
//
// Per run: process on the owner's thread after the draw data upload was submitted, then
// recordCommandList between the upload copies and the raster pass. A processor belongs to one
// thread, and process is not called again before the previous recording has executed.
#pragma once

#include <cstdint>

#include "gleam_descriptor_sets.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_workload.hpp"

namespace Gleam {

struct RSPProcessor {
    struct ProcessParams {
        RenderWorker *worker = nullptr;
        const DrawData *drawData = nullptr;
        const DrawBuffers *drawBuffers = nullptr;
        OutputBuffers *outputBuffers = nullptr;
        float prevFrameWeight = 0.0f;
        float curFrameWeight = 1.0f;
    };

    RSPProcessCB processConstants = {};
    RSPModifyCB modifyConstants = {};
    std::unique_ptr<RSPProcessDescriptorSet> processSet;
    std::unique_ptr<RSPModifyDescriptorSet> modifySet;

    explicit RSPProcessor(RenderDevice *device);
    ~RSPProcessor();
    RSPProcessor(const RSPProcessor &) = delete;
    RSPProcessor &operator=(const RSPProcessor &) = delete;

    void process(const ProcessParams &params);
    void recordCommandList(RenderWorker *worker, const ShaderLibrary *shaderLibrary, const OutputBuffers *outputBuffers);
};

struct VertexProcessor {
    struct ProcessParams {
        RenderWorker *worker = nullptr;
        const DrawData *drawData = nullptr;
        const DrawBuffers *drawBuffers = nullptr;
        OutputBuffers *outputBuffers = nullptr;
        // In this order here; the pass's constants hold the previous weight first.
        float curFrameWeight = 1.0f;
        float prevFrameWeight = 0.0f;
    };

    RSPWorldCB worldConstants = {};
    std::unique_ptr<RSPWorldDescriptorSet> worldSet;

    explicit VertexProcessor(RenderDevice *device);
    ~VertexProcessor();
    VertexProcessor(const VertexProcessor &) = delete;
    VertexProcessor &operator=(const VertexProcessor &) = delete;

    void process(const ProcessParams &params);
    void recordCommandList(RenderWorker *worker, const ShaderLibrary *shaderLibrary, const OutputBuffers *outputBuffers);
};

} // namespace Gleam
