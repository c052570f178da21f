// The present thread "Gleam Present", which takes the presents the recorder publishes on the
// present ring and puts them on the window's swap chain: presents queued behind another one are
// skipped, the interpolated frames the render thread made for a present are shown one after
// another, paced to the target rate. What is drawn comes from a PresentFrameDrawer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "gleam_enhancement_configuration.hpp"
#include "gleam_present.hpp"
#include "gleam_shared_queue_resources.hpp"
#include "gleam_timer.hpp"
#include "gleam_user_configuration.hpp"
#include "gleam_workload.hpp"

namespace Gleam {

// The present thread's snapshot of the configuration, taken once per present.
struct PresentConfiguration {
    float resolutionScale[2] = {1.0f, 1.0f};
    EnhancementConfiguration::PresentationMode presentationMode = EnhancementConfiguration::PresentationMode::Console;
    UserConfiguration::Filtering filtering = UserConfiguration::Filtering::Linear;
    uint32_t gameRate = 0;
    uint32_t targetRate = 0;
};

// The image one frame of a present shows.
struct PresentFrameSource {
    enum class Kind : uint32_t {
        // Black: the VI shows nothing, or the render thread ended the sequence early.
        None,
        // What prepareImage chose.
        Chosen,
        // An interpolation target of the shared resources.
        Interpolated,
    };

    Kind kind = Kind::None;
    uint32_t interpolationIndex = 0;
};

// What the present thread draws with: the swap chain and the VI pass, or a stub.
struct PresentFrameDrawer {
    virtual ~PresentFrameDrawer() = default;
    // On the present thread before its first present; returns whether the swap chain is usable.
    virtual bool threadStart() { return true; }
    // Resizes the swap chain when it needs it or the last present failed, publishes its size and
    // the refresh rates.
    virtual void updateSwapChain(bool &swapChainValid) { (void)swapChainValid; }
    // The window shows nothing (minimised): presents are skipped.
    virtual bool swapChainEmpty() { return false; }
    // The present's framebuffer operations.
    virtual void performOperations(Present &present, const PresentConfiguration &configuration) {
        (void)present;
        (void)configuration;
    }
    // Chooses the image the present shows and returns the number of frames to show: the
    // current frame-count record's total when the image is a sequence the render thread
    // interpolated, else 1.
    virtual uint32_t prepareImage(Present &present, const PresentConfiguration &configuration, const FrameCountRecord &counts) = 0;
    // Acquires a swap-chain image and draws the frame into it. False when no image could be
    // acquired; `swapChainValid` turns false when the swap chain failed.
    virtual bool drawFrame(const Present &present, const PresentConfiguration &configuration, const PresentFrameSource &source,
                           bool &swapChainValid) = 0;
    // After the first frame of a present: the chosen image may change again.
    virtual void releaseImage() {}
    // Presents the image drawFrame acquired.
    virtual void presentFrame(bool &swapChainValid) = 0;
    // The multisampling sample count of the render targets.
    virtual uint32_t sampleCount() const { return 1; }
    // On the present thread after its loop.
    virtual void threadEnd() {}
};

class PresentThread {
public:
    struct External {
        PresentQueue *queue = nullptr;
        WorkloadQueue *workloadQueue = nullptr;
        SharedQueueResources *sharedResources = nullptr;
        PresentFrameDrawer *drawer = nullptr;
    };

    PresentThread() = default;
    ~PresentThread();
    PresentThread(const PresentThread &) = delete;
    PresentThread &operator=(const PresentThread &) = delete;

    // Sets the queue running and starts the thread.
    void setup(const External &external);
    // Stops the queue (waking every waiter) and joins the thread.
    void stop();

    // Ends the render thread's wait for the current present's frames: all count as shown.
    static void skipInterpolation(SharedQueueResources &shared);

    ProfilingTimer presentTimer{120};
    // Frames put on the swap chain, and presents skipped because another one was queued behind
    // them or the window showed nothing (read from any thread).
    std::atomic<uint64_t> framesShown{0};
    std::atomic<uint64_t> presentsSkipped{0};

private:
    void threadLoop();
    void threadPresent(Present &present, bool &swapChainValid);
    PresentConfiguration readConfiguration();
    bool stopping() const;

    External ext;
    std::unique_ptr<std::thread> thread;
    std::chrono::steady_clock::time_point lastPresentTime;
    bool presentedOnce = false;
};

} // namespace Gleam
