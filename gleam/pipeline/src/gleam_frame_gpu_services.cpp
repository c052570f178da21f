/*
 * Carries a frame's GPU work from its draw data to guest memory. uploadDrawData hands the arrays
 * to the uploaders and processRSP sets up the vertex pass; the first renderBatch then records both
 * into its command list. renderFramebufferPairs sizes the targets and renders the pairs in
 * batches, and a batch ends with a submit, a wait and a copy of the drawn rows into guest memory,
 * so later pairs can read what earlier ones drew. drawDataSubmitted and transformsSubmitted mark
 * uploads whose copies are still owed, and runUploads settles them. The texture cache lock taken
 * for rendering is held until endRenderToRAM or the destructor.
 */
#include "gleam_frame_gpu_services.hpp"

#include <algorithm>
#include <cstdio>

#include "gleam_buffer_uploader.hpp"
#include "gleam_common.hpp"
#include "gleam_raster_shader.hpp"
#include "gleam_raster_shader_cache.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_texture_cache.hpp"
#include "gleam_workload_buffers.hpp"

namespace Gleam {

namespace {

// Appends an upload that holds raw pointers to the transform array and the buffer pair, so neither
// may move or be freed while the upload is pending.
void addTransformUpload(std::vector<BufferUploader::Upload> &uploads, const std::vector<float4x4> &transforms, const Workload::Range &range,
                        BufferPair &pair) {
    BufferUploader::Upload &upload = uploads.emplace_back();
    upload.data = transforms.data();
    // Never past the array, whatever the range says.
    upload.end = std::min<uint64_t>(range.second, transforms.size());
    // Clamped against the end already cut above, which is why end is set first. A range of 5 to 9
    // on an array of 3 gives end 3 and begin 3, an empty upload rather than a reversed one.
    upload.begin = std::min<uint64_t>(range.first, upload.end);
    upload.stride = sizeof(float4x4);
    upload.bufferFlags = RenderBufferFlag::STORAGE;
    upload.bufferPair = &pair;
}

// Whether the uploader created every device buffer its submitted list needs.
bool uploadsCreated(const BufferUploader &uploader) {
    for (const BufferUploader::Upload &upload : uploader.uploads) {
        // Both buffers are needed: the copy goes from the upload buffer to the default one.
        // Entries that are not valid() are passed over, so they cannot fail the frame.
        if (upload.valid() && (upload.bufferPair->defaultBuffer == nullptr || upload.bufferPair->uploadBuffer == nullptr)) {
            return false;
        }
    }
    return true;
}

// A buffer with capacity but no device buffer means that its creation failed. A capacity of zero
// asks for nothing and passes.
bool outputsCreated(const Workload &w) {
    for (const ComputedBuffer &buffer : w.outputBuffers.buffers) {
        if (buffer.capacity > 0 && buffer.buffer == nullptr) {
            return false;
        }
    }
    return true;
}

} // namespace

// Builds a part only when the external objects it needs exist. The rest stay null, and the methods
// that use them test for that: processRSP for the vertex pass, renderFramebufferPairs for the
// renderer and the framebuffer manager.
FrameGPUServices::FrameGPUServices(const State::External &external) : ext(external) {
    if (ext.device != nullptr) {
        rspProcessor = std::make_unique<RSPProcessor>(ext.device);
        renderFramebufferManager = std::make_unique<RenderFramebufferManager>(ext.device);
    }
    if (ext.framebufferGraphicsWorker != nullptr && ext.shaderLibrary != nullptr) {
        framebufferRenderer = std::make_unique<FramebufferRenderer>(ext.framebufferGraphicsWorker, false, UserConfiguration::GraphicsAPI(ext.graphicsAPI),
                                                                    ext.shaderLibrary);
    }
    renderTargetManager.setUsesHDR(usesHDR());
}

FrameGPUServices::~FrameGPUServices() {
    // Nothing submitted may outlive the frame's arrays.
    runUploads(false);
    // Gives back the lock of a frame that never reached endRenderToRAM.
    if (textureCacheLocked && ext.textureCache != nullptr) {
        ext.textureCache->decrementLock();
    }
}

void FrameGPUServices::submitShader(const ShaderDescription &description) {
    if (ext.rasterShaderCache != nullptr) {
        ext.rasterShaderCache->submit(description);
    }
}

bool FrameGPUServices::usesHDR() const { return ext.shaderLibrary != nullptr && ext.shaderLibrary->usesHDR; }

TextureUploadQueue *FrameGPUServices::textureUploadQueue() { return ext.textureCache; }

// Counts the failure and prints the first reason only, so a fault that repeats frame after frame
// does not flood the log. The result is false in every case, which lets callers return this call
// directly.
bool FrameGPUServices::skipFrame(const std::string &reason) {
    skippedFrames++;
    if (!failureReported) {
        failureReported = true;
        std::fprintf(stderr, "The frame's GPU work was skipped: %s. Later failures are not reported.\n", reason.c_str());
    }
    return false;
}

// Submits the frame's arrays to the uploaders and makes the output buffers the vertex pass writes.
// The copies themselves wait for the first batch or for submitUploads. On failure nothing stays
// pending: the flags are clear and the uploaders have been waited for.
bool FrameGPUServices::uploadDrawData(Workload &w) {
    RenderWorker *worker = ext.framebufferGraphicsWorker;
    if (worker == nullptr || ext.drawDataUploader == nullptr || ext.transformsUploader == nullptr) {
        return skipFrame("the framebuffer worker or an uploader is missing");
    }
    // An earlier frame's copies that never ran must be done with before their lists change.
    runUploads(false);

    // The qualifier is needed, since inside the class the bare name finds this member and hides
    // the free function.
    Gleam::uploadDrawData(w, worker, ext.drawDataUploader);
    drawDataSubmitted = true;
    updateOutputBuffers(w, worker);

    // Kept between calls for its capacity alone, so it must be cleared before it is filled.
    thread_local std::vector<BufferUploader::Upload> uploads;
    uploads.clear();
    DrawData &d = w.drawData;
    DrawBuffers &b = w.drawBuffers;
    addTransformUpload(uploads, d.viewProjTransforms, w.drawDataRanges[Workload::RangeViewProjTransforms], b[DrawBuffers::ViewProjTransformsBuffer]);
    addTransformUpload(uploads, d.worldTransforms, w.drawDataRanges[Workload::RangeWorldTransforms], b[DrawBuffers::WorldTransformsBuffer]);
    ext.transformsUploader->submit(worker, uploads);
    transformsSubmitted = true;

    // Checked after both submits, because the buffers are created for the submitted lists. By then
    // the uploaders may be at work on the frame's arrays, so a failure waits for them before it
    // returns.
    if (!uploadsCreated(*ext.drawDataUploader) || !uploadsCreated(*ext.transformsUploader) || !outputsCreated(w)) {
        runUploads(false);
        return skipFrame("a buffer for the frame's draw data could not be created");
    }
    return true;
}

// Only prepares the pass. Its commands go into the frame's first batch, where renderBatch hands
// rspProcessor to recordSetup after the uploads it depends on.
bool FrameGPUServices::processRSP(Workload &w) {
    if (rspProcessor == nullptr) {
        return skipFrame("the vertex pass is missing");
    }
    RSPProcessor::ProcessParams params;
    params.worker = ext.framebufferGraphicsWorker;
    params.drawData = &w.drawData;
    params.drawBuffers = &w.drawBuffers;
    params.outputBuffers = &w.outputBuffers;
    // Weights of 0 and 1 take the current frame's data whole, with no blend from the previous
    // frame.
    params.prevFrameWeight = 0.0f;
    params.curFrameWeight = 1.0f;
    rspProcessor->process(params);
    return true;
}

// Waits just for the pipelines this workload is reported to use, not for the full set. Without a
// cache or an uber shader there is nothing to wait for.
void FrameGPUServices::waitForUberPipelines(const Workload &w) {
    if (ext.rasterShaderCache != nullptr && ext.rasterShaderCache->getGPUShaderUber() != nullptr) {
        ext.rasterShaderCache->getGPUShaderUber()->waitForPipelines(FramebufferRenderer::uberPipelinesUsed(w));
    }
}

void FrameGPUServices::useGpuNativeTarget(Framebuffer *framebuffer) {
    // The cast gives null for a null native target as well as for one of another kind, so both are
    // left as they are and only the CPU kind is replaced.
    if (framebuffer != nullptr && dynamic_cast<CpuNativeTarget *>(framebuffer->nativeTarget.get()) != nullptr) {
        framebuffer->nativeTarget = nativeTargetFactory.create();
    }
}

// Fills the pair's entry with its images, targets, copy widths and row ranges. The entry is reset
// first and skipped is cleared on the last line alone, so the early return for an empty rectangle
// leaves a pair that the later loops pass over.
void FrameGPUServices::pairGeometry(RenderToRAM &frame, uint32_t index) {
    const FramebufferPair &pair = frame.w->fbPairs[index];
    FramebufferManager &manager = frame.state->framebufferManager;
    PairTargets &t = frame.pairs[index];
    t = PairTargets();
    if (pair.colorRect.isEmpty() || pair.colorWidth == 0) {
        return;
    }
    // The height is counted from row 0 of the image, not from the top of the rectangle: a
    // rectangle over rows 10 to 20 needs an image 20 rows high.
    t.height = uint32_t(std::max(pair.colorRect.bottom(true), 0));
    t.colorCopyWidth = pair.colorWidth;
    // An image of fewer than two rows is copied back only up to the rectangle's right edge: an
    // edge at 100 in a width of 320 copies 100 pixels. Taller images are copied at full width.
    if (t.height < 2) {
        t.colorCopyWidth = std::min<uint32_t>(uint32_t(std::max(pair.colorRect.right(true), 0)), pair.colorWidth);
    }
    t.colorFramebuffer = manager.get(pair.colorAddress, pair.colorSiz, pair.colorWidth, t.height);
    if (pair.depthRead || pair.depthWrite) {
        // An empty depth rectangle leaves the depth copy width unset, which later turns off the
        // copy back to guest memory. The depth image is still looked up, because the pair may read
        // it.
        if (!pair.depthRect.isEmpty()) {
            t.depthCopyWidth = pair.colorWidth;
            if (pair.depthRect.bottom(true) < 2) {
                t.depthCopyWidth = std::min<uint32_t>(uint32_t(std::max(pair.depthRect.right(true), 0)), pair.colorWidth);
            }
        }
        // Depth takes the 16-bit siz whatever the colour image uses, and shares the colour image's
        // width and height, since the two are attached to one framebuffer.
        t.depthFramebuffer = manager.get(pair.depthAddress, 2, pair.colorWidth, t.height);
        t.depthFramebuffer->usedAsDepth = true;
    }
    // The colour image's record may have been replaced by the depth image's lookup.
    t.colorFramebuffer = manager.get(pair.colorAddress, pair.colorSiz, pair.colorWidth, t.height);
    // The copy back starts at the rectangle's top row, unlike the height above, so rows the pair
    // did not cover are not written to guest memory. Negative edges are clamped before the
    // unsigned cast.
    t.colorRowStart = uint32_t(std::max(pair.colorRect.top(false), 0));
    t.colorRowEnd = uint32_t(std::max(pair.colorRect.bottom(true), 0));
    if (t.depthCopyWidth != 0) {
        t.depthRowStart = uint32_t(std::max(pair.depthRect.top(false), 0));
        t.depthRowEnd = uint32_t(std::max(pair.depthRect.bottom(true), 0));
    }
    useGpuNativeTarget(t.colorFramebuffer);
    useGpuNativeTarget(t.depthFramebuffer);

    Framebuffer *color = t.colorFramebuffer;
    t.colorTarget = renderTargetManager.get(RenderTargetKey(color->address, color->width, color->siz, Framebuffer::Type::Color));
    // A target's size only grows here: a target of 320 by 240 used by a pair 200 rows high stays
    // at 240. Colour and depth end with one common size that covers both.
    t.targetWidth = std::max(t.colorTarget->width, color->width);
    t.targetHeight = std::max(t.colorTarget->height, t.height);
    if (t.depthFramebuffer != nullptr) {
        Framebuffer *depth = t.depthFramebuffer;
        t.depthTarget = renderTargetManager.get(RenderTargetKey(depth->address, depth->width, depth->siz, Framebuffer::Type::Depth));
        t.targetWidth = std::max(t.targetWidth, t.depthTarget->width);
        t.targetHeight = std::max(t.targetHeight, t.depthTarget->height);
    }
    t.skipped = false;
}

// Evens out the depth sizes and drops the framebuffers built on targets that were resized. It has
// to run before renderBatch asks the manager for framebuffers, or a cached one could still refer
// to a texture that has been replaced.
void FrameGPUServices::resizeStep(bool resizePairs) {
    RenderWorker *worker = ext.framebufferGraphicsWorker;
    if (resizePairs) {
        // Tile copies may have grown a colour target on its own, so its depth partner is brought
        // to the same size here.
        for (const auto &[color, depth] : colorDepthPairs) {
            if (depth->resize(worker, color->width, color->height)) {
                resizedTargets.insert(depth);
            }
        }
    }
    for (RenderTarget *target : resizedTargets) {
        renderFramebufferManager->destroyAllWithRenderTarget(target);
    }
    resizedTargets.clear();
}

// Opens the command list and rewinds what is counted per batch. The change pool and the descriptor
// slots can be reused because the previous batch was waited for on the GPU before this call.
void FrameGPUServices::beginBatch(RenderToRAM &frame) {
    RenderWorker *worker = ext.framebufferGraphicsWorker;
    frame.state->framebufferChangePool.reset();
    // The renderer's framebuffers are numbered per batch.
    frame.framebufferIndex = 0;
    worker->commandList->begin();
    resetOperations(frame.state->framebufferManager);
    framebufferRenderer->resetFramebuffers(worker, false, frame.w->ditherNoiseStrength, renderTargetManager.multisampling);
}

// Readies one target for drawing and returns whether rows were loaded into it from guest memory.
// prepareFramebufferTarget runs first because it may set loadedRows back to 0, which decides how
// much is left to load.
bool FrameGPUServices::loadTarget(RenderToRAM &frame, uint32_t pairIndex, Framebuffer *framebuffer, RenderTarget *target, bool changed,
                                  Framebuffer::Type type, uint8_t fmt) {
    RenderWorker *worker = ext.framebufferGraphicsWorker;
    State &state = *frame.state;
    Workload &w = *frame.w;
    prepareFramebufferTarget(worker, *framebuffer, *target, type, changed, renderTargetManager, ext.shaderLibrary);
    if (framebuffer->loadedRows >= framebuffer->height) {
        return false;
    }
    // The rows still to load are stored from guest memory first; rows past its end are not read.
    const uint32_t rowBytes = framebuffer->imageRowBytes(framebuffer->width);
    // With rows of 640 bytes, 200 rows loaded and a height of 240, the load starts 128000 bytes
    // into the image and wants 25600 bytes. The sum is 64-bit, so it cannot wrap before the range
    // check.
    const uint64_t start = uint64_t(framebuffer->address) + uint64_t(framebuffer->loadedRows) * rowBytes;
    const uint64_t wanted = uint64_t(framebuffer->height - framebuffer->loadedRows) * rowBytes;
    // Whole guest words: the last bytes of rows that end inside a word lie at the end of that
    // word in host order, and the loader takes only rows it holds whole.
    const uint64_t wantedWords = (wanted + 3) & ~uint64_t(3);
    // Cut at the end of guest memory: 152 bytes wanted with 100 left gives 100, and a start at or
    // past the end gives 0 without the subtraction wrapping.
    const uint64_t available = start < RDRAMSize ? std::min<uint64_t>(wantedWords, RDRAMSize - start) : 0;
    // Rows with nothing behind them count as loaded, otherwise each later pass over this image
    // would try them again.
    if (available == 0) {
        framebuffer->loadedRows = framebuffer->height;
        return false;
    }
    // Stored under the pair's index, the same index loadFramebufferRows uses to find the bytes.
    w.fbStorage.store(pairIndex, uint32_t(start), state.rdram + start, uint32_t(available));
    return loadFramebufferRows(worker, *framebuffer, *target, type, fmt, w.fbStorage, state.framebufferChangePool, pairIndex, ext.shaderLibrary);
}

// Renders the pairs from renderedPairs up to, but not including, end. It expects the list opened
// by beginBatch and closes it itself, except when it returns false: then the list is still open
// and the caller closes it. An empty range is allowed and still submits the list.
bool FrameGPUServices::renderBatch(RenderToRAM &frame, uint32_t end) {
    RenderWorker *worker = ext.framebufferGraphicsWorker;
    State &state = *frame.state;
    Workload &w = *frame.w;
    FramebufferManager &manager = state.framebufferManager;
    const float2 unscaled = {1.0f, 1.0f};
    const uint32_t begin = frame.renderedPairs;

    // Setup covers the whole batch before any framebuffer is fetched, because a copy belonging to
    // a later pair can still grow a target that an earlier pair draws to.
    for (uint32_t i = begin; i < end; i++) {
        const FramebufferPair &pair = w.fbPairs[i];
        setupOperations(manager, worker, pair.startOperations, unscaled, renderTargetManager, &resizedTargets);
        setupOperations(manager, worker, pair.endOperations, unscaled, renderTargetManager, &resizedTargets);
    }
    resizeStep(!resizedTargets.empty());

    for (uint32_t i = begin; i < end; i++) {
        const PairTargets &t = frame.pairs[i];
        if (t.skipped) {
            continue;
        }
        const FramebufferPair &pair = w.fbPairs[i];
        // A pair without a depth image still gets a depth attachment, the shared dummy.
        RenderTarget *depth = t.depthTarget != nullptr ? t.depthTarget : dummyDepthTarget.get();
        RenderFramebufferKey key;
        key.colorTargetKey = RenderTargetKey(t.colorTarget->address, pair.colorWidth, pair.colorSiz, Framebuffer::Type::Color);
        key.depthTargetKey = RenderTargetKey(depth->address, pair.colorWidth, 2, Framebuffer::Type::Depth);
        RenderFramebufferStorage &storage = renderFramebufferManager->get(key, t.colorTarget, depth);
        if (storage.framebuffer == nullptr) {
            return skipFrame("a framebuffer for a pair's render targets could not be created");
        }
        FramebufferRenderer::DrawParams params;
        params.worker = worker;
        params.fbStorage = &storage;
        params.workload = &w;
        params.fbPairIndex = i;
        params.fbWidth = pair.colorWidth;
        // Read from the target rather than from PairTargets, since the setup above may have grown
        // it past the size planned there.
        params.targetWidth = t.colorTarget->width;
        params.targetHeight = t.colorTarget->height;
        params.rasterShaderCache = ext.rasterShaderCache;
        params.resolutionScale = unscaled;
        params.postBlendNoise = ext.emulatorConfig != nullptr && ext.emulatorConfig->ditherPostBlendNoise ? 1 : 0;
        params.postBlendNoiseNegative = ext.emulatorConfig != nullptr && ext.emulatorConfig->ditherPostBlendNoiseNegative ? 1 : 0;
        params.workloadId = w.sequence;
        framebufferRenderer->addFramebuffer(params);
    }

    if (ext.textureCache != nullptr) {
        // The textures must be on the GPU before the renderer takes over the cache's state and the
        // tiles refer to them.
        ext.textureCache->waitForGPUUploads();
        framebufferRenderer->updateTextureCache(ext.textureCache);
    }
    std::vector<BufferUploader *> uploaders;
    DrawData &data = w.drawData;
    // Limited to the shorter array, as both are indexed with it: a cursor of 12 with arrays of 10
    // and 16 becomes 10.
    const uint32_t tileCursor = std::min<uint32_t>(*frame.tileCursor, uint32_t(std::min(data.callTiles.size(), data.gpuTiles.size())));
    // Only tiles added since the last batch are built and uploaded. If one batch ended at tile 40
    // and the cursor is now 65, this one handles tiles 40 to 64.
    if (tileCursor > frame.uploadedTiles && ext.tilesUploader != nullptr && ext.textureCache != nullptr) {
        framebufferRenderer->createGPUTiles(data.callTiles.data() + frame.uploadedTiles, tileCursor - frame.uploadedTiles,
                                            data.gpuTiles.data() + frame.uploadedTiles, &manager, ext.textureCache, w.sequence);
        tileUploads.clear();
        BufferUploader::Upload &upload = tileUploads.emplace_back();
        // The start of the array, not the first new tile, because begin and end are indices into
        // it. The pointers passed to createGPUTiles are already offset.
        upload.data = data.gpuTiles.data();
        upload.begin = frame.uploadedTiles;
        upload.end = tileCursor;
        upload.stride = sizeof(interop::GPUTile);
        upload.bufferFlags = RenderBufferFlag::STORAGE;
        upload.bufferPair = &w.drawBuffers[DrawBuffers::GPUTilesBuffer];
        ext.tilesUploader->submit(worker, tileUploads);
        frame.uploadedTiles = tileCursor;
        uploaders.push_back(ext.tilesUploader);
    }
    RSPProcessor *rsp = nullptr;
    // Draw data, transforms and the vertex pass are recorded once per frame; later batches draw
    // from the same output buffers.
    if (!frame.firstBatchDone) {
        if (drawDataSubmitted) uploaders.push_back(ext.drawDataUploader);
        if (transformsSubmitted) uploaders.push_back(ext.transformsUploader);
        rsp = rspProcessor.get();
        frame.firstBatchDone = true;
    }
    framebufferRenderer->endFramebuffers(worker, &w.drawBuffers, &w.outputBuffers, false);
    framebufferRenderer->recordSetup(worker, uploaders, rsp, nullptr, &w.outputBuffers, false);

    for (uint32_t i = begin; i < end; i++) {
        FramebufferPair &pair = w.fbPairs[i];
        // The changes the operations write were read into the workload's pool (the CPU's writes
        // found when the display lists began); the State's pool holds this frame's row loads.
        recordOperations(manager, worker, &w.fbChangePool, &w.fbStorage, ext.shaderLibrary, ext.textureCache, pair.startOperations,
                         renderTargetManager, unscaled, i, w.sequence);
        const PairTargets &t = frame.pairs[i];
        if (!t.skipped) {
            loadTarget(frame, i, t.colorFramebuffer, t.colorTarget, pair.colorChanged, Framebuffer::Type::Color, pair.colorFmt);
            bool depthWritten = false;
            if (t.depthFramebuffer != nullptr) {
                // Read before loadTarget, which discards the last write when it converts colour
                // contents to depth.
                const bool depthWasColor = t.depthFramebuffer->lastWriteType == Framebuffer::Type::Color;
                const bool loaded = loadTarget(frame, i, t.depthFramebuffer, t.depthTarget, pair.depthChanged, Framebuffer::Type::Depth, DepthFormat);
                // Contents converted from colour or loaded from memory count as a depth write, so
                // the image is marked as depth even when the pair only reads it.
                depthWritten = depthWasColor || loaded;
            }
            // Counts drawn pairs, in the order addFramebuffer was called, and so differs from i
            // once a pair is skipped: with pair 1 skipped, pair 2 uses index 1.
            framebufferRenderer->recordFramebuffer(worker, frame.framebufferIndex++);
            manager.nextWriteTimestamp();
            t.colorFramebuffer->lastWriteRect.merge(pair.colorRect);
            t.colorFramebuffer->lastWriteType = Framebuffer::Type::Color;
            if (t.depthFramebuffer != nullptr && (pair.depthWrite || depthWritten) && t.depthCopyWidth != 0) {
                t.depthFramebuffer->lastWriteRect.merge(pair.depthRect);
                t.depthFramebuffer->lastWriteType = Framebuffer::Type::Depth;
            }
            // Recorded now, but the rows reach guest memory only through copyNativeToRAM, after
            // the list has run.
            t.colorFramebuffer->copyRenderTargetToNative(worker, t.colorTarget, t.colorCopyWidth, t.colorRowStart, t.colorRowEnd, pair.colorFmt,
                                                         state.nativeCopyCounter++, ext.shaderLibrary);
            if (t.depthFramebuffer != nullptr && t.depthCopyWidth != 0) {
                t.depthFramebuffer->copyRenderTargetToNative(worker, t.depthTarget, t.depthCopyWidth, t.depthRowStart, t.depthRowEnd, DepthFormat,
                                                             state.nativeCopyCounter++, ext.shaderLibrary);
            }
        }
        recordOperations(manager, worker, &w.fbChangePool, &w.fbStorage, ext.shaderLibrary, ext.textureCache, pair.endOperations,
                         renderTargetManager, unscaled, i, w.sequence);
    }

    worker->commandList->end();
    // The recorded copies read what the uploaders write, so the uploaders must be finished before
    // the list is executed.
    framebufferRenderer->waitForUploaders();
    worker->execute();
    worker->wait();
    // The uploads listed in this batch have run.
    for (BufferUploader *u : uploaders) {
        if (u == ext.drawDataUploader) drawDataSubmitted = false;
        if (u == ext.transformsUploader) transformsSubmitted = false;
    }

    // Copied in pair order, so where two images overlap in guest memory the later pair's pixels
    // remain.
    for (uint32_t i = begin; i < end; i++) {
        const PairTargets &t = frame.pairs[i];
        if (t.skipped) {
            continue;
        }
        // Rows and bytes past the end of guest memory are neither read nor written.
        t.colorFramebuffer->copyNativeToRAM(state.rdram, RDRAMSize, t.colorCopyWidth, t.colorRowStart,
                                            std::min(t.colorFramebuffer->height, t.colorRowEnd));
        if (t.depthFramebuffer != nullptr && t.depthCopyWidth != 0) {
            t.depthFramebuffer->copyNativeToRAM(state.rdram, RDRAMSize, t.depthCopyWidth, t.depthRowStart,
                                                std::min(t.depthFramebuffer->height, t.depthRowEnd));
        }
    }
    frame.renderedPairs = end;
    return true;
}

// Renders the pairs in batches, ending one before a pair whose anyChanged is set. Missing parts
// return false without being counted as a skipped frame. Once the texture cache is locked it stays
// locked on success and on failure alike, so the caller must follow with endRenderToRAM.
bool FrameGPUServices::renderFramebufferPairs(State &state, Workload &w, uint32_t &loadCursor, uint32_t &tileCursor) {
    RenderWorker *worker = ext.framebufferGraphicsWorker;
    if (framebufferRenderer == nullptr || renderFramebufferManager == nullptr || worker == nullptr || ext.textureCache == nullptr) {
        return false;
    }
    state.framebufferManager.nativeTargetFactory = &nativeTargetFactory;
    RenderToRAM frame;
    frame.state = &state;
    frame.w = &w;
    frame.tileCursor = &tileCursor;
    // GPU tiles are made from the first tile this frame has not yet gone through.
    frame.uploadedTiles = tileCursor;
    const uint32_t n = w.fbPairCount;
    frame.pairs.resize(n);
    for (uint32_t i = 0; i < n; i++) {
        pairGeometry(frame, i);
    }

    // Targets sized for every pair before the first batch.
    colorDepthPairs.clear();
    for (uint32_t i = 0; i < n; i++) {
        PairTargets &t = frame.pairs[i];
        if (t.skipped) {
            continue;
        }
        t.colorFramebuffer->nativeTarget->resetBufferHistory();
        if (t.depthFramebuffer != nullptr) {
            t.depthFramebuffer->nativeTarget->resetBufferHistory();
        }
        // A resized target has lost its contents; a loadedRows of 0 makes loadTarget fetch the
        // rows from guest memory again.
        if (t.colorTarget->resize(worker, t.targetWidth, t.targetHeight)) {
            resizedTargets.insert(t.colorTarget);
            t.colorFramebuffer->loadedRows = 0;
        }
        if (t.colorTarget->isEmpty()) {
            resizedTargets.clear();
            return skipFrame("a render target could not be created");
        }
        if (t.depthTarget != nullptr) {
            colorDepthPairs.emplace_back(t.colorTarget, t.depthTarget);
            if (t.depthTarget->resize(worker, t.targetWidth, t.targetHeight)) {
                resizedTargets.insert(t.depthTarget);
                t.depthFramebuffer->loadedRows = 0;
            }
        } else {
            // One dummy serves every pair without a depth image. It is made on first need and
            // dropped by updateMultisampling, because its sample pattern is fixed when it is
            // constructed.
            if (dummyDepthTarget == nullptr) {
                dummyDepthTarget = std::make_unique<RenderTarget>(0, Framebuffer::Type::Depth, renderTargetManager.multisampling, usesHDR());
                dummyDepthTarget->setupDepth(worker, t.targetWidth, t.targetHeight);
            }
            if (dummyDepthTarget->resize(worker, t.targetWidth, t.targetHeight)) {
                resizedTargets.insert(dummyDepthTarget.get());
            }
            colorDepthPairs.emplace_back(t.colorTarget, dummyDepthTarget.get());
        }
    }

    resizeStep(true);
    ext.textureCache->incrementLock();
    textureCacheLocked = true;

    const bool copyWithGPU = ext.emulatorConfig == nullptr || ext.emulatorConfig->framebufferCopyWithGPU;
    bool works = true;
    beginBatch(frame);
    for (uint32_t i = 0; i < n && works; i++) {
        FramebufferPair &pair = w.fbPairs[i];
        // Without GPU copies each pair after the first starts a new batch, so its textures come
        // from guest memory that the previous pair has already been written to. Three pairs then
        // make three batches.
        if (!copyWithGPU) {
            pair.anyChanged = i > 0;
        }
        if (pair.anyChanged) {
            // Pair i is not part of this batch; it ends just before it, so that the pair finds the
            // earlier results in guest memory.
            works = renderBatch(frame, i);
            if (works) {
                beginBatch(frame);
            }
        }
        if (works) {
            // Must follow the batch above, since the tiles may read memory that batch has just
            // written. It may move the cursors, and the next renderBatch builds GPU tiles up to
            // the new tileCursor.
            state.fullSyncFramebufferPairTiles(w, pair, loadCursor, tileCursor);
        }
    }
    if (works) {
        works = renderBatch(frame, n);
    }
    if (!works) {
        // The open list is closed unrun.
        worker->commandList->end();
    }
    return works;
}

// Settles pending uploads. With record set, the copies are recorded, run and waited for; otherwise
// the uploaders are only waited for and the copies are dropped. Both flags end up clear either
// way.
bool FrameGPUServices::runUploads(bool record) {
    RenderWorker *worker = ext.framebufferGraphicsWorker;
    BufferUploader *uploaders[2] = {drawDataSubmitted ? ext.drawDataUploader : nullptr, transformsSubmitted ? ext.transformsUploader : nullptr};
    if (record && worker != nullptr && (uploaders[0] != nullptr || uploaders[1] != nullptr)) {
        worker->commandList->begin();
        // An uploader's copies must lie between its own two sets of barriers. Going through both
        // uploaders phase by phase keeps that order and groups the barriers.
        for (BufferUploader *u : uploaders) {
            if (u != nullptr) u->commandListBeforeBarriers(worker);
        }
        for (BufferUploader *u : uploaders) {
            if (u != nullptr) u->commandListCopyResources(worker);
        }
        for (BufferUploader *u : uploaders) {
            if (u != nullptr) u->commandListAfterBarriers(worker);
        }
        worker->commandList->end();
        for (BufferUploader *u : uploaders) {
            if (u != nullptr) u->wait();
        }
        worker->execute();
        worker->wait();
    } else {
        for (BufferUploader *u : uploaders) {
            if (u != nullptr) u->wait();
        }
    }
    drawDataSubmitted = false;
    transformsSubmitted = false;
    return true;
}

// Runs the copies of a frame that no batch has recorded. After a rendered first batch both flags
// are already clear, so no list is recorded here.
bool FrameGPUServices::submitUploads(Workload &) {
    runUploads(true);
    if (ext.textureCache != nullptr) {
        ext.textureCache->waitForGPUUploads();
    }
    return true;
}

bool FrameGPUServices::evictTextures(uint64_t frame, const std::vector<uint64_t> &inUse, std::vector<uint64_t> &evictedHashes) {
    // The list is emptied so that the caller does not act on hashes left from an earlier call.
    if (ext.textureCache == nullptr) {
        evictedHashes.clear();
        return false;
    }
    return ext.textureCache->evict(frame, inUse, evictedHashes);
}

// Clearing the flag makes a second call, or the destructor, leave the lock count alone.
void FrameGPUServices::endRenderToRAM() {
    if (textureCacheLocked && ext.textureCache != nullptr) {
        ext.textureCache->decrementLock();
    }
    textureCacheLocked = false;
}

void FrameGPUServices::advanceFramebufferRenderer() {
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->advanceFrame(false);
    }
}

// Rebuilds for the configured sample count, or 1 without a configuration. The framebuffers go
// before the targets they refer to, and the new pattern is set before any target is made again.
// Targets and the dummy depth come back when the next frame asks for them.
void FrameGPUServices::updateMultisampling() {
    const uint32_t samples = ext.userConfig != nullptr ? ext.userConfig->msaaSampleCount() : 1;
    const bool sampleLocations = ext.device != nullptr && ext.device->getCapabilities().sampleLocations;
    if (renderFramebufferManager != nullptr) {
        renderFramebufferManager->destroyAll();
    }
    renderTargetManager.destroyAll();
    renderTargetManager.setMultisampling(RasterShader::generateMultisamplingPattern(samples, sampleLocations));
    renderTargetManager.setUsesHDR(usesHDR());
    dummyDepthTarget.reset();
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->updateMultisampling();
    }
}

uint32_t FrameGPUServices::sampleCount() const { return renderTargetManager.multisampling.sampleCount; }

// Opens a list for performFramebufferOperations. endFramebufferWork uses the worker unchecked, so
// it may be called only after this returned true.
bool FrameGPUServices::beginFramebufferWork() {
    RenderWorker *worker = ext.framebufferGraphicsWorker;
    if (worker == nullptr) {
        return false;
    }
    worker->commandList->begin();
    return true;
}

// No storage is passed, so a target that has to be made anew here is cleared and not refilled from
// stored bytes.
void FrameGPUServices::performFramebufferOperations(State &state, const FramebufferChangePool &pool, const std::vector<FramebufferOperation> &operations) {
    if (operations.empty()) {
        return;
    }
    performOperations(state.framebufferManager, ext.framebufferGraphicsWorker, &pool, nullptr, ext.shaderLibrary, ext.textureCache, operations,
                      renderTargetManager, {1.0f, 1.0f}, 0, state.frameCounter, nullptr);
}

void FrameGPUServices::endFramebufferWork() {
    RenderWorker *worker = ext.framebufferGraphicsWorker;
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

} // namespace Gleam
