/*
 * Turns present requests into images on the swap chain. Preparing a present chooses the target to
 * show, either a framebuffer's colour target or one filled from the present's copy of guest
 * memory, and returns how many frames it is worth. drawFrame then acquires a swap chain image,
 * records and submits the drawing and waits for it, and presentFrame hands that image over. The
 * chosen target, the acquired index, the semaphores and the render target lock are carried between
 * these steps in members, so the order matters, and releaseImage has to drop the lock before the
 * next present is prepared.
 */
#include "gleam_swap_chain_drawer.hpp"

#include <algorithm>
#include <cstring>

#include "gleam_framebuffer_operations_gpu.hpp"
#include "gleam_render_hooks.hpp"
#include "gleam_render_target.hpp"
#include "gleam_shader_library.hpp"

namespace Gleam {

SwapChainFrameDrawer::SwapChainFrameDrawer(const External &external) : ext(external), viRenderer(std::make_unique<VIRenderer>()) {}

SwapChainFrameDrawer::~SwapChainFrameDrawer() = default;

// Creates the semaphores that drawFrame and presentFrame depend on; threadEnd takes a null acquire
// semaphore to mean this never ran. Returns false when the swap chain already needs a resize.
bool SwapChainFrameDrawer::threadStart() {
    acquireSemaphore = ext.device->createCommandSemaphore();
    drawSemaphore = ext.device->createCommandSemaphore();
    const RenderDeviceCapabilities &capabilities = ext.device->getCapabilities();
    presentWaitSupported = capabilities.presentWait;
    displayTiming = capabilities.displayTiming;
    // The largest uint32_t stands for an unknown rate: it loses every std::min against a real one,
    // so a window rate of 60 is published as 60.
    displayRate = 0xFFFFFFFF;
    return !ext.swapChain->needsResize();
}

void SwapChainFrameDrawer::publishRefreshRate(uint32_t rate) {
    SharedQueueResources &shared = *ext.sharedResources;
    std::lock_guard lock(shared.configurationMutex);
    shared.swapChainRate = rate;
}

// Resizes when the last acquire, present or resize failed or the swap chain asks for it; otherwise
// swapChainValid is left as it was. The refresh rate is looked up again after a resize or a window
// move.
void SwapChainFrameDrawer::updateSwapChain(bool &swapChainValid) {
    bool detectRate = false;
    if (swapChainValid && !ext.swapChain->needsResize()) {
        detectRate = ext.windowMoved && ext.windowMoved();
    } else {
        // Nothing may still use the old images.
        RenderWorker *worker = ext.worker;
        worker->commandList->begin();
        worker->commandList->end();
        worker->execute();
        worker->wait();
        swapChainValid = ext.swapChain->resize();
        // An empty list makes drawFrame build framebuffers for the new textures; kept entries
        // would still refer to the old ones.
        swapFramebuffers.clear();
        {
            // Both dimensions and the flag change under one lock, so a reader holding the mutex
            // cannot see a new width with an old height.
            SharedQueueResources &shared = *ext.sharedResources;
            std::lock_guard lock(shared.configurationMutex);
            shared.swapChainWidth = ext.swapChain->getWidth();
            shared.swapChainHeight = ext.swapChain->getHeight();
            shared.swapChainSizeChanged = true;
        }
        presentWaitSupported = ext.device->getCapabilities().presentWait;
        detectRate = true;
    }

    if (detectRate && ext.windowRefreshRate) {
        // The slower of the two rates wins: a display at 60 and a window rate of 144 publish 60.
        // While the display rate is unknown, the window's rate decides alone.
        publishRefreshRate(std::min(displayRate, ext.windowRefreshRate(true)));
    }

    if (displayTiming) {
        uint32_t rate = ext.swapChain->getRefreshRate();
        // Zero means no rate was reported. Passed on as it is, it would win the std::min below and
        // be published as a rate of 0.
        if (rate == 0) {
            rate = 0xFFFFFFFF;
        }
        // Publishes only on a change, which keeps the mutex untouched on the other calls. If the
        // display goes from 60 to unreported with a window rate of 144, 144 is published.
        if (rate != displayRate) {
            const uint32_t windowRate = ext.windowRefreshRate ? ext.windowRefreshRate(false) : 0xFFFFFFFF;
            publishRefreshRate(std::min(rate, windowRate));
            displayRate = rate;
        }
    }
}

bool SwapChainFrameDrawer::swapChainEmpty() { return ext.swapChain->isEmpty(); }

// Runs the framebuffer operations attached to the present. It takes the render target mutex
// itself, so the lock kept by an earlier prepared image must already be released. The execution
// object is declared after both locks and therefore ends before they are dropped.
void SwapChainFrameDrawer::performOperations(Present &present, const PresentConfiguration &configuration) {
    if (ext.queue == nullptr) {
        return;
    }
    // The same lock order as the render thread's.
    SharedQueueResources &shared = *ext.sharedResources;
    std::lock_guard framebufferLock(shared.framebufferMutex);
    std::lock_guard targetLock(shared.renderTargetMutex);
    RenderWorkerExecution execution(ext.worker);
    Gleam::performOperations(shared.framebufferManager, ext.worker, &ext.queue->changePool, nullptr, ext.shaderLibrary, nullptr, present.fbOperations,
                             shared.renderTargetManager, float2(configuration.resolutionScale[0], configuration.resolutionScale[1]), 0, 0, nullptr);
}

// A paused present, or one repeating the newest VI, adds no entry, so repeats do not push older
// buffers out of the history that prepareImage searches. The width is stored because that search
// compares it too.
void SwapChainFrameDrawer::pushHistory(const Present &present, uint32_t width) {
    if (!present.paused && present.vi != viHistory.top()) {
        viHistory.pushVI(present.vi, width);
    }
}

// Returns the number of frames to show, never less than 1. chosenTarget is reset first, so a VI
// that is not visible, or a target that is missing or empty, leaves it null and drawFrame shows
// black.
uint32_t SwapChainFrameDrawer::prepareImage(Present &present, const PresentConfiguration &configuration, const FrameCountRecord &counts) {
    chosenTarget = nullptr;
    const VI &vi = present.vi;
    if (!vi.visible()) {
        return 1;
    }

    SharedQueueResources &shared = *ext.sharedResources;
    const bool ignoreFramebuffers = ext.queue != nullptr && ext.queue->showRAM.load();
    // The framebuffer to show, copied out while the render thread cannot drop it.
    bool found = false;
    bool presented = false;
    uint32_t shownAddress = 0, shownWidth = 0, fbWidth = 0;
    uint8_t shownSiz = 0;
    Framebuffer::Type lastWriteType = Framebuffer::Type::None;
    FixedRect lastWriteRect;
    if (!ignoreFramebuffers) {
        std::lock_guard lock(shared.framebufferMutex);
        const Framebuffer *fb = shared.framebufferManager.find(vi.fbAddress());
        // Starts as the VI's own framebuffer but may move to another candidate below, while fb
        // stays on the VI's address and supplies the width for the history.
        Framebuffer *shown = shared.framebufferManager.find(vi.fbAddress());
        if (fb != nullptr) {
            // The render thread's early-present candidates: the one shown is marked, so the
            // render thread draws its next frames as the presented sequence.
            for (uint32_t address : shared.colorImageAddresses) {
                Framebuffer *f = shared.framebufferManager.find(address);
                if (f == nullptr) {
                    continue;
                }
                f->presentChanged = false;
                bool chosen = f == shown;
                // With SkipBuffering, a candidate also counts if an earlier compatible VI showed
                // it with the same address, width and pixel size. With two buffers A and B, the VI
                // may still point at A while B is the candidate just drawn; B is in the history,
                // so it is shown now instead of at the next flip.
                if (!chosen && configuration.presentationMode == EnhancementConfiguration::PresentationMode::SkipBuffering) {
                    for (const VIHistory::Entry &entry : viHistory.entries) {
                        if (f->address == entry.vi.fbAddress() && f->width == entry.width && f->siz == entry.vi.fbSiz() && entry.vi.compatibleWith(vi)) {
                            chosen = true;
                            break;
                        }
                    }
                }
                if (chosen) {
                    f->presentChanged = true;
                    shown = f;
                    break;
                }
            }
            found = true;
            presented = shown->presentChanged;
            shownAddress = shown->address;
            shownWidth = shown->width;
            shownSiz = shown->siz;
            lastWriteType = shown->lastWriteType;
            lastWriteRect = shown->lastWriteRect;
            fbWidth = fb->width;
        }
    }

    if (!found) {
        return prepareImageFromRAM(present);
    }

    uint32_t frameCount = 1;
    if (presented) {
        // A marked framebuffer is shown as a sequence: a total of 3 gives 3 frames, and a total of
        // 0 still gives 1.
        frameCount = std::max<uint32_t>(counts.total, 1);
    }
    // Held until the first frame is drawn unless the image is an interpolated sequence; the
    // manager's map is never read while the render thread changes it.
    targetsLock = std::unique_lock(shared.renderTargetMutex);
    RenderTarget *target = shared.renderTargetManager.get(RenderTargetKey(shownAddress, shownWidth, shownSiz, Framebuffer::Type::Color));
    chosenTarget = (target != nullptr && !target->isEmpty()) ? target : nullptr;
    if (chosenTarget != nullptr && lastWriteType == Framebuffer::Type::Depth && !lastWriteRect.isNull()) {
        // The image was last drawn as a depth buffer: that region is converted into colour.
        RenderTarget *source = shared.renderTargetManager.get(RenderTargetKey(shownAddress, shownWidth, shownSiz, Framebuffer::Type::Depth));
        // Negative edges are clamped before the casts to uint32_t, where -4 would become a huge
        // offset. A rectangle from -4 to 320 copies 320 columns starting at 0. The test below
        // keeps the width and height above zero.
        const int32_t left = std::max(lastWriteRect.left(false), 0);
        const int32_t top = std::max(lastWriteRect.top(false), 0);
        const int32_t right = lastWriteRect.right(true);
        const int32_t bottom = lastWriteRect.bottom(true);
        if (source != nullptr && !source->isEmpty() && right > left && bottom > top) {
            RenderWorkerExecution execution(ext.worker);
            chosenTarget->copyFromTarget(ext.worker, source, uint32_t(left), uint32_t(top), uint32_t(right - left), uint32_t(bottom - top),
                                         ext.shaderLibrary);
        }
    }
    if (presented) {
        targetsLock.unlock();
    }
    pushHistory(present, fbWidth);
    return frameCount;
}

// Fills the colour target at the VI's address from the present's memory copy, at the VI's own
// size. The render target lock stays held on return, on the early exit too, until releaseImage.
uint32_t SwapChainFrameDrawer::prepareImageFromRAM(const Present &present) {
    SharedQueueResources &shared = *ext.sharedResources;
    const VI &vi = present.vi;
    const uint32_t address = vi.fbAddress();
    const VI::Size size = vi.fbSize();
    const uint8_t siz = uint8_t(vi.fbSiz());
    RenderWorker *worker = ext.worker;
    const ShaderLibrary *library = ext.shaderLibrary;

    targetsLock = std::unique_lock(shared.renderTargetMutex);
    RenderTarget *target = shared.renderTargetManager.get(RenderTargetKey(address, size.width, siz, Framebuffer::Type::Color));
    if (target == nullptr || size.width == 0 || size.height == 0) {
        pushHistory(present, size.width);
        return 1;
    }
    {
        RenderWorkerExecution execution(worker);
        target->resize(worker, size.width, size.height);
    }
    // The image now has one texel per guest pixel. Scale or misalignment left from earlier
    // rendering would be applied to it when drawn, and a multiplier of 2 or more would send
    // drawFrame down the downsampling path.
    target->resolutionScale = float2(1.0f, 1.0f);
    target->downsampleMultiplier = 1;
    target->misalignX = 0;
    target->invMisalignX = 0;
    ramNativeTarget.resetBufferHistory();

    // Whole rows only: the copy stops where guest memory ends.
    const uint32_t rowBytes = (size.width << siz) >> 1;
    const uint32_t rows = rowBytes == 0 ? 0 : uint32_t(std::min<size_t>(present.ramCopy.size() / rowBytes, size.height));
    {
        RenderWorkerExecution execution(worker);
        // Cleared first, so rows the copy does not reach show no earlier contents.
        target->clearColorTarget(worker);
        if (rows > 0) {
            // Guest memory holds words in host order; the native image is in console byte order.
            const uint32_t bytes = rows * rowBytes;
            ramBytes.resize(bytes);
            const uint32_t wholeBytes = bytes & ~3u;
            for (uint32_t i = 0; i < wholeBytes; i += 4) {
                uint32_t word;
                std::memcpy(&word, present.ramCopy.data() + i, 4);
                // The word 0x11223344 lies in little-endian memory as 44 33 22 11 and is written
                // out as 11 22 33 44.
                word = __builtin_bswap32(word);
                std::memcpy(ramBytes.data() + i, &word, 4);
            }
            for (uint32_t i = wholeBytes; i < bytes; i++) {
                ramBytes[i] = present.ramCopy[wholeBytes + ((i - wholeBytes) ^ 3)];
            }
            FramebufferChange *change = ramChangePool.use(worker, FramebufferChange::Type::Color, size.width, rows, library->usesHDR);
            if (ramNativeTarget.copyFromRAM(worker, *change, size.width, rows, siz, 0, ramBytes.data(), true, library) > 0) {
                target->copyFromChanges(worker, *change, size.width, rows, 0, library);
            }
        }
    }
    // Reset only once the execution scope above has closed, because the commands recorded there
    // use the change taken from this pool.
    ramChangePool.reset();
    chosenTarget = target;
    pushHistory(present, size.width);
    return 1;
}

// Draws one frame and blocks until the GPU has finished it. On false no image was acquired and
// drawSemaphore will not be signalled, so presentFrame must not follow; swapChainValid is then
// false, which makes updateSwapChain resize.
bool SwapChainFrameDrawer::drawFrame(const Present &present, const PresentConfiguration &configuration, const PresentFrameSource &source,
                                     bool &swapChainValid) {
    SharedQueueResources &shared = *ext.sharedResources;
    RenderTarget *target = nullptr;
    if (source.kind == PresentFrameSource::Kind::Chosen) {
        target = chosenTarget;
    } else if (source.kind == PresentFrameSource::Kind::Interpolated) {
        // The render thread extends the list under the frame-count mutex.
        std::lock_guard lock(shared.interpolationMutex);
        // An index past the end of the list leaves the target null, giving a black frame.
        if (source.interpolationIndex < shared.interpolationTargets.size()) {
            target = shared.interpolationTargets[source.interpolationIndex].get();
        }
    }
    // An empty target (one never drawn, or one the device could not make) shows a black frame.
    if (target != nullptr && target->isEmpty()) {
        target = nullptr;
    }

    RenderSwapChain *swapChain = ext.swapChain;
    // Built on first use after a resize, one per swap chain texture and in the same order, so the
    // acquired index selects the matching framebuffer.
    if (swapFramebuffers.empty()) {
        swapFramebuffers.resize(swapChain->getTextureCount());
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const RenderTexture *attachments[] = {swapChain->getTexture(i)};
            RenderFramebufferDesc desc;
            desc.colorAttachments = attachments;
            desc.colorAttachmentsCount = 1;
            swapFramebuffers[i] = ext.device->createFramebuffer(desc);
        }
    }

    uint32_t index = 0;
    swapChainValid = swapChain->acquireTexture(acquireSemaphore.get(), &index);
    if (!swapChainValid || index >= swapFramebuffers.size()) {
        swapChainValid = false;
        return false;
    }
    acquiredIndex = index;

    RenderWorker *worker = ext.worker;
    RenderCommandList *list = worker->commandList.get();
    RenderTexture *image = swapChain->getTexture(index);
    list->begin();
    const RenderTextureBarrier toColor = {image, RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);

    RenderTexture *texture = nullptr;
    uint32_t textureSize[2] = {};
    uint32_t multiplier = 1;
    RenderFormat textureFormat = RenderFormat::UNKNOWN;
    if (target != nullptr) {
        textureFormat = RenderTarget::colorBufferFormat(target->usesHDR);
        // Below 2 the resolved image is shown at full size. Otherwise the downsampled one is used:
        // a width of 1280 with a multiplier of 2 becomes 640, and the lower bound of 1 keeps a
        // tiny target from getting a size of 0.
        if (target->downsampleMultiplier < 2) {
            target->resolveTarget(worker, ext.shaderLibrary);
            texture = target->getResolvedTexture();
            textureSize[0] = target->width;
            textureSize[1] = target->height;
        } else {
            target->downsampleTarget(worker, ext.shaderLibrary);
            texture = target->downsampledTexture.get();
            multiplier = target->downsampleMultiplier;
            textureSize[0] = std::max(target->width / multiplier, 1u);
            textureSize[1] = std::max(target->height / multiplier, 1u);
        }
    }

    if (texture != nullptr) {
        const RenderTextureBarrier toRead = {texture, RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    }
    // The callback also runs for a black frame; without a target it receives a null texture, an
    // UNKNOWN format and a size of 0.
    if (ext.shownImage) {
        ext.shownImage(ShownImage{list, texture, textureFormat, textureSize[0], textureSize[1]});
    }
    RenderFramebuffer *framebuffer = swapFramebuffers[index].get();
    list->setFramebuffer(framebuffer);
    // Opaque black is the whole picture when there is no texture, and otherwise stays wherever the
    // VI renderer does not draw.
    list->clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    if (texture != nullptr) {
        VIRenderer::RenderParams params;
        params.device = ext.device;
        params.commandList = list;
        params.texture = texture;
        params.swapChain = swapChain;
        params.shaderLibrary = ext.shaderLibrary;
        params.resolutionScale = target->resolutionScale;
        params.downsampleMultiplier = multiplier;
        params.textureSize[0] = textureSize[0];
        params.textureSize[1] = textureSize[1];
        params.filtering = configuration.filtering;
        params.vi = &present.vi;
        viRenderer->render(params);
    }
    // Hooks draw after the game image and even when that image is black.
    if (RenderHookDraw draw = GetRenderHookDraw()) {
        draw(list, framebuffer);
    }
    // The developer overlay on top of the menus. Its lock is kept until the commands finished, so
    // that closing it cannot free what they still read.
    std::unique_lock<std::recursive_mutex> inspectorLock;
    if (ext.queue != nullptr) {
        inspectorLock = std::unique_lock(ext.queue->inspectorMutex);
        if (ext.queue->inspector != nullptr) {
            ext.queue->inspector->draw(list, framebuffer);
        } else {
            // With no inspector there is nothing to protect, so the lock is not kept through the
            // fence wait.
            inspectorLock.unlock();
        }
    }
    const RenderTextureBarrier toPresent = {image, RenderTextureLayout::PRESENT};
    list->barriers(RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
    list->end();

    const RenderCommandList *lists[] = {list};
    // The GPU starts once the acquired image is available and signals drawSemaphore, which
    // presentFrame waits on. The fence wait below lets the same command list be begun again for
    // the next frame.
    RenderCommandSemaphore *waits[] = {acquireSemaphore.get()};
    RenderCommandSemaphore *signals[] = {drawSemaphore.get()};
    worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker->commandFence.get());
    worker->commandQueue->waitForCommandFence(worker->commandFence.get());
    return true;
}

// Does nothing when no lock is held, so it can follow any prepare path. It must run on the thread
// that prepared the image, since a standard mutex is unlocked by its owner.
void SwapChainFrameDrawer::releaseImage() {
    if (targetsLock.owns_lock()) {
        targetsLock.unlock();
    }
}

// Presents the image drawFrame acquired last. Where present wait is supported, the swap chain is
// waited on first. A failed present clears swapChainValid, so the next updateSwapChain resizes.
void SwapChainFrameDrawer::presentFrame(bool &swapChainValid) {
    if (presentWaitSupported) {
        ext.swapChain->wait();
    }
    RenderCommandSemaphore *waits[] = {drawSemaphore.get()};
    swapChainValid = ext.swapChain->present(acquiredIndex, waits, 1);
}

// A configured count of 0 is reported as 1.
uint32_t SwapChainFrameDrawer::sampleCount() const { return std::max<uint32_t>(ext.sharedResources->renderTargetManager.multisampling.sampleCount, 1); }

void SwapChainFrameDrawer::threadEnd() {
    releaseImage();
    RenderSwapChain *swapChain = ext.swapChain;
    if (swapChain->isEmpty() || acquireSemaphore == nullptr) {
        return;
    }
    // The image acquired last is handed back in the present layout, so the swap chain can be
    // destroyed with nothing pending on it.
    uint32_t index = 0;
    // If no image can be acquired, there is none to transition and nothing is submitted.
    if (!swapChain->acquireTexture(acquireSemaphore.get(), &index)) {
        return;
    }
    RenderWorker *worker = ext.worker;
    RenderCommandList *list = worker->commandList.get();
    list->begin();
    const RenderTextureBarrier toPresent = {swapChain->getTexture(index), RenderTextureLayout::PRESENT};
    list->barriers(RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
    list->end();
    const RenderCommandList *lists[] = {list};
    RenderCommandSemaphore *waits[] = {acquireSemaphore.get()};
    // No semaphore is signalled because no present follows. The fence wait ensures the GPU is done
    // with the acquire semaphore and the command list before they can be destroyed.
    worker->commandQueue->executeCommandLists(lists, 1, waits, 1, nullptr, 0, worker->commandFence.get());
    worker->commandQueue->waitForCommandFence(worker->commandFence.get());
}

} // namespace Gleam
