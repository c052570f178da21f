// The renderer's single owner of fixed GPU programs: the two sampler sets, and a pipeline with
// its layout for every pass other than the specialized raster draws. setupCommonShaders runs once
// after the device exists; setupMultisamplingShaders at start-up and whenever the sample count
// changes, with no frame in flight. Each of the two creates its pipelines on up to
// pipelineThreadCount threads at once and returns when every one of them exists (or failed);
// afterwards the library is read-only and shared by every renderer thread without locks.
// At start-up setupInBackground does both while the caller goes on: no pass can be used before
// it exists, because reading its pipeline or layout (PassObject::get) waits for that pass alone.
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
    uint32_t tilePalette;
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

// The making of one pass (its layout, shaders and pipeline) by a set-up of the library.
struct PassCreation;

// Returns once the pass's creation has run, running it on the calling thread when no thread has
// taken it yet; throws again what the creation threw.
void finishPassCreation(PassCreation &creation);

// A pass's pipeline or layout, owned by the library. While a background set-up is making it,
// get() first waits for its own pass (or makes it), so nothing uses it before it exists; once
// made, get() costs an atomic load more than the pointer.
template <typename T> class PassObject {
public:
    T *get() const {
        if (PassCreation *creation = pending.load(std::memory_order_acquire)) {
            finishPassCreation(*creation);
        }
        return owned.get();
    }
    void reset(T *object = nullptr) { owned.reset(object); }

    // Written by the pass's creation only, or by a set-up that runs with no reader about.
    std::unique_ptr<T> owned;
    // The background creation making it; the library keeps it alive.
    std::atomic<PassCreation *> pending{nullptr};
};

struct ShaderLibrary {
    SamplerLibrary samplerLibrary;
    // Colour targets are R16G16B16A16_UNORM instead of R8G8B8A8_UNORM.
    bool usesHDR = false;
    // Render targets resolve with the device's resolve instead of the resolve pipeline.
    bool usesHardwareResolve = false;

    // Common passes.
    PassObject<RenderPipeline> bicubicScalingPipeline;
    PassObject<RenderPipelineLayout> bicubicScalingLayout;
    PassObject<RenderPipeline> boxFilterPipeline;
    PassObject<RenderPipelineLayout> boxFilterLayout;
    PassObject<RenderPipeline> composePipeline;
    PassObject<RenderPipelineLayout> composeLayout;
    PassObject<RenderPipeline> idlePipeline;
    PassObject<RenderPipelineLayout> idleLayout;
    PassObject<RenderPipeline> fbChangesClearPipeline;
    PassObject<RenderPipelineLayout> fbChangesClearLayout;
    PassObject<RenderPipeline> fbReadAnyChangesPipeline;
    PassObject<RenderPipelineLayout> fbReadAnyChangesLayout;
    PassObject<RenderPipeline> fbReadAnyFullPipeline;
    PassObject<RenderPipelineLayout> fbReadAnyFullLayout;
    PassObject<RenderPipeline> fbReinterpretPipeline;
    PassObject<RenderPipelineLayout> fbReinterpretLayout;
    PassObject<RenderPipeline> fbWriteColorPipeline;
    PassObject<RenderPipelineLayout> fbWriteColorLayout;
    PassObject<RenderPipeline> fbWriteDepthPipeline;
    PassObject<RenderPipelineLayout> fbWriteDepthLayout;
    PassObject<RenderPipeline> fbWriteDepthMSPipeline;
    PassObject<RenderPipelineLayout> fbWriteDepthMSLayout;
    PassObject<RenderPipeline> gaussianFilterRGB3x3Pipeline;
    PassObject<RenderPipelineLayout> gaussianFilterRGB3x3Layout;
    PassObject<RenderPipeline> histogramAveragePipeline;
    PassObject<RenderPipelineLayout> histogramAverageLayout;
    PassObject<RenderPipeline> histogramClearPipeline;
    PassObject<RenderPipelineLayout> histogramClearLayout;
    PassObject<RenderPipeline> histogramSetPipeline;
    PassObject<RenderPipelineLayout> histogramSetLayout;
    PassObject<RenderPipeline> luminanceHistogramPipeline;
    PassObject<RenderPipelineLayout> luminanceHistogramLayout;
    PassObject<RenderPipeline> rspModifyPipeline;
    PassObject<RenderPipelineLayout> rspModifyLayout;
    PassObject<RenderPipeline> rspProcessPipeline;
    PassObject<RenderPipelineLayout> rspProcessLayout;
    PassObject<RenderPipeline> rspSmoothNormalPipeline;
    PassObject<RenderPipelineLayout> rspSmoothNormalLayout;
    PassObject<RenderPipeline> rspWorldPipeline;
    PassObject<RenderPipelineLayout> rspWorldLayout;
    PassObject<RenderPipeline> textureCopyPipeline;
    PassObject<RenderPipelineLayout> textureCopyLayout;
    PassObject<RenderPipeline> textureDecodePipeline;
    PassObject<RenderPipelineLayout> textureDecodeLayout;
    PassObject<RenderPipeline> videoInterfaceNearestPipeline;
    PassObject<RenderPipelineLayout> videoInterfaceNearestLayout;
    PassObject<RenderPipeline> videoInterfaceLinearPipeline;
    PassObject<RenderPipelineLayout> videoInterfaceLinearLayout;
    PassObject<RenderPipeline> videoInterfacePixelPipeline;
    PassObject<RenderPipelineLayout> videoInterfacePixelLayout;

    // Multisampling passes.
    PassObject<RenderPipeline> fbChangesDrawColorPipeline;
    PassObject<RenderPipelineLayout> fbChangesDrawColorLayout;
    PassObject<RenderPipeline> fbChangesDrawDepthPipeline;
    PassObject<RenderPipelineLayout> fbChangesDrawDepthLayout;
    PassObject<RenderPipeline> rtCopyDepthToColorPipeline;
    PassObject<RenderPipelineLayout> rtCopyDepthToColorLayout;
    // These three only for 2, 4 or 8 samples; other counts leave them as they were.
    PassObject<RenderPipeline> rtCopyDepthToColorMSPipeline;
    PassObject<RenderPipelineLayout> rtCopyDepthToColorMSLayout;
    PassObject<RenderPipeline> rtCopyColorToDepthPipeline;
    PassObject<RenderPipelineLayout> rtCopyColorToDepthLayout;
    PassObject<RenderPipeline> rtCopyColorToDepthMSPipeline;
    PassObject<RenderPipelineLayout> rtCopyColorToDepthMSLayout;
    PassObject<RenderPipeline> postProcessPipeline;
    PassObject<RenderPipelineLayout> postProcessLayout;
    PassObject<RenderPipeline> rspVertexTestZPipeline;
    PassObject<RenderPipelineLayout> rspVertexTestZLayout;
    PassObject<RenderPipeline> rspVertexTestZMSPipeline;
    PassObject<RenderPipelineLayout> rspVertexTestZMSLayout;
    PassObject<RenderPipeline> textureResolvePipeline;
    PassObject<RenderPipelineLayout> textureResolveLayout;

    // Threads (the calling one included) that create the pipelines of one setup call; 0 counts as 1.
    uint32_t pipelineThreadCount = 1;
    // Time the library's callers spent blocked on its set-up, for the start-up benchmark.
    std::atomic<uint64_t> waitedNanoseconds{0};

    ShaderLibrary(bool usesHDR, bool usesHardwareResolve, uint32_t pipelineThreadCount = 1);
    ~ShaderLibrary();
    ShaderLibrary(const ShaderLibrary &) = delete;
    ShaderLibrary &operator=(const ShaderLibrary &) = delete;

    // Both wait for a background set-up to end first.
    void setupCommonShaders(RenderInterface *renderInterface, RenderDevice *device);
    void setupMultisamplingShaders(RenderInterface *renderInterface, RenderDevice *device, const RenderMultisampling &multisampling);
    // setupCommonShaders then setupMultisamplingShaders for start-up: makes the samplers, starts
    // up to pipelineThreadCount threads on the pipelines and returns. Once, on an empty library.
    void setupInBackground(RenderInterface *renderInterface, RenderDevice *device, const RenderMultisampling &multisampling);
    // Returns when every pass of the background set-up was made (those no thread has taken yet
    // on this one) and its threads ended; throws again the first error of a pass, once. Returns at
    // once without a background set-up.
    void waitForBackgroundSetup();

    // The passes of one set-up call and the threads making them.
    struct PassSet;
    std::unique_ptr<PassSet> backgroundSetup;

    RenderFormat colorFormat() const { return usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM; }
};

} // namespace Gleam
