// One published screen update and the ring of four of them between the recorder and the present
// thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "gleam_framebuffer.hpp"
#include "gleam_framebuffer_changes.hpp"
#include "gleam_vi.hpp"

namespace Gleam {

struct Present {
    VI vi;
    // The displayed image's RDRAM bytes as the game left them.
    std::vector<uint8_t> ramCopy;
    // Performed before the image is shown.
    std::vector<FramebufferOperation> fbOperations;
    uint32_t debuggerSelection = 0;
    bool debuggerHighlight = false;
    bool paused = false;
    uint64_t presentId = 0;
    uint64_t workloadId = 0;
};

// The present thread reads from threadCursor and frees slots through barrierCursor, which the
// recorder never overtakes.
struct PresentQueue {
    static constexpr int32_t SlotCount = 4;

    std::array<Present, SlotCount> presents;
    int32_t threadCursor = 0;
    int32_t writeCursor = 0;
    int32_t barrierCursor = SlotCount - 1;
    std::mutex cursorMutex;
    std::condition_variable cursorCondition;
    // While set, the displayed image comes from RDRAM and early presents are off.
    std::atomic<bool> showRAM = false;
    // Guards the pool used to upload images the CPU overwrote.
    std::mutex changePoolMutex;
    FramebufferChangePool changePool;

    // Publishes the slot at writeCursor; waits while the next slot is the present thread's
    // barrier slot.
    void advanceToNextPresent();
    void repeatLastPresent();
    uint32_t previousWriteCursor() const { return writeCursor <= 0 ? SlotCount - 1 : uint32_t(writeCursor - 1); }
    // The present thread finished a slot.
    void threadAdvanceBarrier();
};

} // namespace Gleam
