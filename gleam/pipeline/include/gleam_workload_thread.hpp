// The render thread "Gleam Workload", which draws the workloads the recorder publishes on the
// workload ring, and the "Gleam Idle" thread, which keeps the GPU busy with a trivial dispatch
// while the render thread does not use the workload worker. The thread owns the frame-count
// arithmetic and the exchange with the present thread; what is drawn comes from a
// WorkloadFrameDrawer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "gleam_frame_pacing.hpp"
#include "gleam_shared_queue_resources.hpp"
#include "gleam_timer.hpp"
#include "gleam_workload.hpp"

namespace Gleam {

// The render thread's snapshot of the configuration, taken once per workload.
struct WorkloadConfiguration {
    float resolutionScale[2] = {1.0f, 1.0f};
    uint32_t downsampleMultiplier = 1;
    uint8_t extraFlag = 0;
    float nativeAspectRatio = 1.0f;
    float aspectRatio = 1.0f;
    float aspectRatioScale = 1.0f;
    float extendedWeight = 1.0f;
    // Frames per second to present; 0: no interpolation.
    uint32_t targetRate = 0;
    uint8_t fixRects = 0;
    uint8_t postBlendNoise = 0;
    uint8_t postBlendNoiseNegative = 0;
};

// The configuration snapshot from the user's settings and the swap chain; `displayRate` 0 when
// unknown.
WorkloadConfiguration computeWorkloadConfiguration(const UserConfiguration &user, const EnhancementConfiguration &enhancement,
                                                   const EmulatorConfiguration &emulator, uint32_t swapChainWidth,
                                                   uint32_t swapChainHeight, uint32_t displayRate);

// One frame the render thread asks for.
struct WorkloadFrameRequest {
    uint32_t slot = 0;
    uint32_t index = 0;
    uint32_t count = 1;
    float curWeight = 1.0f;
    float prevWeight = 0.0f;
    float deltaTime = 0.0f;
    bool interpolating = false;
    // 0: the game frame's own targets; j + 1: interpolation target j.
    uint32_t targetNumber = 0;
};

// What the render thread draws with: the GPU recording of the frame pipeline, or a stub.
struct WorkloadFrameDrawer {
    virtual ~WorkloadFrameDrawer() = default;
    // Render targets and framebuffers are dropped after a resize or a new configuration.
    virtual void discardFramebuffers() {}
    // Per workload before its frames: game frames, the present target search and, when
    // `matchFrames`, frame matching. Returns whether the workload has a presentable framebuffer.
    virtual bool prepareWorkload(Workload &workload, uint32_t slot, const WorkloadConfiguration &configuration, bool matchFrames) = 0;
    // At least `count` interpolation targets exist.
    virtual void ensureInterpolationTargets(uint32_t count) { (void)count; }
    virtual void drawFrame(Workload &workload, const WorkloadFrameRequest &request, const WorkloadConfiguration &configuration) = 0;
    // The trivial GPU work of the idle thread.
    virtual void idleWork() {}
    // The multisampling sample count of the render targets.
    virtual uint32_t sampleCount() const { return 1; }
};

// What the render thread did with the frames its workloads owed, counted as it goes (read from
// any thread): each owed frame is drawn, dropped because it would come late, cut short because a
// newer workload waits, or yielded to a present thread that made the render thread wait. A
// workload that is not interpolated (the game's rate unknown or not below the display's, paused,
// or nothing in it to present) owes the one frame drawn as it is, and is counted as plain.
class WorkloadFrameTally {
public:
    struct Counts {
        uint64_t workloads = 0;
        uint64_t owed = 0;
        uint64_t drawn = 0;
        uint64_t droppedLate = 0;
        uint64_t cutShort = 0;
        uint64_t yielded = 0;
        uint64_t plain = 0;
    };

    // One lock for the writer and readers, so that a copy holds a finished workload's owed,
    // yielded and plain counts together with the workload itself, or none of them.
    Counts read() const {
        std::lock_guard lock(mutex);
        return counts;
    }
    template <typename Change> void update(Change &&change) {
        std::lock_guard lock(mutex);
        change(counts);
    }

private:
    mutable std::mutex mutex;
    Counts counts;
};

class WorkloadThread {
public:
    struct External {
        WorkloadQueue *queue = nullptr;
        SharedQueueResources *sharedResources = nullptr;
        WorkloadFrameDrawer *drawer = nullptr;
        // Blocks until the present thread showed the present with the given id (or stopped).
        std::function<void(uint64_t)> waitForPresentId;
        // In-between frames that would not fit into the game frame's time are dropped; off, every
        // planned frame is drawn however late (tests that look at each frame on a slow device).
        bool dropLateFrames = true;
    };

    WorkloadThread() = default;
    ~WorkloadThread();
    WorkloadThread(const WorkloadThread &) = delete;
    WorkloadThread &operator=(const WorkloadThread &) = delete;

    // Starts the render thread, then the idle thread.
    void setup(const External &external);
    // Stops the queue (waking every waiter) and joins the render thread, then the idle thread.
    void stop();

    // Held while a frame is recorded and executed on the workload worker; the idle thread only
    // try-locks it.
    std::mutex workerMutex;
    // For the developer window's plots, written by the render thread only: each frame's drawing
    // (recording and execution) and each workload's whole processing.
    ProfilingTimer renderTimer{120};
    ProfilingTimer workloadTimer{120};
    WorkloadFrameTally tally;

private:
    void renderThreadLoop();
    void idleThreadLoop();
    // `continuesPresent`: the workload is for the same present as the last one.
    WorkloadConfiguration threadConfigurationUpdate(bool continuesPresent);
    void threadConfigurationValidate();
    void processWorkload(uint32_t slot, FrameCountState &counts, WorkloadConfiguration &configuration, uint64_t &lastPresentId);

    External ext;
    std::unique_ptr<std::thread> renderThread;
    std::unique_ptr<std::thread> idleThread;
    bool idleWorkActive = false;
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    // The drawing time of the last frames, for dropping frames that would not fit.
    RecentDrawTimes drawTimes;
};

} // namespace Gleam
