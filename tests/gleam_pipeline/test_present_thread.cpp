// The present ring and the present thread with a drawer that records what it is asked to show.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gleam_present_thread.hpp"
#include "ring_checks.hpp"

namespace Gleam {
namespace {

struct RecordingPresentDrawer : PresentFrameDrawer {
    struct Frame {
        uint64_t presentId = 0;
        PresentFrameSource source;
    };

    std::mutex mutex;
    std::vector<Frame> frames;
    // Ids of the presents whose operations were performed.
    std::vector<uint64_t> operationsOf;
    uint32_t presented = 0;
    uint32_t resizes = 0;
    // What prepareImage returns: the record's total when set.
    bool interpolatedImage = false;
    std::atomic<bool> empty = false;
    // The next acquire fails.
    std::atomic<bool> failAcquire = false;
    // drawFrame blocks until this many frames are allowed; entered counts the calls.
    std::mutex gateMutex;
    std::condition_variable gateCondition;
    uint32_t allowed = 1000;
    uint32_t entered = 0;

    void updateSwapChain(bool &swapChainValid) override {
        if (!swapChainValid) {
            std::lock_guard lock(mutex);
            resizes++;
            swapChainValid = true;
        }
    }
    bool swapChainEmpty() override { return empty.load(); }
    void performOperations(Present &present, const PresentConfiguration &) override {
        std::lock_guard lock(mutex);
        operationsOf.push_back(present.presentId);
    }
    uint32_t prepareImage(Present &, const PresentConfiguration &, const FrameCountRecord &counts) override {
        return interpolatedImage ? counts.total : 1;
    }
    bool drawFrame(const Present &present, const PresentConfiguration &, const PresentFrameSource &source, bool &swapChainValid) override {
        {
            std::unique_lock gate(gateMutex);
            entered++;
            gateCondition.notify_all();
            gateCondition.wait(gate, [&] { return allowed > 0; });
            allowed--;
        }
        if (failAcquire.exchange(false)) {
            swapChainValid = false;
            return false;
        }
        std::lock_guard lock(mutex);
        frames.push_back({present.presentId, source});
        return true;
    }
    void presentFrame(bool &) override {
        std::lock_guard lock(mutex);
        presented++;
    }

    void allow(uint32_t count) {
        {
            std::lock_guard gate(gateMutex);
            allowed = count;
        }
        gateCondition.notify_all();
    }
    void waitEntered(uint32_t count) {
        std::unique_lock gate(gateMutex);
        gateCondition.wait(gate, [&] { return entered >= count; });
    }
    std::vector<uint64_t> presentIds() {
        std::lock_guard lock(mutex);
        std::vector<uint64_t> ids;
        for (const Frame &frame : frames) ids.push_back(frame.presentId);
        return ids;
    }
};

struct PresentThreadTest : ::testing::Test {
    PresentQueue queue;
    SharedQueueResources shared;
    RecordingPresentDrawer drawer;
    PresentThread thread;
    uint64_t nextPresentId = 1;

    void start() {
        PresentThread::External ext;
        ext.queue = &queue;
        ext.sharedResources = &shared;
        ext.drawer = &drawer;
        thread.setup(ext);
    }

    // The render thread's record for the next present.
    void setCounts(uint32_t total, uint32_t produced, bool skipped) {
        std::lock_guard lock(shared.interpolationMutex);
        FrameCountRecord &record = shared.currentFrameCounts();
        record = FrameCountRecord();
        record.total = total;
        record.produced = produced;
        record.skipped = skipped;
    }
    FrameCountRecord counts() {
        std::lock_guard lock(shared.interpolationMutex);
        return shared.currentFrameCounts();
    }

    // Fills the write slot as the recorder does and publishes it.
    uint64_t publish() {
        Present &present = queue.presents[queue.writeCursor];
        present.presentId = nextPresentId++;
        present.paused = false;
        queue.advanceToNextPresent();
        return present.presentId;
    }

    // The present with the id is completely processed: the thread announces an id while it
    // holds the present mutex.
    void waitProcessed(uint64_t id) {
        queue.waitForPresentId(id);
        queue.waitForIdle();
    }

    uint64_t shownId() {
        std::lock_guard lock(queue.presentIdMutex);
        return queue.presentId;
    }
    int32_t barrier() {
        std::lock_guard lock(queue.cursorMutex);
        return queue.barrierCursor;
    }
    // The thread is held drawing the first present (one frame each) while two more arrive.
    void holdTheFirstPresentWithTwoBehind() {
        setCounts(1, 0, false);
        drawer.allow(0);
        start();
        publish();
        drawer.waitEntered(1);
        publish();
        publish();
    }
};

TEST_F(PresentThreadTest, PresentQueuedBehindAnotherIsSkippedAndItsIdAnnounced) {
    holdTheFirstPresentWithTwoBehind();
    setCounts(2, 0, false);
    drawer.allow(1);
    // Present 2 is skipped: the render thread is released and its id announced before present 3
    // is drawn.
    drawer.waitEntered(2);
    EXPECT_EQ(shownId(), 2u);
    EXPECT_EQ(counts().presented, 2u);
    drawer.allow(1);
    queue.waitForPresentId(3);
    EXPECT_EQ(drawer.presentIds(), (std::vector<uint64_t>{1, 3}));
}

TEST_F(PresentThreadTest, WaitForPresentIdReturnsWhenReachedOrStopped) {
    start();
    queue.waitForPresentId(publish());
    EXPECT_EQ(shownId(), 1u);
    std::atomic<bool> returned = false;
    std::thread waiter([&] {
        queue.waitForPresentId(5);
        returned = true;
    });
    queue.waitForPresentId(publish());
    EXPECT_FALSE(returned.load());
    thread.stop();
    waiter.join();
    EXPECT_TRUE(returned.load());
}

// A minimised window: nothing is drawn, yet the render thread and the recorder go on, and the
// present's framebuffer operations still reach the render targets; its change is released.
TEST_F(PresentThreadTest, EmptySwapChainSkipsPresents) {
    drawer.empty = true;
    setCounts(3, 1, false);
    start();
    FramebufferOperation write;
    write.type = FramebufferOperation::Type::WriteChanges;
    write.changeId = queue.changePool.use(nullptr, FramebufferChange::Type::Color, 8, 8, false)->id;
    queue.presents[queue.writeCursor].fbOperations = {write};
    waitProcessed(publish());
    EXPECT_EQ(counts().presented, 3u);
    EXPECT_TRUE(drawer.presentIds().empty());
    {
        std::lock_guard lock(drawer.mutex);
        EXPECT_EQ(drawer.operationsOf, (std::vector<uint64_t>{1}));
    }
    EXPECT_TRUE(queue.presents[0].fbOperations.empty());
    EXPECT_FALSE(queue.changePool.get(write.changeId)->used);
    drawer.empty = false;
    waitProcessed(publish());
    EXPECT_EQ(drawer.presentIds(), (std::vector<uint64_t>{2}));
    EXPECT_EQ(barrier(), 2);
}

// A failed acquire shows nothing and the next present resizes the swap chain first.
TEST_F(PresentThreadTest, FailedAcquireSkipsThePresentAndResizesNext) {
    drawer.failAcquire = true;
    setCounts(1, 0, false);
    start();
    waitProcessed(publish());
    EXPECT_EQ(counts().presented, 1u);
    waitProcessed(publish());
    {
        std::lock_guard lock(drawer.mutex);
        EXPECT_EQ(drawer.resizes, 1u);
        EXPECT_EQ(drawer.presented, 1u);
    }
    EXPECT_EQ(drawer.presentIds(), (std::vector<uint64_t>{2}));
}

// The render thread made the game frame and one of two interpolated frames, then stopped the
// sequence: both are shown and the sequence ends as fully presented.
TEST_F(PresentThreadTest, SequenceCutShortShowsWhatWasProduced) {
    drawer.interpolatedImage = true;
    setCounts(3, 1, true);
    start();
    waitProcessed(publish());
    std::lock_guard lock(drawer.mutex);
    ASSERT_EQ(drawer.frames.size(), 2u);
    EXPECT_EQ(drawer.frames[0].source.kind, PresentFrameSource::Kind::Chosen);
    EXPECT_EQ(drawer.frames[1].source.kind, PresentFrameSource::Kind::Interpolated);
    EXPECT_EQ(drawer.frames[1].source.interpolationIndex, 0u);
    EXPECT_EQ(drawer.presented, 2u);
    EXPECT_EQ(counts().presented, 3u);
}

// Waiting for an interpolated frame that never comes does not keep stop from joining.
TEST_F(PresentThreadTest, StopEndsTheWaitForInterpolatedFrames) {
    drawer.interpolatedImage = true;
    setCounts(3, 0, false);
    start();
    queue.waitForPresentId(publish());
    thread.stop();
    EXPECT_EQ(drawer.presentIds(), (std::vector<uint64_t>{1}));
}

// The present thread is held drawing slot 0, the barrier: a recorder waiting to publish the
// fourth slot returns without publishing once the queue stops (a wait that never ends runs into
// the test's time limit), and so does a publish made after the stop.
TEST_F(PresentThreadTest, StopReleasesARecorderWaitingAtTheBarrier) {
    holdTheFirstPresentWithTwoBehind();
    Gleam::test::expectStopReleasesAWaitingRecorder(queue, [&] { return queue.advanceToNextPresent(); }, 3);
    drawer.allow(1000);
    thread.stop();
}

// The recorder against a consumer that takes and frees slots as the present thread does.
TEST(PresentRing, HandsOverEverySlotInOrderThroughAFullRing) {
    auto ring = std::make_unique<PresentQueue>();
    ring->start();
    Gleam::test::expectRingHandsOverEverySlotInOrder(
        *ring, [&](uint64_t number) { ring->presents[ring->writeCursor].presentId = number; },
        [&] { return ring->advanceToNextPresent(); },
        [&](uint64_t &number) {
            uint32_t slot = 0;
            bool moreQueued = false;
            if (!ring->threadTakeSlot(slot, moreQueued)) return false;
            number = ring->presents[slot].presentId;
            ring->threadAdvanceBarrier();
            return true;
        },
        5000);
}

TEST_F(PresentThreadTest, PausedRepeatShowsTheLastPresentAgainAndKeepsTheBarrier) {
    start();
    waitProcessed(publish());
    EXPECT_EQ(barrier(), 1);
    Present &last = queue.presents[queue.previousWriteCursor()];
    last.presentId = nextPresentId++;
    last.paused = true;
    queue.repeatLastPresent();
    waitProcessed(2);
    EXPECT_EQ(drawer.presentIds(), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(barrier(), 1);
}

} // namespace
} // namespace Gleam
