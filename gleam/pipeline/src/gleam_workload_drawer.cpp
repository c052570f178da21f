/*
 * Renders workloads on the GPU, one frame request at a time. prepareWorkload comes first: it picks
 * the current and previous game frames, finds the target to present and may match the two frames
 * for interpolation. drawFrame then runs the projection, transform and tile processors and renders
 * each workload of the current frame: targets are resolved and resized, draws are gathered, and
 * one command list is recorded, executed and waited for. Framebuffer records, render targets and
 * interpolation targets are shared with the present thread, each behind its own mutex.
 */
#include "gleam_workload_drawer.hpp"

#include <algorithm>
#include <cmath>

#include "gleam_framebuffer_operations_gpu.hpp"
#include "gleam_framebuffer_renderer.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_texture_cache.hpp"

namespace Gleam {

namespace {

// 16-bit depth images.
constexpr uint8_t DepthSiz = 2;

} // namespace

// Also publishes a pointer to this object's own factory in the shared framebuffer manager, which
// is why the destructor has to withdraw it.
WorkloadDrawer::WorkloadDrawer(const External &external) : ext(external) {
    rspProcessor = std::make_unique<RSPProcessor>(ext.device);
    vertexProcessor = std::make_unique<VertexProcessor>(ext.device);
    framebufferRenderer = std::make_unique<FramebufferRenderer>(ext.workerWorkload, true, ext.graphicsAPI, ext.shaderLibrary);
    framebufferManager = std::make_unique<RenderFramebufferManager>(ext.device);
    projectionProcessor.setup(ext.workerWorkload);
    transformProcessor.setup(ext.workerWorkload);
    tileProcessor.setup(ext.workerWorkload);
    // Images the render thread loads from RAM upload through the GPU.
    std::lock_guard lock(ext.sharedResources->framebufferMutex);
    ext.sharedResources->framebufferManager.nativeTargetFactory = &nativeTargetFactory;
}

WorkloadDrawer::~WorkloadDrawer() {
    std::lock_guard lock(ext.sharedResources->framebufferMutex);
    // The pointer is cleared only if it is still this object's, so a factory that another drawer
    // has since registered stays in place.
    if (ext.sharedResources->framebufferManager.nativeTargetFactory == &nativeTargetFactory) {
        ext.sharedResources->framebufferManager.nativeTargetFactory = nullptr;
    }
}

// The cached framebuffers go first because they are built on the render targets destroyed after
// them. The three mutexed or cached groups are emptied one after another, and targets are created
// again on demand.
void WorkloadDrawer::discardFramebuffers() {
    SharedQueueResources &shared = *ext.sharedResources;
    framebufferManager->destroyAll();
    {
        std::lock_guard lock(shared.renderTargetMutex);
        shared.renderTargetManager.destroyAll();
    }
    destroyAllTileCopies(shared.framebufferManager);
    std::lock_guard countLock(shared.interpolationMutex);
    shared.interpolationTargets.clear();
}

// The cached framebuffers and the dummy depth target were made for the old sample count. Both come
// back on demand in renderWorkload, the dummy with the multisampling in force by then.
void WorkloadDrawer::updateMultisampling() {
    framebufferManager->destroyAll();
    dummyTarget.reset();
    framebufferRenderer->updateMultisampling();
}

uint32_t WorkloadDrawer::sampleCount() const { return ext.sharedResources->renderTargetManager.multisampling.sampleCount; }

// Must run before ensureInterpolationTargets and drawFrame, which use the present target and the
// frames chosen here. Returns false when the workload has nothing to present.
bool WorkloadDrawer::prepareWorkload(Workload &workload, uint32_t slot, const WorkloadConfiguration &configuration, bool matchFrames) {
    (void)configuration;
    GameFrame &current = gameFrames[curGameFrameIndex];
    // While paused, a workload that comes again from the same slot overwrites the current frame in
    // place. Swapping would make the frame its own predecessor and lose the real previous one.
    const bool repeated = workload.paused != 0 && (current.workloadIndices.empty() || current.workloadIndices.front() == slot);
    if (!repeated) {
        // The two entries take turns: if entry 0 was current, it becomes the previous frame and
        // entry 1 receives the new workload.
        prevGameFrameIndex = curGameFrameIndex;
        curGameFrameIndex = 1 - curGameFrameIndex;
    }
    gameFrames[curGameFrameIndex].set(*ext.queue, &slot, 1);

    SharedQueueResources &shared = *ext.sharedResources;
    {
        std::lock_guard lock(shared.framebufferMutex);
        present = findPresentTarget(workload, shared.framebufferManager, shared.colorImageAddresses, shared.colorImageAddressSet);
    }

    // Both flags describe this pair of frames and are read later while drawing. Without matching
    // they must stay false, or drawing would wait on uploads or move tiles for a frame that has
    // none.
    deltasUploaded = false;
    tilesMoved = false;
    if (matchFrames) {
        matchingTimer.start();
        gameFrames[curGameFrameIndex].match(ext.workerWorkload, *ext.queue, gameFrames[prevGameFrameIndex], ext.uploaderB, deltasUploaded, tilesMoved);
        matchingTimer.end();
        matchingTimer.log();
        matchingTimer.reset();
    }
    return !present.presentKey.isEmpty();
}

// Grows the list and does not shrink it. Entries that exist already are left alone, and new ones
// take the address of the current present target.
void WorkloadDrawer::ensureInterpolationTargets(uint32_t count) {
    SharedQueueResources &shared = *ext.sharedResources;
    // One sample, whatever the scene uses: a multisampled scene is resolved into these targets,
    // and a single-sampled one is drawn straight into them.
    RenderMultisampling single;
    single.sampleCount = 1;
    // The present thread reads the list under the frame-count mutex.
    std::lock_guard countLock(shared.interpolationMutex);
    while (shared.interpolationTargets.size() < count) {
        shared.interpolationTargets.push_back(
            std::make_unique<RenderTarget>(present.presentKey.address, Framebuffer::Type::Color, single, shared.renderTargetManager.usesHDR));
    }
}

// Submits a single compute group and blocks until the GPU has run it. It uses the workload
// worker's command list, so it must not be called while a frame is being recorded there.
void WorkloadDrawer::idleWork() {
    RenderWorker *worker = ext.workerWorkload;
    RenderCommandList *list = worker->commandList.get();
    list->begin();
    list->setPipeline(ext.shaderLibrary->idlePipeline.get());
    list->setComputePipelineLayout(ext.shaderLibrary->idleLayout.get());
    list->dispatch(1, 1, 1);
    list->end();
    worker->execute();
    worker->wait();
}

void WorkloadDrawer::drawFrame(Workload &workload, const WorkloadFrameRequest &request, const WorkloadConfiguration &configuration) {
    (void)workload;
    RenderTarget *interpolationTarget = nullptr;
    // Number 0 means the frame goes to its regular target. Others count from 1, so target 2 is
    // entry 1 of the list; a number past the end also falls back to the regular target.
    if (request.targetNumber > 0) {
        SharedQueueResources &shared = *ext.sharedResources;
        const uint32_t j = request.targetNumber - 1;
        if (j < shared.interpolationTargets.size()) {
            interpolationTarget = shared.interpolationTargets[j].get();
        }
    }
    threadRenderFrame(request, configuration, interpolationTarget);
}

// Looks up or creates the records and targets of a pair and carries the size settings over to
// them, but resizes nothing. renderWorkload calls it twice for each pair, so it starts from an
// empty PairTargets and must give a usable result both times.
void WorkloadDrawer::resolvePairTargets(const Workload &workload, uint32_t pairIndex, const WorkloadConfiguration &configuration,
                                        RenderTarget *interpolationTarget, uint32_t targetNumber, PairTargets &targets) {
    SharedQueueResources &shared = *ext.sharedResources;
    const FramebufferPair &pair = workload.fbPairs[pairIndex];
    targets = PairTargets();
    targets.size = computePairTargetSize(pair, float2(configuration.resolutionScale[0], configuration.resolutionScale[1]),
                                         configuration.downsampleMultiplier);
    // A skipped pair leaves with null pointers, so callers test size.skipped before they use a
    // target.
    if (targets.size.skipped) {
        return;
    }

    // When both addresses are the same, the image is handled as depth alone: there is no colour
    // framebuffer or colour target, and the pair draws into its depth target.
    const bool colorIsDepth = pair.colorAddress == pair.depthAddress;
    if (pair.depthRead || pair.depthWrite || colorIsDepth) {
        const uint32_t depthAddress = colorIsDepth ? pair.colorAddress : pair.depthAddress;
        targets.depthFramebuffer = shared.framebufferManager.get(depthAddress, DepthSiz, pair.colorWidth, targets.size.nativeHeight);
        targets.depthFramebuffer->usedAsDepth = true;
    }
    if (!colorIsDepth) {
        targets.colorFramebuffer = shared.framebufferManager.get(pair.colorAddress, pair.colorSiz, pair.colorWidth, targets.size.nativeHeight);
        targets.colorTarget = shared.renderTargetManager.get(RenderTargetKey(pair.colorAddress, pair.colorWidth, pair.colorSiz, Framebuffer::Type::Color));
        // With an override in force, the target can be the interpolation target while its key
        // stays that of the regular one. The number goes into the framebuffer key, so that
        // framebuffers for different interpolation targets are not mistaken for each other.
        if (interpolationTarget != nullptr && targets.colorTarget == interpolationTarget) {
            targets.discriminator = targetNumber;
        }
    }
    if (targets.depthFramebuffer != nullptr) {
        targets.depthTarget = shared.renderTargetManager.get(
            RenderTargetKey(targets.depthFramebuffer->address, pair.colorWidth, DepthSiz, Framebuffer::Type::Depth));
        targets.depthTarget->resolutionScale = targets.size.resolutionScale;
    }

    targets.targetWidth = targets.size.scaledWidth;
    targets.targetHeight = targets.size.scaledHeight;
    // Targets are shared by pairs of different sizes. Taking the larger of the needed and present
    // size means that a smaller pair does not shrink a target a larger one uses: 640 needed on a
    // target 1280 wide stays 1280.
    for (const RenderTarget *target : {targets.colorTarget, targets.depthTarget}) {
        if (target != nullptr) {
            targets.targetWidth = std::max(targets.targetWidth, target->width);
            targets.targetHeight = std::max(targets.targetHeight, target->height);
        }
    }

    // The colour target carries the downsampling and alignment settings for the pair; the depth
    // target does so only when it is drawn alone.
    RenderTarget *owner = targets.colorTarget != nullptr ? targets.colorTarget : targets.depthTarget;
    if (targets.colorTarget != nullptr) {
        targets.colorTarget->resolutionScale = targets.size.resolutionScale;
    }
    if (owner != nullptr) {
        owner->resolutionScale = targets.size.resolutionScale;
        owner->downsampleMultiplier = targets.size.downsampleMultiplier;
        owner->misalignX = targets.size.misalignX;
        if (targets.size.misalignX != 0) {
            owner->invMisalignX = uint32_t(std::lround(targets.size.resolutionScale.y)) - targets.size.misalignX;
        }
    }
}

// Records the target's preparation and then the rows changed by the CPU, in that order, so the
// rows land on a target that is ready for them. The changes come from the drawer's own
// fbChangePool, not the workload's. loadedChanges is overwritten with whether rows were loaded.
void WorkloadDrawer::loadTarget(RenderWorker *worker, Workload &workload, uint32_t pairIndex, Framebuffer *framebuffer, RenderTarget *target, bool clears,
                                Framebuffer::Type type, uint8_t fmt, bool &loadedChanges) {
    SharedQueueResources &shared = *ext.sharedResources;
    prepareFramebufferTarget(worker, *framebuffer, *target, type, clears, shared.renderTargetManager, ext.shaderLibrary);
    loadedChanges = loadFramebufferRows(worker, *framebuffer, *target, type, fmt, workload.fbStorage, fbChangePool, pairIndex, ext.shaderLibrary);
}

void WorkloadDrawer::threadRenderFrame(const WorkloadFrameRequest &request, const WorkloadConfiguration &configuration, RenderTarget *interpolationTarget) {
    SharedQueueResources &shared = *ext.sharedResources;
    // The framebuffer records the present thread looks up change while targets are resolved; the
    // lock is released before the frame is recorded and executed.
    std::unique_lock framebufferLock(shared.framebufferMutex);
    // Taken after the framebuffer mutex; the loop below keeps the same order when it locks again.
    std::unique_lock targetLock(shared.renderTargetMutex);
    GameFrame &cur = gameFrames[curGameFrameIndex];
    GameFrame &prev = gameFrames[prevGameFrameIndex];
    RenderWorker *worker = ext.workerWorkload;
    // The current frame was matched against the previous one: its maps drive the interpolation.
    const bool interpolated = cur.matched;

    InterpolationParams common;
    common.worker = worker;
    common.workloadQueue = ext.queue;
    common.gameFrame = &cur;
    common.prevGameFrame = &prev;
    common.weight = request.curWeight;
    common.prevWeight = request.prevWeight;
    processorUploaders.clear();
    // Projections are recomputed only if something alters them: a changed aspect ratio,
    // interpolation or the debugger camera. Otherwise the processor's uploader is not added to the
    // list.
    if (std::fabs(configuration.aspectRatioScale - 1.0f) > 1e-6f || interpolated || cur.isDebuggerCameraEnabled(*ext.queue)) {
        ProjectionProcessor::ProcessParams params;
        // Assigns just the shared base part of the parameters; the aspect ratio scale is not part
        // of it and is set next.
        static_cast<InterpolationParams &>(params) = common;
        params.aspectRatioScale = configuration.aspectRatioScale;
        projectionProcessor.process(params);
        projectionProcessor.upload(params);
        processorUploaders.push_back(projectionProcessor.uploader.get());
    }
    if (interpolated) {
        transformProcessor.process(common);
        transformProcessor.upload(common);
        processorUploaders.push_back(transformProcessor.uploader.get());
    }
    if (tilesMoved) {
        tileProcessor.process(common);
        tileProcessor.upload(common);
        // The tile processor can end up with nothing to upload, and its uploader is then kept off
        // the list that recordSetup handles.
        if (!tileProcessor.uploads.empty()) {
            processorUploaders.push_back(tileProcessor.uploader.get());
        }
    }

    shared.framebufferManager.resetTracking();
    // Without multisampling, the interpolation target can stand in for the present target, and the
    // frame is drawn directly into it. With two or more samples that is not possible, as it has a
    // single one, and renderWorkload resolves into it instead.
    const bool overridePresent = interpolationTarget != nullptr && sampleCount() < 2;
    if (overridePresent) {
        shared.renderTargetManager.setOverride(present.presentKey, interpolationTarget);
    }

    bool firstWorkload = true;
    for (uint32_t slot : cur.workloadIndices) {
        if (!framebufferLock.owns_lock()) {
            // renderWorkload returns with the framebuffer lock released. The target lock is let go
            // before both are taken again, because waiting for the first mutex while holding the
            // second would reverse the order used above and could deadlock.
            targetLock.unlock();
            framebufferLock.lock();
            targetLock.lock();
        }
        renderWorkload(slot, firstWorkload, request, configuration, interpolationTarget, interpolated, framebufferLock);
        firstWorkload = false;
    }

    // The override has to be withdrawn before the target lock is released, or later lookups of the
    // present key would still get the interpolation target.
    if (overridePresent) {
        shared.renderTargetManager.removeOverride(present.presentKey);
    }
    framebufferRenderer->advanceFrame(configuration.extraFlag != 0);
}

// Draws one workload from start to finish. The caller holds both locks on entry; framebufferLock
// is released before recording starts and is still released on return, while the render target
// lock is kept throughout.
void WorkloadDrawer::renderWorkload(uint32_t slot, bool firstWorkload, const WorkloadFrameRequest &request, const WorkloadConfiguration &configuration,
                                    RenderTarget *interpolationTarget, bool interpolated, std::unique_lock<std::mutex> &framebufferLock) {
    SharedQueueResources &shared = *ext.sharedResources;
    Workload &workload = ext.queue->workloads[slot];
    RenderWorker *worker = ext.workerWorkload;
    resizedTargets.clear();
    depthPairs.clear();
    uploaderList.clear();

    // The command list is not open yet: the processors are given their inputs here, and
    // recordSetup receives them further down.
    workload.resetRSPOutputBuffers();
    RSPProcessor::ProcessParams rspParams;
    rspParams.worker = worker;
    rspParams.drawData = &workload.drawData;
    rspParams.drawBuffers = &workload.drawBuffers;
    rspParams.outputBuffers = &workload.outputBuffers;
    rspParams.prevFrameWeight = request.prevWeight;
    rspParams.curFrameWeight = request.curWeight;
    rspProcessor->process(rspParams);
    // The vertex processor runs only for matched frames. The same condition decides below whether
    // recordSetup gets it or a null pointer, and the two must agree.
    if (interpolated) {
        workload.resetWorldOutputBuffers();
        VertexProcessor::ProcessParams vertexParams;
        vertexParams.worker = worker;
        vertexParams.drawData = &workload.drawData;
        vertexParams.drawBuffers = &workload.drawBuffers;
        vertexParams.outputBuffers = &workload.outputBuffers;
        vertexParams.curFrameWeight = request.curWeight;
        vertexParams.prevFrameWeight = request.prevWeight;
        vertexProcessor->process(vertexParams);
    }

    const DebuggerRenderer &debugger = workload.debuggerRenderer;
    // A debugger index selects the last pair to draw, and a negative one means all pairs. Of 10
    // pairs, index 3 draws 4, and index 20 is held to 10.
    const uint32_t pairCount = std::min<uint32_t>(debugger.framebufferIndex >= 0 ? uint32_t(debugger.framebufferIndex) + 1 : workload.fbPairCount,
                                                  workload.fbPairCount);
    const float2 scale(configuration.resolutionScale[0], configuration.resolutionScale[1]);

    // Target pass: every pair's targets exist at their size before anything is recorded.
    pairTargets.resize(std::max<size_t>(pairTargets.size(), pairCount));
    for (uint32_t p = 0; p < pairCount; p++) {
        FramebufferPair &pair = workload.fbPairs[p];
        PairTargets &targets = pairTargets[p];
        resolvePairTargets(workload, p, configuration, interpolationTarget, request.targetNumber, targets);
        if (!targets.size.skipped && !pair.isEmpty()) {
            if (targets.colorFramebuffer != nullptr) {
                targets.colorFramebuffer->nativeTarget->resetBufferHistory();
            }
            if (targets.depthFramebuffer != nullptr) {
                targets.depthFramebuffer->nativeTarget->resetBufferHistory();
            }
            // resize returns true when the texture was replaced. The new one holds none of the
            // rows loaded before, so the count goes back to 0, and the target is noted so that its
            // framebuffers can be dropped.
            if (targets.colorTarget != nullptr && targets.colorTarget->resize(worker, targets.targetWidth, targets.targetHeight)) {
                resizedTargets.insert(targets.colorTarget);
                targets.colorFramebuffer->loadedRows = 0;
            }
            if (targets.depthFramebuffer != nullptr) {
                if (targets.colorTarget != nullptr) {
                    // Depth targets are not resized here but noted with their colour target, which
                    // a later pair may still enlarge.
                    depthPairs.emplace_back(targets.colorTarget, targets.depthTarget);
                } else if (targets.depthTarget->resize(worker, targets.targetWidth, targets.targetHeight)) {
                    // The colour image is the depth image: the pair draws into its depth target alone.
                    resizedTargets.insert(targets.depthTarget);
                    targets.depthFramebuffer->loadedRows = 0;
                }
            } else {
                // A framebuffer here is made with a depth target, so pairs that neither read nor
                // write depth share this dummy. It follows the size of the colour targets it is
                // used with.
                if (dummyTarget == nullptr) {
                    dummyTarget = std::make_unique<RenderTarget>(0, Framebuffer::Type::Depth, shared.renderTargetManager.multisampling,
                                                                 shared.renderTargetManager.usesHDR);
                }
                if (dummyTarget->resize(worker, targets.targetWidth, targets.targetHeight)) {
                    resizedTargets.insert(dummyTarget.get());
                }
                if (targets.colorTarget != nullptr) {
                    depthPairs.emplace_back(targets.colorTarget, dummyTarget.get());
                }
            }
        }
        // The operations resize targets of their own and add them to the same set.
        setupOperations(shared.framebufferManager, worker, pair.startOperations, scale, shared.renderTargetManager, &resizedTargets);
        setupOperations(shared.framebufferManager, worker, pair.endOperations, scale, shared.renderTargetManager, &resizedTargets);
    }
    // By now the colour targets have their final size. If pair 0 needs 640 and pair 4 widens the
    // same target to 1280, the depth target of pair 0 becomes 1280 as well.
    for (const auto &[color, depth] : depthPairs) {
        if (depth->resize(worker, color->width, color->height)) {
            resizedTargets.insert(depth);
        }
    }
    // A cached framebuffer still refers to the texture the target had before, so it has to be made
    // anew from the current one.
    for (RenderTarget *target : resizedTargets) {
        framebufferManager->destroyAllWithRenderTarget(target);
    }

    // Raised before the first texture lookup and lowered after the GPU has finished, so the count
    // spans the whole use of the textures. Any new way out of this function has to lower it too.
    ext.textureCache->incrementLock();
    // The debugger can also stop at a draw call. The index is counted over the whole workload:
    // index 49 gives a budget of 50 calls.
    const uint32_t callBudget = debugger.drawCallIndex >= 0 ? uint32_t(debugger.drawCallIndex) + 1 : workload.gameCallCount;
    framebufferRenderer->updateTextureCache(ext.textureCache);
    for (uint32_t p = 0; p < pairCount; p++) {
        shared.framebufferManager.performDiscards(workload.fbPairs[p].discards);
    }
    fbChangePool.reset();
    resetOperations(shared.framebufferManager);
    framebufferRenderer->resetFramebuffers(worker, viewUbershaders.load() != 0, workload.ditherNoiseStrength, shared.renderTargetManager.multisampling);

    bool tilesUploaded = false;
    DrawData &drawData = workload.drawData;
    if (!drawData.gpuTiles.empty()) {
        // Fills gpuTiles from the calls' tiles, so it has to come before the upload that reads the
        // array. The count is that of the shorter array, which keeps both accesses in bounds.
        framebufferRenderer->createGPUTiles(drawData.callTiles.data(), uint32_t(std::min(drawData.callTiles.size(), drawData.gpuTiles.size())),
                                            drawData.gpuTiles.data(), &shared.framebufferManager, ext.textureCache, workload.sequence);
        tileUploads.clear();
        BufferUploader::Upload &upload = tileUploads.emplace_back();
        upload.data = drawData.gpuTiles.data();
        upload.begin = 0;
        upload.end = drawData.gpuTiles.size();
        upload.stride = sizeof(interop::GPUTile);
        upload.bufferFlags = RenderBufferFlag::STORAGE;
        upload.bufferPair = &workload.drawBuffers[DrawBuffers::GPUTilesBuffer];
        ext.uploaderC->submit(worker, tileUploads);
        tilesUploaded = true;
    }

    // Draw pass: the framebuffer renderer's record of every pair. The targets are looked up again:
    // the discards may have dropped framebuffer records.
    uint32_t callsBefore = 0;
    for (uint32_t p = 0; p < pairCount; p++) {
        const FramebufferPair &pair = workload.fbPairs[p];
        PairTargets &targets = pairTargets[p];
        resolvePairTargets(workload, p, configuration, interpolationTarget, request.targetNumber, targets);
        const uint32_t pairCalls = pair.gameCallCount;
        const uint32_t callsBeforePair = callsBefore;
        // Calls of skipped pairs are counted as well, so the debugger's budget keeps pointing at
        // the same call whether or not a pair is drawn.
        callsBefore += pairCalls;
        if (!targets.size.skipped && !pair.isEmpty() && (targets.depthFramebuffer == nullptr || targets.depthTarget != nullptr)) {
            RenderTarget *depth = targets.depthTarget != nullptr ? targets.depthTarget : dummyTarget.get();
            RenderFramebufferKey key;
            if (targets.colorTarget != nullptr) {
                key.colorTargetKey = RenderTargetKey(targets.colorTarget->address, pair.colorWidth, pair.colorSiz, Framebuffer::Type::Color);
            }
            key.depthTargetKey = RenderTargetKey(depth->address, pair.colorWidth, DepthSiz, Framebuffer::Type::Depth);
            // Colour and depth keys are built from addresses and formats alone; the discriminator
            // separates a regular target from an interpolation target under the same key.
            key.discriminator = targets.discriminator;
            RenderFramebufferStorage &storage = framebufferManager->get(key, targets.colorTarget, depth);
            if (storage.framebuffer == nullptr) {
                // A target the device could not make: the pair is left out of the frame.
                continue;
            }
            targets.drawn = true;

            FramebufferRenderer::DrawParams params;
            params.worker = worker;
            params.fbStorage = &storage;
            params.workload = &workload;
            params.fbPairIndex = p;
            params.fbWidth = targets.size.nativeWidth;
            params.targetWidth = targets.targetWidth;
            params.targetHeight = targets.targetHeight;
            params.rasterShaderCache = ext.rasterShaderCache;
            params.resolutionScale = targets.size.resolutionScale;
            params.aspectRatioSource = configuration.nativeAspectRatio;
            params.aspectRatioTarget = configuration.aspectRatio;
            params.extendedWeight = configuration.extendedWeight;
            params.horizontalMisalignment = float(targets.size.misalignX);
            params.ubershadersOnly = ubershadersOnly.load() != 0;
            params.fixRects = configuration.fixRects != 0;
            params.postBlendNoise = configuration.postBlendNoise;
            params.postBlendNoiseNegative = configuration.postBlendNoiseNegative;
            // With a budget of 50 and pairs of 30, 40 and 10 calls, the limits are 30, 20 and 0.
            // The comparison comes before the subtraction because the unsigned difference would
            // wrap for the third pair.
            params.maxGameCallCount = std::min(pairCalls, callBudget > callsBeforePair ? callBudget - callsBeforePair : 0u);
            params.presetFlag = configuration.extraFlag != 0;
            params.workloadId = workload.sequence;
            framebufferRenderer->addFramebuffer(params);
        }
    }
    (void)request;

    if (tilesUploaded) {
        uploaderList.push_back(ext.uploaderC);
    }
    if (firstWorkload && deltasUploaded) {
        uploaderList.push_back(ext.uploaderB);
    }
    // The processors' results belong to the frame, not to one workload, so only the first
    // workload's list includes their uploaders.
    if (firstWorkload) {
        uploaderList.insert(uploaderList.end(), processorUploaders.begin(), processorUploaders.end());
    }

    {
        // Released here so that the present thread does not wait for this mutex while the GPU
        // works.
        framebufferLock.unlock();
        RenderCommandList *list = worker->commandList.get();
        list->begin();
        framebufferRenderer->endFramebuffers(worker, &workload.drawBuffers, &workload.outputBuffers, configuration.extraFlag != 0);
        framebufferRenderer->recordSetup(worker, uploaderList, rspProcessor.get(), interpolated ? vertexProcessor.get() : nullptr, &workload.outputBuffers,
                                         configuration.extraFlag != 0);

        // Counts the framebuffers added in the draw pass, which leaves out pairs that were not
        // drawn. If pair 1 of three was skipped, pair 2 is framebuffer 1, so p cannot be used as
        // the index.
        uint32_t framebufferNumber = 0;
        for (uint32_t p = 0; p < pairCount; p++) {
            FramebufferPair &pair = workload.fbPairs[p];
            PairTargets &targets = pairTargets[p];
            // Start and end operations are recorded for pairs that draw nothing too, as their
            // copies do not depend on the pair's own draws.
            recordOperations(shared.framebufferManager, worker, &workload.fbChangePool, &workload.fbStorage, ext.shaderLibrary, ext.textureCache,
                             pair.startOperations, shared.renderTargetManager, scale, p, workload.sequence);
            if (targets.drawn) {
                bool colorLoaded = false;
                bool depthLoaded = false;
                // Has to be read before the pair is recorded, because lastWriteType is overwritten
                // below.
                const bool depthWasColor = targets.depthFramebuffer != nullptr && targets.depthFramebuffer->lastWriteType == Framebuffer::Type::Color;
                if (targets.colorTarget != nullptr) {
                    loadTarget(worker, workload, p, targets.colorFramebuffer, targets.colorTarget, pair.colorChanged, Framebuffer::Type::Color, pair.colorFmt,
                               colorLoaded);
                }
                if (targets.depthTarget != nullptr) {
                    loadTarget(worker, workload, p, targets.depthFramebuffer, targets.depthTarget, pair.depthChanged, Framebuffer::Type::Depth, DepthFormat,
                               depthLoaded);
                }
                framebufferRenderer->recordFramebuffer(worker, framebufferNumber++);
                std::vector<RenderTextureBarrier> &barriers = textureBarriers;
                barriers.clear();
                // Both targets go to readable layouts after the draw, ready for the operations,
                // tiles and resolve that may sample them. Targets that are empty have no texture
                // to move.
                for (RenderTarget *target : {targets.colorTarget, targets.depthTarget}) {
                    if (target != nullptr && !target->isEmpty()) {
                        barriers.push_back({target->texture.get(), target->isDepth() ? RenderTextureLayout::DEPTH_READ : RenderTextureLayout::SHADER_READ});
                    }
                }
                if (!barriers.empty()) {
                    list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
                }

                // The multisampled present target is resolved right after its pair, before the end
                // operations or later pairs can change its contents.
                if (int32_t(p) == present.presentPairIndex && sampleCount() >= 2 && interpolationTarget != nullptr && targets.colorTarget != nullptr) {
                    interpolationTarget->resize(worker, targets.colorTarget->width, targets.colorTarget->height);
                    interpolationTarget->resolveFromTarget(worker, targets.colorTarget, ext.shaderLibrary);
                }

                // One timestamp serves colour and depth, so neither counts as newer than the
                // other.
                const uint64_t timestamp = shared.framebufferManager.nextWriteTimestamp();
                const FixedRect colorRect = pair.colorRect.scaled(targets.size.resolutionScale.x, targets.size.resolutionScale.y);
                if (targets.colorFramebuffer != nullptr) {
                    targets.colorFramebuffer->lastWriteRect.merge(colorRect);
                    targets.colorFramebuffer->lastWriteType = Framebuffer::Type::Color;
                    targets.colorFramebuffer->lastWriteFmt = pair.colorFmt;
                    targets.colorFramebuffer->lastWriteTimestamp = timestamp;
                }
                if (targets.depthFramebuffer != nullptr) {
                    FixedRect depthRect;
                    depthRect.reset();
                    // The whole drawn area counts as depth when the pair draws into depth alone,
                    // when rows were loaded, or when the memory last held colour. Otherwise only
                    // the written depth area counts. A pair that merely reads depth leaves the
                    // rectangle null, and the older record stands.
                    if (targets.colorFramebuffer == nullptr || depthLoaded || depthWasColor) {
                        depthRect = colorRect;
                    } else if (pair.depthWrite) {
                        depthRect = pair.depthRect.scaled(targets.size.resolutionScale.x, targets.size.resolutionScale.y);
                    }
                    if (!depthRect.isNull()) {
                        targets.depthFramebuffer->lastWriteRect.merge(depthRect);
                        targets.depthFramebuffer->lastWriteType = Framebuffer::Type::Depth;
                        targets.depthFramebuffer->lastWriteFmt = DepthFormat;
                        targets.depthFramebuffer->lastWriteTimestamp = timestamp;
                    }
                }
            }
            recordOperations(shared.framebufferManager, worker, &workload.fbChangePool, &workload.fbStorage, ext.shaderLibrary, ext.textureCache,
                             pair.endOperations, shared.renderTargetManager, scale, p, workload.sequence);
        }
        list->end();
        // The list reads buffers the uploaders fill, so it may not be executed until they are
        // done.
        framebufferRenderer->waitForUploaders();
        worker->execute();
        // After this wait the GPU no longer uses the buffers, pools and lists of this workload,
        // and the next one can reset and refill them.
        worker->wait();
    }
    ext.textureCache->decrementLock();
}

} // namespace Gleam
