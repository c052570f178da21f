/*
 * Owns the textures behind one colour or depth target and records the GPU work that fills, clears,
 * converts, resolves and downsamples them. Sizes only grow through resize, which replaces the
 * textures and loses their contents. Framebuffers and descriptor sets are made at first use, kept
 * for later calls and dropped together with the textures they refer to. Drawing into a target
 * marks it, and resolveTarget later uses that mark to refresh the single-sample copy. When the
 * device cannot create a texture the target is left empty, and the recording methods then return
 * without adding commands.
 */
#include "gleam_render_target.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"

namespace Gleam {

namespace {

// The nearest integer to v (halves away from zero) within [1, MaxDimension], clamped before the
// conversion so that NaN and values beyond any integer type stay defined: NaN gives 1.
uint32_t clampedRound(float v) {
    const float rounded = std::round(v);
    // Comparisons with NaN are false, so the negated test catches it here; rounded < 1.0f would
    // let it through to the integer conversion.
    if (!(rounded >= 1.0f)) {
        return 1;
    }
    if (rounded >= float(RenderTarget::MaxDimension)) {
        return RenderTarget::MaxDimension;
    }
    return uint32_t(rounded);
}

RenderTextureViewDesc view2D(RenderFormat format) {
    RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.mipLevels = 1;
    return desc;
}

RenderCommandList *listOf(RenderWorker *worker) { return worker->commandList.get(); }

// No vertex buffer is bound, so the vertex shader has to place the three vertices from their index
// alone. The viewport decides where the image lands and how it is scaled, while the scissor merely
// cuts it. Callers must have issued the barriers and set the framebuffer beforehand.
void fullScreenDraw(RenderCommandList *list, const RenderPipeline *pipeline, const RenderPipelineLayout *layout, RenderDescriptorSet *set,
                    const void *pushConstants, float x, float y, float width, float height, const RenderRect &scissor) {
    RenderViewport viewport;
    viewport.x = x;
    viewport.y = y;
    viewport.width = width;
    viewport.height = height;
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    list->setViewports(&viewport);
    list->setScissors(&scissor);
    list->setPipeline(pipeline);
    list->setGraphicsPipelineLayout(layout);
    list->setGraphicsDescriptorSet(set, 0);
    if (pushConstants != nullptr) {
        list->setGraphicsPushConstants(0, pushConstants);
    }
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
}

// Right and bottom are exclusive edges, not sizes: (10, 20, 30, 40) gives the rectangle 10, 20,
// 40, 60.
RenderRect rectOf(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    return {int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + height)};
}

// Target sizes stop at the device's largest image: a larger texture cannot be created. What a
// larger resolution would draw past the edge is clipped.
uint32_t deviceCapped(const RenderWorker *worker, uint32_t size) {
    // A missing worker or device, or a reported limit of 0, gives 0 here, which means no cap. With
    // a limit of 16384 a size of 20000 becomes 16384.
    const uint64_t largest = worker != nullptr && worker->device != nullptr ? worker->device->getCapabilities().maxTextureSize : 0;
    return largest > 0 && size > largest ? uint32_t(largest) : size;
}

// Keeps a target whose textures were all made; otherwise says so once and leaves it empty, with
// the size remembered so that it is not asked for again.
bool completeOrEmpty(RenderTarget &target, bool complete) {
    if (complete) {
        return true;
    }
    fprintf(stderr,
            "Render target 0x%X of %ux%u with %u samples could not be created: the graphics device is out of memory. Lower the resolution or the "
            "antialiasing.\n",
            target.address, target.width, target.height, target.multisampling.sampleCount);
    // The failed size is noted before width and height are zeroed, and releaseTextures leaves it
    // alone, so resize can still compare against it. The zeroed size lets a later, smaller request
    // through the growth test.
    target.failedWidth = target.width;
    target.failedHeight = target.height;
    target.releaseTextures();
    target.width = 0;
    target.height = 0;
    return false;
}

} // namespace

RenderTargetCopyDescriptorSet::RenderTargetCopyDescriptorSet(RenderDevice *device) {
    builder.begin();
    gInput = builder.addTexture(1);
    builder.end();
    // Without a device just the layout is described and the texture's index kept in gInput; no set
    // is allocated.
    if (device != nullptr) {
        descriptorSet = builder.create(device);
    }
}

RenderTarget::RenderTarget(uint32_t address, Framebuffer::Type type, const RenderMultisampling &multisampling, bool usesHDR)
    : multisampling(multisampling), address(address), type(type), usesHDR(usesHDR) {}

RenderTarget::~RenderTarget() { releaseTextures(); }

// Grows each side on its own and never shrinks: a 320x240 target asked for 300x480 becomes
// 320x480. Returns true when the textures changed, and the caller must then treat the old contents
// and any pointers to them as gone.
bool RenderTarget::resize(RenderWorker *worker, uint32_t newWidth, uint32_t newHeight) {
    newWidth = deviceCapped(worker, newWidth);
    newHeight = deviceCapped(worker, newHeight);
    if (newWidth <= width && newHeight <= height) {
        return false;
    }
    const uint32_t w = std::max(width, newWidth);
    const uint32_t h = std::max(height, newHeight);
    // Both sides must reach the failed size for the request to be refused. After a failure at
    // 4096x4096, a request for 4096x2048 is still tried.
    if ((failedWidth > 0 || failedHeight > 0) && w >= failedWidth && h >= failedHeight) {
        // The device could not make this size: asking again every frame would not help.
        return false;
    }
    const bool hadTextures = !isEmpty();
    const bool made = type == Framebuffer::Type::Depth ? setupDepth(worker, w, h) : setupColor(worker, w, h);
    // The setup methods release the old textures before creating new ones, so a failed attempt on
    // a target that had textures is a change too.
    return made || hadTextures;
}

// Replaces whatever the target held. A multisampled target gets a second, single-sample texture
// for resolved pixels, and if either texture fails the whole target is emptied, so it is not left
// with half of the pair.
bool RenderTarget::setupColor(RenderWorker *worker, uint32_t newWidth, uint32_t newHeight) {
    releaseTextures();
    width = deviceCapped(worker, newWidth);
    height = deviceCapped(worker, newHeight);
    downsampledMultiplier = 0;
    format = colorBufferFormat(usesHDR);

    RenderClearValue clearValue;
    clearValue.format = format;
    // The same value clearColorTarget uses. The hint given at creation helps when later clears
    // match it, so the two should be changed together.
    clearValue.color = {0.0f, 0.0f, 0.0f, 1.0f};
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.multisampling = multisampling;
    desc.format = format;
    desc.optimizedClearValue = &clearValue;
    desc.flags = RenderTextureFlag::RENDER_TARGET;
    RenderDevice *device = worker->device;
    texture = device->createTexture(desc);
    if (texture == nullptr) {
        return completeOrEmpty(*this, false);
    }
    // A missing view is read through the texture's own view.
    textureView = texture->createTextureView(view2D(format));
    texture->setName("Render Target Color #" + std::to_string(address));
    // Counts each new main texture, so a changed number means that the earlier texture was
    // replaced. It has already gone up if the resolved texture below then fails.
    textureRevision++;

    if (multisampling.sampleCount > 1) {
        // The description is reused with default multisampling, so the size, format and flags of
        // the two textures stay equal. The render target flag is needed here as well, because the
        // raster resolve draws into this texture.
        desc.multisampling = RenderMultisampling();
        resolvedTexture = device->createTexture(desc);
        if (resolvedTexture == nullptr) {
            return completeOrEmpty(*this, false);
        }
        resolvedTextureView = resolvedTexture->createTextureView(view2D(format));
        resolvedTexture->setName("Render Target Color Resolved #" + std::to_string(address));
    }
    return true;
}

// Works like setupColor but makes no resolved texture, so resolveTarget has nothing to do for a
// depth target. The clear depth of 1.0 matches clearDepthTarget.
bool RenderTarget::setupDepth(RenderWorker *worker, uint32_t newWidth, uint32_t newHeight) {
    releaseTextures();
    width = deviceCapped(worker, newWidth);
    height = deviceCapped(worker, newHeight);
    downsampledMultiplier = 0;
    format = depthBufferFormat();

    RenderClearValue clearValue;
    clearValue.format = format;
    clearValue.depthStencil.depth = 1.0f;
    clearValue.depthStencil.stencil = 0;
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.multisampling = multisampling;
    desc.format = format;
    desc.optimizedClearValue = &clearValue;
    desc.flags = RenderTextureFlag::DEPTH_TARGET;
    texture = worker->device->createTexture(desc);
    if (texture == nullptr) {
        return completeOrEmpty(*this, false);
    }
    textureView = texture->createTextureView(view2D(format));
    texture->setName("Render Target Depth #" + std::to_string(address));
    textureRevision++;
    return true;
}

// Makes the colour attachment that a depth target's framebuffer is built with. It takes the size
// and sample count of the depth texture because attachments of one framebuffer have to agree. A
// failure is remembered in dummyFailed until releaseTextures clears it, which avoids a new attempt
// and message on each draw.
void RenderTarget::setupDummy(RenderWorker *worker) {
    if (dummyTexture != nullptr || dummyFailed) {
        return;
    }
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.multisampling = multisampling;
    desc.format = colorBufferFormat(usesHDR);
    desc.flags = RenderTextureFlag::RENDER_TARGET;
    dummyTexture = worker->device->createTexture(desc);
    if (dummyTexture == nullptr) {
        // The depth image stays: draws with a colour target of their own still use it. What needs
        // this attachment (clears and copies into the depth image) records nothing.
        dummyFailed = true;
        fprintf(stderr,
                "The colour attachment of depth target 0x%X of %ux%u with %u samples could not be created: the graphics device is out of memory. "
                "Lower the resolution or the antialiasing.\n",
                address, width, height, multisampling.sampleCount);
        return;
    }
    dummyTexture->setName("Render Target Dummy");
}

// Leaves framebuffer null on an empty target; callers test that instead of a return value. The
// framebuffer refers to the current texture and stays valid until releaseTextures drops both.
void RenderTarget::setupColorFramebuffer(RenderWorker *worker) {
    if (framebuffer != nullptr || isEmpty()) {
        return;
    }
    const RenderTexture *attachments[] = {texture.get()};
    RenderFramebufferDesc desc;
    desc.colorAttachments = attachments;
    desc.colorAttachmentsCount = 1;
    framebuffer = worker->device->createFramebuffer(desc);
}

// Applies to multisampled colour targets, the ones that own a resolved texture. For others
// resolveFramebuffer stays null.
void RenderTarget::setupResolveFramebuffer(RenderWorker *worker) {
    if (resolveFramebuffer != nullptr || resolvedTexture == nullptr) {
        return;
    }
    const RenderTexture *attachments[] = {resolvedTexture.get()};
    RenderFramebufferDesc desc;
    desc.colorAttachments = attachments;
    desc.colorAttachmentsCount = 1;
    resolveFramebuffer = worker->device->createFramebuffer(desc);
}

// Shares the framebuffer member with setupColorFramebuffer, so a target must use the method that
// fits its type. The pointer stays null when the dummy colour texture could not be made.
void RenderTarget::setupDepthFramebuffer(RenderWorker *worker) {
    if (framebuffer != nullptr || isEmpty()) {
        return;
    }
    setupDummy(worker);
    if (dummyTexture == nullptr) {
        return;
    }
    const RenderTexture *attachments[] = {dummyTexture.get()};
    RenderFramebufferDesc desc;
    desc.colorAttachments = attachments;
    desc.colorAttachmentsCount = 1;
    desc.depthAttachment = texture.get();
    framebuffer = worker->device->createFramebuffer(desc);
}

// Draws a rectangle of the source into the same place in this target, turning depth into colour or
// colour into depth. The source's pixels are read through a shader, so it must be a different
// target. Pairs of the same kind are ignored.
void RenderTarget::copyFromTarget(RenderWorker *worker, RenderTarget *source, uint32_t x, uint32_t y, uint32_t copyWidth, uint32_t copyHeight,
                                  const ShaderLibrary *library) {
    if (isEmpty() || source->isEmpty()) {
        return;
    }
    // The rectangle comes from the game's draws: keep it on both images.
    const uint32_t right = uint32_t(std::min<uint64_t>(uint64_t(x) + copyWidth, std::min(width, source->width)));
    // The sum is taken in 64 bits so that a large y plus height cannot wrap round to a small
    // value. With y 200, a height of 100 and images 240 and 480 tall, bottom is 240 and 40 rows
    // are copied.
    const uint32_t bottom = uint32_t(std::min<uint64_t>(uint64_t(y) + copyHeight, std::min(height, source->height)));
    if (x >= right || y >= bottom) {
        return;
    }
    copyWidth = right - x;
    copyHeight = bottom - y;
    // The pipeline follows the source's sample count, since a shader reads multisampled and plain
    // textures through different types.
    const bool sourceMultisampled = source->multisampling.sampleCount >= 2;
    const RenderPipeline *pipeline = nullptr;
    const RenderPipelineLayout *layout = nullptr;
    // Kept per thread to reuse its memory between calls, hence the clear before use.
    thread_local std::vector<RenderTextureBarrier> barriers;
    barriers.clear();
    if (isColor() && source->isDepth()) {
        pipeline = sourceMultisampled ? library->rtCopyDepthToColorMSPipeline.get() : library->rtCopyDepthToColorPipeline.get();
        layout = sourceMultisampled ? library->rtCopyDepthToColorMSLayout.get() : library->rtCopyDepthToColorLayout.get();
        setupColorFramebuffer(worker);
        barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
    } else if (isDepth() && source->isColor()) {
        pipeline = sourceMultisampled ? library->rtCopyColorToDepthMSPipeline.get() : library->rtCopyColorToDepthPipeline.get();
        layout = sourceMultisampled ? library->rtCopyColorToDepthMSLayout.get() : library->rtCopyColorToDepthLayout.get();
        setupDepthFramebuffer(worker);
        barriers.push_back({texture.get(), RenderTextureLayout::DEPTH_WRITE});
        // The dummy texture can be null here, but then framebuffer is null as well and the method
        // returns before the barriers are submitted.
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    } else {
        // Only the two conversions between a colour and a depth image exist.
        return;
    }
    if (framebuffer == nullptr) {
        return;
    }

    // The set belongs to the source and is written once. It goes away in the source's
    // releaseTextures, so it cannot go on pointing at a replaced texture.
    if (source->targetCopyDescriptorSet == nullptr) {
        source->targetCopyDescriptorSet = std::make_unique<RenderTargetCopyDescriptorSet>(worker->device);
        if (source->targetCopyDescriptorSet->get() != nullptr) {
            source->targetCopyDescriptorSet->get()->setTexture(source->targetCopyDescriptorSet->gInput, source->texture.get(),
                                                               RenderTextureLayout::SHADER_READ, source->textureView.get());
        }
    }
    if (source->targetCopyDescriptorSet->get() == nullptr) {
        return;
    }
    barriers.push_back({source->texture.get(), RenderTextureLayout::SHADER_READ});

    RenderCommandList *list = listOf(worker);
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    list->setFramebuffer(framebuffer.get());
    // The flag comes from the target being written, not from the source.
    const RenderTargetCopyCB constants = {usesHDR ? 1u : 0u};
    fullScreenDraw(list, pipeline, layout, source->targetCopyDescriptorSet->get(), &constants, float(x), float(y), float(copyWidth), float(copyHeight),
                   rectOf(x, y, copyWidth, copyHeight));
    markForResolve();
}

// Writes the source's samples into this target's texture, from the top left corner and over the
// area both share. Unlike resolveTarget it works between two targets.
void RenderTarget::resolveFromTarget(RenderWorker *worker, RenderTarget *source, const ShaderLibrary *library) {
    if (isEmpty() || source->isEmpty()) {
        return;
    }
    const uint32_t w = std::min(width, source->width);
    const uint32_t h = std::min(height, source->height);
    RenderCommandList *list = listOf(worker);
    // The two paths need different texture layouts and barrier stages: a copy-stage resolve by the
    // device, or a draw with a resolve shader that samples the source.
    if (library->usesHardwareResolve) {
        const RenderTextureBarrier barriers[] = {{source->texture.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                 {texture.get(), RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, barriers, 2);
        const RenderRect rect = rectOf(0, 0, w, h);
        list->resolveTextureRegion(texture.get(), 0, 0, source->texture.get(), &rect);
    } else {
        const RenderTextureBarrier barriers[] = {{source->texture.get(), RenderTextureLayout::SHADER_READ},
                                                 {texture.get(), RenderTextureLayout::COLOR_WRITE}};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
        if (source->textureCopyDescriptorSet == nullptr) {
            source->textureCopyDescriptorSet = std::make_unique<TextureCopyDescriptorSet>(worker->device);
            if (source->textureCopyDescriptorSet->get() != nullptr) {
                source->textureCopyDescriptorSet->get()->setTexture(source->textureCopyDescriptorSet->texture, source->texture.get(),
                                                                    RenderTextureLayout::SHADER_READ, source->textureView.get());
            }
        }
        recordRasterResolve(worker, source->textureCopyDescriptorSet.get(), 0, 0, w, h, library);
    }
    // The pixels now follow the source's scale and alignment, so these values have to travel with
    // them for later downsampling and drawing to be right.
    resolutionScale = source->resolutionScale;
    downsampleMultiplier = source->downsampleMultiplier;
    misalignX = source->misalignX;
    invMisalignX = source->invMisalignX;
}

// Draws into the resolved texture when the target has one, otherwise into its main texture. It
// issues no barriers: the caller must already have made the set's texture readable and the
// destination writable.
void RenderTarget::recordRasterResolve(RenderWorker *worker, const TextureCopyDescriptorSet *set, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                       const ShaderLibrary *library) {
    if (isEmpty() || set == nullptr || set->get() == nullptr) {
        return;
    }
    RenderFramebuffer *destination = nullptr;
    if (resolvedTexture != nullptr) {
        setupResolveFramebuffer(worker);
        destination = resolveFramebuffer.get();
    } else {
        setupColorFramebuffer(worker);
        destination = framebuffer.get();
    }
    if (destination == nullptr) {
        return;
    }
    RenderCommandList *list = listOf(worker);
    list->setFramebuffer(destination);
    const TextureCopyCB constants = {{float(x), float(y)}, {float(w), float(h)}};
    fullScreenDraw(list, library->textureResolvePipeline.get(), library->textureResolveLayout.get(), set->get(), &constants, float(x), float(y), float(w),
                   float(h), rectOf(x, y, w, h));
}

// Draws the rows of a change over this target, starting at rowStart in unscaled rows. The image
// keeps its proportions, and parts that fall outside the target are cut off.
void RenderTarget::copyFromChanges(RenderWorker *worker, const FramebufferChange &change, uint32_t changeWidth, uint32_t changeHeight, uint32_t rowStart,
                                   const ShaderLibrary *library) {
    if (change.drawSet == nullptr || change.drawSet->get() == nullptr || change.pixelImage == nullptr || changeWidth == 0 || changeHeight == 0) {
        // A change without GPU images holds nothing to draw.
        return;
    }
    if (isEmpty()) {
        return;
    }
    thread_local std::vector<RenderTextureBarrier> barriers;
    barriers.clear();
    const RenderPipeline *pipeline = nullptr;
    const RenderPipelineLayout *layout = nullptr;
    if (isDepth()) {
        pipeline = library->fbChangesDrawDepthPipeline.get();
        layout = library->fbChangesDrawDepthLayout.get();
        setupDepthFramebuffer(worker);
        barriers.push_back({texture.get(), RenderTextureLayout::DEPTH_WRITE});
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    } else {
        pipeline = library->fbChangesDrawColorPipeline.get();
        layout = library->fbChangesDrawColorLayout.get();
        setupColorFramebuffer(worker);
        barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    if (framebuffer == nullptr) {
        return;
    }
    // The mask image is optional, while the pixel image was checked on entry.
    for (const RenderTexture *image : {change.pixelImage.get(), change.maskImage.get()}) {
        if (image != nullptr) {
            barriers.push_back({image, RenderTextureLayout::SHADER_READ});
        }
    }
    RenderCommandList *list = listOf(worker);
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    list->setFramebuffer(framebuffer.get());

    const float sx = resolutionScale.x;
    const float sy = resolutionScale.y;
    float x, y, w, h;
    // The smaller scale is used for both axes and the image is centred along the other. With
    // scales 2 and 3, a change 320 wide and 10 rows tall at row 20 spans 60 to 90 at full scale; y
    // is 60 + 1 * 10 / 2 = 65 and h is 20, so it fills 65 to 85.
    if (sx <= sy) {
        x = 0.0f;
        y = sy * float(rowStart) + (sy - sx) * float(changeHeight) / 2.0f;
        w = sx * float(changeWidth);
        h = sx * float(changeHeight);
    } else {
        // The same centring sideways: with scales 3 and 2 and a width of 320, x is 160 and w is
        // 640, the middle of the 960 pixels available.
        x = (sx - sy) * float(changeWidth) / 2.0f;
        y = sy * float(rowStart);
        w = sy * float(changeWidth);
        h = sy * float(changeHeight);
    }
    // A change may hold more rows than the target has (rows of an earlier, taller image, or the
    // bytes of a wide image read as a narrow one). Only the rows that land inside the target are
    // drawn, so that the viewport stays within the device's limits; each keeps its place.
    const float rowHeight = h / float(changeHeight);
    if (y + h > float(height) && rowHeight > 0.0f) {
        // Rounded up so that a row partly inside is kept and cut by the scissor. With a height of
        // 480, y at 475 and rows 2 pixels high, 5 / 2 gives 3 rows and h becomes 6.
        const float rowsInside = std::ceil((float(height) - y) / rowHeight);
        // Reached when the first row starts at or below the bottom edge. Testing before the
        // conversion keeps a negative count from being turned into an unsigned number.
        if (rowsInside < 1.0f) {
            return;
        }
        changeHeight = std::min(changeHeight, uint32_t(rowsInside));
        h = rowHeight * float(changeHeight);
    }
    // Rounded outwards so that pixels touched in part are included, then limited to the target on
    // the right and bottom.
    const RenderRect scissor = {int32_t(std::floor(x)), int32_t(std::floor(y)), std::min(int32_t(std::ceil(x + w)), int32_t(width)),
                                std::min(int32_t(std::ceil(y + h)), int32_t(height))};
    if (scissor.right <= scissor.left || scissor.bottom <= scissor.top) {
        return;
    }
    // Takes the reduced row count, which must agree with the reduced viewport height; otherwise
    // the rows would be squeezed or stretched.
    const FbChangesDrawCommonCB constants = {{changeWidth, changeHeight}};
    fullScreenDraw(list, pipeline, layout, change.drawSet->get(), &constants, x, y, w, h, scissor);
    markForResolve();
}

// Clears the whole texture to opaque black. An empty target needs no test of its own, as it is
// left without a framebuffer.
void RenderTarget::clearColorTarget(RenderWorker *worker) {
    setupColorFramebuffer(worker);
    if (framebuffer == nullptr) {
        return;
    }
    RenderCommandList *list = listOf(worker);
    const RenderTextureBarrier barrier = {texture.get(), RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
    list->setFramebuffer(framebuffer.get());
    list->clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    markForResolve();
}

// Resets depth to 1.0, the far end of the viewport range used here. The dummy colour texture takes
// part in the framebuffer, so it needs its barrier too, although it is not cleared.
void RenderTarget::clearDepthTarget(RenderWorker *worker) {
    setupDepthFramebuffer(worker);
    if (framebuffer == nullptr) {
        return;
    }
    RenderCommandList *list = listOf(worker);
    const RenderTextureBarrier barriers[] = {{texture.get(), RenderTextureLayout::DEPTH_WRITE}, {dummyTexture.get(), RenderTextureLayout::COLOR_WRITE}};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
    list->setFramebuffer(framebuffer.get());
    list->clearDepth(true, 1.0f);
    markForResolve();
}

// Shrinks the image by a whole factor with a compute shader. Pending samples are resolved first,
// because the filter reads the resolved texture and would otherwise see old pixels.
void RenderTarget::downsampleTarget(RenderWorker *worker, const ShaderLibrary *library) {
    if (isEmpty()) {
        return;
    }
    resolveTarget(worker, library);
    // A multiplier of 0 would divide by zero; it means no downsampling.
    const uint32_t m = std::max(downsampleMultiplier, 1u);
    // The texture is kept between calls and remade when the factor changes. Size changes need no
    // test here, since releaseTextures has already dropped it.
    if (downsampledMultiplier != m) {
        downsampledTexture.reset();
    }
    // Whole blocks are counted and a remainder is dropped: 1283 with a factor of 4 gives 320. A
    // side shorter than the factor still gives 1, as a texture cannot have a size of 0.
    const uint32_t w = width < m ? 1 : width / m;
    const uint32_t h = height < m ? 1 : height / m;
    if (downsampledTexture == nullptr) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = w;
        desc.height = h;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.format = colorBufferFormat(usesHDR);
        desc.flags = RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS;
        downsampledTexture = worker->device->createTexture(desc);
        if (downsampledTexture == nullptr) {
            return;
        }
        downsampledTexture->setName("Render Target Downsampled");
        // Recorded after creation succeeded. On failure the texture stays null and the next call
        // tries again.
        downsampledMultiplier = m;
    }
    if (boxFilterDescriptorSet == nullptr) {
        boxFilterDescriptorSet = std::make_unique<BoxFilterDescriptorSet>(worker->device);
    }
    if (boxFilterDescriptorSet->get() == nullptr) {
        return;
    }
    RenderTexture *source = getResolvedTexture();
    // Both bindings are written on each call, because the output may have been remade for a new
    // factor since the set was created.
    boxFilterDescriptorSet->get()->setTexture(boxFilterDescriptorSet->gInput, source, RenderTextureLayout::SHADER_READ, getResolvedTextureView());
    boxFilterDescriptorSet->get()->setTexture(boxFilterDescriptorSet->gOutput, downsampledTexture.get(), RenderTextureLayout::GENERAL);

    RenderCommandList *list = listOf(worker);
    const RenderTextureBarrier barriers[] = {{source, RenderTextureLayout::SHADER_READ}, {downsampledTexture.get(), RenderTextureLayout::GENERAL}};
    list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, barriers, 2);
    list->setPipeline(library->boxFilterPipeline.get());
    list->setComputePipelineLayout(library->boxFilterLayout.get());
    // Holds the output size, the block of source pixels averaged for each output pixel, and the
    // horizontal alignment offset.
    const BoxFilterCB constants = {{int32_t(w), int32_t(h)}, {int32_t(m), int32_t(m)}, {int32_t(invMisalignX), 0}};
    list->setComputePushConstants(0, &constants);
    list->setComputeDescriptorSet(boxFilterDescriptorSet->get(), 0);
    // Counts groups of 8 by 8 pixels, rounded up so that the edge is covered: a width of 321 needs
    // 328 / 8 = 41 groups.
    list->dispatch((w + 7) / 8, (h + 7) / 8, 1);
}

// Refreshes the single-sample copy from the multisampled texture. It does nothing when there is no
// such copy or nothing was drawn since the last resolve, so callers may ask for it freely before
// reading.
void RenderTarget::resolveTarget(RenderWorker *worker, const ShaderLibrary *library) {
    if (!markedForResolve || isEmpty() || resolvedTexture == nullptr) {
        return;
    }
    RenderCommandList *list = listOf(worker);
    if (library->usesHardwareResolve) {
        const RenderTextureBarrier barriers[] = {{texture.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                 {resolvedTexture.get(), RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, barriers, 2);
        list->resolveTexture(resolvedTexture.get(), texture.get());
    } else {
        const RenderTextureBarrier barriers[] = {{texture.get(), RenderTextureLayout::SHADER_READ},
                                                 {resolvedTexture.get(), RenderTextureLayout::COLOR_WRITE}};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
        if (textureCopyDescriptorSet == nullptr) {
            textureCopyDescriptorSet = std::make_unique<TextureCopyDescriptorSet>(worker->device);
            if (textureCopyDescriptorSet->get() != nullptr) {
                textureCopyDescriptorSet->get()->setTexture(textureCopyDescriptorSet->texture, texture.get(), RenderTextureLayout::SHADER_READ,
                                                            textureView.get());
            }
        }
        recordRasterResolve(worker, textureCopyDescriptorSet.get(), 0, 0, width, height, library);
    }
    // Cleared so that further calls cost nothing until a draw, copy or clear marks the target
    // again.
    markedForResolve = false;
}

// Also finds the offset that brings the side margin to a multiple of the vertical scale. For
// 320x240 at scales 4 and 3 the size is 1280x720; the width at scale 3 would be 960, so the margin
// d is 160. With g at 3, 160 % 3 is 1 and misalignX is 2, as 162 divides by 3.
void RenderTarget::computeScaledSize(uint32_t width, uint32_t height, float2 scale, uint32_t &scaledWidth, uint32_t &scaledHeight, uint32_t &misalignX) {
    scaledWidth = clampedRound(scale.x * float(width));
    scaledHeight = clampedRound(scale.y * float(height));
    const uint32_t widthAtY = clampedRound(scale.y * float(width));
    // The smaller width is taken from the larger, because an unsigned difference would wrap when
    // the horizontal scale is below the vertical one.
    const uint32_t d = (scaledWidth > widthAtY ? scaledWidth - widthAtY : widthAtY - scaledWidth) / 2;
    const uint32_t g = clampedRound(scale.y);
    // g is at least 1 because of clampedRound, so the remainder is defined. The outer remainder
    // turns a result of g into 0 when d already fits.
    misalignX = (g - d % g) % g;
}

// Adjusts the horizontal scale so that the scaled width is an even whole number. For a width of
// 320 and a scale of 2.003, 640.96 rounds to 641, becomes 642 and gives 2.00625. The width must
// not be 0, since the result is divided by it.
float2 RenderTarget::computeFixedResolutionScale(uint32_t width, float2 scale) {
    uint32_t s = clampedRound(scale.x * float(width));
    s += s & 1;
    return float2(float(s) / float(width), scale.y);
}

// Users go before what they refer to: descriptor sets and framebuffers, then views, then textures.
// Nothing here waits for the GPU, so commands that use these objects must have finished. The width
// and height are left as they were, and callers set them anew.
void RenderTarget::releaseTextures() {
    nativeWriteDescriptorSet.reset();
    boxFilterDescriptorSet.reset();
    textureCopyDescriptorSet.reset();
    tileCopyDescriptorSet.reset();
    targetCopyDescriptorSet.reset();
    resolveFramebuffer.reset();
    framebuffer.reset();
    dummyTexture.reset();
    dummyFailed = false;
    downsampledTexture.reset();
    downsampledMultiplier = 0;
    resolvedTextureView.reset();
    textureView.reset();
    resolvedTexture.reset();
    texture.reset();
}

} // namespace Gleam
