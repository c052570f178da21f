// The workload ring and the render thread with a drawer that records what it is asked for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gleam_workload_thread.hpp"
#include "ring_checks.hpp"

namespace Gleam {
namespace {

struct RecordingDrawer : WorkloadFrameDrawer {
    struct Frame {
        WorkloadFrameRequest request;
        uint64_t workloadId = 0;
    };

    std::mutex mutex;
    std::vector<Frame> frames;
    // The frame-count record as the previous workload left it, seen at each prepareWorkload.
    std::vector<FrameCountRecord> recordsBefore;
    SharedQueueResources *shared = nullptr;
    bool presentable = true;
    uint32_t discards = 0;
    // While closed, drawFrame blocks.
    std::mutex gateMutex;
    std::condition_variable gateCondition;
    bool gateOpen = true;
    std::atomic<uint32_t> framesEntered = 0;

    bool prepareWorkload(Workload &, uint32_t, const WorkloadConfiguration &, bool) override {
        std::lock_guard countLock(shared->interpolationMutex);
        std::lock_guard lock(mutex);
        recordsBefore.push_back(shared->currentFrameCounts());
        return presentable;
    }

    void discardFramebuffers() override {
        std::lock_guard lock(mutex);
        discards++;
    }

    void drawFrame(Workload &workload, const WorkloadFrameRequest &request, const WorkloadConfiguration &) override {
        framesEntered++;
        {
            std::unique_lock gate(gateMutex);
            gateCondition.wait(gate, [&] { return gateOpen; });
        }
        std::lock_guard lock(mutex);
        frames.push_back({request, workload.workloadId});
    }

    void setGate(bool open) {
        {
            std::lock_guard gate(gateMutex);
            gateOpen = open;
        }
        gateCondition.notify_all();
    }
};

struct WorkloadThreadTest : ::testing::Test {
    WorkloadQueue queue;
    SharedQueueResources shared;
    RecordingDrawer drawer;
    WorkloadThread thread;
    uint64_t nextWorkloadId = 1;

    WorkloadThreadTest() {
        drawer.shared = &shared;
        shared.userConfig.idleWorkActive = false;
    }

    void start(bool dropLateFrames = true) {
        WorkloadThread::External ext;
        ext.queue = &queue;
        ext.sharedResources = &shared;
        ext.drawer = &drawer;
        ext.dropLateFrames = dropLateFrames;
        thread.setup(ext);
    }

    void setTargetRate(int32_t rate) {
        std::lock_guard lock(shared.configurationMutex);
        shared.userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
        shared.userConfig.refreshRateTarget = rate;
    }

    // Fills the write slot as the recorder does and publishes it.
    uint64_t publish(uint32_t gameRate, uint64_t presentId, uint8_t paused = 0) {
        Workload &workload = queue.workloads[queue.writeCursor];
        workload.workloadId = nextWorkloadId++;
        workload.presentId = presentId;
        workload.gameRate = gameRate;
        workload.paused = paused;
        queue.advanceToNextWorkload();
        return workload.workloadId;
    }

    // Every workload before this one is completely processed once its first frame is drawn.
    void drainWith(uint32_t gameRate, uint64_t presentId) { queue.waitForWorkloadId(publish(gameRate, presentId)); }

    std::vector<RecordingDrawer::Frame> framesOf(uint64_t workloadId) {
        std::lock_guard lock(drawer.mutex);
        std::vector<RecordingDrawer::Frame> result;
        for (const RecordingDrawer::Frame &frame : drawer.frames) {
            if (frame.workloadId == workloadId) result.push_back(frame);
        }
        return result;
    }

    int32_t barrier() {
        std::lock_guard lock(queue.cursorMutex);
        return queue.barrierCursor;
    }
};

TEST_F(WorkloadThreadTest, WithoutTargetRateEveryWorkloadIsDrawnOnce) {
    start();
    const uint64_t first = publish(20, 1);
    const uint64_t second = publish(20, 2);
    drainWith(20, 3);
    for (uint64_t id : {first, second}) {
        const auto frames = framesOf(id);
        ASSERT_EQ(frames.size(), 1u) << id;
        EXPECT_FLOAT_EQ(frames[0].request.curWeight, 1.0f);
        EXPECT_FLOAT_EQ(frames[0].request.prevWeight, 0.0f);
        EXPECT_EQ(frames[0].request.targetNumber, 0u);
    }
    std::lock_guard lock(shared.interpolationMutex);
    EXPECT_EQ(shared.currentFrameCounts().total, 1u);
}

TEST_F(WorkloadThreadTest, InterpolatedFramesGoToInterpolationTargets) {
    setTargetRate(60);
    start();
    const uint64_t id = publish(20, 1);
    // A newer workload would cut the sequence short: wait for all three frames first.
    while (framesOf(id).size() < 3) std::this_thread::yield();
    drainWith(20, 1);
    const auto frames = framesOf(id);
    ASSERT_EQ(frames.size(), 3u);
    const float expected[3][2] = {{0.0f, 1.0f / 3.0f}, {1.0f / 3.0f, 2.0f / 3.0f}, {2.0f / 3.0f, 1.0f}};
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_NEAR(frames[i].request.prevWeight, expected[i][0], 1e-6f);
        EXPECT_NEAR(frames[i].request.curWeight, expected[i][1], 1e-6f);
        EXPECT_EQ(frames[i].request.targetNumber, i) << "frame 0 is the game frame's own target with one sample";
        EXPECT_FLOAT_EQ(frames[i].request.deltaTime, 1.0f / 60.0f);
    }
    {
        // The drawer's lock is taken under the configuration lock by the render thread: never
        // the other way round here.
        std::lock_guard lock(drawer.mutex);
        const FrameCountRecord &record = drawer.recordsBefore.back();
        EXPECT_EQ(record.total, 3u);
        EXPECT_EQ(record.produced, 2u);
        EXPECT_FALSE(record.skipped);
    }
    std::lock_guard configLock(shared.configurationMutex);
    EXPECT_EQ(shared.targetRate, 60u);
    EXPECT_EQ(shared.gameRate, 20u);
}

// A game at 1000 Hz shown at 3000 Hz plans three frames in a millisecond; the first frame is held
// for two: the two in-between frames come late. They are dropped (and the sequence marked
// skipped) unless dropping is turned off, when all three are drawn with their weights.
struct LateFramesTest : WorkloadThreadTest, ::testing::WithParamInterface<bool> {};

TEST_P(LateFramesTest, AreDroppedUnlessDroppingIsOff) {
    const bool dropLateFrames = GetParam();
    setTargetRate(3000);
    drawer.setGate(false);
    start(dropLateFrames);
    const uint64_t id = publish(1000, 1);
    while (drawer.framesEntered.load() == 0) std::this_thread::yield();
    const auto entered = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - entered < std::chrono::milliseconds(2)) std::this_thread::yield();
    drawer.setGate(true);
    // A newer workload would cut the sequence short: without dropping, all three frames first.
    // The same present: the next workload does not wait for the present thread.
    while (!dropLateFrames && framesOf(id).size() < 3) std::this_thread::yield();
    drainWith(1000, 1);
    const auto frames = framesOf(id);
    std::lock_guard lock(drawer.mutex);
    const FrameCountRecord &record = drawer.recordsBefore.back();
    EXPECT_EQ(record.total, 3u);
    if (dropLateFrames) {
        EXPECT_EQ(frames.size(), 1u);
        EXPECT_EQ(record.produced, 0u);
        EXPECT_TRUE(record.skipped);
    } else {
        ASSERT_EQ(frames.size(), 3u);
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_NEAR(frames[i].request.curWeight, float(i + 1) / 3.0f, 1e-6f) << i;
        }
        EXPECT_EQ(record.produced, 2u);
        EXPECT_FALSE(record.skipped);
    }
}

INSTANTIATE_TEST_SUITE_P(Dropping, LateFramesTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return info.param ? "On" : "Off";
});

TEST_F(WorkloadThreadTest, NothingPresentableIsDrawnOnce) {
    setTargetRate(60);
    drawer.presentable = false;
    start();
    const uint64_t id = publish(20, 1);
    drainWith(20, 2);
    EXPECT_EQ(framesOf(id).size(), 1u);
}

// A workload whose game rate is not known (the recorder saw no steady rate) is drawn once as it
// is: the tally counts it as owing that one frame, and as plain, between two interpolated ones
// owing three each. (Late frames are kept: a loaded machine must not change the counts.)
TEST_F(WorkloadThreadTest, TheTallyCountsAWorkloadNotInterpolatedAsOwingOneFrame) {
    setTargetRate(60);
    start(false);
    for (const auto &[gameRate, frames] : {std::pair{20u, 3u}, std::pair{0u, 1u}, std::pair{20u, 3u}}) {
        // A newer workload would cut the sequence short: each one's frames are all drawn first.
        const uint64_t id = publish(gameRate, 1);
        while (framesOf(id).size() < frames) std::this_thread::yield();
    }
    WorkloadFrameTally::Counts counts = thread.tally.read();
    while (counts.workloads < 3) {
        std::this_thread::yield();
        counts = thread.tally.read();
    }
    EXPECT_EQ(counts.workloads, 3u);
    EXPECT_EQ(counts.plain, 1u);
    EXPECT_EQ(counts.owed, 7u);
    EXPECT_EQ(counts.drawn, 7u);
    EXPECT_EQ(counts.droppedLate + counts.cutShort + counts.yielded, 0u);
}

TEST_F(WorkloadThreadTest, NewerWorkloadStopsTheSequenceAndCreditsTheRest) {
    setTargetRate(60);
    // Both are queued before the thread starts: the first sees the second waiting. The same
    // present keeps the frame-count record.
    const uint64_t first = publish(20, 0);
    const uint64_t second = publish(20, 0);
    start();
    drainWith(20, 0);
    const auto firstFrames = framesOf(first);
    ASSERT_EQ(firstFrames.size(), 2u) << "frame 0, then the first interpolated frame, then the stop";
    const auto secondFrames = framesOf(second);
    ASSERT_GE(secondFrames.size(), 1u);
    // The two frames not drawn count as drawn: the next workload starts at the previous game frame.
    EXPECT_NEAR(secondFrames[0].request.prevWeight, 0.0f, 1e-6f);
    EXPECT_NEAR(secondFrames[0].request.curWeight, 1.0f / 3.0f, 1e-6f);
    std::lock_guard lock(drawer.mutex);
    const FrameCountRecord &afterFirst = drawer.recordsBefore[1];
    EXPECT_TRUE(afterFirst.skipped);
    EXPECT_EQ(afterFirst.produced, 1u);
    EXPECT_EQ(afterFirst.total, 3u);
}

TEST_F(WorkloadThreadTest, PublishWaitsAtTheBarrierSlot) {
    drawer.setGate(false);
    start();
    publish(20, 1);
    // The render thread holds slot 0 in drawFrame; slot 1 can still be published, but publishing
    // slot 2 would make slot 3, the barrier, the write slot.
    while (drawer.framesEntered.load() == 0) std::this_thread::yield();
    publish(20, 2);
    std::atomic<bool> published = false;
    std::thread producer([&] {
        publish(20, 3);
        published = true;
    });
    for (int i = 0; i < 1000; i++) std::this_thread::yield();
    EXPECT_FALSE(published.load());
    EXPECT_EQ(barrier(), 3);
    drawer.setGate(true);
    producer.join();
    EXPECT_TRUE(published.load());
    drainWith(20, 4);
    EXPECT_EQ(framesOf(3).size(), 1u);
}

TEST_F(WorkloadThreadTest, PausedRepeatDrawsTheDebuggerWeightAndKeepsTheBarrier) {
    start();
    Workload &workload = queue.workloads[queue.writeCursor];
    workload.debuggerRenderer.interpolationWeight = 0.25f;
    const uint64_t paused = publish(20, 1, 1);
    queue.waitForWorkloadId(paused);
    queue.waitForIdle();
    const int32_t barrierBefore = barrier();
    queue.repeatLastWorkload();
    for (;;) {
        if (framesOf(paused).size() == 2) break;
        std::this_thread::yield();
    }
    queue.waitForIdle();
    thread.stop();
    const auto frames = framesOf(paused);
    for (const auto &frame : frames) {
        EXPECT_FLOAT_EQ(frame.request.curWeight, 0.25f);
        EXPECT_FLOAT_EQ(frame.request.prevWeight, 0.75f);
    }
    EXPECT_EQ(barrier(), barrierBefore);
}

TEST_F(WorkloadThreadTest, WaitForWorkloadIdReturnsWhenReachedOrStopped) {
    start();
    const uint64_t id = publish(20, 1);
    queue.waitForWorkloadId(id);
    queue.waitForWorkloadId(id);
    queue.waitForWorkloadId(0);
    std::atomic<bool> returned = false;
    std::thread waiter([&] {
        queue.waitForWorkloadId(1000);
        returned = true;
    });
    thread.stop();
    waiter.join();
    EXPECT_TRUE(returned.load());
    // Once stopped, waits return at once.
    queue.waitForWorkloadId(2000);
}

TEST_F(WorkloadThreadTest, StopWakesARenderThreadWaitingForThePresentThread) {
    // A second present's interpolated frames wait until the present thread showed the first
    // present's; no present thread runs here.
    setTargetRate(60);
    start();
    publish(20, 1);
    const uint64_t waiting = publish(20, 2);
    for (;;) {
        if (framesOf(waiting).size() == 1) break;
        std::this_thread::yield();
    }
    thread.stop();
    EXPECT_EQ(framesOf(waiting).size(), 1u);
}

// The render thread is held drawing slot 0, so slot 3 stays the barrier: a recorder waiting to
// publish slot 2 returns without publishing once the queue stops (a wait that never ends runs
// into the test's time limit), and so does a publish made after the stop.
TEST_F(WorkloadThreadTest, StopReleasesARecorderWaitingAtTheBarrier) {
    drawer.setGate(false);
    start();
    publish(20, 1);
    while (drawer.framesEntered.load() == 0) std::this_thread::yield();
    publish(20, 2);
    Gleam::test::expectStopReleasesAWaitingRecorder(queue, [&] { return queue.advanceToNextWorkload(); }, 2);
    drawer.setGate(true);
    thread.stop();
}

// The window's integer scale is the smallest whole multiple of the 240 native lines that fills
// the window's height: it rounds up.
TEST(WorkloadConfigurationScale, WindowIntegerScaleRoundsUp) {
    struct Case {
        uint32_t windowHeight;
        float scale;
    };
    const Case cases[] = {{1080, 5.0f}, {721, 4.0f}, {720, 3.0f}, {240, 1.0f}, {100, 1.0f}, {0, 1.0f}};
    UserConfiguration user;
    user.resolution = UserConfiguration::Resolution::WindowIntegerScale;
    user.aspectRatio = UserConfiguration::AspectRatio::Original;
    for (const Case &c : cases) {
        const WorkloadConfiguration configuration =
            computeWorkloadConfiguration(user, EnhancementConfiguration(), EmulatorConfiguration(), 1920, c.windowHeight, 60);
        EXPECT_EQ(configuration.resolutionScale[1], c.scale) << c.windowHeight << " lines";
        EXPECT_EQ(configuration.resolutionScale[0], c.scale) << c.windowHeight << " lines";
    }
}

// The recorder against a consumer that takes and frees slots as the render thread does.
TEST(WorkloadRing, HandsOverEverySlotInOrderThroughAFullRing) {
    auto ring = std::make_unique<WorkloadQueue>();
    ring->start();
    Gleam::test::expectRingHandsOverEverySlotInOrder(
        *ring, [&](uint64_t number) { ring->workloads[ring->writeCursor].workloadId = number; },
        [&] { return ring->advanceToNextWorkload(); },
        [&](uint64_t &number) {
            uint32_t slot = 0;
            if (!ring->threadTakeSlot(slot)) return false;
            number = ring->workloads[slot].workloadId;
            ring->threadAdvanceBarrier();
            return true;
        },
        5000);
}

TEST_F(WorkloadThreadTest, NewConfigurationDiscardsFramebuffersAndIsAppliedOnce) {
    start();
    drainWith(20, 1);
    // The configuration is marked applied after the workload's frames.
    drainWith(20, 2);
    {
        std::lock_guard lock(shared.configurationMutex);
        EXPECT_TRUE(shared.configApplied);
        EXPECT_FALSE(shared.userConfigChanged);
        EXPECT_FALSE(shared.discardFramebuffers);
        shared.swapChainSizeChanged = true;
    }
    drainWith(20, 3);
    std::lock_guard lock(drawer.mutex);
    EXPECT_EQ(drawer.discards, 2u) << "the first configuration and the resize";
}

// Two interpolated workloads before one present: the present waits for the first frame of the
// second (the last workload before it), so the frames the first produced stay unshown until then.
// A resize or a new configuration arriving with the second workload discards the framebuffers
// without waiting for that present, which cannot start yet. The waits are the present thread's:
// its id wait for the second workload, and then its frames.
TEST_F(WorkloadThreadTest, ResizeBetweenTwoWorkloadsOfOnePresentDoesNotWaitForThatPresent) {
    setTargetRate(60);
    start(false);
    const uint64_t first = publish(20, 1);
    while (framesOf(first).size() < 3) std::this_thread::yield();
    {
        std::lock_guard lock(shared.configurationMutex);
        shared.swapChainSizeChanged = true;
    }
    const uint64_t second = publish(20, 1);
    queue.waitForWorkloadId(second);
    queue.waitForIdle();
    std::lock_guard lock(drawer.mutex);
    EXPECT_EQ(drawer.discards, 2u) << "the first configuration and the resize";
    ASSERT_EQ(drawer.recordsBefore.size(), 2u);
    EXPECT_EQ(drawer.recordsBefore[1].produced, 2u);
    EXPECT_EQ(drawer.recordsBefore[1].presented, 0u) << "nothing of the first workload was shown";
}

// The present thread shows a present's interpolated frames after announcing it, while the render
// thread goes on with the next present's workloads. A second workload for that next present, one
// not interpolated, keeps to the next present's frame-count record: the record of the present
// still on screen keeps what was produced for it (reset, the present thread would wait for frames
// that never come, and with it everything behind).
TEST_F(WorkloadThreadTest, WorkloadNotInterpolatedKeepsTheRecordOfThePresentOnScreen) {
    setTargetRate(60);
    start(false);
    // Present 1's record: three frames, the two in between in interpolation targets 0 and 1.
    const uint64_t first = publish(20, 1);
    while (framesOf(first).size() < 3) std::this_thread::yield();
    uint32_t shownRecord = 0;
    {
        // Present 1 is announced and has shown its first two frames (target 0).
        std::lock_guard lock(shared.interpolationMutex);
        shownRecord = shared.interpolationSlotIndex;
        shared.currentFrameCounts().presented = 1;
    }
    shared.interpolationCondition.notify_all();
    // Present 2's first workload (two frames at 30 Hz) needs target 0 only.
    const uint64_t second = publish(30, 2);
    while (framesOf(second).size() < 2) std::this_thread::yield();
    {
        std::lock_guard lock(drawer.mutex);
        drawer.presentable = false;
    }
    const uint64_t third = publish(30, 2);
    queue.waitForWorkloadId(third);
    queue.waitForIdle();
    ASSERT_EQ(framesOf(third).size(), 1u);
    std::lock_guard lock(shared.interpolationMutex);
    EXPECT_NE(shared.interpolationSlotIndex, shownRecord);
    const FrameCountRecord &shown = shared.interpolationSlots[shownRecord];
    EXPECT_EQ(shown.total, 3u);
    EXPECT_EQ(shown.produced, 2u);
    EXPECT_EQ(shown.presented, 1u);
}

} // namespace
} // namespace Gleam
