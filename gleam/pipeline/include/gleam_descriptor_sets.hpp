// Descriptor-set classes of the frame pipeline's passes. Each adds its ranges in binding order,
// keeps the descriptor index of every binding, and creates the set only when given a device:
// built without one it yields just the layout description, identical to the one with a device,
// which is how the shader library and the uber shader obtain pipeline layouts.
#pragma once

#include <cstdint>

#include "gleam_rhi_builders.hpp"
#include "gleam_sampler_library.hpp"

namespace Gleam {

// Framebuffer renderer

// Set 0 of the raster pipelines.
struct FramebufferRendererDescriptorCommonSet : RenderDescriptorSetBase {
    static constexpr uint32_t RasterSamplerCount = 9;

    uint32_t frParams = 0;
    uint32_t instanceRDPParams = 0;
    uint32_t rdpTiles = 0;
    uint32_t gpuTiles = 0;
    uint32_t instanceRenderIndices = 0;
    uint32_t dynamicRenderParams = 0;
    // Bindings 7-15 and 16-24, in the sampler sets' member order.
    uint32_t linearSamplers[RasterSamplerCount] = {};
    uint32_t nearestSamplers[RasterSamplerCount] = {};
    // Bindings 25 onwards: not read by the raster programs.
    uint32_t constantBuffer = 0;
    // Binding 26, only with ray tracing; 0 otherwise.
    uint32_t accelerationStructure = 0;
    uint32_t byteAddressBuffers[9] = {};
    uint32_t structuredBuffers[5] = {};
    uint32_t readWriteFormattedBuffers[4] = {};
    uint32_t readWriteTextures[22] = {};
    uint32_t texture = 0;

    FramebufferRendererDescriptorCommonSet(const SamplerLibrary &samplerLibrary, bool raytracing, RenderDevice *device);
};

// Sets 1 and 2 of the raster pipelines: 8192 texture slots of which capacity are allocated.
struct FramebufferRendererDescriptorTextureSet : RenderDescriptorSetBase {
    static constexpr uint32_t MaxTextures = 8192;

    uint32_t textures = 0;
    uint32_t capacity = 0;

    FramebufferRendererDescriptorTextureSet(RenderDevice *device, uint32_t capacity);
};

// Set 3 of the raster pipelines; compute set 1 of the vertex-test pipelines.
struct FramebufferRendererDescriptorFramebufferSet : RenderDescriptorSetBase {
    uint32_t fbParams = 0;
    uint32_t backgroundColor = 0;
    uint32_t backgroundDepth = 0;

    explicit FramebufferRendererDescriptorFramebufferSet(RenderDevice *device);
};

struct RSPVertexTestZDescriptorSet : RenderDescriptorSetBase {
    uint32_t screenPos = 0;
    uint32_t srcFaceIndices = 0;
    uint32_t dstFaceIndices = 0;

    explicit RSPVertexTestZDescriptorSet(RenderDevice *device);
};

struct RSPSmoothNormalDescriptorSet : RenderDescriptorSetBase {
    uint32_t srcWorldPos = 0;
    uint32_t srcCol = 0;
    uint32_t srcFaceIndices = 0;
    uint32_t dstWorldNorm = 0;

    explicit RSPSmoothNormalDescriptorSet(RenderDevice *device);
};

// Render targets and native targets

struct BoxFilterDescriptorSet : RenderDescriptorSetBase {
    uint32_t gInput = 0;
    uint32_t gOutput = 0;

    explicit BoxFilterDescriptorSet(RenderDevice *device);
};

struct FramebufferClearChangesDescriptorSet : RenderDescriptorSetBase {
    uint32_t gOutputCount = 0;

    explicit FramebufferClearChangesDescriptorSet(RenderDevice *device);
};

struct FramebufferReadChangesDescriptorBufferSet : RenderDescriptorSetBase {
    uint32_t gNewInput = 0;
    uint32_t gCurInput = 0;
    uint32_t gOutputCount = 0;

    explicit FramebufferReadChangesDescriptorBufferSet(RenderDevice *device);
};

// Set 1 of the native-target write pipelines: the source texture.
struct FramebufferWriteDescriptorTextureSet : RenderDescriptorSetBase {
    uint32_t gInput = 0;

    explicit FramebufferWriteDescriptorTextureSet(RenderDevice *device);
};

// Set 0 of the native-target write pipelines: the buffer receiving native pixels.
struct FramebufferWriteDescriptorBufferSet : RenderDescriptorSetBase {
    uint32_t gOutput = 0;

    explicit FramebufferWriteDescriptorBufferSet(RenderDevice *device);
};

// RSP passes

struct RSPProcessDescriptorSet : RenderDescriptorSetBase {
    uint32_t srcPos = 0;
    uint32_t srcVel = 0;
    uint32_t srcTc = 0;
    uint32_t srcCol = 0;
    uint32_t srcNorm = 0;
    uint32_t srcViewProjIndices = 0;
    uint32_t srcWorldIndices = 0;
    uint32_t srcFogIndices = 0;
    uint32_t srcLightIndices = 0;
    uint32_t srcLightCounts = 0;
    uint32_t srcLookAtIndices = 0;
    uint32_t rspViewportVector = 0;
    uint32_t rspFogVector = 0;
    uint32_t rspLightVector = 0;
    uint32_t rspLookAtVector = 0;
    uint32_t viewProjTransforms = 0;
    uint32_t worldTransforms = 0;
    uint32_t dstPos = 0;
    uint32_t dstTc = 0;
    uint32_t dstCol = 0;

    explicit RSPProcessDescriptorSet(RenderDevice *device);
};

struct RSPModifyDescriptorSet : RenderDescriptorSetBase {
    uint32_t srcModifyPos = 0;
    uint32_t screenPos = 0;

    explicit RSPModifyDescriptorSet(RenderDevice *device);
};

// Passes of the shader library

struct BicubicScalingDescriptorSet : RenderDescriptorSetBase {
    uint32_t gInput = 0;
    uint32_t gOutput = 0;
    uint32_t gSampler = 0;

    BicubicScalingDescriptorSet(const SamplerLibrary &samplerLibrary, RenderDevice *device);
};

struct RaytracingComposeDescriptorSet : RenderDescriptorSetBase {
    uint32_t gSampler = 0;
    // Binding 1: declared, not read by the compose program.
    uint32_t gReserved = 0;
    uint32_t gDiffuse = 0;
    uint32_t gDirectLight = 0;
    uint32_t gIndirectLight = 0;
    uint32_t gReflection = 0;
    uint32_t gRefraction = 0;
    uint32_t gTransparent = 0;

    RaytracingComposeDescriptorSet(const SamplerLibrary &samplerLibrary, RenderDevice *device);
};

struct GaussianFilterDescriptorSet : RenderDescriptorSetBase {
    uint32_t gInput = 0;
    uint32_t gOutput = 0;
    uint32_t gSampler = 0;

    GaussianFilterDescriptorSet(const SamplerLibrary &samplerLibrary, RenderDevice *device);
};

struct RSPWorldDescriptorSet : RenderDescriptorSetBase {
    uint32_t srcPos = 0;
    uint32_t srcVel = 0;
    uint32_t srcNorm = 0;
    uint32_t srcIndices = 0;
    uint32_t worldMats = 0;
    uint32_t invTWorldMats = 0;
    uint32_t prevWorldMats = 0;
    uint32_t dstPos = 0;
    uint32_t dstNorm = 0;
    uint32_t dstVel = 0;

    explicit RSPWorldDescriptorSet(RenderDevice *device);
};

struct VideoInterfaceDescriptorSet : RenderDescriptorSetBase {
    uint32_t gInput = 0;
    uint32_t gSampler = 0;

    VideoInterfaceDescriptorSet(const RenderSampler *sampler, RenderDevice *device);
};

struct PostProcessDescriptorSet : RenderDescriptorSetBase {
    uint32_t rtParams = 0;
    uint32_t gInput = 0;
    uint32_t gFlow = 0;
    uint32_t gLumaAvg = 0;
    uint32_t gSampler = 0;

    PostProcessDescriptorSet(const SamplerLibrary &samplerLibrary, RenderDevice *device);
};

// The TMEM decode pass: the TMEM bytes as a one-dimensional texture and the RGBA32 output.
struct TextureDecodeDescriptorSet : RenderDescriptorSetBase {
    uint32_t TMEM = 0;
    uint32_t RGBA32 = 0;

    explicit TextureDecodeDescriptorSet(RenderDevice *device);
};

} // namespace Gleam
