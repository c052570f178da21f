// Owners of the render targets, by the emulated image they stand for, and of the framebuffers
// built over a colour and a depth target.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "gleam_render_target.hpp"

namespace Gleam {

// Hashed as its 16 raw bytes.
struct RenderTargetKey {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    uint32_t type = 0;

    RenderTargetKey() = default;
    RenderTargetKey(uint32_t address, uint32_t width, uint32_t siz, Framebuffer::Type type)
        : address(address), width(width), siz(siz), type(uint32_t(type)) {}

    uint64_t hash() const;
    bool isEmpty() const { return width == 0 || type == uint32_t(Framebuffer::Type::None); }
};

static_assert(sizeof(RenderTargetKey) == 16);

struct RenderTargetManager {
    // Keys are compared by their hash only.
    std::unordered_map<uint64_t, std::unique_ptr<RenderTarget>> targets;
    // Not owned.
    std::unordered_map<uint64_t, RenderTarget *> overrides;
    RenderMultisampling multisampling;
    bool usesHDR = false;

    RenderTargetManager();

    // Affect only targets made afterwards.
    void setMultisampling(const RenderMultisampling &value) { multisampling = value; }
    void setUsesHDR(bool value) { usesHDR = value; }
    // The override of the key unless ignored, else the key's own target, made empty on first use.
    RenderTarget *get(const RenderTargetKey &key, bool ignoreOverrides = false);
    void setOverride(const RenderTargetKey &key, RenderTarget *target);
    void removeOverride(const RenderTargetKey &key);
    // Deletes the owned targets; overrides stay.
    void destroyAll();
};

// Hashed as its 36 raw bytes; all zero for a missing depth target.
struct RenderFramebufferKey {
    RenderTargetKey colorTargetKey;
    RenderTargetKey depthTargetKey;
    uint32_t discriminator = 0;

    uint64_t hash() const;
};

static_assert(sizeof(RenderFramebufferKey) == 36);

struct RenderFramebufferStorage {
    RenderFramebufferKey key;
    // Not owned; either may be null.
    RenderTarget *colorTarget = nullptr;
    RenderTarget *depthTarget = nullptr;
    // Null unless every target named is complete (see RenderTarget); a pair is drawn only with it.
    std::unique_ptr<RenderFramebuffer> framebuffer;
    // Only with a depth target: the same attachments with depth read-only.
    std::unique_ptr<RenderFramebuffer> readOnlyDepthFramebuffer;
    // The targets' textureRevision when the framebuffers were made; 0 for a missing target.
    uint64_t colorTargetRevision = 0;
    uint64_t depthTargetRevision = 0;

    void setup(RenderDevice *device, const RenderFramebufferKey &key, RenderTarget *colorTarget, RenderTarget *depthTarget);
};

struct RenderFramebufferManager {
    RenderDevice *device = nullptr;
    std::unordered_map<uint64_t, RenderFramebufferStorage> storages;

    explicit RenderFramebufferManager(RenderDevice *device);

    // The storage of the key; a new one is set up over the given targets, an existing one is
    // returned as it is unless one of its targets, given again, was made anew since: then its
    // framebuffers are made again.
    RenderFramebufferStorage &get(const RenderFramebufferKey &key, RenderTarget *colorTarget, RenderTarget *depthTarget);
    void destroyAll();
    void destroyAllWithRenderTarget(const RenderTarget *target);
};

} // namespace Gleam
