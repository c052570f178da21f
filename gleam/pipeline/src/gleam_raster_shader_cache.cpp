#include "gleam_raster_shader_cache.hpp"

#include <algorithm>

#include "gleam_thread.hpp"

namespace Gleam {

CompilationThread::CompilationThread(RasterShaderCache *shaderCache) : shaderCache(shaderCache) {
    // Set before the thread starts, so that a destructor running before the thread's first
    // check cannot be undone by it.
    threadRunning = true;
    thread = std::make_unique<std::thread>(&CompilationThread::loop, this);
}

CompilationThread::~CompilationThread() {
    {
        // Cleared under the queue's mutex, so that a thread between its check and its wait
        // cannot miss the wake-up.
        std::lock_guard lock(shaderCache->descriptionQueueMutex);
        threadRunning = false;
    }
    shaderCache->descriptionQueueChanged.notify_all();
    thread->join();
}

void CompilationThread::loop() {
    // Thread priorities have no effect on this platform.
    Thread::setCurrentThreadName("Gleam Shader");
    RasterShaderCache &cache = *shaderCache;
    while (threadRunning) {
        ShaderDescription description;
        {
            std::unique_lock lock(cache.descriptionQueueMutex);
            cache.activeThreadCount--;
            cache.descriptionQueueChanged.wait(lock, [&] { return !threadRunning || !cache.descriptionQueue.empty(); });
            cache.activeThreadCount++;
            if (cache.descriptionQueue.empty()) {
                continue;
            }
            description = cache.descriptionQueue.front();
            cache.descriptionQueue.pop_front();
        }
        auto shader = std::make_unique<RasterShader>(cache.device, description, cache.shaderUber->pipelineLayout.get(), cache.shaderFormat,
                                                     cache.multisampling, &cache.optimizerCache);
        std::lock_guard lock(cache.shaderMapMutex);
        cache.shaderMap[description.hash()] = std::move(shader);
    }
}

uint32_t RasterShaderCache::compilationThreadCountFor(uint32_t hardwareThreads) { return std::max(hardwareThreads, 2u) / 2; }

uint32_t RasterShaderCache::uberThreadCountFor(uint32_t hardwareThreads) { return hardwareThreads < 4 ? 1 : hardwareThreads - 2; }

RasterShaderCache::RasterShaderCache(uint32_t threadCount, uint32_t uberThreadCount) : threadCount(threadCount), uberThreadCount(uberThreadCount) {
    shaderMap.max_load_factor(1.0f);
    activeThreadCount = int32_t(threadCount);
    for (uint32_t i = 0; i < threadCount; i++) {
        compilationThreads.push_back(std::make_unique<CompilationThread>(this));
    }
}

RasterShaderCache::~RasterShaderCache() {
    // The uber pipelines not yet begun are not made while the compilation threads end.
    if (shaderUber != nullptr) {
        shaderUber->stop();
    }
    // Nothing still queued is compiled: the threads are joined one by one, and those not yet
    // stopped would otherwise go on taking descriptions while the first ones are joined.
    {
        std::lock_guard lock(descriptionQueueMutex);
        descriptionQueue.clear();
    }
    compilationThreads.clear();
    shaderMap.clear();
    submittedHashes.clear();
    descriptionQueue.clear();
    shaderUber.reset();
}

void RasterShaderCache::setup(RenderDevice *device, RenderShaderFormat shaderFormat, const ShaderLibrary *shaderLibrary,
                              const RenderMultisampling &multisampling) {
    std::lock_guard lock(descriptionQueueMutex);
    this->device = device;
    this->shaderFormat = shaderFormat;
    this->multisampling = multisampling;
    shaderUber.reset();
    shaderUber = std::make_unique<RasterShaderUber>(device, shaderFormat, multisampling, shaderLibrary, uberThreadCount);
    if (shaderFormat == RenderShaderFormat::SPIRV) {
        optimizerCache.initialize();
    }
}

void RasterShaderCache::submit(const ShaderDescription &description) {
    {
        std::lock_guard lock(submissionMutex);
        bool &queued = submittedHashes[description.hash()];
        if (queued) {
            return;
        }
        queued = true;
    }
    {
        std::lock_guard lock(descriptionQueueMutex);
        descriptionQueue.push_back(description);
    }
    descriptionQueueChanged.notify_all();
}

RasterShader *RasterShaderCache::getGPUShader(const ShaderDescription &description) const {
    const uint64_t hash = description.hash();
    std::lock_guard lock(shaderMapMutex);
    const auto it = shaderMap.find(hash);
    if (it == shaderMap.end() || !it->second->usable()) {
        return nullptr;
    }
    return it->second.get();
}

void RasterShaderCache::waitForAll() {
    {
        std::lock_guard lock(descriptionQueueMutex);
        std::deque<ShaderDescription>().swap(descriptionQueue);
    }
    while (true) {
        {
            std::lock_guard lock(descriptionQueueMutex);
            if (activeThreadCount <= 0) {
                return;
            }
        }
        // Yield so that the compilations being waited for (and the driver's threads) get the
        // cores on small machines.
        std::this_thread::yield();
    }
}

void RasterShaderCache::destroyAll() {
    {
        std::lock_guard lock(shaderMapMutex);
        shaderMap.clear();
    }
    std::lock_guard lock(submissionMutex);
    submittedHashes.clear();
}

uint32_t RasterShaderCache::shaderCount() const {
    std::lock_guard lock(shaderMapMutex);
    return uint32_t(shaderMap.size());
}

} // namespace Gleam
