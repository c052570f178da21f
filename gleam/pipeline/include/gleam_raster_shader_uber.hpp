// The raster fallback: one generic vertex and pixel program that read the draw's words from its
// records, as eight pipelines (one per depth test, depth write and alpha accumulation), created
// on up to eight threads with pipeline 0 first. Also the raster pipeline layout every raster
// pipeline shares and the three post-blend dither-noise pipelines.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gleam_raster_shader.hpp"
#include "gleam_rhi.hpp"
#include "gleam_rhi_builders.hpp"
#include "gleam_shader_library.hpp"

namespace Gleam {

// The push constants of every raster pipeline.
struct RasterParams {
    uint32_t renderIndex;
    float halfPixelOffset[2];
};

static_assert(sizeof(RasterParams) == 12);

struct RasterShaderUber {
    static constexpr uint32_t PipelineCount = 8;

    std::unique_ptr<RenderPipeline> pipelines[PipelineCount];
    std::unique_ptr<RenderPipeline> postBlendDitherNoiseAddPipeline;
    std::unique_ptr<RenderPipeline> postBlendDitherNoiseSubPipeline;
    std::unique_ptr<RenderPipeline> postBlendDitherNoiseSubNegativePipeline;
    std::mutex firstPipelineMutex;
    std::condition_variable firstPipelineCondition;
    // Set under firstPipelineMutex once pipeline 0 was attempted, so that a failed creation does
    // not hold the other threads forever.
    bool firstPipelineDone = false;
    bool pipelinesCreated = false;
    std::unique_ptr<RenderPipelineLayout> pipelineLayout;
    std::vector<std::vector<RasterShader::PipelineCreation>> pipelineThreadCreations;
    std::vector<std::unique_ptr<std::thread>> pipelineThreads;
    std::unique_ptr<RenderShader> vertexShader;
    std::unique_ptr<RenderShader> pixelShader;

    // A thread count of 0 counts as 1.
    RasterShaderUber(RenderDevice *device, RenderShaderFormat shaderFormat, const RenderMultisampling &multisampling, const ShaderLibrary *shaderLibrary,
                     uint32_t threadCount);
    ~RasterShaderUber();
    RasterShaderUber(const RasterShaderUber &) = delete;
    RasterShaderUber &operator=(const RasterShaderUber &) = delete;

    // Blocks until the eight pipelines exist; returns at once after the first call.
    void waitForPipelineCreation();
    // Valid only after waitForPipelineCreation.
    const RenderPipeline *getPipeline(bool zCmp, bool zUpd, bool cvgAdd) const;
    static uint32_t pipelineStateIndex(bool zCmp, bool zUpd, bool cvgAdd);
    // The record indices each creation thread works through, in order.
    static std::vector<std::vector<uint32_t>> pipelineLists(uint32_t threadCount);

    // The raster pipeline layout's description; kept alive by the builder.
    static void buildPipelineLayout(RenderPipelineLayoutBuilder &builder, const ShaderLibrary &shaderLibrary, bool raytracing);

private:
    void threadCreatePipelines(uint32_t threadIndex);
};

} // namespace Gleam
