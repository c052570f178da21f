/*
 * Drives kiln::run_save_round on the test's own thread with fake semaphores, so batching and the
 * order of swaps are checked without sleeping or racing. Each test queues signals as changes and
 * swap requests, runs rounds, then compares the counts of writes, answers and signals left over.
 * What must arrive in the middle of a round is injected by the action a timed-out wait runs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "save_batches.hpp"

namespace {

// A semaphore that never blocks: a timed wait takes a signal when there is one and otherwise
// times out at once. The next timed-out wait can run an action, standing for what other threads
// do while the saving thread sleeps.
struct FakeSemaphore {
    int count = 0;
    std::vector<int64_t> timeouts;
    std::function<void()> on_next_timeout;

    bool wait(int64_t usecs) {
        timeouts.push_back(usecs);
        if (count > 0) {
            count--;
            return true;
        }
        if (on_next_timeout) {
            // Moved out and cleared before the call, so it runs for one timeout only and may
            // itself set the next action. A moved-from std::function has no specified content,
            // hence the explicit nullptr.
            std::function<void()> action = std::move(on_next_timeout);
            on_next_timeout = nullptr;
            // The wait still reports a timeout even if the action signals this semaphore; that
            // signal stays in count for a later wait or tryWait.
            action();
        }
        return false;
    }
    bool tryWait() {
        if (count > 0) {
            count--;
            return true;
        }
        return false;
    }
    void signal() { count++; }
};

struct SavingThread {
    FakeSemaphore write_signal, swap_request, swap_done;
    int writes = 0;
    int swaps_answered_before_a_write = 0;
    bool unwritten = false; // the last write failed

    void round() {
        kiln::run_save_round(
            write_signal, swap_request, swap_done,
            [this] {
                writes++;
                // Nothing here takes from swap_done, so an answer given before this write is still
                // counted and makes the sum nonzero.
                swaps_answered_before_a_write += swap_done.count;
            },
            [this] { return unwritten; });
    }
};

} // namespace

TEST(SaveBatches, ChangesAreWrittenOnceABurstEndsOrEvery129Changes) {
    struct Case {
        int changes;
        int writes;
    };
    // A batch holds at most 129 changes: 130 splits into 129 + 1, and 300 into 129 + 129 + 42, so
    // three writes.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{64, 1}, Case{129, 1}, Case{130, 2}, Case{300, 3}}) {
        SavingThread thread;
        thread.write_signal.count = c.changes;
        // More rounds than the largest case needs; the spare ones find no change and must not
        // write.
        for (int round = 0; round < 5; round++) {
            thread.round();
        }
        EXPECT_EQ(thread.writes, c.writes) << c.changes << " changes";
        EXPECT_EQ(thread.write_signal.count, 0);
        for (int64_t timeout : thread.write_signal.timeouts) {
            ASSERT_EQ(timeout, 10000) << "every wait lasts at most 10 ms";
        }
    }
}

TEST(SaveBatches, ASwapRequestIsAnsweredAfterEveryEarlierChangeIsWritten) {
    struct Case {
        const char* name;
        int changes_in_batch;
        bool change_after_batch; // made, with the request, just as the batch's last wait ended
        bool unwritten;          // an earlier write failed
        int writes;
    };
    const Case cases[] = {
        {"no change", 0, false, false, 0},
        {"changes in the batch", 3, false, false, 1},
        {"a change after an empty batch", 0, true, false, 1},
        {"changes on both sides of the batch's end", 2, true, false, 2},
        {"no change since a write that failed", 0, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavingThread thread;
        thread.write_signal.count = c.changes_in_batch;
        thread.unwritten = c.unwritten;
        if (c.change_after_batch) {
            // Runs once the queued changes are used up. With 2 queued, both are taken first, then
            // the late change needs a second write before the answer.
            thread.write_signal.on_next_timeout = [&thread] {
                thread.write_signal.signal();
                thread.swap_request.signal();
            };
        } else {
            thread.swap_request.signal();
        }
        thread.round();
        EXPECT_EQ(thread.writes, c.writes);
        EXPECT_EQ(thread.swaps_answered_before_a_write, 0);
        EXPECT_EQ(thread.swap_done.count, 1);
        EXPECT_EQ(thread.write_signal.count, 0) << "nothing is left for the file the save moves to";
    }
}
