// The render thread as the application runs it beside a FullSyncGpuHarness: the workload drawer
// and the thread "Gleam Workload" on the recorder's workload ring, with their own worker and
// uploaders, and the texture cache, shader cache and library the full syncs use. The present
// thread is played in the render thread itself: before each workload, every frame produced so far
// counts as shown, and the newest image the last workload could present early counts as the one
// the screen shows (as a VI pointing at it would make it). So the render thread draws what a game
// on screen makes it draw: the game frames matched, the frames in between interpolated, the
// interpolation targets, every pair's render targets, loads from RAM and tile copies.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "full_sync_gpu_harness.hpp"
#include "gleam_workload_drawer.hpp"
#include "gleam_workload_thread.hpp"

namespace Gleam::test {

struct RenderThreadHarness {
    // Forwards to the workload drawer; before each workload it plays the present thread.
    struct PresentingDrawer final : WorkloadFrameDrawer {
        WorkloadDrawer *drawer = nullptr;
        SharedQueueResources *shared = nullptr;

        void discardFramebuffers() override { drawer->discardFramebuffers(); }
        bool prepareWorkload(Workload &workload, uint32_t slot, const WorkloadConfiguration &configuration, bool matchFrames) override {
            {
                std::lock_guard lock(shared->interpolationMutex);
                for (FrameCountRecord &record : shared->interpolationSlots) {
                    record.presented = record.produced;
                }
            }
            shared->interpolationCondition.notify_all();
            {
                std::lock_guard lock(shared->framebufferMutex);
                bool chosen = false;
                for (uint32_t address : shared->colorImageAddresses) {
                    if (Framebuffer *framebuffer = shared->framebufferManager.find(address); framebuffer != nullptr) {
                        framebuffer->presentChanged = !chosen;
                        chosen = true;
                    }
                }
            }
            return drawer->prepareWorkload(workload, slot, configuration, matchFrames);
        }
        void ensureInterpolationTargets(uint32_t count) override { drawer->ensureInterpolationTargets(count); }
        void drawFrame(Workload &workload, const WorkloadFrameRequest &request, const WorkloadConfiguration &configuration) override {
            drawer->drawFrame(workload, request, configuration);
        }
        uint32_t sampleCount() const override { return drawer->sampleCount(); }
    };

    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<BufferUploader> uploaders[3];
    SharedQueueResources shared;
    std::unique_ptr<WorkloadDrawer> drawer;
    PresentingDrawer presenting;
    WorkloadThread thread;

    // Starts the render thread on the harness's ring, drawing at `scale` times the native size and
    // interpolating to `targetRate` frames per second (0: none). The harness's recorder must not
    // play the render thread itself.
    RenderThreadHarness(const RendererDevice &gpu, FullSyncGpuHarness &frames, uint32_t scale, uint32_t targetRate) {
        RenderDevice *device = gpu.device.get();
        worker = std::make_unique<RenderWorker>(device, "Workload Graphics", RenderCommandListType::DIRECT);
        for (auto &uploader : uploaders) uploader = std::make_unique<BufferUploader>(device);
        {
            std::lock_guard lock(shared.configurationMutex);
            shared.userConfig.resolution = UserConfiguration::Resolution::Manual;
            shared.userConfig.resolutionMultiplier = scale;
            shared.userConfig.refreshRate = targetRate != 0 ? UserConfiguration::RefreshRate::Manual : UserConfiguration::RefreshRate::Original;
            shared.userConfig.refreshRateTarget = int32_t(targetRate);
            shared.userConfig.idleWorkActive = false;
        }

        WorkloadDrawer::External ext;
        ext.device = device;
        ext.workerWorkload = worker.get();
        ext.uploaderA = uploaders[0].get();
        ext.uploaderB = uploaders[1].get();
        ext.uploaderC = uploaders[2].get();
        ext.queue = frames.recorder->queue.get();
        ext.sharedResources = &shared;
        ext.rasterShaderCache = gpu.shaderCache.get();
        ext.textureCache = frames.cache.get();
        ext.shaderLibrary = gpu.library.get();
        ext.graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
        drawer = std::make_unique<WorkloadDrawer>(ext);
        presenting.drawer = drawer.get();
        presenting.shared = &shared;

        WorkloadThread::External threadExt;
        threadExt.queue = frames.recorder->queue.get();
        threadExt.sharedResources = &shared;
        threadExt.drawer = &presenting;
        threadExt.dropLateFrames = false;
        thread.setup(threadExt);
    }

    RenderThreadHarness(const RenderThreadHarness &) = delete;
    RenderThreadHarness &operator=(const RenderThreadHarness &) = delete;

    // The thread stops before what it draws with goes.
    ~RenderThreadHarness() {
        thread.stop();
        drawer.reset();
    }

    // Returns once the render thread has processed `workloads` workloads since it started.
    void waitForWorkloads(uint64_t workloads) const {
        while (thread.tally.read().workloads < workloads) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
};

} // namespace Gleam::test
