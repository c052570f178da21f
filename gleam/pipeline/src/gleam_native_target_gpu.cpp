/*
 * Moves images between console memory and render targets with compute shaders. copyFromRAM uploads
 * raw pixels and converts them into a change's images, either whole or by comparison with the
 * newest native image kept from before. copyToNative converts a render target into that same
 * history of native buffers and records a copy to a read-back buffer; once the GPU has finished,
 * copyToRAM takes the read-back buffers in the order they were recorded. resetBufferHistory starts
 * the sequence over while keeping the newest image to compare with.
 */
#include "gleam_native_target_gpu.hpp"

#include <algorithm>
#include <cstring>

#include "gleam_render_target.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"

namespace Gleam {

namespace {

// A read buffer is shader input in copyFromRAM and shader output in copyToNative, in both cases
// through formatted views, so it carries the flags for both uses.
constexpr RenderBufferFlags ReadBufferFlags = RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED | RenderBufferFlag::UNORDERED_ACCESS_FORMATTED;
constexpr RenderBufferFlags CounterFlags = RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS_FORMATTED;

std::unique_ptr<RenderBuffer> createBuffer(RenderWorker *worker, uint64_t size, RenderHeapType heapType, RenderBufferFlags flags) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = heapType;
    desc.flags = flags;
    return worker->device->createBuffer(desc);
}

std::unique_ptr<RenderTexture> createChangeTexture(RenderWorker *worker, uint32_t width, uint32_t height, RenderFormat format) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.format = format;
    desc.flags = RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS;
    return worker->device->createTexture(desc);
}

// Each step of siz doubles the pixel size, starting at half a byte: 320 pixels take 160 bytes at
// siz 0 and 640 at siz 2. A single pixel at siz 0 rounds down to 0 bytes, which callers treat as
// nothing to do.
uint32_t rowBytesOf(uint32_t width, uint8_t siz) { return (width << siz) >> 1; }

} // namespace

// Does nothing when the images and both sets exist. It does not compare size or format, so these
// stay as they were at creation until the change's images or sets are dropped.
void createChangeImages(RenderWorker *worker, FramebufferChange &change, bool usesHDR) {
    if (change.pixelImage != nullptr && change.drawSet != nullptr && change.drawSet->get() != nullptr && change.readSet != nullptr &&
        change.readSet->get() != nullptr) {
        return;
    }
    RenderDevice *device = worker->device;
    // A texture cannot have a zero dimension, so an empty change still gets one texel.
    const uint32_t width = std::max(change.width, 1u);
    const uint32_t height = std::max(change.height, 1u);
    const RenderFormat pixelFormat = change.type == FramebufferChange::Type::Depth ? RenderFormat::R32_FLOAT : RenderTarget::colorBufferFormat(usesHDR);
    // The sets refer to the images replaced below, so they are released first.
    change.readSet.reset();
    change.drawSet.reset();
    change.pixelImage = createChangeTexture(worker, width, height, pixelFormat);
    change.maskImage = createChangeTexture(worker, width, height, RenderFormat::R8_UINT);
    // The read pass writes colours or depths to the first or second image; a change holds one.
    change.readSet = std::make_unique<FramebufferReadChangesDescriptorChangesSet>(device);
    change.readSet->get()->setTexture(change.readSet->pixelTexture, change.pixelImage.get(), RenderTextureLayout::GENERAL);
    change.readSet->get()->setTexture(change.readSet->pixelTextureCopy, change.pixelImage.get(), RenderTextureLayout::GENERAL);
    change.readSet->get()->setTexture(change.readSet->maskTexture, change.maskImage.get(), RenderTextureLayout::GENERAL);
    change.drawSet = std::make_unique<FramebufferDrawChangesDescriptorSet>(device);
    // Same images as in the read set, but bound in the layout for sampling. copyFromRAM moves them
    // to GENERAL before its dispatch and back to SHADER_READ after it, so each set matches the
    // layout at the time it is used.
    change.drawSet->get()->setTexture(change.drawSet->pixelTexture, change.pixelImage.get(), RenderTextureLayout::SHADER_READ);
    change.drawSet->get()->setTexture(change.drawSet->pixelTextureCopy, change.pixelImage.get(), RenderTextureLayout::SHADER_READ);
    change.drawSet->get()->setTexture(change.drawSet->maskTexture, change.maskImage.get(), RenderTextureLayout::SHADER_READ);
}

// Write buffers hold descriptor sets that point at views owned by read buffers, so they are
// released first. The clear set points at the counter buffer and must go before it.
NativeTarget::~NativeTarget() {
    writeBuffers.clear();
    readBuffers.clear();
    clearChangesDescriptorSet.reset();
}

// With three buffers in use, slots 0 and 2 trade places and the count drops to 1, so the next
// copyFromRAM fills slot 1 and compares it with slot 0. The buffers beyond the count stay
// allocated for reuse.
void NativeTarget::resetBufferHistory() {
    if (readBufferCount >= 2) {
        // The buffer used last this frame holds the newest image; a busier earlier frame may have
        // left older buffers after it in the list.
        std::swap(readBuffers[0], readBuffers[readBufferCount - 1]);
        readBufferCount = 1;
    }
    // Both write counters restart together to keep conversions and read-backs paired. Any
    // read-back not yet taken by copyToRAM is given up.
    writeBufferCount = 0;
    writeBufferIndex = 0;
}

// Replaces the slot's buffer. The descriptor set and views refer to the old buffer and are
// released before it, and the image it held is lost, so a caller that still needs it must use
// another slot.
void NativeTarget::createReadBuffer(RenderWorker *worker, ReadBuffer &readBuffer, uint32_t size) {
    readBuffer.descriptorSet.reset();
    for (auto &view : readBuffer.views) {
        view.reset();
    }
    for (uint8_t &siz : readBuffer.viewSiz) {
        // 0xFF equals no real pixel size, so ensureView cannot mistake the slot for one with a
        // usable view.
        siz = 0xFF;
    }
    // The upload buffer was sized for the old buffer. copyFromRAM makes a new one on demand, so
    // slots used just for conversions to native do without.
    readBuffer.uploadBuffer.reset();
    // Views of every pixel size cover the whole buffer, whose size must be a multiple of the
    // largest texel (4 bytes): the buffer may serve 16- and 32-bit pixels after an odd number of
    // 8-bit ones.
    readBuffer.buffer = createBuffer(worker, (uint64_t(size) + 3) & ~uint64_t(3), RenderHeapType::DEFAULT, ReadBufferFlags);
    // Keeps the requested size, not the rounded one: a request for 5 bytes allocates 8 and records
    // 5. Size tests and the copy of old rows then count image bytes without padding.
    readBuffer.size = size;
}

// Four-bit pixels share the byte format, since the smallest formatted element is one byte. UNKNOWN
// tells the copy methods to do nothing.
RenderFormat NativeTarget::getBufferFormat(uint8_t siz) {
    switch (siz) {
    case 0:
    case 1:
        return RenderFormat::R8_UINT;
    case 2:
        return RenderFormat::R16_UINT;
    case 3:
        return RenderFormat::R32_UINT;
    default:
        return RenderFormat::UNKNOWN;
    }
}

// Keeps one view for each role and rebuilds it when the pixel size changes. A descriptor set bound
// to the replaced view must be bound again: copyFromRAM detects this for its new view, and the
// other roles are bound on each use.
void NativeTarget::ensureView(ReadBuffer &readBuffer, View view, uint8_t siz) {
    if (readBuffer.views[view] == nullptr || readBuffer.viewSiz[view] != siz) {
        readBuffer.views[view] = readBuffer.buffer->createBufferFormattedView(getBufferFormat(siz));
        readBuffer.viewSiz[view] = siz;
    }
}

// Returns how many pixels to treat as changed: 0 when nothing was done, width times height after a
// full conversion, otherwise the shader's count. A full conversion just records commands, but
// counting submits the list and waits, so the caller must expect earlier commands to have run and
// its list bindings to be gone.
uint32_t NativeTarget::copyFromRAM(RenderWorker *worker, FramebufferChange &change, uint32_t width, uint32_t height, uint8_t siz, uint8_t fmt,
                                   const uint8_t *src, bool fullCopy, const ShaderLibrary *library) {
    const uint32_t nativeSize = getNativeSize(width, height, siz);
    // Nothing to upload: no dispatch, no buffer.
    if (nativeSize == 0 || getBufferFormat(siz) == RenderFormat::UNKNOWN) {
        return 0;
    }
    createChangeImages(worker, change, library->usesHDR);
    // The dispatch writes width by height texels, so the change's images must be at least that
    // large.
    if (change.width < width || change.height < height) {
        return 0;
    }

    RenderDevice *device = worker->device;
    RenderCommandList *list = worker->commandList.get();
    // One counter serves every read buffer, because a counting call waits for its result before
    // the next call can clear it.
    if (changesCounterBuffer == nullptr) {
        changesCounterBuffer = createBuffer(worker, 4, RenderHeapType::DEFAULT, CounterFlags);
        changesCounterReadback = createBuffer(worker, 4, RenderHeapType::READBACK, RenderBufferFlag::NONE);
        clearChangesDescriptorSet = std::make_unique<FramebufferClearChangesDescriptorSet>(device);
        clearChangesDescriptorSet->get()->setBuffer(clearChangesDescriptorSet->gOutputCount, changesCounterBuffer.get(), 4);
    }

    const uint32_t index = readBufferCount;
    if (readBuffers.size() <= index) {
        readBuffers.resize(index + 1);
    }
    readBufferCount++;
    // The reference is taken after the resize, which may move the elements of the vector.
    ReadBuffer &current = readBuffers[index];
    if (current.buffer == nullptr || current.size < nativeSize) {
        createReadBuffer(worker, current, nativeSize);
    }
    if (current.uploadBuffer == nullptr) {
        // Sized for the slot rather than this image, so a later, larger image that still fits the
        // slot fits the upload buffer too.
        current.uploadBuffer = createBuffer(worker, current.size, RenderHeapType::UPLOAD, RenderBufferFlag::NONE);
    }
    // Must be worked out before ensureView, which would make the test false and leave the
    // descriptor set on a released view.
    const bool newViewMade = current.views[NewView] == nullptr || current.viewSiz[NewView] != siz;
    ensureView(current, NewView, siz);
    if (current.descriptorSet == nullptr || newViewMade) {
        current.descriptorSet = std::make_unique<FramebufferReadChangesDescriptorBufferSet>(device);
        current.descriptorSet->get()->setBuffer(current.descriptorSet->gNewInput, current.buffer.get(), 0, nullptr, current.views[NewView].get());
        current.descriptorSet->get()->setBuffer(current.descriptorSet->gOutputCount, changesCounterBuffer.get(), 4);
    }

    // Compare only with a previous image that holds at least as many bytes as this one.
    const bool counting = !fullCopy && index > 0 && readBuffers[index - 1].buffer != nullptr && readBuffers[index - 1].size >= nativeSize;
    if (counting) {
        ReadBuffer &previous = readBuffers[index - 1];
        // The separate role leaves the previous buffer's own NewView, and the descriptor set bound
        // to it, untouched.
        ensureView(previous, PreviousView, siz);
        current.descriptorSet->get()->setBuffer(current.descriptorSet->gCurInput, previous.buffer.get(), 0, nullptr, previous.views[PreviousView].get());
    } else {
        // A full conversion has no older image, so the new buffer fills this binding to keep the
        // set complete.
        current.descriptorSet->get()->setBuffer(current.descriptorSet->gCurInput, current.buffer.get(), 0, nullptr, current.views[NewView].get());
    }

    void *mapped = current.uploadBuffer->map();
    // The source must provide nativeSize readable bytes; the slot was chosen or created to hold
    // that many.
    std::memcpy(mapped, src, nativeSize);
    current.uploadBuffer->unmap();

    // The counter is cleared on the GPU. The barrier before orders the clear after earlier use,
    // and the one after makes the zero visible to the counting shader.
    if (counting) {
        const RenderBufferBarrier counterBarrier = {changesCounterBuffer.get(), RenderBufferAccess::WRITE};
        list->barriers(RenderBarrierStage::COMPUTE, &counterBarrier, 1, nullptr, 0);
        list->setPipeline(library->fbChangesClearPipeline.get());
        list->setComputePipelineLayout(library->fbChangesClearLayout.get());
        list->setComputeDescriptorSet(clearChangesDescriptorSet->get(), 0);
        list->dispatch(1, 1, 1);
        list->barriers(RenderBarrierStage::COMPUTE, &counterBarrier, 1, nullptr, 0);
    }

    const RenderBufferBarrier toCopy = {current.buffer.get(), RenderBufferAccess::WRITE};
    list->barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
    list->copyBufferRegion({current.buffer.get(), 0}, {current.uploadBuffer.get(), 0}, nativeSize);
    const RenderBufferBarrier toRead = {current.buffer.get(), RenderBufferAccess::READ};
    list->barriers(RenderBarrierStage::COMPUTE, &toRead, 1, nullptr, 0);

    const FbCommonCB constants = {{0, 0}, {width, height}, fmt, siz, 0, 0, library->usesHDR ? 1u : 0u};
    const RenderBufferBarrier counterBarrier = {changesCounterBuffer.get(), RenderBufferAccess::WRITE};
    const RenderTextureBarrier toWrite[] = {{change.pixelImage.get(), RenderTextureLayout::GENERAL}, {change.maskImage.get(), RenderTextureLayout::GENERAL}};
    list->barriers(RenderBarrierStage::COMPUTE, &counterBarrier, 1, toWrite, 2);
    if (counting) {
        list->setPipeline(library->fbReadAnyChangesPipeline.get());
        list->setComputePipelineLayout(library->fbReadAnyChangesLayout.get());
    } else {
        list->setPipeline(library->fbReadAnyFullPipeline.get());
        list->setComputePipelineLayout(library->fbReadAnyFullLayout.get());
    }
    list->setComputePushConstants(0, &constants);
    list->setComputeDescriptorSet(current.descriptorSet->get(), 0);
    list->setComputeDescriptorSet(change.readSet->get(), 1);
    // Rounds up to groups of eight pixels a side, so a width of 321 takes 41 groups and the last
    // column is not lost.
    list->dispatch((width + 7) / 8, (height + 7) / 8, 1);

    const RenderTextureBarrier toShaderRead[] = {{change.pixelImage.get(), RenderTextureLayout::SHADER_READ},
                                                 {change.maskImage.get(), RenderTextureLayout::SHADER_READ}};
    list->barriers(RenderBarrierStage::ALL, nullptr, 0, toShaderRead, 2);

    // Without a comparison every pixel counts as changed, which needs no wait for the GPU.
    if (!counting) {
        return width * height;
    }
    const RenderBufferBarrier counterToCopy = {changesCounterBuffer.get(), RenderBufferAccess::READ};
    list->barriers(RenderBarrierStage::COPY, &counterToCopy, 1, nullptr, 0);
    list->copyBufferRegion({changesCounterReadback.get(), 0}, {changesCounterBuffer.get(), 0}, 4);
    // The caller needs the number now, so everything recorded so far is run and waited for, and
    // the list is reopened for it to continue recording.
    list->end();
    worker->execute();
    worker->wait();
    list->begin();
    uint32_t count = 0;
    const RenderRange range = {0, 4};
    std::memcpy(&count, changesCounterReadback->map(0, &range), 4);
    changesCounterReadback->unmap();
    return count;
}

// Converts rows rowStart up to but not including rowEnd into the newest native buffer and records
// their copy to a read-back buffer. Nothing is executed here: the caller must run the list and
// wait before copyToRAM. A call that returns early takes no write slot.
void NativeTarget::copyToNative(RenderWorker *worker, RenderTarget *target, uint32_t width, uint32_t rowStart, uint32_t rowEnd, uint8_t siz, uint8_t fmt,
                                uint32_t word0, uint32_t word1, const ShaderLibrary *library) {
    const uint32_t rowBytes = rowBytesOf(width, siz);
    // Nothing to convert: an unsigned row count would wrap and dispatch billions of groups.
    if (rowBytes == 0 || rowEnd <= rowStart || getBufferFormat(siz) == RenderFormat::UNKNOWN || target == nullptr || target->isEmpty()) {
        return;
    }
    RenderDevice *device = worker->device;
    RenderCommandList *list = worker->commandList.get();
    // Resolving comes first because the descriptor set below reads the resolved texture. That set
    // is cached on the target and stays bound to the texture it was created with.
    target->resolveTarget(worker, library);
    RenderTexture *source = target->getResolvedTexture();
    if (target->nativeWriteDescriptorSet == nullptr) {
        target->nativeWriteDescriptorSet = std::make_unique<FramebufferWriteDescriptorTextureSet>(device);
        target->nativeWriteDescriptorSet->get()->setTexture(target->nativeWriteDescriptorSet->gInput, source, RenderTextureLayout::SHADER_READ,
                                                            target->getResolvedTextureView());
    }

    // Counted from row 0, since each row keeps its place in the image: rows 100 to 240 at 640
    // bytes need 153600 bytes, although the conversion starts at byte 64000.
    const uint64_t needed64 = uint64_t(rowEnd) * rowBytes;
    if (needed64 > UINT32_MAX) {
        return;
    }
    const uint32_t needed = uint32_t(needed64);
    if (readBuffers.empty()) {
        readBuffers.resize(1);
        readBufferCount = 1;
    }
    // Writing into the newest buffer, not a fresh one, lets the next copyFromRAM compare against
    // what the GPU rendered.
    uint32_t currentIndex = std::max(readBufferCount, 1u) - 1;
    int64_t copySource = -1;
    if (readBuffers[currentIndex].size < needed) {
        // A buffer that is too small but holds an image is kept, and the next slot takes over: if
        // slot 0 holds 64000 bytes and 153600 are needed, slot 1 gets the new image and the 64000
        // bytes are copied over. A slot without a buffer is simply filled in place.
        if (readBuffers[currentIndex].buffer != nullptr) {
            copySource = currentIndex;
            currentIndex++;
            if (readBuffers.size() <= currentIndex) {
                readBuffers.resize(currentIndex + 1);
            }
            readBufferCount = currentIndex + 1;
        }
        if (readBuffers[currentIndex].size < needed || readBuffers[currentIndex].buffer == nullptr) {
            createReadBuffer(worker, readBuffers[currentIndex], needed);
        }
    }
    ReadBuffer &current = readBuffers[currentIndex];
    ensureView(current, OutputView, siz);

    // Slots are handed out in call order, and copyToRAM takes them in the same order. Each
    // conversion having its own slot also keeps one recorded earlier from losing its descriptor
    // set or read-back bytes.
    const uint32_t writeIndex = writeBufferCount++;
    if (writeBuffers.size() <= writeIndex) {
        writeBuffers.resize(writeIndex + 1);
    }
    WriteBuffer &write = writeBuffers[writeIndex];
    if (write.readbackBuffer == nullptr || write.size < needed) {
        write.readbackBuffer = createBuffer(worker, needed, RenderHeapType::READBACK, RenderBufferFlag::NONE);
        write.size = needed;
    }
    if (write.descriptorSet == nullptr) {
        write.descriptorSet = std::make_unique<FramebufferWriteDescriptorBufferSet>(device);
    }
    // Bound on every call, because a reused write slot may meet another read buffer or a rebuilt
    // view.
    write.descriptorSet->get()->setBuffer(write.descriptorSet->gOutput, current.buffer.get(), 0, nullptr, current.views[OutputView].get());
    write.copyBegin = uint64_t(rowStart) * rowBytes;
    write.copyEnd = needed64;

    if (copySource >= 0) {
        // The new image keeps every row this conversion does not write.
        ReadBuffer &old = readBuffers[size_t(copySource)];
        const RenderBufferBarrier barriers[] = {{old.buffer.get(), RenderBufferAccess::READ}, {current.buffer.get(), RenderBufferAccess::WRITE}};
        list->barriers(RenderBarrierStage::COPY, barriers, 2, nullptr, 0);
        // Recorded before the dispatch, so the converted rows overwrite the old ones and not the
        // reverse.
        list->copyBufferRegion({current.buffer.get(), 0}, {old.buffer.get(), 0}, old.size);
    }

    FbWriteCB constants = {};
    // The first pair places the output at rowStart and the second gives its size, so the shader
    // handles just the requested rows.
    constants.common = {{0, rowStart}, {width, rowEnd - rowStart}, fmt, siz, word0, word1, library->usesHDR ? 1u : 0u};
    constants.resolutionScale[0] = target->resolutionScale.x;
    constants.resolutionScale[1] = target->resolutionScale.y;
    const RenderPipeline *pipeline = library->fbWriteColorPipeline.get();
    const RenderPipelineLayout *layout = library->fbWriteColorLayout.get();
    if (fmt == DepthFormat) {
        // The multisampled program reads the target's own samples: a colour target (an image the
        // game set up with the depth format) is read through its single-sample resolved copy.
        const bool multisampled = target->multisampling.sampleCount >= 2 && !target->usesResolve();
        pipeline = multisampled ? library->fbWriteDepthMSPipeline.get() : library->fbWriteDepthPipeline.get();
        layout = multisampled ? library->fbWriteDepthMSLayout.get() : library->fbWriteDepthLayout.get();
    }
    const RenderBufferBarrier toWrite = {current.buffer.get(), RenderBufferAccess::WRITE};
    const RenderTextureBarrier toRead = {source, RenderTextureLayout::SHADER_READ};
    list->barriers(RenderBarrierStage::COMPUTE, &toWrite, 1, &toRead, 1);
    list->setPipeline(pipeline);
    list->setComputePipelineLayout(layout);
    list->setComputePushConstants(0, &constants);
    list->setComputeDescriptorSet(write.descriptorSet->get(), 0);
    list->setComputeDescriptorSet(target->nativeWriteDescriptorSet->get(), 1);
    list->dispatch((width + 7) / 8, (rowEnd - rowStart + 7) / 8, 1);

    const RenderBufferBarrier toCopy = {current.buffer.get(), RenderBufferAccess::READ};
    list->barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
    // Source and destination use the same offset, so copyToRAM can apply one set of byte positions
    // to the image and the mapped buffer.
    list->copyBufferRegion({write.readbackBuffer.get(), write.copyBegin}, {current.buffer.get(), write.copyBegin}, write.copyEnd - write.copyBegin);
}

// The GPU must have finished the matching conversion. dst points at the first byte of rowStart,
// not at row 0.
void NativeTarget::copyToRAM(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint8_t siz, uint8_t *dst) {
    const uint64_t rowBytes = rowBytesOf(width, siz);
    // The same calls copyToNative records nothing for take no read-back buffer.
    if (rowBytes == 0 || rowEnd <= rowStart || writeBufferIndex >= writeBufferCount || writeBufferIndex >= writeBuffers.size()) {
        return;
    }
    // The slot is used up even if the ranges turn out not to overlap, so later calls stay paired
    // with their own conversions.
    WriteBuffer &write = writeBuffers[writeBufferIndex++];
    // Only bytes the matching conversion wrote are copied.
    const uint64_t begin = std::max<uint64_t>(rowStart * rowBytes, write.copyBegin);
    const uint64_t end = std::min<uint64_t>(rowEnd * rowBytes, write.copyEnd);
    if (end <= begin || write.readbackBuffer == nullptr) {
        return;
    }
    const RenderRange range = {begin, end};
    const uint8_t *mapped = static_cast<const uint8_t *>(write.readbackBuffer->map(0, &range));
    std::memcpy(dst + (begin - rowStart * rowBytes), mapped + begin, end - begin);
    write.readbackBuffer->unmap();
}

// Forwards to the owned NativeTarget; the unnamed argument is ignored, as the row size is derived
// from width and siz.
uint32_t GpuNativeTarget::copyFromRAM(RenderWorker *worker, FramebufferChange &change, uint32_t width, uint32_t rows, uint32_t, uint8_t siz, uint8_t fmt,
                                      const uint8_t *bytes, bool fullChange, const ShaderLibrary *library) {
    return target.copyFromRAM(worker, change, width, rows, siz, fmt, bytes, fullChange, library);
}

// The dither pattern and seed travel as the two plain words that end up in the shader constants.
void GpuNativeTarget::copyToNative(RenderWorker *worker, RenderTarget *renderTarget, uint32_t width, uint32_t rowStart, uint32_t rowEnd, uint8_t siz,
                                   uint8_t fmt, uint32_t ditherPattern, uint32_t seed, const ShaderLibrary *library) {
    target.copyToNative(worker, renderTarget, width, rowStart, rowEnd, siz, fmt, ditherPattern, seed, library);
}

void GpuNativeTarget::copyToRAM(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint8_t siz, uint8_t *dst) {
    target.copyToRAM(rowStart, rowEnd, width, siz, dst);
}

} // namespace Gleam
