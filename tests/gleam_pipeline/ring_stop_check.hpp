#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace Gleam::test {

// The ring's consumer is held so that the next publish waits at the barrier: a recorder calling
// `publish` waits there until the queue stops, then returns false without moving the write
// cursor; a publish made after the stop returns false at once. A wait that never ends runs into
// the test's time limit.
template <typename Queue, typename Publish>
void expectStopReleasesAWaitingRecorder(Queue &queue, Publish publish, int32_t heldWriteCursor) {
    std::atomic<bool> returned = false;
    bool published = true;
    std::thread recorder([&] {
        published = publish();
        returned = true;
    });
    for (int i = 0; i < 1000; i++) std::this_thread::yield();
    EXPECT_FALSE(returned.load());
    queue.stop();
    recorder.join();
    EXPECT_FALSE(published);
    EXPECT_FALSE(publish());
    std::lock_guard lock(queue.cursorMutex);
    EXPECT_EQ(queue.writeCursor, heldWriteCursor);
}

} // namespace Gleam::test
