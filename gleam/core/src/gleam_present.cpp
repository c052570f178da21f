#include "gleam_present.hpp"

#include <thread>

namespace Gleam {

void PresentQueue::advanceToNextPresent() {
    const int32_t next = (writeCursor + 1) % SlotCount;
    for (;;) {
        {
            std::lock_guard lock(cursorMutex);
            if (barrierCursor != next) {
                writeCursor = next;
                break;
            }
        }
        std::this_thread::yield();
    }
    cursorCondition.notify_all();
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

} // namespace Gleam
