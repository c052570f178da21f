/*
 * Passes present slots through a ring from one producer to the present thread.
 * advanceToNextPresent publishes a slot by moving writeCursor, threadTakeSlot takes it through
 * threadCursor, and threadAdvanceBarrier frees it for reuse. cursorMutex guards the cursors and
 * presentIdMutex the last presented id.
 */
#include "gleam_present.hpp"

namespace Gleam {

bool PresentQueue::advanceToNextPresent() {
    // writeCursor is read before the lock is taken, so only one thread at a time may advance it.
    const int32_t next = (writeCursor + 1) % SlotCount;
    {
        std::unique_lock lock(cursorMutex);
        // Sleeps until the present thread frees the slot; a stopped present thread never frees it.
        barrierCondition.wait(lock, [&] { return stopped || barrierCursor != next; });
        if (stopped) {
            return false;
        }
        writeCursor = next;
    }
    cursorCondition.notify_all();
    return true;
}

void PresentQueue::repeatLastPresent() {
    {
        std::lock_guard lock(cursorMutex);
        // Moving threadCursor off writeCursor ends the wait in threadTakeSlot, so a slot is taken
        // again without a new one being published.
        threadCursor = int32_t(previousWriteCursor());
    }
    cursorCondition.notify_all();
}

void PresentQueue::threadAdvanceBarrier() {
    {
        std::lock_guard lock(cursorMutex);
        barrierCursor = (barrierCursor + 1) % SlotCount;
    }
    barrierCondition.notify_all();
}

void PresentQueue::waitForIdle() { std::lock_guard lock(presentMutex); }

void PresentQueue::waitForPresentId(uint64_t id) {
    std::unique_lock lock(presentIdMutex);
    // The wait also ends on stop, so returning does not prove that the id was presented.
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
    barrierCondition.notify_all();
    {
        // The waiter tests running under this mutex. Taking it once means the waiter is either
        // asleep or has yet to test, so the notification cannot fall in between.
        std::lock_guard lock(presentIdMutex);
    }
    presentIdCondition.notify_all();
}

bool PresentQueue::threadTakeSlot(uint32_t &slot, bool &moreQueued) {
    std::unique_lock lock(cursorMutex);
    cursorCondition.wait(lock, [&] { return threadCursor != writeCursor || !running.load(); });
    // A stop wins over slots that are still queued.
    if (!running.load()) {
        return false;
    }
    slot = uint32_t(threadCursor);
    threadCursor = (threadCursor + 1) % SlotCount;
    moreQueued = threadCursor != writeCursor;
    return true;
}

} // namespace Gleam
