/*
 * Shows queued presents on a thread of its own. setup stores the shared objects and starts the
 * thread; threadLoop takes a slot, waits for its workload, then either skips the present or hands
 * it to threadPresent, which draws one or more frames and paces them. The counters in the
 * interpolation records, guarded by interpolationMutex, tell this thread which generated frames
 * exist and tell the other side how many are used up. stop has to finish before the queue and
 * shared resources go away, because the thread uses them until it is joined.
 */
#include "gleam_present_thread.hpp"

#include "gleam_frame_pacing.hpp"
#include "gleam_thread.hpp"

namespace Gleam {

PresentThread::~PresentThread() { stop(); }

void PresentThread::setup(const External &external) {
    ext = external;
    ext.queue->start();
    // Comes last because threadLoop reads ext without a lock and leaves its loop at once if the
    // queue is not running.
    thread = std::make_unique<std::thread>(&PresentThread::threadLoop, this);
}

// Returns early while ext.queue is null, and can be called again after a join because thread is
// null by then.
void PresentThread::stop() {
    if (ext.queue == nullptr) {
        return;
    }
    ext.queue->stop();
    // The thread may wait for frames the render thread will no longer produce.
    if (ext.sharedResources != nullptr) {
        {
            // The empty locked section closes a gap: threadPresent tests stopping() under this
            // mutex, so it has either seen the stopped queue or is already asleep when notify_all
            // runs. Without it the wake-up could fall between the test and the sleep, and join
            // would hang.
            std::lock_guard lock(ext.sharedResources->interpolationMutex);
        }
        ext.sharedResources->interpolationCondition.notify_all();
    }
    if (thread != nullptr) {
        thread->join();
        thread.reset();
    }
    ext.queue->stop();
}

void PresentThread::skipInterpolation(SharedQueueResources &shared) {
    {
        std::lock_guard lock(shared.interpolationMutex);
        FrameCountRecord &record = shared.currentFrameCounts();
        // Counts the whole sequence as presented although nothing was shown: with total 3 and
        // presented 0, presented jumps to 3.
        record.presented = record.total;
    }
    shared.interpolationCondition.notify_all();
}

// Evaluated inside the wait predicate of threadPresent, so either queue stopping ends that wait. A
// null workload queue is ignored.
bool PresentThread::stopping() const {
    return !ext.queue->running.load() || (ext.workloadQueue != nullptr && !ext.workloadQueue->running.load());
}

PresentConfiguration PresentThread::readConfiguration() {
    SharedQueueResources &shared = *ext.sharedResources;
    // One lock covers the whole copy, so a present keeps matching scale, rates and filtering for
    // all its frames even if the settings change meanwhile.
    std::lock_guard lock(shared.configurationMutex);
    PresentConfiguration configuration;
    configuration.resolutionScale[0] = shared.resolutionScale[0];
    configuration.resolutionScale[1] = shared.resolutionScale[1];
    configuration.presentationMode = shared.enhancementConfig.presentationMode;
    configuration.filtering = shared.userConfig.filtering;
    configuration.gameRate = shared.gameRate;
    configuration.targetRate = shared.targetRate;
    return configuration;
}

void PresentThread::threadLoop() {
    Thread::setCurrentThreadName("Gleam Present");
    PresentQueue &queue = *ext.queue;
    SharedQueueResources &shared = *ext.sharedResources;
    bool swapChainValid = ext.drawer->threadStart();
    while (queue.running.load()) {
        uint32_t slot = 0;
        bool moreQueued = false;
        if (!queue.threadTakeSlot(slot, moreQueued)) {
            break;
        }
        // Held until the iteration ends, through drawing and pacing. changePoolMutex is taken
        // inside it, so code needing both must lock in this order.
        std::lock_guard presentLock(queue.presentMutex);
        Present &present = queue.presents[slot];
        ext.drawer->updateSwapChain(swapChainValid);
        // A present with another one behind it would be shown late; an empty swap chain (a
        // minimised window) cannot show it at all. Either way the render thread is released.
        const bool skip = moreQueued || ext.drawer->swapChainEmpty();
        if (ext.workloadQueue != nullptr) {
            ext.workloadQueue->waitForWorkloadId(present.workloadId);
        }
        // The queue can stop during the wait for the workload, so it is tested again before
        // anything is drawn.
        if (!queue.running.load()) {
            break;
        }
        if (skip) {
            // The operations write guest memory the CPU changed into the shared render targets;
            // later presents of the same image carry no operation for those changes.
            if (!present.fbOperations.empty()) {
                std::lock_guard changesLock(queue.changePoolMutex);
                ext.drawer->performOperations(present, readConfiguration());
            }
            skipInterpolation(shared);
            presentsSkipped.fetch_add(1, std::memory_order_relaxed);
            queue.notifyPresentId(present);
        } else {
            threadPresent(present, swapChainValid);
        }
        // A paused present keeps its operations and leaves the barrier where it is. Otherwise the
        // release comes after both branches above, since performOperations still needs the
        // changes.
        if (!present.paused) {
            if (!present.fbOperations.empty()) {
                std::lock_guard changesLock(queue.changePoolMutex);
                queue.changePool.release(present.fbOperations.front().changeId);
                present.fbOperations.clear();
            }
            queue.threadAdvanceBarrier();
        }
    }
    ext.drawer->threadEnd();
}

void PresentThread::threadPresent(Present &present, bool &swapChainValid) {
    PresentQueue &queue = *ext.queue;
    SharedQueueResources &shared = *ext.sharedResources;
    const PresentConfiguration configuration = readConfiguration();
    FrameCountRecord countsAtStart;
    uint32_t recordIndex = 0;
    {
        std::lock_guard lock(shared.interpolationMutex);
        recordIndex = shared.interpolationSlotIndex;
        countsAtStart = shared.interpolationSlots[recordIndex];
    }
    // The render thread switches records for the next present while this one's frames are
    // still shown: this present keeps the record it started with.
    FrameCountRecord &counts = shared.interpolationSlots[recordIndex];

    if (!present.fbOperations.empty()) {
        std::lock_guard changesLock(queue.changePoolMutex);
        ext.drawer->performOperations(present, configuration);
    }

    uint32_t frameCount = ext.drawer->prepareImage(present, configuration, countsAtStart);
    const uint32_t samples = ext.drawer->sampleCount();
    // With fewer than two samples, frame 0 is the chosen image and generated frames start at i =
    // 1, so i = 2 reads index 1. With two or more samples every frame of a longer sequence is
    // generated and i = 2 reads index 2.
    const int32_t offset = samples < 2 ? -1 : 0;
    for (uint32_t i = 0; i < frameCount; i++) {
        PresentFrameSource source;
        uint32_t publish = 0;
        if (frameCount < 2 || (samples < 2 && i == 0)) {
            source.kind = PresentFrameSource::Kind::Chosen;
            // A lone frame completes the record at once. The first of several publishes 0, meaning
            // no update, because it uses up no generated frame.
            publish = frameCount == 1 ? countsAtStart.total : 0;
        } else {
            const uint32_t k = uint32_t(int32_t(i) + offset);
            std::unique_lock lock(shared.interpolationMutex);
            // Wakes when frame k exists, when production ended exactly at k, or on shutdown. Only
            // the count decides what follows, so a frame that was already produced is still drawn
            // during shutdown.
            shared.interpolationCondition.wait(lock, [&] { return counts.produced > k || (counts.produced == k && counts.skipped) || stopping(); });
            if (counts.produced <= k) {
                // The render thread ended the sequence early (or stopped): this is the last frame.
                publish = counts.total;
                frameCount = k;
            } else {
                publish = counts.presented + 1;
                source.kind = PresentFrameSource::Kind::Interpolated;
                source.interpolationIndex = k;
            }
        }

        bool acquired = false;
        if (i < frameCount && swapChainValid) {
            acquired = ext.drawer->drawFrame(present, configuration, source, swapChainValid);
        }
        if (i == 0) {
            ext.drawer->releaseImage();
        }
        if (publish != 0) {
            {
                // Published after drawFrame, so the count never covers a generated frame that is
                // still to be drawn.
                std::lock_guard lock(shared.interpolationMutex);
                counts.presented = publish;
            }
            shared.interpolationCondition.notify_all();
        }
        if (i == 0) {
            // Waiters on the present id are released once the first frame is handled, before any
            // pacing sleep.
            queue.notifyPresentId(present);
        }
        if (acquired && swapChainValid) {
            const auto now = std::chrono::steady_clock::now();
            // The first frame has no predecessor and passes -1; a later one 16.7 ms after the last
            // present passes about 16700.
            const int64_t sinceLast = presentedOnce ? std::chrono::duration_cast<std::chrono::microseconds>(now - lastPresentTime).count() : -1;
            const uint32_t sleep = pacingSleepMilliseconds(configuration.targetRate, configuration.gameRate, sinceLast);
            if (sleep > 0) {
                Thread::sleepMilliseconds(sleep);
            }
            ext.drawer->presentFrame(swapChainValid);
            framesShown.fetch_add(1, std::memory_order_relaxed);
            presentTimer.logAndRestart();
            lastPresentTime = std::chrono::steady_clock::now();
            presentedOnce = true;
        }
    }
}

} // namespace Gleam
