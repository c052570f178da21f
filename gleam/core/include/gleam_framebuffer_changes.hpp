// GPU images that hold pixels read from RDRAM, pooled and reused by size, and the descriptor
// sets of the passes that fill, draw, copy and reinterpret them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "gleam_rhi_builders.hpp"

namespace Gleam {

struct RenderWorker;

struct FramebufferDrawChangesDescriptorSet : RenderDescriptorSetBase {
    uint32_t pixelTexture = 0;
    uint32_t pixelTextureCopy = 0;
    uint32_t maskTexture = 0;

    explicit FramebufferDrawChangesDescriptorSet(RenderDevice *device);
};

struct FramebufferReadChangesDescriptorChangesSet : RenderDescriptorSetBase {
    uint32_t pixelTexture = 0;
    uint32_t pixelTextureCopy = 0;
    uint32_t maskTexture = 0;

    explicit FramebufferReadChangesDescriptorChangesSet(RenderDevice *device);
};

struct TextureCopyDescriptorSet : RenderDescriptorSetBase {
    uint32_t texture = 0;

    explicit TextureCopyDescriptorSet(RenderDevice *device);
};

struct ReinterpretDescriptorSet : RenderDescriptorSetBase {
    uint32_t sourceTexture = 0;
    uint32_t paletteTexture = 0;
    uint32_t destinationTexture = 0;

    explicit ReinterpretDescriptorSet(RenderDevice *device);
};

struct FramebufferChange {
    enum class Type : uint32_t {
        Color = 0,
        Depth = 1,
    };

    uint64_t id = 0;
    Type type = Type::Color;
    // Multiples of 32.
    uint32_t width = 0;
    uint32_t height = 0;
    // Rows, from the top, the current use asked for; the pooled images below them may still hold
    // an earlier use's pixels.
    uint32_t rows = 0;
    std::unique_ptr<RenderTexture> pixelImage;
    std::unique_ptr<RenderTexture> maskImage;
    std::unique_ptr<FramebufferDrawChangesDescriptorSet> drawSet;
    std::unique_ptr<FramebufferReadChangesDescriptorChangesSet> readSet;
    bool used = false;

    FramebufferChange() = default;
    FramebufferChange(FramebufferChange &&) = default;
    FramebufferChange &operator=(FramebufferChange &&) = default;
    ~FramebufferChange();
};

struct FramebufferChangePool {
    uint64_t nextId = 1;
    // Iterated in ascending id.
    std::map<uint64_t, FramebufferChange> changes;

    // The first unused change of the type and rounded size, or a new one. A worker without a
    // device makes changes without GPU objects.
    FramebufferChange *use(RenderWorker *worker, FramebufferChange::Type type, uint32_t width, uint32_t height, bool usesHDR);
    FramebufferChange *get(uint64_t id) const;
    void release(uint64_t id);
    void reset();
};

} // namespace Gleam
