// The raster fallback: one generic vertex and pixel program that read the draw's words from its
// records, as eight pipelines (one per depth test, depth write and alpha accumulation), created
// on up to eight threads with pipeline 0 first. Also the raster pipeline layout every raster
// pipeline shares and the three post-blend dither-noise pipelines.
#pragma once

#include <atomic>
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
    // Guard the creation of pipeline 0 and readyPipelines; the condition wakes the other
    // creation threads once pipeline 0 was attempted and the waiters for single pipelines.
    std::mutex firstPipelineMutex;
    std::condition_variable firstPipelineCondition;
    // Bit i set once pipeline i was attempted (it may have failed and be null), so that a failed
    // creation holds no one forever. Its entry in pipelines is written before the bit.
    uint32_t readyPipelines = 0;
    std::atomic<bool> pipelinesCreated{false};
    // Set by stop(): the creation threads start no more pipelines.
    std::atomic<bool> stopping{false};
    // Makes concurrent calls of waitForPipelineCreation join the threads once.
    std::mutex joinMutex;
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

    static constexpr uint32_t AllPipelines = (1u << PipelineCount) - 1;

    // Blocks until the eight pipelines exist and joins the creation threads; returns at once
    // after the first call. Safe to call from several threads.
    void waitForPipelineCreation();
    // The creation threads end after the pipelines they are making: the others stay null, and
    // waits for them return. The destructor calls it first, so that a quit does not wait for every
    // pipeline (minutes on a software device on a loaded machine). Any thread.
    void stop();
    // Blocks until the pipelines whose bits (1 << pipelineStateIndex) are set in the mask exist;
    // the others may still be in the making. Safe to call from several threads.
    void waitForPipelines(uint32_t mask);
    // Valid only after waitForPipelineCreation, or for a pipeline a waitForPipelines call has
    // seen (on this thread, or on one whose work this thread was handed afterwards).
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
