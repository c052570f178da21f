/*
 * Turns queued texture memory bytes into GPU textures in the background and swaps in replacement
 * images from files. Callers queue uploads; one upload thread takes them in batches, copies the
 * bytes on the copy queue, decodes them in a compute pass on the direct queue, waits for the GPU
 * and only then publishes to the texture map. Stream threads take file paths from a stack, load
 * them and hand the results back to the upload thread, which runs the checks that waited for each
 * path. uploadQueueMutex covers the queues and batch flags, streamDescStackMutex the file requests
 * and the active count, and textureMapMutex lookups and publishing. Evicted textures are kept
 * until the lock counter falls to zero.
 */
#include "gleam_texture_cache.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gleam_texture_manager.hpp"
#include "gleam_thread.hpp"
#include "gleam_timer.hpp"

namespace Gleam {

namespace {

// Numbers of the debug names of the textures the upload thread creates.
std::atomic<uint32_t> tmemTextureCounter = 0;
std::atomic<uint32_t> rgba32TextureCounter = 0;

constexpr uint64_t MiB = 1024 * 1024;

} // namespace

uint64_t hashTMEMWithVersion(const uint8_t *tmem, const LoadTile &tile, uint16_t width, uint16_t height, uint32_t tlut, uint32_t hashVersion) {
    return TMEMHasher::hash(tmem, tile, width, height, tlut, hashVersion);
}

// One stream thread per four hardware threads, rounded down but at least one: 0, 4 and 7 give 1, 8
// gives 2 and 16 gives 4.
uint32_t textureStreamThreadCount(uint32_t hardwareThreads) { return std::max(std::max(hardwareThreads, 1u), 4u) / 4; }

// Two thirds of the video memory, with a floor of 512 MiB that applies up to 768 MiB. Dividing
// before multiplying keeps the product from overflowing.
uint64_t replacementPoolBudget(uint64_t dedicatedVideoMemory) { return std::max<uint64_t>(512 * MiB, dedicatedVideoMemory / 3 * 2); }

TextureDecodeCB textureDecodeConstants(const TextureUpload &upload) {
    TextureDecodeCB cb = {};
    cb.Resolution[0] = uint32_t(upload.width);
    cb.Resolution[1] = uint32_t(upload.height);
    cb.fmt = upload.loadTile.fmt;
    cb.siz = upload.loadTile.siz;
    cb.address = uint32_t(upload.loadTile.tmem) * 8;
    cb.stride = uint32_t(upload.loadTile.line) * 8;
    cb.tlut = upload.tlut;
    cb.palette = upload.loadTile.palette;
    return cb;
}

// Appends one check per resolved hash version, all bound to the same texture hash but each looked
// up under its own database hash. The position in resolvedHashVersions becomes the rank that is
// later passed to the texture map, so the order of that list matters. An upload that is not
// decoded gets a single check under its own hash.
void appendUploadReplacementChecks(const TextureUpload &upload, const std::vector<uint32_t> &resolvedHashVersions,
                                   const TextureHashFunction &hashFunction, std::vector<ReplacementCheck> &checks) {
    if (!upload.decodeTMEM) {
        checks.push_back({upload.hash, upload.hash});
        return;
    }
    // The key function reads a whole TMEM image.
    uint8_t tmem[TextureUploadMaxBytes] = {};
    // Bytes past the end of a short upload stay zero, so the hash does not depend on leftover
    // stack contents.
    std::memcpy(tmem, upload.bytesTMEM.data(), std::min(upload.bytesTMEM.size(), sizeof(tmem)));
    for (size_t i = 0; i < resolvedHashVersions.size(); i++) {
        const uint32_t version = resolvedHashVersions[i];
        uint64_t databaseHash = upload.hash;
        // Versions from CurrentKeySchemeMinimum on use the upload's own hash; only older ones need
        // the bytes hashed again.
        if (version < CurrentKeySchemeMinimum) {
            databaseHash = hashFunction(tmem, upload.loadTile, uint16_t(upload.width), uint16_t(upload.height), upload.tlut, version);
        }
        checks.push_back({upload.hash, databaseHash, uint32_t(i)});
    }
}

// Stream threads.

TextureCache::StreamThread::StreamThread(TextureCache *textureCache) : textureCache(textureCache) {
    // Each stream thread records into a command list of its own, so loading a file never touches
    // the lists the upload thread is recording.
    worker = std::make_unique<RenderWorker>(textureCache->directWorker->device, "Gleam Stream Worker", RenderCommandListType::COPY);
    // Set before the thread starts, because loop() tests the flag first and would otherwise exit
    // at once.
    threadRunning = true;
    thread = std::thread(&StreamThread::loop, this);
}

TextureCache::StreamThread::~StreamThread() {
    threadRunning = false;
    {
        // Taking the mutex orders the store before a waiter's check of the flag.
        std::lock_guard lock(textureCache->streamDescStackMutex);
    }
    // All stream threads share this condition, so waking just one might reach a thread that is not
    // stopping. The others find their own flag still set and sleep again.
    textureCache->streamDescStackChanged.notify_all();
    // The loop uses the worker and the upload buffer until it returns, so both may be released
    // only after the join.
    thread.join();
    uploadResource.reset();
    worker.reset();
}

void TextureCache::StreamThread::loop() {
    Thread::setCurrentThreadName("Gleam Stream");
    std::vector<uint8_t> fileBytes;
    while (threadRunning) {
        StreamDescription description;
        bool taken = false;
        {
            std::unique_lock lock(textureCache->streamDescStackMutex);
            // The active count is the number of threads outside this wait. It drops before
            // sleeping and rises again under the same lock that takes the request, so a thread
            // holding a file is never counted as idle. With four threads it goes from 4 at the
            // start to 0 when all sleep, then to 1 when one takes a file.
            textureCache->streamDescStackActiveCount--;
            textureCache->streamDescStackChanged.wait(lock, [&] { return !threadRunning || !textureCache->streamDescStack.empty(); });
            textureCache->streamDescStackActiveCount++;
            if (!textureCache->streamDescStack.empty()) {
                // Requests are taken from the back, so the most recent one is loaded first.
                description = std::move(textureCache->streamDescStack.back());
                textureCache->streamDescStack.pop_back();
                taken = true;
            }
        }
        // Nothing is taken when the wake-up was only for stopping; the loop condition then ends
        // the thread. A request with an empty path is dropped without a result.
        if (!taken || description.relativePath.empty()) continue;

        // The pack operations replace the tree only while every stream thread is idle.
        const FileSystem *fileSystem = textureCache->textureMap.replacementMap.fileSystem.get();
        ElapsedTimer timer;
        std::string failure;
        const bool read = fileSystem != nullptr && fileSystem->read(description.relativePath, ReplacementImageMaxBytes, fileBytes, failure);
        // Only the file read is timed, not the image decoding or the GPU copy. Reads that fail
        // count towards the average too.
        textureCache->addStreamLoadTime(uint64_t(timer.elapsedMicroseconds()));
        if (!failure.empty()) textureCache->reportReplacementFailure(description.relativePath, failure);

        std::unique_ptr<Texture> texture;
        if (read) {
            RenderCommandList *commandList = worker->commandList.get();
            commandList->begin();
            std::string reason;
            texture = loadTextureFromBytes(worker->device, commandList, fileBytes, uploadResource, nullptr, nullptr, &reason);
            // The list is closed whether or not the load succeeded, so that the next file can
            // begin it again. After a failure it is not executed.
            commandList->end();
            if (texture == nullptr) {
                textureCache->reportReplacementFailure(description.relativePath, reason);
            } else {
                worker->execute();
                // The copy must be finished before the texture is handed over, and before
                // uploadResource is used again for the next file.
                worker->wait();
            }
        }
        // A file that did not arrive is delivered as none, so that nothing keeps waiting for it.
        {
            std::lock_guard lock(textureCache->uploadQueueMutex);
            // Ownership passes to the queue as a raw pointer. The upload thread takes it over from
            // there, and the cache destructor deletes whatever is still queued.
            textureCache->streamResults.push_back({texture.release(), description.relativePath, description.fromPreload});
        }
        textureCache->uploadQueueChanged.notify_all();
    }
}

// The cache.

TextureCache::TextureCache(RenderWorker *directWorker, RenderWorker *copyWorker, uint32_t threadCount, const ShaderLibrary *shaderLibrary,
                           bool developerMode)
    : shaderLibrary(shaderLibrary), directWorker(directWorker), copyWorker(copyWorker), developerMode(developerMode) {
    loaderCommandList = copyWorker->commandQueue->createCommandList(RenderCommandListType::COPY);
    loaderCommandFence = copyWorker->device->createCommandFence();
    uploadCommandSemaphore = directWorker->device->createCommandSemaphore();
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    poolDesc.minBlockCount = 0;
    poolDesc.maxBlockCount = 0;
    poolDesc.useLinearAlgorithm = true;
    uploadResourcePool = directWorker->device->createPool(poolDesc);

    // Must be true before the thread starts, since the upload loop tests it on entry.
    uploadThreadRunning.store(true, std::memory_order_release);
    uploadThread = std::thread(&TextureCache::uploadThreadLoop, this);

    {
        std::lock_guard lock(streamDescStackMutex);
        // Starts at the full thread count because each thread subtracts one before its first wait.
        // Set before any thread exists, it cannot overwrite a decrement.
        streamDescStackActiveCount = int(threadCount);
    }
    for (uint32_t i = 0; i < threadCount; i++) streamThreads.push_back(std::make_unique<StreamThread>(this));
}

TextureCache::~TextureCache() {
    // The order of shutdown matters. Stream threads go first, as they push results for the upload
    // thread and lock members of this object; then the upload thread is joined; only then are
    // leftover results and GPU objects released without locks.
    waitForAllStreamThreads(true);
    streamThreads.clear();

    {
        std::lock_guard lock(uploadQueueMutex);
        // Stored under the mutex so that it cannot fall between the upload thread's check of its
        // wait condition and its going to sleep, which would lose the notification.
        uploadThreadRunning.store(false, std::memory_order_release);
    }
    uploadQueueChanged.notify_all();
    uploadThread.join();

    for (StreamResult &result : streamResults) delete result.texture;
    streamResults.clear();
    decodeDescriptorSets.clear();
    // The buffers come from uploadResourcePool, so they are released before the pool.
    uploadResources.clear();
    replacementUploadResources.clear();
    uploadResourcePool.reset();
    uploadCommandSemaphore.reset();
    loaderCommandFence.reset();
    loaderCommandList.reset();
}

// Copies the bytes, so the caller may reuse its buffer on return. The texture becomes usable only
// after the upload thread has published its batch; waitForGPUUploads waits for that.
void TextureCache::queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes, int32_t byteCount, int32_t width, int32_t height, uint32_t tlut,
                                      const LoadTile &loadTile, bool decodeTMEM) {
    TextureUpload upload;
    upload.hash = hash;
    upload.creationFrame = creationFrame;
    upload.width = width;
    upload.height = height;
    upload.tlut = tlut;
    upload.loadTile = loadTile;
    upload.decodeTMEM = decodeTMEM;
    if (bytes != nullptr && byteCount > 0) {
        // The cap equals the size of the staging buffers, so the later copy into a mapped buffer
        // always fits. Null or empty input leaves the bytes empty, and the upload still gets a
        // texture.
        upload.bytesTMEM.assign(bytes, bytes + std::min<size_t>(size_t(byteCount), TextureUploadMaxBytes));
    }
    {
        std::lock_guard lock(uploadQueueMutex);
        uploadQueue.push_back(std::move(upload));
    }
    uploadQueueChanged.notify_all();
}

// Uploads leave the queue only after they are published, so an empty queue means that their
// textures are in the map. Uploads queued by other threads meanwhile prolong the wait. Do not call
// this while a BatchHold is alive and uploads are queued: no batch could start to empty the queue.
void TextureCache::waitForGPUUploads() {
    std::unique_lock lock(uploadQueueMutex);
    uploadQueueFinished.wait(lock, [&] { return uploadQueue.empty(); });
}

bool TextureCache::useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t &textureIndex, interop::float2 &textureScale,
                              interop::float3 &textureDimensions, bool &textureReplaced, bool &hasMipmaps) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.use(hash, submissionFrame, textureIndex, textureScale, textureDimensions, textureReplaced, hasMipmaps);
}

bool TextureCache::useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t &textureIndex) {
    interop::float2 scale;
    interop::float3 dimensions;
    bool replaced = false, mipmaps = false;
    return useTexture(hash, submissionFrame, textureIndex, scale, dimensions, replaced, mipmaps);
}

// The pointer is used after the mutex is released. Holding the lock counter above zero during that
// use keeps decrementLock from deleting a texture that is evicted in the meantime.
Texture *TextureCache::getTexture(uint32_t index) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.get(index);
}

bool TextureCache::evict(uint64_t submissionFrame, std::vector<uint64_t> &evictedHashes) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.evict(submissionFrame, evictedHashes);
}

bool TextureCache::evict(uint64_t submissionFrame, const std::vector<uint64_t> &inUse, std::vector<uint64_t> &evictedHashes) {
    std::lock_guard lock(textureMapMutex);
    uint32_t index = 0;
    interop::float2 scale;
    interop::float3 dimensions;
    bool replaced = false, mipmaps = false;
    // Passes every hash in use through the map with the current frame before evicting. Both steps
    // share one lock, so no other eviction can run between them; the values returned by use are
    // not needed.
    for (const uint64_t hash : inUse) textureMap.use(hash, submissionFrame, index, scale, dimensions, replaced, mipmaps);
    return textureMap.evict(submissionFrame, evictedHashes);
}

void TextureCache::incrementLock() {
    std::lock_guard lock(textureMapMutex);
    lockCounter++;
}

// Evicted textures are deleted here, when the last holder leaves. Ones evicted while the counter
// is already zero stay in the list until a later increment and decrement pair.
void TextureCache::decrementLock() {
    std::lock_guard lock(textureMapMutex);
    lockCounter--;
    if (lockCounter == 0) {
        for (Texture *texture : textureMap.evictedTextures) delete texture;
        textureMap.evictedTextures.clear();
    }
}

uint64_t TextureCache::getAverageStreamLoadTime() {
    std::lock_guard lock(streamPerformanceMutex);
    // Avoids a division by zero before the first load.
    if (streamLoadTimeTotal == 0 || streamLoadCount == 0) return 0;
    return streamLoadTimeTotal / streamLoadCount;
}

void TextureCache::addStreamLoadTime(uint64_t microseconds) {
    std::lock_guard lock(streamPerformanceMutex);
    streamLoadTimeTotal += microseconds;
    streamLoadCount++;
}

void TextureCache::setReplacementPoolMaxSize(uint64_t maxSize) {
    std::lock_guard lock(textureMapMutex);
    textureMap.replacementMap.maxPoolSize = maxSize;
}

void TextureCache::getReplacementPoolStats(uint64_t &usedSize, uint64_t &cachedSize, uint64_t &maxSize) {
    std::lock_guard lock(textureMapMutex);
    usedSize = textureMap.replacementMap.usedPoolSize;
    cachedSize = textureMap.replacementMap.cachedPoolSize;
    maxSize = textureMap.replacementMap.maxPoolSize;
}

// Polls until no stream thread is outside its wait. With clearQueueImmediately the requests not
// yet started are dropped first, so only files already being loaded are waited for.
void TextureCache::waitForAllStreamThreads(bool clearQueueImmediately) {
    if (clearQueueImmediately) {
        std::lock_guard lock(streamDescStackMutex);
        streamDescStack.clear();
    }
    while (true) {
        {
            std::lock_guard lock(streamDescStackMutex);
            if (streamDescStackActiveCount <= 0) return;
        }
        Thread::sleepMilliseconds(1);
    }
}

void TextureCache::toggleReplacementMapEnabled() {
    bool enabled = textureMap.replacementMapEnabled.load();
    // A failed exchange reloads enabled with the current value, so the flip always applies to what
    // is really stored and two simultaneous toggles cancel out.
    while (!textureMap.replacementMapEnabled.compare_exchange_weak(enabled, !enabled)) {
    }
}

void TextureCache::reportReplacementFailure(const std::string &relativePath, const std::string &reason) {
    std::lock_guard lock(replacementFailureMutex);
    // Each path is reported once, with its first reason; later failures of the same path are
    // silent. Stream threads and the upload thread both report, hence the mutex.
    if (!reportedReplacementFailures.insert(relativePath).second) return;
    std::fprintf(stderr, "Replacement texture \"%s\" could not be loaded: %s.\n", relativePath.c_str(), reason.c_str());
}

// The upload thread.

TextureCache::BatchHold::BatchHold(TextureCache *cache) : cache(cache) {
    std::unique_lock lock(cache->uploadQueueMutex);
    // The flag is raised before waiting, so no new batch can start once the running one ends. From
    // then until destruction the upload thread leaves the queues and the replacement state alone,
    // while new uploads keep piling up. It is a single flag, not a count, so holds must not
    // overlap.
    cache->batchesHeld = true;
    cache->uploadQueueFinished.wait(lock, [&] { return !cache->batchInProgress; });
}

TextureCache::BatchHold::~BatchHold() {
    {
        std::lock_guard lock(cache->uploadQueueMutex);
        cache->batchesHeld = false;
    }
    // The upload thread's wait condition includes batchesHeld, so it must be woken to look at work
    // queued during the hold.
    cache->uploadQueueChanged.notify_all();
}

// Finds the replacement for one check and adds a binding for it, or returns without one so that
// the texture keeps its own image. Runs on the upload thread while the copy list is open, because
// files read here record their copies into it. Transitions are only collected, for the direct list
// to carry out after the decode.
void TextureCache::processReplacementCheck(const ReplacementCheck &check, std::vector<RenderTextureBarrier> &afterDecodeBarriers,
                                           std::vector<ReplacementBinding> &bindings) {
    ReplacementMap &replacementMap = textureMap.replacementMap;
    auto resolved = replacementMap.resolvedPathMap.find(check.databaseHash);
    if (resolved == replacementMap.resolvedPathMap.end()) return;
    const std::string &relativePath = resolved->second.relativePath;
    const ReplacementOperation operation = resolved->second.operation;

    Texture *replacement = replacementMap.getFromRelativePath(relativePath);
    bool lowMip = false;
    if (replacement == nullptr && operation == ReplacementOperation::Stream) {
        auto lowMipFound = replacementMap.lowMipCacheTextures.find(relativePath);
        if (lowMipFound != replacementMap.lowMipCacheTextures.end() && lowMipFound->second.texture != nullptr) {
            LowMipCacheTexture &lowMipTexture = lowMipFound->second;
            // A low-mip texture can be bound by many checks, but its transition is recorded only
            // the first time.
            if (!lowMipTexture.transitioned) {
                afterDecodeBarriers.push_back({lowMipTexture.texture->texture.get(), RenderTextureLayout::SHADER_READ});
                lowMipTexture.transitioned = true;
            }
            replacement = lowMipTexture.texture;
            lowMip = true;
        }

        // A file requested once that did not arrive is not waited for.
        if (streamFailedRelativePaths.count(relativePath) == 0) {
            // The set lets a path be pushed once, however many textures ask for it.
            if (replacementMap.streamRelativePathSet.insert(relativePath).second) {
                {
                    std::lock_guard lock(streamDescStackMutex);
                    streamDescStack.push_back({relativePath, false});
                }
                streamDescStackChanged.notify_all();
            }
            // Several checks can wait under one path. A check that binds the low-mip texture now
            // is stored as well, so it runs again and binds the full image when that arrives.
            streamPendingReplacementChecks.emplace(relativePath, check);
        }
        if (replacement == nullptr) return;
    } else if (replacement == nullptr) {
        // Preload and stall files are read within the batch.
        const FileSystem *fileSystem = replacementMap.fileSystem.get();
        std::string failure;
        if (fileSystem == nullptr || !fileSystem->read(relativePath, ReplacementImageMaxBytes, checkFileBytes, failure)) {
            if (!failure.empty()) reportReplacementFailure(relativePath, failure);
            return;
        }
        // The staging buffer has to outlive this call, since the copy is only recorded here. It is
        // kept until the GPU has finished the batch.
        replacementUploadResources.emplace_back();
        std::string reason;
        std::unique_ptr<Texture> loaded = loadTextureFromBytes(copyWorker->device, copyWorker->commandList.get(), checkFileBytes,
                                                               replacementUploadResources.back(), nullptr, nullptr, &reason);
        if (loaded == nullptr) {
            reportReplacementFailure(relativePath, reason);
            return;
        }
        replacement = loaded.release();
        {
            std::lock_guard lock(textureMapMutex);
            // Stall textures may be evicted again; preloaded ones may not, and their size is added
            // to both pool totals here.
            const bool evictable = operation == ReplacementOperation::Stall;
            replacementMap.addLoadedTexture(replacement, relativePath, evictable);
            if (!evictable) {
                replacementMap.usedPoolSize += replacement->memorySize;
                replacementMap.cachedPoolSize += replacement->memorySize;
            }
        }
        afterDecodeBarriers.push_back({replacement->texture.get(), RenderTextureLayout::SHADER_READ});
    }

    // Only full images from Stream and Stall operations are reference counted. Preloaded and
    // low-mip textures are bound without a count.
    const bool referenceCounted = operation != ReplacementOperation::Preload && !lowMip;
    bindings.push_back({check.textureHash, replacement, referenceCounted, check.rank});
}

// Runs one batch per pass: collect, take in streamed files, create and copy, look up replacements,
// decode, wait, publish. Because each pass waits for the GPU before the next begins, the staging
// buffers, descriptor sets and command lists can be reused without further tracking.
void TextureCache::uploadThreadLoop() {
    Thread::setCurrentThreadName("Gleam Texture");

    std::vector<TextureUpload> uploads;
    std::vector<ReplacementCheck> checks;
    std::vector<StreamResult> results;
    std::vector<std::pair<uint64_t, Texture *>> newTextures;
    std::vector<ReplacementBinding> bindings;
    // Before the decode (A), after it (B), and before the copies (C).
    std::vector<RenderTextureBarrier> barriersA, barriersB, barriersC;

    auto finishBatch = [&](size_t uploadCount) {
        {
            std::lock_guard lock(uploadQueueMutex);
            // Removes only the uploads this batch took. If it took 3 and 2 more arrived meanwhile,
            // those 2 stay for the next batch.
            uploadQueue.erase(uploadQueue.begin(), uploadQueue.begin() + ptrdiff_t(uploadCount));
            batchInProgress = false;
        }
        uploads.clear();
        checks.clear();
        results.clear();
        newTextures.clear();
        bindings.clear();
        barriersA.clear();
        barriersB.clear();
        barriersC.clear();
        uploadQueueFinished.notify_all();
    };

    while (uploadThreadRunning.load(std::memory_order_acquire)) {
        // 1. Collect everything queued since the last batch; the uploads stay in the queue until
        // they are in the texture map.
        {
            std::unique_lock lock(uploadQueueMutex);
            uploadQueueChanged.wait(lock, [&] {
                // Stopping overrides a hold, otherwise the destructor's join could wait forever.
                if (!uploadThreadRunning.load(std::memory_order_acquire)) return true;
                return !batchesHeld && (!uploadQueue.empty() || !replacementChecks.empty() || !streamResults.empty());
            });
            // Reached with a hold only when stopping. Stopping without a hold still processes what
            // is queued as a last batch.
            if (batchesHeld) break;
            uploads = uploadQueue;
            checks.insert(checks.end(), replacementChecks.begin(), replacementChecks.end());
            replacementChecks.clear();
            results = std::move(streamResults);
            streamResults.clear();
            // Set under the same lock that collected the work, so a BatchHold sees either no batch
            // or one it has to wait for.
            batchInProgress = true;
        }

        ReplacementMap &replacementMap = textureMap.replacementMap;

        // 2. Streamed files: record them, then run the checks that waited for them.
        if (!results.empty()) {
            {
                std::lock_guard lock(textureMapMutex);
                for (StreamResult &result : results) {
                    if (result.texture == nullptr) continue;
                    // A path loaded twice (a manual replacement of a file whose streamed copy had
                    // not been taken in yet) keeps its first texture: recording a second one under
                    // the same path would orphan the first and break the reference counts.
                    if (replacementMap.getFromRelativePath(result.relativePath) != nullptr) {
                        textureMap.evictedTextures.push_back(result.texture);
                        // Cleared so that no transition is recorded below for the duplicate. The
                        // path itself is still found in the map, so the checks waiting for it run
                        // with the first texture.
                        result.texture = nullptr;
                        continue;
                    }
                    replacementMap.addLoadedTexture(result.texture, result.relativePath, !result.fromPreload);
                    if (result.fromPreload) {
                        replacementMap.usedPoolSize += result.texture->memorySize;
                        replacementMap.cachedPoolSize += result.texture->memorySize;
                    }
                }
            }
            for (const StreamResult &result : results) {
                if (result.texture != nullptr) barriersB.push_back({result.texture->texture.get(), RenderTextureLayout::SHADER_READ});
                auto range = streamPendingReplacementChecks.equal_range(result.relativePath);
                if (replacementMap.getFromRelativePath(result.relativePath) != nullptr) {
                    // A path that failed before may be streamed again once it has loaded.
                    streamFailedRelativePaths.erase(result.relativePath);
                    for (auto it = range.first; it != range.second; ++it) checks.push_back(it->second);
                } else {
                    // The file did not arrive: the slots waiting keep what they have (their own
                    // texture or the low-mip one).
                    streamFailedRelativePaths.insert(result.relativePath);
                }
                // The waiting checks are removed on success and failure alike; on success they
                // were copied into this batch just above.
                streamPendingReplacementChecks.erase(range.first, range.second);
            }
        }

        // 3. Nothing else to do.
        if (uploads.empty() && checks.empty() && barriersB.empty()) {
            // Reached only when no transition is pending either: a streamed texture that no check
            // waits for still needs a batch to make it readable by shaders.
            finishBatch(0);
            continue;
        }

        // 4. Reusable upload buffers and decode sets for the largest batch so far.
        const size_t n = uploads.size();
        if (uploadResources.size() < n) {
            std::lock_guard lock(uploadResourcePoolMutex);
            RenderBufferDesc desc;
            desc.size = TextureUploadMaxBytes;
            desc.heapType = RenderHeapType::UPLOAD;
            desc.flags = RenderBufferFlag::NONE;
            desc.committed = false;
            // The pool of buffers only grows. After a batch of 4, a batch of 10 creates 6 more and
            // reuses the first ones.
            while (uploadResources.size() < n) {
                uploadResources.push_back(uploadResourcePool != nullptr ? uploadResourcePool->createBuffer(desc) : directWorker->device->createBuffer(desc));
            }
        }
        while (decodeDescriptorSets.size() < n) decodeDescriptorSets.push_back(std::make_unique<TextureDecodeDescriptorSet>(directWorker->device));

        // 5. Textures and their TMEM bytes.
        RenderCommandList *copyList = copyWorker->commandList.get();
        copyList->begin();
        for (size_t i = 0; i < n; i++) {
            const TextureUpload &upload = uploads[i];
            auto *texture = new Texture();
            texture->creationFrame = upload.creationFrame;
            newTextures.emplace_back(upload.hash, texture);
            if (developerMode) texture->bytesTMEM = upload.bytesTMEM;
            // The format for uploads that are not decoded; decoded ones change it to RGBA below.
            texture->format = RenderFormat::R8_UINT;
            texture->width = uint32_t(upload.width);
            texture->height = uint32_t(upload.height);
            texture->mipmaps = 1;

            RenderTextureDesc desc;
            desc.dimension = RenderTextureDimension::TEXTURE_1D;
            // An upload without bytes still gets a texture one texel wide, as a width of zero is
            // not valid.
            desc.width = std::max<uint32_t>(uint32_t(upload.bytesTMEM.size()), 1);
            desc.height = 1;
            desc.depth = 1;
            desc.mipLevels = 1;
            desc.format = RenderFormat::R8_UINT;
            texture->tmem = copyWorker->device->createTexture(desc);
            const std::string tmemName = "Texture Cache TMEM #" + std::to_string(tmemTextureCounter++);
            if (texture->tmem != nullptr) texture->tmem->setName(tmemName);
            if (!upload.bytesTMEM.empty()) {
                void *mapped = uploadResources[i]->map();
                if (mapped != nullptr) {
                    std::memcpy(mapped, upload.bytesTMEM.data(), upload.bytesTMEM.size());
                    uploadResources[i]->unmap();
                }
            }
            barriersC.push_back({texture->tmem.get(), RenderTextureLayout::COPY_DEST});
        }

        // 6-7. Copies, transitions and decode targets.
        copyList->barriers(RenderBarrierStage::COPY, nullptr, 0, barriersC.data(), uint32_t(barriersC.size()));
        // The index ties together upload, texture, staging buffer and descriptor set, so
        // newTextures must keep the order of uploads.
        for (size_t i = 0; i < n; i++) {
            const TextureUpload &upload = uploads[i];
            Texture *texture = newTextures[i].second;
            const uint32_t byteCount = uint32_t(upload.bytesTMEM.size());
            if (byteCount > 0) {
                // The bytes are copied as a single row of one-byte texels, starting at offset 0 of
                // the staging buffer.
                copyList->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture->tmem.get(), 0),
                                            RenderTextureCopyLocation::PlacedFootprint(uploadResources[i].get(), RenderFormat::R8_UINT, byteCount, 1, 1,
                                                                                       byteCount, 0));
            }
            // Recorded later on the direct list, once the semaphore has confirmed that the copies
            // are done.
            barriersA.push_back({texture->tmem.get(), RenderTextureLayout::SHADER_READ});
            if (upload.decodeTMEM) {
                texture->format = RenderFormat::R8G8B8A8_UNORM;
                RenderTextureDesc desc;
                desc.dimension = RenderTextureDimension::TEXTURE_2D;
                desc.width = uint32_t(upload.width);
                desc.height = uint32_t(upload.height);
                desc.depth = 1;
                desc.mipLevels = 1;
                desc.format = RenderFormat::R8G8B8A8_UNORM;
                desc.flags = RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS;
                texture->texture = directWorker->device->createTexture(desc);
                const std::string rgba32Name = "Texture Cache RGBA32 #" + std::to_string(rgba32TextureCounter++);
                if (texture->texture != nullptr) texture->texture->setName(rgba32Name);
                TextureDecodeDescriptorSet &set = *decodeDescriptorSets[i];
                set.get()->setTexture(set.TMEM, texture->tmem.get(), RenderTextureLayout::SHADER_READ);
                set.get()->setTexture(set.RGBA32, texture->texture.get(), RenderTextureLayout::GENERAL);
                barriersA.push_back({texture->texture.get(), RenderTextureLayout::GENERAL});
            }
            appendUploadReplacementChecks(upload, replacementMap.resolvedHashVersions, hashFunction, checks);
        }

        // 8. Replacements; files read here record their copies into the same list.
        for (const ReplacementCheck &check : checks) processReplacementCheck(check, barriersB, bindings);

        // 9. The copies, signalling the decode submission.
        copyList->end();
        {
            const RenderCommandList *lists[] = {copyList};
            RenderCommandSemaphore *signal[] = {uploadCommandSemaphore.get()};
            // No fence is passed. The direct submission waits on this semaphore, so waiting for
            // that submission covers the copies as well.
            copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, signal, signal[0] != nullptr ? 1 : 0, nullptr);
        }

        // 10-12. The decode pass, after the copies.
        RenderCommandList *directList = directWorker->commandList.get();
        directList->begin();
        directList->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, barriersA.data(), uint32_t(barriersA.size()));
        for (size_t i = 0; i < n; i++) {
            const TextureUpload &upload = uploads[i];
            if (!upload.decodeTMEM) continue;
            const TextureDecodeCB constants = textureDecodeConstants(upload);
            directList->setPipeline(shaderLibrary->textureDecodePipeline.get());
            directList->setComputePipelineLayout(shaderLibrary->textureDecodeLayout.get());
            directList->setComputePushConstants(0, &constants);
            directList->setComputeDescriptorSet(decodeDescriptorSets[i]->get(), 0);
            // Rounds up to whole groups of eight texels, so a 20 by 5 texture dispatches 3 by 1
            // groups and its edges are not left out.
            directList->dispatch((uint32_t(upload.width) + 7) / 8, (uint32_t(upload.height) + 7) / 8, 1);
            barriersB.push_back({newTextures[i].second->texture.get(), RenderTextureLayout::SHADER_READ});
        }
        if (!barriersB.empty()) {
            directList->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, barriersB.data(), uint32_t(barriersB.size()));
        }
        directList->end();
        {
            const RenderCommandList *lists[] = {directList};
            RenderCommandSemaphore *wait[] = {uploadCommandSemaphore.get()};
            directWorker->commandQueue->executeCommandLists(lists, 1, wait, wait[0] != nullptr ? 1 : 0, nullptr, 0, directWorker->commandFence.get());
        }
        // Everything after this relies on the GPU being done: staging buffers are released,
        // buffers and descriptor sets are reused, and the textures become visible to other
        // threads.
        directWorker->wait();

        // 13. Staging buffers of the files read in this batch.
        while (!replacementUploadResources.empty()) replacementUploadResources.pop_back();

        // 14. Publish.
        {
            std::lock_guard lock(textureMapMutex);
            // Textures are added before the bindings are applied, because a binding may name a
            // texture from this same batch. One lock covers both, so other threads never see half
            // a batch.
            for (const auto &[hash, texture] : newTextures) textureMap.add(hash, texture->creationFrame, texture);
            for (const ReplacementBinding &binding : bindings) {
                textureMap.replace(binding.textureHash, binding.texture, binding.referenceCounted, binding.rank);
            }
            // Textures pushed out of the replacement pool go to the same evicted list, so their
            // deletion also waits for the lock counter.
            replacementMap.evict(textureMap.evictedTextures);
        }

        // 15-16.
        finishBatch(n);
    }

    // Stopping while a pack operation holds batches off: nothing collected, nobody waits.
}

} // namespace Gleam
