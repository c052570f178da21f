#include "gleam_present.hpp"

#include <thread>

namespace Gleam {

bool PresentQueue::advanceToNextPresent() {
    const int32_t next = (writeCursor + 1) % SlotCount;
    for (;;) {
        {
            std::lock_guard lock(cursorMutex);
            // A stopped present thread never frees the barrier slot.
            if (stopped) {
                return false;
            }
            if (barrierCursor != next) {
                writeCursor = next;
                break;
            }
        }
        std::this_thread::yield();
    }
    cursorCondition.notify_all();
    return true;
}

void PresentQueue::repeatLastPresent() {
    {
        std::lock_guard lock(cursorMutex);
        threadCursor = int32_t(previousWriteCursor());
    }
    cursorCondition.notify_all();
}

void PresentQueue::threadAdvanceBarrier() {
    std::lock_guard lock(cursorMutex);
    barrierCursor = (barrierCursor + 1) % SlotCount;
}

void PresentQueue::waitForIdle() { std::lock_guard lock(presentMutex); }

void PresentQueue::waitForPresentId(uint64_t id) {
    std::unique_lock lock(presentIdMutex);
    presentIdCondition.wait(lock, [&] { return presentId >= id || !running.load(); });
}

void PresentQueue::notifyPresentId(const Present &present) {
    {
        std::lock_guard lock(presentIdMutex);
        presentId = present.presentId;
    }
    presentIdCondition.notify_all();
}

void PresentQueue::reset() {
    {
        std::lock_guard lock(cursorMutex);
        threadCursor = 0;
        writeCursor = 0;
        barrierCursor = 0;
    }
    std::lock_guard lock(presentIdMutex);
    presentId = 0;
}

void PresentQueue::start() {
    std::lock_guard lock(cursorMutex);
    stopped = false;
    running = true;
}

void PresentQueue::stop() {
    // Each flag change happens under the mutex of the wait it ends, so no waiter misses it.
    {
        std::lock_guard lock(cursorMutex);
        running = false;
        stopped = true;
    }
    cursorCondition.notify_all();
    {
        std::lock_guard lock(presentIdMutex);
    }
    presentIdCondition.notify_all();
}

bool PresentQueue::threadTakeSlot(uint32_t &slot, bool &moreQueued) {
    std::unique_lock lock(cursorMutex);
    cursorCondition.wait(lock, [&] { return threadCursor != writeCursor || !running.load(); });
    if (!running.load()) {
        return false;
    }
    slot = uint32_t(threadCursor);
    threadCursor = (threadCursor + 1) % SlotCount;
    moreQueued = threadCursor != writeCursor;
    return true;
}

} // namespace Gleam
