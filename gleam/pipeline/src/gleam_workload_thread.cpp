/*
 * Runs the thread that turns queued workloads into drawn frames, plus a second thread that does
 * low-priority work between draws. For each workload the render thread derives a configuration
 * from the shared settings, decides how many frames to draw, and publishes progress in one of two
 * frame count records. Those records, guarded by interpolationMutex, tell it when an interpolation
 * target has been shown and may be drawn over again. Waits here also test the queue's running
 * flag, so stopping must clear that flag before waking the sleepers. Setup must come before the
 * threads are used, and stop joins both.
 */
#include "gleam_workload_thread.hpp"

#include <algorithm>
#include <chrono>

#include "gleam_thread.hpp"

namespace Gleam {

namespace {

constexpr float NativeAspectRatio = 4.0f / 3.0f;

int64_t microsecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// Depends on its arguments alone, so it needs no lock of its own. With Expand, WindowIntegerScale
// and a 1920 by 1080 swap chain, the aspect ratio is 1.778 and the multiplier 5, which gives a
// resolution scale of about 6.67 by 5.
WorkloadConfiguration computeWorkloadConfiguration(const UserConfiguration &user, const EnhancementConfiguration &enhancement,
                                                   const EmulatorConfiguration &emulator, uint32_t swapChainWidth,
                                                   uint32_t swapChainHeight, uint32_t displayRate) {
    WorkloadConfiguration configuration;
    configuration.nativeAspectRatio = NativeAspectRatio;
    const bool sized = swapChainWidth != 0 && swapChainHeight != 0;
    switch (user.aspectRatio) {
    case UserConfiguration::AspectRatio::Manual:
        configuration.aspectRatio = float(user.aspectTarget);
        break;
    case UserConfiguration::AspectRatio::Expand:
        // A window narrower than 4:3 keeps 4:3, and a swap chain without a size takes the same
        // value instead of dividing by zero.
        configuration.aspectRatio = sized ? std::max(float(swapChainWidth) / float(swapChainHeight), NativeAspectRatio) : NativeAspectRatio;
        break;
    default:
        configuration.aspectRatio = NativeAspectRatio;
        break;
    }

    configuration.extendedWeight = 0.0f;
    if (user.extAspectRatio == UserConfiguration::AspectRatio::Expand) {
        configuration.extendedWeight = 1.0f;
    } else if (user.extAspectRatio == UserConfiguration::AspectRatio::Manual && sized) {
        // The weight is how far the extended target lies on the way from 4:3 to the chosen aspect
        // ratio. With an aspect ratio of 2.333 and a target of 1.778, it is 0.444 / 1.0, or 0.444.
        // It is 0 when either distance is not positive, which also avoids a division by zero, and
        // it stops at 1 when the target is the wider one.
        const float extended = float(user.extAspectTarget) - NativeAspectRatio;
        const float full = configuration.aspectRatio - NativeAspectRatio;
        configuration.extendedWeight = (extended > 0.0f && full > 0.0f) ? std::min(extended / full, 1.0f) : 0.0f;
    }

    float multiplier = 1.0f;
    switch (user.resolution) {
    case UserConfiguration::Resolution::Manual:
        multiplier = float(user.resolutionMultiplier);
        break;
    case UserConfiguration::Resolution::WindowIntegerScale:
        // Rounds the height up to whole multiples of 240: 720 gives 3, while 721 gives 4.
        multiplier = swapChainHeight == 0 ? 1.0f : float(std::max<uint32_t>((swapChainHeight + 239) / 240, 1));
        break;
    default:
        break;
    }

    configuration.aspectRatioScale = configuration.aspectRatio / configuration.nativeAspectRatio;
    // Only the horizontal scale takes the aspect ratio, so a wider picture gains columns and keeps
    // its line count.
    configuration.resolutionScale[0] = multiplier * configuration.aspectRatioScale;
    configuration.resolutionScale[1] = multiplier;
    // The clamp comes before the cast, because a negative setting would turn into a huge unsigned
    // value.
    configuration.downsampleMultiplier = uint32_t(std::max(user.downsampleMultiplier, 1));
    configuration.targetRate = targetRefreshRate(user.refreshRate, user.refreshRateTarget, displayRate);
    configuration.fixRects = enhancement.rectFixLRWithScissor;
    configuration.postBlendNoise = emulator.ditherPostBlendNoise;
    configuration.postBlendNoiseNegative = emulator.ditherPostBlendNoiseNegative;
    return configuration;
}

// Destroying a std::thread that is still joinable ends the program, so both threads are joined
// here if stop was not called earlier.
WorkloadThread::~WorkloadThread() { stop(); }

// The order matters: the threads read ext without a lock, and their loops end at once if the queue
// is not running yet.
void WorkloadThread::setup(const External &external) {
    ext = external;
    ext.queue->start();
    renderThread = std::make_unique<std::thread>(&WorkloadThread::renderThreadLoop, this);
    idleThread = std::make_unique<std::thread>(&WorkloadThread::idleThreadLoop, this);
}

// Does nothing before setup. A repeated call finds both thread pointers empty and joins nothing.
void WorkloadThread::stop() {
    if (ext.queue == nullptr) {
        return;
    }
    ext.queue->stop();
    {
        // Taking the mutex for a moment closes a gap: a thread that has just tested its wait
        // condition holds the mutex until it sleeps, so the notification that follows cannot slip
        // in between and be lost.
        std::lock_guard lock(idleMutex);
    }
    idleCondition.notify_all();
    // The render thread may wait for frame counts the present thread will no longer change.
    {
        std::lock_guard lock(ext.sharedResources->interpolationMutex);
    }
    ext.sharedResources->interpolationCondition.notify_all();
    if (renderThread != nullptr) {
        renderThread->join();
        renderThread.reset();
    }
    if (idleThread != nullptr) {
        idleThread->join();
        idleThread.reset();
    }
    ext.queue->stop();
}

// Holds configurationMutex from the first read to the return, even while waiting for presents. The
// other mutexes are taken inside it, so code that already holds one of them must not then ask for
// configurationMutex.
WorkloadConfiguration WorkloadThread::threadConfigurationUpdate(bool continuesPresent) {
    SharedQueueResources &shared = *ext.sharedResources;
    std::unique_lock lock(shared.configurationMutex);
    const bool resized = shared.swapChainSizeChanged;
    shared.swapChainSizeChanged = false;
    WorkloadConfiguration configuration = computeWorkloadConfiguration(shared.userConfig, shared.enhancementConfig, shared.emulatorConfig,
                                                                       shared.swapChainWidth, shared.swapChainHeight, shared.swapChainRate);
    shared.resolutionScale[0] = configuration.resolutionScale[0];
    shared.resolutionScale[1] = configuration.resolutionScale[1];
    shared.targetRate = configuration.targetRate;

    if (resized || shared.discardFramebuffers) {
        // Nothing the present thread still has to show may be destroyed. A workload for the same
        // present as the last one comes before that present, which waits for it: only the other
        // record's present can be on screen.
        {
            std::unique_lock countLock(shared.interpolationMutex);
            shared.interpolationCondition.wait(countLock, [&] {
                // When this workload continues the last present, the current record belongs to a
                // present still to come, and waiting for it would never end. With slot index 0, a
                // continuing workload therefore checks record 1, and a new present checks record
                // 0.
                const uint32_t index = continuesPresent ? 1 - shared.interpolationSlotIndex : shared.interpolationSlotIndex;
                const FrameCountRecord &record = shared.interpolationSlots[index];
                return record.presented >= record.produced || !ext.queue->running.load();
            });
        }
        std::lock_guard framebufferLock(shared.framebufferMutex);
        ext.drawer->discardFramebuffers();
        shared.discardFramebuffers = false;
    }

    // The flag stays set here; threadConfigurationValidate clears it once the frame loop is over.
    if (shared.userConfigChanged) {
        {
            // The value changes under idleMutex so that the idle thread cannot miss it between
            // testing its condition and going to sleep.
            std::lock_guard idleLock(idleMutex);
            idleWorkActive = shared.userConfig.idleWorkActive;
        }
        idleCondition.notify_all();
    }
    return configuration;
}

void WorkloadThread::threadConfigurationValidate() {
    SharedQueueResources &shared = *ext.sharedResources;
    std::lock_guard lock(shared.configurationMutex);
    if (shared.userConfigChanged) {
        shared.configApplied = true;
        shared.userConfigChanged = false;
    }
}

// The frame counts, configuration and last present id live on this stack and pass by reference
// into each processWorkload call, so they carry over from one workload to the next without a lock.
void WorkloadThread::renderThreadLoop() {
    Thread::setCurrentThreadName("Gleam Workload");
    FrameCountState counts;
    WorkloadConfiguration configuration;
    uint64_t lastPresentId = 0;
    WorkloadQueue &queue = *ext.queue;
    while (queue.running.load()) {
        uint32_t slot = 0;
        if (!queue.threadTakeSlot(slot)) {
            break;
        }
        // Held through the present wait and the whole workload, so another holder of renderMutex
        // gets in only between workloads.
        std::lock_guard renderLock(queue.renderMutex);
        if (ext.waitForPresentId) {
            ext.waitForPresentId(queue.workloads[slot].presentId);
        }
        // The wait above can last until shutdown, so the flag is tested again before any drawing
        // starts.
        if (!queue.running.load()) {
            break;
        }
        processWorkload(slot, counts, configuration, lastPresentId);
    }
}

// Works in stages: refresh the configuration, decide the frame count, reset a count record, draw
// and publish the frames, then settle the counters. A stop request ends the frame loop early, but
// the closing steps still run.
void WorkloadThread::processWorkload(uint32_t slot, FrameCountState &counts, WorkloadConfiguration &configuration, uint64_t &lastPresentId) {
    WorkloadQueue &queue = *ext.queue;
    SharedQueueResources &shared = *ext.sharedResources;
    Workload &workload = queue.workloads[slot];
    const auto workloadStart = std::chrono::steady_clock::now();
    workloadTimer.start();
    // The comparison must come before lastPresentId is updated further down, as it tells whether
    // this workload continues the previous present.
    configuration = threadConfigurationUpdate(lastPresentId == workload.presentId);

    const bool wantsInterpolation = configuration.targetRate != 0 || configuration.extraFlag != 0;
    const bool presentable = ext.drawer->prepareWorkload(workload, slot, configuration, wantsInterpolation);
    const uint32_t gameRate = workload.gameRate;
    const uint32_t targetRate = configuration.targetRate;
    const FrameCountDecision decision = decideFrameCount(counts, targetRate, gameRate, !workload.paused && presentable);
    const uint32_t sampleCount = ext.drawer->sampleCount();

    // Frame counts: a second workload for the same present waits until the present thread has
    // shown what was produced for it; a new present switches the records.
    bool switchedRecord = false;
    uint32_t previousIndex = 0;
    {
        std::lock_guard lock(shared.configurationMutex);
        shared.gameRate = gameRate;
    }
    {
        std::unique_lock lock(shared.interpolationMutex);
        // Read before the switch below, so for a new present it names the record of the present
        // before it.
        previousIndex = shared.interpolationSlotIndex;
        if (lastPresentId == workload.presentId) {
            // The present this record is for waits for this workload: nobody shows it yet. The
            // other record may still be on screen, so the record stays, interpolated or not.
            if (decision.interpolating) {
                shared.interpolationCondition.wait(lock, [&] {
                    const FrameCountRecord &previous = shared.interpolationSlots[previousIndex];
                    // A record with nothing shown yet passes at once; one that has begun must
                    // finish. With 3 produced, presented counts of 0 and 3 pass, while 1 and 2
                    // wait.
                    return previous.presented == 0 || previous.presented >= previous.produced || !queue.running.load();
                });
            }
        } else {
            shared.interpolationSlotIndex = 1 - shared.interpolationSlotIndex;
            lastPresentId = workload.presentId;
            switchedRecord = true;
        }
        FrameCountRecord &current = shared.currentFrameCounts();
        current.presented = 0;
        current.produced = 0;
        current.skipped = false;
        current.total = decision.count;
    }

    // The first frame needs no interpolation target unless the workload interpolates with at least
    // 2 samples. A count of 3 needs 2 targets at one sample and 3 targets at four. This must agree
    // with ownTarget in the loop, and it relies on the count being at least 1.
    const uint32_t needed = decision.count - ((!decision.interpolating || sampleCount < 2) ? 1 : 0);
    if (needed > 0) {
        ext.drawer->ensureInterpolationTargets(needed);
    }

    // Microseconds per game frame: a rate of 30 gives 33333, and an unknown rate of 0 gives 0
    // instead of a division by zero.
    const int64_t frameDuration = gameRate == 0 ? 0 : 1000000 / int64_t(gameRate);
    // Time already spent on setup and waits is kept apart, so sinceStart below counts from the
    // start of the frame loop.
    const int64_t startOffset = microsecondsSince(workloadStart);
    uint32_t targetsUsed = 0;
    bool anySkipped = false;
    bool stopped = false;
    for (uint32_t i = 0; i < decision.count && queue.running.load(); i++) {
        const int64_t sinceStart = microsecondsSince(workloadStart) - startOffset;
        const int64_t typicalDrawTime = drawTimes.typical();
        if (ext.dropLateFrames && shouldSkipFrame(i, decision.count, frameDuration, startOffset, sinceStart, typicalDrawTime)) {
            // A dropped frame never reaches advanceFrameWeights, so the running counts are
            // adjusted here instead.
            creditSkippedFrame(counts, gameRate);
            tally.update([](WorkloadFrameTally::Counts &c) { c.droppedLate += 1; });
            anySkipped = true;
            continue;
        }

        WorkloadFrameRequest request;
        request.slot = slot;
        request.index = i;
        request.count = decision.count;
        request.deltaTime = decision.deltaTime;
        request.interpolating = decision.interpolating;
        const FrameWeights weights = decision.interpolating ? advanceFrameWeights(counts, decision, targetRate, gameRate)
                                                            : fixedFrameWeights(workload.paused != 0, workload.debuggerRenderer.interpolationWeight);
        request.curWeight = weights.curWeight;
        request.prevWeight = weights.prevWeight;

        const bool ownTarget = decision.interpolating && (i > 0 || sampleCount >= 2);
        if (ownTarget) {
            // Targets are numbered by frames drawn, not by loop index, so a dropped frame leaves
            // no gap. At one sample with frame 1 of 4 dropped, frames 2 and 3 take targets 1 and
            // 2.
            const uint32_t j = targetsUsed;
            request.targetNumber = j + 1;
            targetsUsed = j + 1;
            // Interpolation target j may still be on its way to the screen for the previous present.
            std::unique_lock lock(shared.interpolationMutex);
            const FrameCountRecord &previous = shared.interpolationSlots[previousIndex];
            // Only a switched record describes another present; otherwise previous is the record
            // being filled now. If the previous present produced 3 and has shown 1, target 0 is
            // free at once, and target 1 waits until 2 are shown.
            if (switchedRecord && previous.produced > j) {
                if (previous.presented <= j) {
                    counts.presentWaitDetected = true;
                }
                shared.interpolationCondition.wait(lock, [&] { return previous.presented > j || !queue.running.load(); });
            }
        }
        // The waits also end on shutdown, when the target may still be in use, so nothing may be
        // drawn then.
        if (!queue.running.load()) {
            break;
        }

        const auto drawStart = std::chrono::steady_clock::now();
        {
            // Keeps the idle thread's work out of the drawer during a draw. The time spent waiting
            // for this lock counts as draw time, because drawStart is taken before it.
            std::lock_guard workerLock(workerMutex);
            renderTimer.start();
            ext.drawer->drawFrame(workload, request, configuration);
            renderTimer.end();
            renderTimer.log();
            renderTimer.reset();
        }
        drawTimes.add(microsecondsSince(drawStart));
        tally.update([](WorkloadFrameTally::Counts &c) { c.drawn += 1; });

        if (i == 0) {
            queue.threadAdvanceWorkloadId(workload.workloadId);
        }

        if (ownTarget) {
            // The rest of the frames are given up when a newer workload waits, but the frame just
            // drawn is still published.
            const bool stop = (i + 1 < decision.count) && queue.threadNewerWaiting();
            {
                // Both fields change under one lock, so a reader never sees the last frame counted
                // without the mark that no more will follow. A first frame without its own target
                // is not counted in produced.
                std::lock_guard lock(shared.interpolationMutex);
                FrameCountRecord &current = shared.currentFrameCounts();
                current.skipped = stop;
                current.produced += 1;
            }
            if (stop) {
                creditStoppedFrames(counts, decision.count, i, gameRate);
                // Counts the frames after this one: stopping at index 1 of 4 adds 2.
                tally.update([&](WorkloadFrameTally::Counts &c) { c.cutShort += decision.count - i - 1; });
            }
            shared.interpolationCondition.notify_all();
            if (stop) {
                stopped = true;
                break;
            }
        }
    }

    // Frames were dropped although total announced them, so the record is marked and waiters are
    // woken to look again. A stopped loop has already done both.
    if (!stopped && anySkipped) {
        {
            std::lock_guard lock(shared.interpolationMutex);
            shared.currentFrameCounts().skipped = true;
        }
        shared.interpolationCondition.notify_all();
    }

    threadConfigurationValidate();
    if (!workload.paused) {
        queue.threadAdvanceBarrier();
    }
    // Assigned after the loop, so it replaces whatever value the calls above may have left there.
    counts.targetAcc = decision.newTargetAcc;
    tally.update([&](WorkloadFrameTally::Counts &c) {
        // Yielded frames count as owed as well: 3 frames to draw and 1 yielded make 4 owed.
        c.owed += decision.count + decision.yielded;
        c.yielded += decision.yielded;
        c.plain += decision.interpolating ? 0 : 1;
        c.workloads += 1;
    });
    workloadTimer.end();
    workloadTimer.log();
    workloadTimer.reset();
}

// Sleeps until idle work is switched on or the queue stops, then tries one piece of work per pass.
void WorkloadThread::idleThreadLoop() {
    Thread::setCurrentThreadName("Gleam Idle");
    WorkloadQueue &queue = *ext.queue;
    while (queue.running.load()) {
        {
            std::unique_lock lock(idleMutex);
            idleCondition.wait(lock, [&] { return idleWorkActive || !queue.running.load(); });
        }
        if (!queue.running.load()) {
            break;
        }
        // Trying instead of waiting means that a pass is simply skipped while a frame is being
        // drawn.
        if (workerMutex.try_lock()) {
            ext.drawer->idleWork();
            workerMutex.unlock();
        }
        // The pause comes after the unlock, which leaves the render thread time to take
        // workerMutex and keeps this loop from spinning.
        Thread::sleepMilliseconds(1);
    }
}

} // namespace Gleam
