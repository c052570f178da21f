/*
 * Turns lists of framebuffer operations into GPU commands that write changes into render targets,
 * copy regions of them into tile textures, and reinterpret those textures in another pixel format.
 * The work takes two passes over a list: setupOperations creates textures and grows targets, then
 * recordOperations records commands against the final sizes. The passes meet in
 * manager.tileCopies, where the skip and resized flags set by the first steer the second.
 * prepareFramebufferTarget and then loadFramebufferRows ready a target for drawing, and loadedRows
 * tells how much of the image it already holds.
 */
#include "gleam_framebuffer_operations_gpu.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include "gleam_render_target.hpp"
#include "gleam_render_target_manager.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_texture.hpp"
#include "gleam_texture_cache.hpp"

namespace Gleam {

// The host blocks are handed to the command list as raw memory, so they must match the programs'
// layout. These checks catch a difference in size, not members that have changed places.
static_assert(sizeof(FbReinterpretCB) == sizeof(ReinterpretPushConstants), "the reinterpretation program and its host block differ");
static_assert(sizeof(TextureCopyCB) == sizeof(TextureCopyPushConstants), "the copy program and its host block differ");

namespace {

// One draw of the copy pass. The pointers are borrowed from the tile copy and the render target,
// which must both outlive the recorded list.
struct CopyRegion {
    RenderTexture *source = nullptr;
    RenderTexture *destination = nullptr;
    RenderFramebuffer *framebuffer = nullptr;
    RenderDescriptorSet *descriptorSet = nullptr;
    TextureCopyPushConstants constants = {};
};

// Several regions may read one target; the set gives that target a single barrier in
// recordCopyPass.
struct CopyRecords {
    std::vector<CopyRegion> regions;
    // Every render target a region reads, once each.
    std::set<RenderTarget *> targets;
};

// One dispatch, gathered while the operations are walked and recorded later, so that one group of
// barriers can serve the whole pass.
struct ReinterpretDispatch {
    RenderTexture *source = nullptr;
    RenderTexture *destination = nullptr;
    ReinterpretPushConstants constants = {};
    RenderDescriptorSet *descriptorSet = nullptr;
};

// The record pass's scratch lists, one set per thread, kept between calls.
struct RecordScratch {
    CopyRecords copies;
    std::vector<ReinterpretDispatch> reinterpretations;
    std::vector<RenderTextureBarrier> beforeBarriers;
    std::vector<RenderTextureBarrier> afterBarriers;
};

// Each call on a thread returns the same lists, so a second user on that thread would overwrite
// the first one's. recordOperations clears the copies and dispatches on entry, and the pass
// functions clear the barriers.
RecordScratch &recordScratch() {
    thread_local RecordScratch scratch;
    return scratch;
}

// Grows the copy's texture to hold width x height texels, in steps of 32; never shrinks it.
void ensureCopyTexture(RenderWorker *worker, FramebufferManager::TileCopy &copy, bool usesHDR, bool withFramebuffer) {
    // Growing throws away the old contents. The framebuffer goes first because it refers to the
    // texture.
    if (copy.texture != nullptr && (copy.textureWidth < copy.width || copy.textureHeight < copy.height)) {
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    if (copy.texture == nullptr) {
        copy.textureWidth = tileCopyTextureSize(copy.width);
        copy.textureHeight = tileCopyTextureSize(copy.height);
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = copy.textureWidth;
        desc.height = copy.textureHeight;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.format = RenderTarget::colorBufferFormat(usesHDR);
        // Allows both ways of filling the texture, drawing and compute writes, because an id may
        // be a copy's destination at one time and a reinterpretation's at another.
        desc.flags = RenderTextureFlag::RENDER_TARGET | RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS;
        copy.texture = worker->device->createTexture(desc);
    }
    // Only copies drawn by the raster pass need a framebuffer. A texture first made for a
    // reinterpretation gets one here when it later serves a copy.
    if (withFramebuffer && copy.framebuffer == nullptr && copy.texture != nullptr) {
        const RenderTexture *attachment = copy.texture.get();
        RenderFramebufferDesc desc;
        desc.colorAttachments = &attachment;
        desc.colorAttachmentsCount = 1;
        copy.framebuffer = worker->device->createFramebuffer(desc);
    }
}

// Grows the image's render target of the type to the image's size at the scale; true when the
// target was made anew.
bool growTarget(RenderWorker *worker, RenderTargetManager &targetManager, const Framebuffer &image, Framebuffer::Type type, float2 scale,
                RenderTargetSet *resizedTargets) {
    RenderTarget *target = targetManager.get(RenderTargetKey(image.address, image.width, image.siz, type));
    uint32_t scaledWidth = 0;
    uint32_t scaledHeight = 0;
    uint32_t misalignX = 0;
    RenderTarget::computeScaledSize(image.width, image.height, scale, scaledWidth, scaledHeight, misalignX);
    if (!target->resize(worker, scaledWidth, scaledHeight)) {
        return false;
    }
    target->resolutionScale = scale;
    // Reported so that the caller can drop framebuffers built on the old texture. Callers without
    // such framebuffers pass null.
    if (resizedTargets != nullptr) {
        resizedTargets->insert(target);
    }
    return true;
}

// Prepares the texture a region will be copied into and grows the image's targets to hold the
// image at the scale. An unknown image, or one of width 0, marks the copy as skipped, and
// createTileCopyRecord then records nothing for it.
void createTileCopySetup(FramebufferManager &manager, RenderWorker *worker, const FramebufferOperation &op, float2 scale, RenderTargetManager &targetManager,
                         RenderTargetSet *resizedTargets) {
    FramebufferManager::TileCopy &copy = manager.tileCopies[op.tileCopyId];
    const Framebuffer *image = manager.find(op.address);
    if (image == nullptr || image->width == 0) {
        copy.skip = true;
        return;
    }
    const TileCopyGeometry geometry = scaleTileCopy(op.tile.left, op.tile.top, op.tile.right, op.tile.bottom, scale);
    copy.id = op.tileCopyId;
    copy.address = op.address;
    copy.left = geometry.left;
    copy.top = geometry.top;
    copy.width = geometry.width;
    copy.height = geometry.height;
    copy.scaleS = true;
    copy.scaleT = true;
    // Neutral values for a plain copy: no offset, and a mask that keeps every bit.
    // reinterpretTileSetup puts the operation's own values in its destination instead.
    copy.sOffset[0] = copy.sOffset[1] = 0;
    copy.sMask[0] = copy.sMask[1] = 0xFFFFFFFF;
    copy.origin[0] = geometry.left;
    copy.origin[1] = geometry.top;
    copy.ditherPattern = op.tile.ditherPattern;
    copy.texelScale = 1.0f;
    // The entry outlives the frame, so the flags are cleared before growTarget sets them. A stale
    // true would make the record pass clear and refill a target that still holds its contents.
    copy.colorTargetResized = false;
    copy.depthTargetResized = false;
    copy.skip = false;
    ensureCopyTexture(worker, copy, targetManager.usesHDR, true);
    copy.colorTargetResized = growTarget(worker, targetManager, *image, Framebuffer::Type::Color, scale, resizedTargets);
    // An image that has never served as depth has no depth contents to keep, so no depth target is
    // grown for it.
    if (image->usedAsDepth) {
        copy.depthTargetResized = growTarget(worker, targetManager, *image, Framebuffer::Type::Depth, scale, resizedTargets);
    }
}

// Sizes the destination from the source copy and the two pixel sizes. The source's width and
// height must already be set, so the operation that makes the source has to come earlier in the
// lists.
void reinterpretTileSetup(FramebufferManager &manager, RenderWorker *worker, const FramebufferOperation &op, bool usesHDR) {
    FramebufferManager::TileCopy &source = manager.tileCopies[op.sourceId];
    // A copy read and written by the same dispatch has no defined result.
    if (source.texture == nullptr || op.sourceId == op.destinationId) {
        source.skip = true;
        return;
    }
    const ReinterpretGeometry geometry = reinterpretGeometry(source.width, source.height, op.sourceSiz, op.destinationSiz);
    // References into the map stay valid when it grows.
    FramebufferManager::TileCopy &destination = manager.tileCopies[op.destinationId];
    destination.id = op.destinationId;
    destination.scaleS = op.scaleS;
    destination.scaleT = op.scaleT;
    destination.sOffset[0] = op.sOffset[0];
    destination.sOffset[1] = op.sOffset[1];
    destination.sMask[0] = op.sMask[0];
    destination.sMask[1] = op.sMask[1];
    destination.width = geometry.width;
    destination.height = geometry.height;
    destination.texelScale = geometry.texelScale;
    // Handed on unchanged, so even after several reinterpretations the program knows where the
    // texels lay in the framebuffer and dithers with the same pattern.
    destination.origin[0] = source.origin[0];
    destination.origin[1] = source.origin[1];
    destination.ditherPattern = source.ditherPattern;
    destination.skip = false;
    source.skip = false;
    // The destination is written by a compute program and needs no framebuffer.
    ensureCopyTexture(worker, destination, usesHDR, false);
}

// Draws a change from the pool into the image's target of the type last written, since that target
// holds the newest contents. An image never written, an unknown change or an empty target makes
// this do nothing.
void writeChanges(FramebufferManager &manager, RenderWorker *worker, const FramebufferChangePool *changePool, const ShaderLibrary *library,
                  const FramebufferOperation &op, RenderTargetManager &targetManager) {
    const Framebuffer *image = manager.find(op.address);
    if (image == nullptr || image->lastWriteType == Framebuffer::Type::None || changePool == nullptr) {
        return;
    }
    const FramebufferChange *change = changePool->get(op.changeId);
    if (change == nullptr) {
        return;
    }
    RenderTarget *target = targetManager.get(RenderTargetKey(image->address, image->width, image->siz, image->lastWriteType));
    if (target->isEmpty()) {
        return;
    }
    // The change draws the rows it was read with, which may reach below the image's current
    // height: rows an earlier, taller frame drew stay in the target.
    target->copyFromChanges(worker, *change, std::min(image->width, change->width), change->rows, 0, library);
}

// Fills a target made anew with the image's stored RDRAM bytes.
void refillTarget(FramebufferManager &manager, RenderWorker *worker, const FramebufferStorage *storage, const ShaderLibrary *library, Framebuffer &image,
                  RenderTarget *target, Framebuffer::Type type, uint32_t pairIndex) {
    // Cleared first because the stored bytes may hold fewer rows than the image. Without storage
    // the target simply stays cleared.
    if (type == Framebuffer::Type::Depth) {
        target->clearDepthTarget(worker);
    } else {
        target->clearColorTarget(worker);
    }
    if (storage == nullptr) {
        return;
    }
    const FramebufferChange *change =
        image.readChangeFromStorage(worker, *storage, manager.changePool, type, image.lastWriteFmt, pairIndex, 0, image.height, library);
    if (change != nullptr) {
        // Limited to what both sides hold: an image of 240 rows with a change of 200 draws 200 and
        // leaves the other 40 cleared.
        target->copyFromChanges(worker, *change, std::min(image.width, change->width), std::min(image.height, change->rows), 0, library);
    }
}

// Brings the colour target up to date and adds the region to the pass. The order matters: refill a
// target made anew, convert depth contents to colour, resolve, then take the resolved texture as
// the source. No copy is drawn here; recordCopyPass does that for the whole list.
void createTileCopyRecord(FramebufferManager &manager, RenderWorker *worker, const FramebufferOperation &op, const FramebufferStorage *storage,
                          RenderTargetManager &targetManager, uint32_t pairIndex, CopyRecords &copies, const ShaderLibrary *library) {
    auto found = manager.tileCopies.find(op.tileCopyId);
    if (found == manager.tileCopies.end() || found->second.skip || found->second.texture == nullptr || found->second.framebuffer == nullptr) {
        return;
    }
    FramebufferManager::TileCopy &copy = found->second;
    Framebuffer *image = manager.find(op.address);
    if (image == nullptr) {
        return;
    }
    RenderTarget *color = targetManager.get(RenderTargetKey(image->address, image->width, image->siz, Framebuffer::Type::Color));
    if (color->isEmpty()) {
        return;
    }
    if (copy.colorTargetResized) {
        refillTarget(manager, worker, storage, library, *image, color, Framebuffer::Type::Color, pairIndex);
    }
    // The newest pixels are in the depth target, so the colour target would give old ones. The
    // rectangle last written is converted into colour before it is read.
    if (image->lastWriteType == Framebuffer::Type::Depth) {
        RenderTarget *depth = targetManager.get(RenderTargetKey(image->address, image->width, image->siz, Framebuffer::Type::Depth));
        if (!depth->isEmpty()) {
            if (copy.depthTargetResized) {
                refillTarget(manager, worker, storage, library, *image, depth, Framebuffer::Type::Depth, pairIndex);
            }
            const FixedRect &rect = image->lastWriteRect;
            if (!rect.isNull()) {
                // Clamped to the image's origin: a rectangle from -8 to 40 becomes left 0 and
                // width 40. The test below rejects empty results before they are cast to unsigned.
                const int32_t left = std::max(rect.left(false), 0);
                const int32_t top = std::max(rect.top(false), 0);
                const int32_t right = rect.right(true);
                const int32_t bottom = rect.bottom(true);
                if (right > left && bottom > top) {
                    color->copyFromTarget(worker, depth, uint32_t(left), uint32_t(top), uint32_t(right - left), uint32_t(bottom - top), library);
                }
            }
        }
        // Marks the conversion as done, so another copy from this image in the same list does not
        // repeat it.
        image->discardLastWrite();
    }
    // The region reads the resolved texture, so the resolve has to be recorded after the last
    // write to the target and before the copy pass.
    color->resolveTarget(worker, library);
    // A region that starts outside the target copies nothing.
    if (copy.left >= color->width || copy.top >= color->height) {
        return;
    }
    copies.targets.insert(color);
    // Made at the target's first copy and shared by its regions, which lets recordCopyPass bind it
    // once for a run of them.
    if (color->tileCopyDescriptorSet == nullptr) {
        color->tileCopyDescriptorSet = std::make_unique<TextureCopyDescriptorSet>(worker->device);
        color->tileCopyDescriptorSet->get()->setTexture(color->tileCopyDescriptorSet->texture, color->getResolvedTexture(), RenderTextureLayout::SHADER_READ,
                                                        color->getResolvedTextureView());
    }
    CopyRegion region;
    region.source = color->getResolvedTexture();
    region.destination = copy.texture.get();
    region.framebuffer = copy.framebuffer.get();
    region.descriptorSet = color->tileCopyDescriptorSet->get();
    region.constants.sourceX = float(copy.left);
    region.constants.sourceY = float(copy.top);
    // Cut at the target's edge: a copy of width 64 at left 300 in a target 320 wide takes 20
    // texels. The test above ensures that left is below the width, so the unsigned subtraction
    // cannot wrap.
    region.constants.width = float(std::min(color->width, copy.left + copy.width) - copy.left);
    region.constants.height = float(std::min(color->height, copy.top + copy.height) - copy.top);
    copies.regions.push_back(region);
}

// Gives the palette binding something to point at when an operation has no usable palette. The
// first call records a barrier, so the command list must be open. The texture is kept in the
// manager and needs no further barrier here.
RenderTexture *dummyPalette(FramebufferManager &manager, RenderWorker *worker) {
    if (manager.dummyPaletteTexture == nullptr) {
        // Bytes, like the texture cache's TMEM textures that hold the palettes.
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_1D;
        desc.width = 4;
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.format = RenderFormat::R8_UINT;
        desc.flags = RenderTextureFlag::NONE;
        manager.dummyPaletteTexture = worker->device->createTexture(desc);
        const RenderTextureBarrier barrier = {manager.dummyPaletteTexture.get(), RenderTextureLayout::SHADER_READ};
        worker->commandList->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &barrier, 1);
    }
    return manager.dummyPaletteTexture.get();
}

// Binds the two textures and a palette to a descriptor set and queues the dispatch. Skipped
// sources, missing textures and a source that is its own destination are dropped without a
// command.
void reinterpretTileRecord(FramebufferManager &manager, RenderWorker *worker, const FramebufferOperation &op, TextureCache *textureCache,
                           uint64_t frameIndex, bool usesHDR, std::vector<ReinterpretDispatch> &reinterpretations) {
    auto source = manager.tileCopies.find(op.sourceId);
    if (source == manager.tileCopies.end() || source->second.skip || source->second.texture == nullptr) {
        return;
    }
    auto destination = manager.tileCopies.find(op.destinationId);
    if (destination == manager.tileCopies.end() || destination->second.texture == nullptr || op.sourceId == op.destinationId) {
        return;
    }
    const FramebufferManager::TileCopy &from = source->second;
    const FramebufferManager::TileCopy &to = destination->second;
    // Each dispatch in a list takes its own slot, the third one slot 2, because rewriting a set
    // would also change what an earlier dispatch of the list reads. Growing the vector moves the
    // owning pointers but not the sets, so pointers already queued stay valid.
    const uint32_t index = manager.reinterpretSetCount++;
    if (manager.reinterpretSets.size() <= index) {
        manager.reinterpretSets.resize(index + 1);
    }
    std::unique_ptr<ReinterpretDescriptorSet> &set = manager.reinterpretSets[index];
    if (set == nullptr) {
        set = std::make_unique<ReinterpretDescriptorSet>(worker->device);
    }
    if (set->get() == nullptr) {
        return;
    }
    set->get()->setTexture(set->sourceTexture, from.texture.get(), RenderTextureLayout::SHADER_READ);
    set->get()->setTexture(set->destinationTexture, to.texture.get(), RenderTextureLayout::GENERAL);
    // The slot is reused across frames: it never keeps a palette the cache may since have deleted.
    // A palette is uploaded as its TMEM bytes, undecoded (its colours depend on the TLUT mode,
    // which its key leaves out): the program decodes the entries it reads.
    RenderTexture *palette = nullptr;
    // A hash of 0 means that the operation uses no palette. The frame index goes to the cache
    // along with the lookup.
    if (op.paletteHash != 0 && textureCache != nullptr) {
        uint32_t textureIndex = 0;
        if (textureCache->useTexture(op.paletteHash, frameIndex, textureIndex)) {
            Texture *texture = textureCache->getTexture(textureIndex);
            if (texture != nullptr) {
                palette = texture->tmem.get();
            }
        }
    }
    if (palette == nullptr) {
        palette = dummyPalette(manager, worker);
    }
    set->get()->setTexture(set->paletteTexture, palette, RenderTextureLayout::SHADER_READ);

    ReinterpretDispatch dispatch;
    dispatch.source = from.texture.get();
    dispatch.destination = to.texture.get();
    dispatch.descriptorSet = set->get();
    ReinterpretPushConstants &c = dispatch.constants;
    c.width = to.width;
    c.height = to.height;
    c.texelScale = to.texelScale;
    c.sourceSiz = op.sourceSiz;
    c.sourceFmt = op.sourceFmt;
    c.destinationSiz = op.destinationSiz;
    c.destinationFmt = op.destinationFmt;
    // Zero is kept for no palette, so the mode is shifted by one: mode 0 is sent as 1.
    c.palette = op.paletteHash != 0 ? op.paletteMode + 1 : 0;
    c.ditherPattern = to.ditherPattern;
    // The seed changes with the copy's id and the manager's write timestamp. Both are cut to 32
    // bits, and the sum may wrap without harm to a seed.
    c.ditherSeed = uint32_t(to.id) + uint32_t(manager.writeTimestamp);
    c.origin[0] = to.origin[0];
    c.origin[1] = to.origin[1];
    c.usesHDR = usesHDR ? 1 : 0;
    // Keeps the low four bits, 0 to 15: a value of 18 becomes 2.
    c.tilePalette = op.tilePalette & 15u;
    reinterpretations.push_back(dispatch);
}

// Draws the gathered regions with one pipeline and two groups of barriers. The closing group opens
// the destinations to graphics and compute alike, since a reinterpretation may read them next.
void recordCopyPass(RenderWorker *worker, const ShaderLibrary *library, RecordScratch &scratch) {
    RenderCommandList *list = worker->commandList.get();
    scratch.beforeBarriers.clear();
    scratch.afterBarriers.clear();
    for (const CopyRegion &region : scratch.copies.regions) {
        scratch.beforeBarriers.push_back({region.destination, RenderTextureLayout::COLOR_WRITE});
        scratch.afterBarriers.push_back({region.destination, RenderTextureLayout::SHADER_READ});
    }
    for (RenderTarget *target : scratch.copies.targets) {
        scratch.beforeBarriers.push_back({target->getResolvedTexture(), RenderTextureLayout::SHADER_READ});
    }
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, scratch.beforeBarriers.data(), uint32_t(scratch.beforeBarriers.size()));
    list->setPipeline(library->textureCopyPipeline.get());
    list->setGraphicsPipelineLayout(library->textureCopyLayout.get());
    // Regions in a row often share a source target, so the set is bound only when it changes.
    const RenderDescriptorSet *bound = nullptr;
    for (const CopyRegion &region : scratch.copies.regions) {
        list->setFramebuffer(region.framebuffer);
        // The region lands in the top left corner of its texture, which may be larger than the
        // region. The offset into the source travels in the push constants.
        RenderViewport viewport;
        viewport.width = region.constants.width;
        viewport.height = region.constants.height;
        list->setViewports(&viewport);
        RenderRect scissor;
        scissor.right = int32_t(std::lround(region.constants.width));
        scissor.bottom = int32_t(std::lround(region.constants.height));
        list->setScissors(&scissor);
        if (region.descriptorSet != bound) {
            list->setGraphicsDescriptorSet(region.descriptorSet, 0);
            bound = region.descriptorSet;
        }
        list->setGraphicsPushConstants(0, &region.constants);
        // A single triangle with no vertex buffer set here, limited to the region by the viewport
        // and the scissor.
        list->drawInstanced(3, 1, 0, 0);
    }
    list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, scratch.afterBarriers.data(),
                   uint32_t(scratch.afterBarriers.size()));
}

// Records the gathered reinterpretations as compute dispatches. Destinations go to GENERAL for
// writing, then to SHADER_READ for the draws and dispatches that follow.
void recordReinterpretPass(RenderWorker *worker, const ShaderLibrary *library, RecordScratch &scratch) {
    RenderCommandList *list = worker->commandList.get();
    scratch.beforeBarriers.clear();
    scratch.afterBarriers.clear();
    for (const ReinterpretDispatch &dispatch : scratch.reinterpretations) {
        scratch.beforeBarriers.push_back({dispatch.destination, RenderTextureLayout::GENERAL});
        scratch.afterBarriers.push_back({dispatch.destination, RenderTextureLayout::SHADER_READ});
    }
    // A source whose copy pass did not run this frame is still read in the layout it is bound in.
    for (const ReinterpretDispatch &dispatch : scratch.reinterpretations) {
        const bool alsoDestination = std::any_of(scratch.reinterpretations.begin(), scratch.reinterpretations.end(),
                                                 [&](const ReinterpretDispatch &d) { return d.destination == dispatch.source; });
        if (!alsoDestination) {
            scratch.beforeBarriers.push_back({dispatch.source, RenderTextureLayout::SHADER_READ});
        }
    }
    list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, scratch.beforeBarriers.data(), uint32_t(scratch.beforeBarriers.size()));
    list->setPipeline(library->fbReinterpretPipeline.get());
    list->setComputePipelineLayout(library->fbReinterpretLayout.get());
    for (const ReinterpretDispatch &dispatch : scratch.reinterpretations) {
        list->setComputeDescriptorSet(dispatch.descriptorSet, 0);
        list->setComputePushConstants(0, &dispatch.constants);
        // One group per 8 texels, rounded up so that a partial block at the edge is still covered:
        // a width of 20 gives 3 groups.
        list->dispatch((dispatch.constants.width + 7) / 8, (dispatch.constants.height + 7) / 8, 1);
    }
    list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, scratch.afterBarriers.data(),
                   uint32_t(scratch.afterBarriers.size()));
}

} // namespace

// The first pass. It walks the list in order, because a reinterpretation takes its size from a
// copy set up before it. Change writes need no setup and fall through to the default case.
void setupOperations(FramebufferManager &manager, RenderWorker *worker, const std::vector<FramebufferOperation> &operations, float2 resolutionScale,
                     RenderTargetManager &targetManager, RenderTargetSet *resizedTargets) {
    for (const FramebufferOperation &op : operations) {
        switch (op.type) {
        case FramebufferOperation::Type::CopyTile:
            createTileCopySetup(manager, worker, op, resolutionScale, targetManager, resizedTargets);
            break;
        case FramebufferOperation::Type::ReinterpretTile:
            reinterpretTileSetup(manager, worker, op, targetManager.usesHDR);
            break;
        default:
            break;
        }
    }
}

// The second pass; setupOperations must have seen the same list. Changes are recorded as they are
// met, while copies and reinterpretations are gathered and recorded at the end, so the copies are
// drawn after the list's changes have been written.
void recordOperations(FramebufferManager &manager, RenderWorker *worker, const FramebufferChangePool *changePool, const FramebufferStorage *storage,
                      const ShaderLibrary *library, TextureCache *textureCache, const std::vector<FramebufferOperation> &operations,
                      RenderTargetManager &targetManager, float2, uint32_t pairIndex, uint64_t frameIndex) {
    RecordScratch &scratch = recordScratch();
    scratch.copies.regions.clear();
    scratch.copies.targets.clear();
    scratch.reinterpretations.clear();
    for (const FramebufferOperation &op : operations) {
        switch (op.type) {
        case FramebufferOperation::Type::WriteChanges:
            writeChanges(manager, worker, changePool, library, op, targetManager);
            break;
        case FramebufferOperation::Type::CopyTile:
            createTileCopyRecord(manager, worker, op, storage, targetManager, pairIndex, scratch.copies, library);
            break;
        case FramebufferOperation::Type::ReinterpretTile:
            reinterpretTileRecord(manager, worker, op, textureCache, frameIndex, library->usesHDR, scratch.reinterpretations);
            break;
        default:
            break;
        }
    }
    // Copies come before reinterpretations, which read the textures the copies fill.
    if (!scratch.copies.regions.empty()) {
        recordCopyPass(worker, library, scratch);
    }
    if (!scratch.reinterpretations.empty()) {
        recordReinterpretPass(worker, library, scratch);
    }
}

// Runs both passes in one go, for callers with nothing to do in between. renderBatch calls them
// separately, because it has to replace framebuffers of resized targets after the setup and before
// recording.
void performOperations(FramebufferManager &manager, RenderWorker *worker, const FramebufferChangePool *changePool, const FramebufferStorage *storage,
                       const ShaderLibrary *library, TextureCache *textureCache, const std::vector<FramebufferOperation> &operations,
                       RenderTargetManager &targetManager, float2 resolutionScale, uint32_t pairIndex, uint64_t frameIndex,
                       RenderTargetSet *resizedTargets) {
    resetOperations(manager);
    setupOperations(manager, worker, operations, resolutionScale, targetManager, resizedTargets);
    recordOperations(manager, worker, changePool, storage, library, textureCache, operations, targetManager, resolutionScale, pairIndex, frameIndex);
}

// Rewinds the slot counter and keeps the descriptor sets for reuse. The GPU must have finished
// with the lists that used them, as the next dispatches rewrite the sets from slot 0.
void resetOperations(FramebufferManager &manager) { manager.reinterpretSetCount = 0; }

// Releases the framebuffers before the textures they refer to, then forgets the ids, so a later
// record pass finds no entry and does nothing until setup has run again. No recorded list may
// still be using the textures.
void destroyAllTileCopies(FramebufferManager &manager) {
    for (auto &[id, copy] : manager.tileCopies) {
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    manager.tileCopies.clear();
}

// Makes the target's contents fit the coming draw. Changed memory discards what the target held, a
// last write of the other type is converted, and a target with nothing loaded is cleared.
// Afterwards loadedRows tells the caller from which row to load.
void prepareFramebufferTarget(RenderWorker *worker, Framebuffer &framebuffer, RenderTarget &target, Framebuffer::Type type, bool clears,
                              RenderTargetManager &targetManager, const ShaderLibrary *library) {
    bool converted = false;
    if (clears) {
        framebuffer.discardLastWrite();
    } else if (framebuffer.isLastWriteDifferent(type)) {
        // Depth images are 16-bit whatever the colour image's size.
        const Framebuffer::Type otherType = framebuffer.lastWriteType;
        const uint8_t otherSiz = otherType == Framebuffer::Type::Depth ? 2 : framebuffer.siz;
        RenderTarget *source = targetManager.get(RenderTargetKey(framebuffer.address, framebuffer.width, otherSiz, otherType));
        if (source != nullptr && !source->isEmpty()) {
            const FixedRect &rect = framebuffer.lastWriteRect;
            target.copyFromTarget(worker, source, uint32_t(std::max(rect.left(false), 0)), uint32_t(std::max(rect.top(false), 0)),
                                  uint32_t(std::max(rect.width(false, true), 0)), uint32_t(std::max(rect.height(false, true), 0)), library);
            converted = true;
        }
        // Done even when the other target was empty, so the next call does not look for the same
        // contents again.
        framebuffer.discardLastWrite();
    }
    // A conversion may have filled the target while loadedRows is still 0; without the flag the
    // clear would wipe out what was just copied.
    if (clears || (framebuffer.loadedRows == 0 && !converted)) {
        if (type == Framebuffer::Type::Depth) {
            target.clearDepthTarget(worker);
        } else {
            target.clearColorTarget(worker);
        }
        framebuffer.loadedRows = 0;
    }
}

// Loads the rows from loadedRows down to the image's height: 200 loaded of 240 gives a start of
// 200 and a count of 40. The caller must have stored the bytes under pairIndex first. Returns
// whether any change was drawn into the target, which renderBatch counts as a depth write.
bool loadFramebufferRows(RenderWorker *worker, Framebuffer &framebuffer, RenderTarget &target, Framebuffer::Type type, uint8_t fmt,
                         const FramebufferStorage &storage, FramebufferChangePool &pool, uint32_t pairIndex, const ShaderLibrary *library) {
    if (framebuffer.loadedRows >= framebuffer.height) {
        return false;
    }
    const uint32_t rowStart = framebuffer.loadedRows;
    const uint32_t rowCount = framebuffer.height - rowStart;
    FramebufferChange *change = framebuffer.readChangeFromStorage(worker, storage, pool, type, fmt, pairIndex, rowStart, rowCount, library);
    if (change != nullptr) {
        // Only the rows the stored bytes held were read into the change; the rest of a pooled
        // change still holds an earlier upload.
        target.copyFromChanges(worker, *change, framebuffer.width, std::min(rowCount, change->rows), rowStart, library);
    }
    // Set even when no change came back, so the same rows are not asked for again.
    framebuffer.loadedRows = framebuffer.height;
    return change != nullptr;
}

} // namespace Gleam
