// The renderer's single owner of fixed GPU programs: the two sampler sets, and a pipeline with
// its layout for every pass other than the specialized raster draws. setupCommonShaders runs once
// after the device exists; setupMultisamplingShaders at start-up and whenever the sample count
// changes, with no frame in flight. Each of the two creates its pipelines on up to
// pipelineThreadCount threads at once and returns when every one of them exists (or failed);
// afterwards the library is read-only and shared by every renderer thread without locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "gleam_rhi.hpp"
#include "gleam_sampler_library.hpp"

namespace Gleam {

// A program's bytes in the form a render interface accepts: SPIR-V for format 2, a Metal
// library for format 3, nothing for any other format.
struct ShaderBlob {
    const void *data = nullptr;
    uint64_t size = 0;
};

ShaderBlob selectShaderBlob(RenderShaderFormat format, const uint8_t *spirv, uint64_t spirvSize, const uint8_t *msl, uint64_t mslSize);

// Push-constant blocks of the library's programs.
struct BicubicCB {
    uint32_t InputResolution[2];
    uint32_t OutputResolution[2];
};

struct BoxFilterCB {
    int32_t Resolution[2];
    int32_t ResolutionScale[2];
    int32_t Misalignment[2];
};

struct FbCommonCB {
    uint32_t offset[2];
    uint32_t resolution[2];
    uint32_t fmt;
    uint32_t siz;
    uint32_t ditherPattern;
    uint32_t ditherRandomSeed;
    uint32_t usesHDR;
};

// The native-target write passes read render targets at the resolution scale, which the common
// record does not carry.
struct FbWriteCB {
    FbCommonCB common;
    float resolutionScale[2];
};

struct FbReinterpretCB {
    uint32_t resolution[2];
    float sampleScale;
    uint32_t srcSiz;
    uint32_t srcFmt;
    uint32_t dstSiz;
    uint32_t dstFmt;
    uint32_t tlutFormat;
    uint32_t ditherPattern;
    uint32_t ditherRandomSeed;
    uint32_t ditherOffset[2];
    uint32_t usesHDR;
    uint32_t padding;
};

struct TextureCB {
    uint32_t TextureSize[2];
    float TexelSize[2];
};

struct HistogramAverageCB {
    uint32_t pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
};

struct HistogramSetCB {
    float luminanceValue;
};

struct LuminanceHistogramCB {
    uint32_t inputWidth;
    uint32_t inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
};

struct RSPModifyCB {
    uint32_t modifyCount;
};

struct RSPProcessCB {
    uint32_t vertexStart;
    uint32_t vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};

struct RSPSmoothNormalCB {
    uint32_t indexStart;
    uint32_t indexCount;
};

struct RSPWorldCB {
    uint32_t vertexStart;
    uint32_t vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};

struct RSPVertexTestZCB {
    float resolutionScale[2];
    uint32_t vertexIndex;
    uint32_t srcIndexStart;
    uint32_t dstIndexStart;
    uint32_t indexCount;
};

struct TextureCopyCB {
    float uvScroll[2];
    float uvScale[2];
};

// The tile the TMEM decode pass turns into an RGBA texture.
struct TextureDecodeCB {
    uint32_t Resolution[2];
    // 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I.
    uint32_t fmt;
    // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit.
    uint32_t siz;
    // The tile's TMEM address in bytes.
    uint32_t address;
    // Bytes per row.
    uint32_t stride;
    // 0 none, 0x8000 RGBA16 palette, 0xC000 IA16 palette.
    uint32_t tlut;
    uint32_t palette;
};

struct VideoInterfaceCB {
    float videoResolution[2];
    float textureResolution[2];
    float gamma;
};

struct FbChangesDrawCommonCB {
    uint32_t Resolution[2];
};

struct RenderTargetCopyCB {
    uint32_t usesHDR;
};

struct ShaderLibrary {
    SamplerLibrary samplerLibrary;
    // Colour targets are R16G16B16A16_UNORM instead of R8G8B8A8_UNORM.
    bool usesHDR = false;
    // Render targets resolve with the device's resolve instead of the resolve pipeline.
    bool usesHardwareResolve = false;

    // Common passes.
    std::unique_ptr<RenderPipeline> bicubicScalingPipeline;
    std::unique_ptr<RenderPipelineLayout> bicubicScalingLayout;
    std::unique_ptr<RenderPipeline> boxFilterPipeline;
    std::unique_ptr<RenderPipelineLayout> boxFilterLayout;
    std::unique_ptr<RenderPipeline> composePipeline;
    std::unique_ptr<RenderPipelineLayout> composeLayout;
    std::unique_ptr<RenderPipeline> idlePipeline;
    std::unique_ptr<RenderPipelineLayout> idleLayout;
    std::unique_ptr<RenderPipeline> fbChangesClearPipeline;
    std::unique_ptr<RenderPipelineLayout> fbChangesClearLayout;
    std::unique_ptr<RenderPipeline> fbReadAnyChangesPipeline;
    std::unique_ptr<RenderPipelineLayout> fbReadAnyChangesLayout;
    std::unique_ptr<RenderPipeline> fbReadAnyFullPipeline;
    std::unique_ptr<RenderPipelineLayout> fbReadAnyFullLayout;
    std::unique_ptr<RenderPipeline> fbReinterpretPipeline;
    std::unique_ptr<RenderPipelineLayout> fbReinterpretLayout;
    std::unique_ptr<RenderPipeline> fbWriteColorPipeline;
    std::unique_ptr<RenderPipelineLayout> fbWriteColorLayout;
    std::unique_ptr<RenderPipeline> fbWriteDepthPipeline;
    std::unique_ptr<RenderPipelineLayout> fbWriteDepthLayout;
    std::unique_ptr<RenderPipeline> fbWriteDepthMSPipeline;
    std::unique_ptr<RenderPipelineLayout> fbWriteDepthMSLayout;
    std::unique_ptr<RenderPipeline> gaussianFilterRGB3x3Pipeline;
    std::unique_ptr<RenderPipelineLayout> gaussianFilterRGB3x3Layout;
    std::unique_ptr<RenderPipeline> histogramAveragePipeline;
    std::unique_ptr<RenderPipelineLayout> histogramAverageLayout;
    std::unique_ptr<RenderPipeline> histogramClearPipeline;
    std::unique_ptr<RenderPipelineLayout> histogramClearLayout;
    std::unique_ptr<RenderPipeline> histogramSetPipeline;
    std::unique_ptr<RenderPipelineLayout> histogramSetLayout;
    std::unique_ptr<RenderPipeline> luminanceHistogramPipeline;
    std::unique_ptr<RenderPipelineLayout> luminanceHistogramLayout;
    std::unique_ptr<RenderPipeline> rspModifyPipeline;
    std::unique_ptr<RenderPipelineLayout> rspModifyLayout;
    std::unique_ptr<RenderPipeline> rspProcessPipeline;
    std::unique_ptr<RenderPipelineLayout> rspProcessLayout;
    std::unique_ptr<RenderPipeline> rspSmoothNormalPipeline;
    std::unique_ptr<RenderPipelineLayout> rspSmoothNormalLayout;
    std::unique_ptr<RenderPipeline> rspWorldPipeline;
    std::unique_ptr<RenderPipelineLayout> rspWorldLayout;
    std::unique_ptr<RenderPipeline> textureCopyPipeline;
    std::unique_ptr<RenderPipelineLayout> textureCopyLayout;
    std::unique_ptr<RenderPipeline> textureDecodePipeline;
    std::unique_ptr<RenderPipelineLayout> textureDecodeLayout;
    std::unique_ptr<RenderPipeline> videoInterfaceNearestPipeline;
    std::unique_ptr<RenderPipelineLayout> videoInterfaceNearestLayout;
    std::unique_ptr<RenderPipeline> videoInterfaceLinearPipeline;
    std::unique_ptr<RenderPipelineLayout> videoInterfaceLinearLayout;
    std::unique_ptr<RenderPipeline> videoInterfacePixelPipeline;
    std::unique_ptr<RenderPipelineLayout> videoInterfacePixelLayout;

    // Multisampling passes.
    std::unique_ptr<RenderPipeline> fbChangesDrawColorPipeline;
    std::unique_ptr<RenderPipelineLayout> fbChangesDrawColorLayout;
    std::unique_ptr<RenderPipeline> fbChangesDrawDepthPipeline;
    std::unique_ptr<RenderPipelineLayout> fbChangesDrawDepthLayout;
    std::unique_ptr<RenderPipeline> rtCopyDepthToColorPipeline;
    std::unique_ptr<RenderPipelineLayout> rtCopyDepthToColorLayout;
    // These three only for 2, 4 or 8 samples; other counts leave them as they were.
    std::unique_ptr<RenderPipeline> rtCopyDepthToColorMSPipeline;
    std::unique_ptr<RenderPipelineLayout> rtCopyDepthToColorMSLayout;
    std::unique_ptr<RenderPipeline> rtCopyColorToDepthPipeline;
    std::unique_ptr<RenderPipelineLayout> rtCopyColorToDepthLayout;
    std::unique_ptr<RenderPipeline> rtCopyColorToDepthMSPipeline;
    std::unique_ptr<RenderPipelineLayout> rtCopyColorToDepthMSLayout;
    std::unique_ptr<RenderPipeline> postProcessPipeline;
    std::unique_ptr<RenderPipelineLayout> postProcessLayout;
    std::unique_ptr<RenderPipeline> debugPipeline;
    std::unique_ptr<RenderPipelineLayout> debugLayout;
    std::unique_ptr<RenderPipeline> rspVertexTestZPipeline;
    std::unique_ptr<RenderPipelineLayout> rspVertexTestZLayout;
    std::unique_ptr<RenderPipeline> rspVertexTestZMSPipeline;
    std::unique_ptr<RenderPipelineLayout> rspVertexTestZMSLayout;
    std::unique_ptr<RenderPipeline> textureResolvePipeline;
    std::unique_ptr<RenderPipelineLayout> textureResolveLayout;

    // Threads (the calling one included) that create the pipelines of one setup call; 0 counts as 1.
    uint32_t pipelineThreadCount = 1;
    // Time the library's callers spent blocked on its set-up, for the start-up benchmark.
    std::atomic<uint64_t> waitedNanoseconds{0};

    ShaderLibrary(bool usesHDR, bool usesHardwareResolve, uint32_t pipelineThreadCount = 1);
    ~ShaderLibrary();
    ShaderLibrary(const ShaderLibrary &) = delete;
    ShaderLibrary &operator=(const ShaderLibrary &) = delete;

    void setupCommonShaders(RenderInterface *renderInterface, RenderDevice *device);
    void setupMultisamplingShaders(RenderInterface *renderInterface, RenderDevice *device, const RenderMultisampling &multisampling);

    RenderFormat colorFormat() const { return usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM; }
};

} // namespace Gleam
