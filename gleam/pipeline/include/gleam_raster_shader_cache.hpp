// Compiles shader descriptions into specialized raster shaders in the background, on a pool of
// "Gleam Shader" threads, each distinct description once. Frame recording submits descriptions
// and asks for finished shaders without ever waiting for a compile; until a shader is ready (or
// when it could not be built) the draw uses the uber shader, which the cache also owns.
//
// Three locks, never held together: submissionMutex (accepted hashes), descriptionQueueMutex
// (queue, busy-thread count, wake-up signal) and shaderMapMutex (compiled shaders).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "gleam_raster_shader.hpp"
#include "gleam_raster_shader_uber.hpp"

namespace Gleam {

struct RasterShaderCache;

struct CompilationThread {
    RasterShaderCache *shaderCache = nullptr;
    std::unique_ptr<std::thread> thread;
    std::atomic<bool> threadRunning{false};

    explicit CompilationThread(RasterShaderCache *shaderCache);
    ~CompilationThread();
    CompilationThread(const CompilationThread &) = delete;
    CompilationThread &operator=(const CompilationThread &) = delete;

    void loop();
};

struct RasterShaderCache {
    // Compilation and uber threads for V hardware threads (V of 0 counts as 1).
    static uint32_t compilationThreadCountFor(uint32_t hardwareThreads);
    static uint32_t uberThreadCountFor(uint32_t hardwareThreads);

    // Not owned.
    RenderDevice *device = nullptr;
    std::unique_ptr<RasterShaderUber> shaderUber;
    OptimizerCacheSPIRV optimizerCache;
    std::mutex submissionMutex;
    std::unordered_map<uint64_t, bool> submittedHashes;
    std::deque<ShaderDescription> descriptionQueue;
    std::mutex descriptionQueueMutex;
    std::condition_variable descriptionQueueChanged;
    int32_t activeThreadCount = 0;
    std::unordered_map<uint64_t, std::unique_ptr<RasterShader>> shaderMap;
    mutable std::mutex shaderMapMutex;
    std::list<std::unique_ptr<CompilationThread>> compilationThreads;
    uint32_t threadCount = 0;
    uint32_t uberThreadCount = 0;
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
    RenderMultisampling multisampling;

    RasterShaderCache(uint32_t threadCount, uint32_t uberThreadCount);
    ~RasterShaderCache();
    RasterShaderCache(const RasterShaderCache &) = delete;
    RasterShaderCache &operator=(const RasterShaderCache &) = delete;

    // Not while compilations run: callers waitForAll and destroyAll first.
    void setup(RenderDevice *device, RenderShaderFormat shaderFormat, const ShaderLibrary *shaderLibrary, const RenderMultisampling &multisampling);
    // Queues the description unless its hash was accepted before.
    void submit(const ShaderDescription &description);
    // The compiled shader, or null while it is queued, compiling, never submitted or unusable
    // (its draws then use the uber shader). Valid until destroyAll or destruction.
    RasterShader *getGPUShader(const ShaderDescription &description) const;
    RasterShaderUber *getGPUShaderUber() const { return shaderUber.get(); }
    // Drops the queue and returns once no compilation is in progress. The dropped hashes stay
    // accepted until destroyAll.
    void waitForAll();
    void destroyAll();
    uint32_t shaderCount() const;
};

} // namespace Gleam
