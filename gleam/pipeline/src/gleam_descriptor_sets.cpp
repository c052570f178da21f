/*
 * Lays out the bindings of the descriptor sets used by the renderer's shaders and, when given a
 * device, creates each set at once. Every constructor takes the same path: builder.begin(), one
 * add call per binding or array of bindings, then finish(), which closes the layout. What the add
 * calls return is kept in members, so it stays at hand after construction. The binding numbers
 * have to agree with the shaders, so a number changed here must change there too.
 */
#include "gleam_descriptor_sets.hpp"

namespace Gleam {

namespace {

// The layout is closed before the set is created from it, so no add call may come after this. With
// a null device the builder still holds the finished layout and descriptorSet is left as it was.
// The boundless arguments are for a set whose last range is an open-ended array.
void finish(RenderDescriptorSetBase &set, RenderDevice *device, bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0) {
    set.builder.end(lastRangeIsBoundless, boundlessRangeSize);
    if (device != nullptr) {
        set.descriptorSet = set.builder.create(device);
    }
}

} // namespace

// Each array gets a block of bindings that starts at a literal number, while its length comes from
// the array or from RasterSamplerCount. An array that outgrows its block would collide with the
// next one, so check the literals whenever a count changes.
FramebufferRendererDescriptorCommonSet::FramebufferRendererDescriptorCommonSet(const SamplerLibrary &samplerLibrary, bool raytracing,
                                                                               RenderDevice *device) {
    builder.begin();
    frParams = builder.addConstantBuffer(1);
    instanceRDPParams = builder.addStructuredBuffer(2);
    rdpTiles = builder.addStructuredBuffer(3);
    gpuTiles = builder.addStructuredBuffer(4);
    instanceRenderIndices = builder.addStructuredBuffer(5);
    dynamicRenderParams = builder.addStructuredBuffer(6);
    for (uint32_t i = 0; i < RasterSamplerCount; i++) {
        // The nearest samplers start at 16, which leaves bindings 7 to 15 here, room for nine.
        // Nine nearest samplers would in turn fill 16 to 24, right up to the constant buffer at
        // 25.
        linearSamplers[i] = builder.addImmutableSampler(7 + i, samplerLibrary.linear.rasterSampler(i));
    }
    for (uint32_t i = 0; i < RasterSamplerCount; i++) {
        nearestSamplers[i] = builder.addImmutableSampler(16 + i, samplerLibrary.nearest.rasterSampler(i));
    }
    constantBuffer = builder.addConstantBuffer(25);
    if (raytracing) {
        // Without raytracing binding 26 stays empty and the later numbers do not move up, so both
        // variants agree on all other bindings.
        accelerationStructure = builder.addAccelerationStructure(26);
    }
    // Room before the next block starts: nine bindings here (27 to 35), five for the structured
    // buffers (36 to 40), four for the formatted buffers (41 to 44) and 22 for the textures (45 to
    // 66).
    for (uint32_t i = 0; i < std::size(byteAddressBuffers); i++) byteAddressBuffers[i] = builder.addByteAddressBuffer(27 + i);
    for (uint32_t i = 0; i < std::size(structuredBuffers); i++) structuredBuffers[i] = builder.addStructuredBuffer(36 + i);
    for (uint32_t i = 0; i < std::size(readWriteFormattedBuffers); i++) readWriteFormattedBuffers[i] = builder.addReadWriteFormattedBuffer(41 + i);
    for (uint32_t i = 0; i < std::size(readWriteTextures); i++) readWriteTextures[i] = builder.addReadWriteTexture(45 + i);
    texture = builder.addTexture(67);
    finish(*this, device);
}

FramebufferRendererDescriptorTextureSet::FramebufferRendererDescriptorTextureSet(RenderDevice *device, uint32_t capacity) : capacity(capacity) {
    builder.begin();
    // MaxTextures is the range size written in the layout, while capacity goes to the builder as
    // the size of the boundless range. The array has to stay the last range added, because the
    // boundless flag applies to the last one.
    textures = builder.addTexture(0, MaxTextures);
    finish(*this, device, true, capacity);
}

FramebufferRendererDescriptorFramebufferSet::FramebufferRendererDescriptorFramebufferSet(RenderDevice *device) {
    builder.begin();
    fbParams = builder.addConstantBuffer(0);
    backgroundColor = builder.addTexture(1);
    backgroundDepth = builder.addTexture(2);
    finish(*this, device);
}

RSPVertexTestZDescriptorSet::RSPVertexTestZDescriptorSet(RenderDevice *device) {
    builder.begin();
    screenPos = builder.addStructuredBuffer(1);
    srcFaceIndices = builder.addStructuredBuffer(2);
    dstFaceIndices = builder.addReadWriteStructuredBuffer(3);
    finish(*this, device);
}

RSPSmoothNormalDescriptorSet::RSPSmoothNormalDescriptorSet(RenderDevice *device) {
    builder.begin();
    srcWorldPos = builder.addStructuredBuffer(1);
    srcCol = builder.addStructuredBuffer(2);
    srcFaceIndices = builder.addStructuredBuffer(3);
    dstWorldNorm = builder.addReadWriteStructuredBuffer(4);
    finish(*this, device);
}

BoxFilterDescriptorSet::BoxFilterDescriptorSet(RenderDevice *device) {
    builder.begin();
    gInput = builder.addTexture(1);
    gOutput = builder.addReadWriteTexture(2);
    finish(*this, device);
}

// gOutputCount is at binding 0 here but at 3 in FramebufferReadChangesDescriptorBufferSet, so the
// two sets are not interchangeable for a shader that writes it.
FramebufferClearChangesDescriptorSet::FramebufferClearChangesDescriptorSet(RenderDevice *device) {
    builder.begin();
    gOutputCount = builder.addReadWriteStructuredBuffer(0);
    finish(*this, device);
}

FramebufferReadChangesDescriptorBufferSet::FramebufferReadChangesDescriptorBufferSet(RenderDevice *device) {
    builder.begin();
    gNewInput = builder.addFormattedBuffer(1);
    gCurInput = builder.addFormattedBuffer(2);
    gOutputCount = builder.addReadWriteStructuredBuffer(3);
    finish(*this, device);
}

FramebufferWriteDescriptorTextureSet::FramebufferWriteDescriptorTextureSet(RenderDevice *device) {
    builder.begin();
    gInput = builder.addTexture(0);
    finish(*this, device);
}

FramebufferWriteDescriptorBufferSet::FramebufferWriteDescriptorBufferSet(RenderDevice *device) {
    builder.begin();
    gOutput = builder.addReadWriteFormattedBuffer(1);
    finish(*this, device);
}

// Bindings run without gaps in three groups: formatted inputs at 1 to 11, structured inputs at 12
// to 17 and writable outputs at 18 to 20. A new binding in the middle would shift all that follow.
RSPProcessDescriptorSet::RSPProcessDescriptorSet(RenderDevice *device) {
    builder.begin();
    srcPos = builder.addFormattedBuffer(1);
    srcVel = builder.addFormattedBuffer(2);
    srcTc = builder.addFormattedBuffer(3);
    srcCol = builder.addFormattedBuffer(4);
    srcNorm = builder.addFormattedBuffer(5);
    srcViewProjIndices = builder.addFormattedBuffer(6);
    srcWorldIndices = builder.addFormattedBuffer(7);
    srcFogIndices = builder.addFormattedBuffer(8);
    srcLightIndices = builder.addFormattedBuffer(9);
    srcLightCounts = builder.addFormattedBuffer(10);
    srcLookAtIndices = builder.addFormattedBuffer(11);
    rspViewportVector = builder.addStructuredBuffer(12);
    rspFogVector = builder.addStructuredBuffer(13);
    rspLightVector = builder.addStructuredBuffer(14);
    rspLookAtVector = builder.addStructuredBuffer(15);
    viewProjTransforms = builder.addStructuredBuffer(16);
    worldTransforms = builder.addStructuredBuffer(17);
    dstPos = builder.addReadWriteStructuredBuffer(18);
    dstTc = builder.addReadWriteStructuredBuffer(19);
    dstCol = builder.addReadWriteStructuredBuffer(20);
    finish(*this, device);
}

RSPModifyDescriptorSet::RSPModifyDescriptorSet(RenderDevice *device) {
    builder.begin();
    srcModifyPos = builder.addFormattedBuffer(1);
    // Writable here, whereas RSPVertexTestZDescriptorSet binds its screenPos as read-only.
    screenPos = builder.addReadWriteStructuredBuffer(2);
    finish(*this, device);
}

BicubicScalingDescriptorSet::BicubicScalingDescriptorSet(const SamplerLibrary &samplerLibrary, RenderDevice *device) {
    builder.begin();
    gInput = builder.addTexture(1);
    gOutput = builder.addReadWriteTexture(2);
    // GaussianFilterDescriptorSet has this same layout, nearest clamp sampler included, and
    // BoxFilterDescriptorSet has it without the sampler.
    gSampler = builder.addImmutableSampler(3, samplerLibrary.nearest.clampClamp.get());
    finish(*this, device);
}

RaytracingComposeDescriptorSet::RaytracingComposeDescriptorSet(const SamplerLibrary &samplerLibrary, RenderDevice *device) {
    builder.begin();
    gSampler = builder.addImmutableSampler(0, samplerLibrary.linear.clampClamp.get());
    gReserved = builder.addTexture(1);
    gDiffuse = builder.addTexture(2);
    gDirectLight = builder.addTexture(3);
    gIndirectLight = builder.addTexture(4);
    gReflection = builder.addTexture(5);
    gRefraction = builder.addTexture(6);
    gTransparent = builder.addTexture(7);
    finish(*this, device);
}

GaussianFilterDescriptorSet::GaussianFilterDescriptorSet(const SamplerLibrary &samplerLibrary, RenderDevice *device) {
    builder.begin();
    gInput = builder.addTexture(1);
    gOutput = builder.addReadWriteTexture(2);
    gSampler = builder.addImmutableSampler(3, samplerLibrary.nearest.clampClamp.get());
    finish(*this, device);
}

RSPWorldDescriptorSet::RSPWorldDescriptorSet(RenderDevice *device) {
    builder.begin();
    srcPos = builder.addFormattedBuffer(1);
    srcVel = builder.addFormattedBuffer(2);
    srcNorm = builder.addFormattedBuffer(3);
    srcIndices = builder.addFormattedBuffer(4);
    worldMats = builder.addStructuredBuffer(5);
    invTWorldMats = builder.addStructuredBuffer(6);
    prevWorldMats = builder.addStructuredBuffer(7);
    dstPos = builder.addReadWriteStructuredBuffer(8);
    dstNorm = builder.addReadWriteStructuredBuffer(9);
    dstVel = builder.addReadWriteStructuredBuffer(10);
    finish(*this, device);
}

// The sampler comes from the caller and not from a SamplerLibrary, so whoever builds the set picks
// the filtering. It is immutable, so another filter needs another set.
VideoInterfaceDescriptorSet::VideoInterfaceDescriptorSet(const RenderSampler *sampler, RenderDevice *device) {
    builder.begin();
    gInput = builder.addTexture(1);
    gSampler = builder.addImmutableSampler(2, sampler);
    finish(*this, device);
}

PostProcessDescriptorSet::PostProcessDescriptorSet(const SamplerLibrary &samplerLibrary, RenderDevice *device) {
    builder.begin();
    rtParams = builder.addConstantBuffer(0);
    gInput = builder.addTexture(1);
    gFlow = builder.addTexture(2);
    gLumaAvg = builder.addTexture(3);
    gSampler = builder.addImmutableSampler(4, samplerLibrary.linear.clampClamp.get());
    finish(*this, device);
}

TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(RenderDevice *device) {
    builder.begin();
    TMEM = builder.addTexture(1);
    RGBA32 = builder.addReadWriteTexture(2);
    finish(*this, device);
}

} // namespace Gleam
