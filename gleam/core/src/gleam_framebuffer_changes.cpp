/*
 * Keeps a pool of framebuffer changes that are reused by size, and lays out the descriptor sets
 * that go with them. A change is taken with use, looked up by id while operations refer to it, and
 * handed back with release or, for the whole pool at once, with reset. Handing back only clears
 * the used flag, so the entry and its id stay for the next taker.
 */
#include "gleam_framebuffer_changes.hpp"

namespace Gleam {

namespace {

// Ends the layout begun in the set's constructor, so it must come after the last texture is added.
// With a null device only the layout exists and descriptorSet is left alone.
template <typename Set> void finish(Set &set, RenderDevice *device) {
    set.builder.end();
    if (device != nullptr) {
        set.descriptorSet = set.builder.create(device);
    }
}

uint32_t roundUp32(uint32_t v) { return (v + 31) & ~31u; }

} // namespace

FramebufferDrawChangesDescriptorSet::FramebufferDrawChangesDescriptorSet(RenderDevice *device) {
    builder.begin();
    pixelTexture = builder.addTexture(1);
    pixelTextureCopy = builder.addTexture(2);
    maskTexture = builder.addTexture(3);
    finish(*this, device);
}

FramebufferReadChangesDescriptorChangesSet::FramebufferReadChangesDescriptorChangesSet(RenderDevice *device) {
    builder.begin();
    pixelTexture = builder.addReadWriteTexture(0);
    pixelTextureCopy = builder.addReadWriteTexture(1);
    maskTexture = builder.addReadWriteTexture(2);
    finish(*this, device);
}

TextureCopyDescriptorSet::TextureCopyDescriptorSet(RenderDevice *device) {
    builder.begin();
    texture = builder.addTexture(1);
    finish(*this, device);
}

ReinterpretDescriptorSet::ReinterpretDescriptorSet(RenderDevice *device) {
    builder.begin();
    sourceTexture = builder.addTexture(1);
    paletteTexture = builder.addTexture(2);
    destinationTexture = builder.addReadWriteTexture(3);
    finish(*this, device);
}

FramebufferChange::~FramebufferChange() {
    // The sets go before the images, so that no set outlives an image it may refer to.
    readSet.reset();
    drawSet.reset();
    maskImage.reset();
    pixelImage.reset();
}

// Sizes are rounded up to multiples of 32 before matching, so a free 320 by 256 change serves both
// 237 and 250 rows. The exact row count is kept in rows, which is renewed on reuse.
FramebufferChange *FramebufferChangePool::use(RenderWorker *, FramebufferChange::Type type, uint32_t width, uint32_t height, bool) {
    const uint32_t rows = height;
    width = roundUp32(width);
    height = roundUp32(height);
    for (auto &[id, change] : changes) {
        if (!change.used && change.type == type && change.width == width && change.height == height) {
            change.used = true;
            change.rows = rows;
            return &change;
        }
    }
    const uint64_t id = nextId++;
    FramebufferChange &change = changes[id];
    change.id = id;
    change.type = type;
    change.width = width;
    change.height = height;
    change.rows = rows;
    change.used = true;
    // The images and their sets are made on the frame pipeline's worker; without one the change
    // only carries its size.
    change.drawSet = std::make_unique<FramebufferDrawChangesDescriptorSet>(nullptr);
    change.readSet = std::make_unique<FramebufferReadChangesDescriptorChangesSet>(nullptr);
    return &change;
}

// Finds released changes as well, since the used flag is not looked at.
FramebufferChange *FramebufferChangePool::get(uint64_t id) const {
    auto it = changes.find(id);
    return it == changes.end() ? nullptr : const_cast<FramebufferChange *>(&it->second);
}

// An unknown id is ignored.
void FramebufferChangePool::release(uint64_t id) {
    auto it = changes.find(id);
    if (it != changes.end()) {
        it->second.used = false;
    }
}

void FramebufferChangePool::reset() {
    for (auto &[id, change] : changes) {
        change.used = false;
    }
}

} // namespace Gleam
