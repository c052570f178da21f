#include "gleam_render_target_manager.hpp"

#include <xxhash.h>

namespace Gleam {

uint64_t RenderTargetKey::hash() const { return XXH3_64bits(this, sizeof(*this)); }

uint64_t RenderFramebufferKey::hash() const { return XXH3_64bits(this, sizeof(*this)); }

RenderTargetManager::RenderTargetManager() {
    targets.max_load_factor(1.0f);
    overrides.max_load_factor(1.0f);
}

RenderTarget *RenderTargetManager::get(const RenderTargetKey &key, bool ignoreOverrides) {
    const uint64_t h = key.hash();
    if (!ignoreOverrides) {
        auto it = overrides.find(h);
        if (it != overrides.end()) {
            return it->second;
        }
    }
    std::unique_ptr<RenderTarget> &target = targets[h];
    if (target == nullptr) {
        target = std::make_unique<RenderTarget>(key.address, Framebuffer::Type(key.type), multisampling, usesHDR);
    }
    return target.get();
}

void RenderTargetManager::setOverride(const RenderTargetKey &key, RenderTarget *target) { overrides[key.hash()] = target; }

void RenderTargetManager::removeOverride(const RenderTargetKey &key) { overrides.erase(key.hash()); }

void RenderTargetManager::destroyAll() { targets.clear(); }

void RenderFramebufferStorage::setup(RenderDevice *device, const RenderFramebufferKey &newKey, RenderTarget *color, RenderTarget *depth) {
    readOnlyDepthFramebuffer.reset();
    framebuffer.reset();
    key = newKey;
    colorTarget = color;
    depthTarget = depth;
    colorTargetRevision = color != nullptr ? color->textureRevision : 0;
    depthTargetRevision = depth != nullptr ? depth->textureRevision : 0;
    // A target the device could not make leaves the pair without framebuffers: it is not drawn.
    if ((color != nullptr && color->isEmpty()) || (depth != nullptr && depth->isEmpty())) {
        return;
    }

    const RenderTexture *colorAttachments[] = {color != nullptr ? color->texture.get() : nullptr};
    RenderFramebufferDesc desc;
    desc.colorAttachments = color != nullptr ? colorAttachments : nullptr;
    desc.colorAttachmentsCount = color != nullptr ? 1 : 0;
    desc.depthAttachment = depth != nullptr ? depth->texture.get() : nullptr;
    framebuffer = device->createFramebuffer(desc);
    if (depth != nullptr) {
        desc.depthAttachmentReadOnly = true;
        readOnlyDepthFramebuffer = device->createFramebuffer(desc);
        // Draws with a depth target switch between the two: one alone is of no use.
        if (framebuffer == nullptr || readOnlyDepthFramebuffer == nullptr) {
            readOnlyDepthFramebuffer.reset();
            framebuffer.reset();
        }
    }
}

RenderFramebufferManager::RenderFramebufferManager(RenderDevice *device) : device(device) { storages.max_load_factor(1.0f); }

RenderFramebufferStorage &RenderFramebufferManager::get(const RenderFramebufferKey &key, RenderTarget *colorTarget, RenderTarget *depthTarget) {
    RenderFramebufferStorage &storage = storages[key.hash()];
    const bool missing = storage.framebuffer == nullptr && storage.readOnlyDepthFramebuffer == nullptr;
    // A target of the storage made anew since (a resize on whichever thread, such as the present
    // thread's growing a target for an image read from RAM) left its framebuffers over textures
    // that no longer exist: they are made again over the current ones.
    const auto remade = [](const RenderTarget *target, const RenderTarget *stored, uint64_t revision) {
        return target != nullptr && target == stored && target->textureRevision != revision;
    };
    if (missing || remade(colorTarget, storage.colorTarget, storage.colorTargetRevision) ||
        remade(depthTarget, storage.depthTarget, storage.depthTargetRevision)) {
        storage.setup(device, key, colorTarget, depthTarget);
    }
    return storage;
}

void RenderFramebufferManager::destroyAll() { storages.clear(); }

void RenderFramebufferManager::destroyAllWithRenderTarget(const RenderTarget *target) {
    for (auto it = storages.begin(); it != storages.end();) {
        if (it->second.colorTarget == target || it->second.depthTarget == target) {
            it = storages.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace Gleam
