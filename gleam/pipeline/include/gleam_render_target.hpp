// The upscaled GPU image that stands for one emulated colour or depth image: its textures, views,
// framebuffers and descriptor sets, and the passes that move pixels between such images.
#pragma once

#include <cstdint>
#include <memory>

#include "gleam_descriptor_sets.hpp"
#include "gleam_framebuffer.hpp"
#include "gleam_framebuffer_changes.hpp"
#include "gleam_rhi.hpp"
#include "gleam_vector_math.hpp"

namespace Gleam {

struct RenderWorker;
struct ShaderLibrary;

// The source of a colour/depth conversion: one texture at binding 1.
struct RenderTargetCopyDescriptorSet : RenderDescriptorSetBase {
    uint32_t gInput = 0;

    explicit RenderTargetCopyDescriptorSet(RenderDevice *device);
};

// A render target is either empty (no texture, 0 x 0, owns nothing) or complete (texture; the
// resolved texture when it has more than one sample). A target whose textures the device cannot
// make stays empty, and recording on an empty target records nothing. A depth target makes the
// colour attachment that clears and copies into it are drawn with when they first need it; when
// the device cannot make it, those record nothing.
struct RenderTarget {
    // Sides are clamped to this many pixels.
    static constexpr uint32_t MaxDimension = 16384;

    std::unique_ptr<RenderTexture> texture;
    // Only with more than one sample.
    std::unique_ptr<RenderTexture> resolvedTexture;
    std::unique_ptr<RenderTextureView> textureView;
    std::unique_ptr<RenderTextureView> resolvedTextureView;
    std::unique_ptr<RenderTexture> downsampledTexture;
    // The multiplier downsampledTexture was made for; 0 = none.
    uint32_t downsampledMultiplier = 0;
    // Colour attachment while drawing into a depth target.
    std::unique_ptr<RenderTexture> dummyTexture;
    // The device could not make dummyTexture at this size: it is not asked again.
    bool dummyFailed = false;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderFramebuffer> resolveFramebuffer;
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    std::unique_ptr<RenderTargetCopyDescriptorSet> targetCopyDescriptorSet;
    std::unique_ptr<TextureCopyDescriptorSet> tileCopyDescriptorSet;
    std::unique_ptr<TextureCopyDescriptorSet> textureCopyDescriptorSet;
    std::unique_ptr<BoxFilterDescriptorSet> boxFilterDescriptorSet;
    std::unique_ptr<FramebufferWriteDescriptorTextureSet> nativeWriteDescriptorSet;
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // The last size whose textures could not be made (0 x 0 for none): a request at least as large
    // is not tried again.
    uint32_t failedWidth = 0;
    uint32_t failedHeight = 0;
    // Counts every creation of texture.
    uint64_t textureRevision = 0;
    Framebuffer::Type type = Framebuffer::Type::None;
    float2 resolutionScale = {1.0f, 1.0f};
    uint32_t downsampleMultiplier = 1;
    uint32_t misalignX = 0;
    uint32_t invMisalignX = 0;
    bool markedForResolve = false;
    bool usesHDR = false;

    RenderTarget(uint32_t address, Framebuffer::Type type, const RenderMultisampling &multisampling, bool usesHDR);
    ~RenderTarget();
    RenderTarget(const RenderTarget &) = delete;
    RenderTarget &operator=(const RenderTarget &) = delete;

    // Grows the textures to cover the size; never shrinks them. Returns whether the textures
    // changed: made anew, or dropped because the device could not make them (the target is then
    // empty). A size at least as large as one that could not be made is not tried again.
    bool resize(RenderWorker *worker, uint32_t width, uint32_t height);
    // Makes the textures anew at the size; false (and an empty target) when the device cannot.
    bool setupColor(RenderWorker *worker, uint32_t width, uint32_t height);
    bool setupDepth(RenderWorker *worker, uint32_t width, uint32_t height);
    void setupDummy(RenderWorker *worker);
    void setupColorFramebuffer(RenderWorker *worker);
    void setupResolveFramebuffer(RenderWorker *worker);
    void setupDepthFramebuffer(RenderWorker *worker);
    static RenderFormat colorBufferFormat(bool usesHDR) { return usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM; }
    static RenderFormat depthBufferFormat() { return RenderFormat::D32_FLOAT; }

    // Converts a depth source into this colour target or a colour source into this depth target,
    // over the rectangle where it lies on both images.
    void copyFromTarget(RenderWorker *worker, RenderTarget *source, uint32_t x, uint32_t y, uint32_t width, uint32_t height, const ShaderLibrary *library);
    // Copies the source's resolved image into this target's texture.
    void resolveFromTarget(RenderWorker *worker, RenderTarget *source, const ShaderLibrary *library);
    void recordRasterResolve(RenderWorker *worker, const TextureCopyDescriptorSet *set, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                             const ShaderLibrary *library);
    // Draws the pixels a change marks into rows rowStart onwards.
    void copyFromChanges(RenderWorker *worker, const FramebufferChange &change, uint32_t width, uint32_t height, uint32_t rowStart,
                         const ShaderLibrary *library);
    void clearColorTarget(RenderWorker *worker);
    void clearDepthTarget(RenderWorker *worker);
    void downsampleTarget(RenderWorker *worker, const ShaderLibrary *library);
    void resolveTarget(RenderWorker *worker, const ShaderLibrary *library);
    void markForResolve() { markedForResolve = true; }
    RenderTexture *getResolvedTexture() const { return resolvedTexture != nullptr ? resolvedTexture.get() : texture.get(); }
    RenderTextureView *getResolvedTextureView() const { return resolvedTexture != nullptr ? resolvedTextureView.get() : textureView.get(); }
    bool usesResolve() const { return resolvedTexture != nullptr; }
    bool isEmpty() const { return texture == nullptr; }
    bool isColor() const { return format == colorBufferFormat(usesHDR); }
    bool isDepth() const { return format == depthBufferFormat(); }

    static void computeScaledSize(uint32_t width, uint32_t height, float2 scale, uint32_t &scaledWidth, uint32_t &scaledHeight, uint32_t &misalignX);
    static float2 computeFixedResolutionScale(uint32_t width, float2 scale);
    void releaseTextures();
};

} // namespace Gleam
