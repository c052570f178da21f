// Checks shared by the workload ring and the present ring: both hand slots from the recorder to
// one consumer thread through the same three cursors.
#pragma once

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace Gleam::test {

inline double threadCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The ring's consumer is held so that the next publish waits at the barrier: a recorder calling
// `publish` sleeps there (it uses next to no CPU time while held) until the queue stops, then
// returns false without moving the write cursor; a publish made after the stop returns false at
// once. A wait that never ends runs into the test's time limit.
template <typename Queue, typename Publish>
void expectStopReleasesAWaitingRecorder(Queue &queue, Publish publish, int32_t heldWriteCursor) {
    std::atomic<bool> returned = false;
    bool published = true;
    double cpuMilliseconds = 0.0;
    std::thread recorder([&] {
        const double before = threadCpuMilliseconds();
        published = publish();
        cpuMilliseconds = threadCpuMilliseconds() - before;
        returned = true;
    });
    // Long enough for a waiter that spins to show it in its CPU time.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load());
    queue.stop();
    recorder.join();
    EXPECT_FALSE(published);
    EXPECT_LT(cpuMilliseconds, 20.0) << "the recorder spun at the barrier instead of sleeping";
    EXPECT_FALSE(publish());
    std::lock_guard lock(queue.cursorMutex);
    EXPECT_EQ(queue.writeCursor, heldWriteCursor);
}

// A recorder publishes `count` numbered slots (`write` fills the slot at the write cursor,
// `publish` hands it over) while a consumer thread takes them one by one (`take` returns the
// number in the slot it took and frees the slot, false once the queue stopped). The ring is full
// most of the time, so every hand-over wakes a sleeping side: the consumer must see every number
// once and in order. A lost wake-up leaves both sides asleep; the queue is then stopped to release
// them and the test fails.
template <typename Queue, typename Write, typename Publish, typename Take>
void expectRingHandsOverEverySlotInOrder(Queue &queue, Write write, Publish publish, Take take, uint64_t count) {
    std::vector<uint64_t> seen;
    auto consumer = std::async(std::launch::async, [&] {
        uint64_t number = 0;
        while (seen.size() < count && take(number)) seen.push_back(number);
    });
    auto recorder = std::async(std::launch::async, [&] {
        for (uint64_t i = 1; i <= count; i++) {
            write(i);
            if (!publish()) return false;
        }
        return true;
    });
    // The consumer ends last; a minute is far beyond what a working ring needs.
    const bool finished = consumer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!finished) {
        queue.stop();
    }
    consumer.get();
    EXPECT_TRUE(recorder.get());
    ASSERT_TRUE(finished) << "a side of the ring slept through a hand-over";
    ASSERT_EQ(seen.size(), count);
    for (uint64_t i = 0; i < count; i++) {
        ASSERT_EQ(seen[i], i + 1) << "slot " << i;
    }
}

} // namespace Gleam::test
