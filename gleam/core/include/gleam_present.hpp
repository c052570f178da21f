// One published screen update and the ring of four of them between the recorder and the present
// thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gleam_framebuffer.hpp"
#include "gleam_framebuffer_changes.hpp"
#include "gleam_vi.hpp"

namespace Gleam {

class RenderCommandList;
class RenderFramebuffer;

// Something drawn over every shown frame after the game image and the menus: the developer
// tools' inspector. Called on the present thread with the queue's inspector mutex held.
struct PresentOverlay {
    virtual ~PresentOverlay() = default;
    virtual void draw(RenderCommandList *commandList, const RenderFramebuffer *framebuffer) = 0;
};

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

// The present thread reads from threadCursor and frees slots through barrierCursor, the oldest
// slot it has not finished, which the recorder never overtakes: two published presents can wait
// behind the one being shown while the recorder fills the fourth slot.
struct PresentQueue {
    static constexpr int32_t SlotCount = 4;

    std::array<Present, SlotCount> presents;
    int32_t threadCursor = 0;
    int32_t writeCursor = 0;
    int32_t barrierCursor = 0;
    std::mutex cursorMutex;
    std::condition_variable cursorCondition;
    // Signalled when the consumer frees a slot and on stop: a recorder at the barrier sleeps on it.
    std::condition_variable barrierCondition;
    // Id of the last present whose first frame was shown (or that was skipped).
    uint64_t presentId = 0;
    std::mutex presentIdMutex;
    std::condition_variable presentIdCondition;
    // Held by the present thread while it processes one present.
    std::mutex presentMutex;
    // The present thread runs while set; clearing it (stop) ends every wait on this queue.
    std::atomic<bool> running = false;
    // Set by stop, cleared by start (guarded by cursorMutex): nothing is published in between.
    bool stopped = false;
    // While set, the displayed image comes from RDRAM and early presents are off.
    std::atomic<bool> showRAM = false;
    // The developer inspector (null while closed). Created and destroyed by F1 on the event
    // thread, filled on the thread that interprets display lists, drawn and submitted by the present
    // thread: each holds inspectorMutex meanwhile, the present thread until its commands finished.
    // Lock order: the event filter takes it under SDL's event-filter lock and the application's
    // eventFilterMutex; whoever holds it may take the inspector's ImGui lock, but no SDL function
    // that queues an event or sets the event filter may be called under it.
    std::recursive_mutex inspectorMutex;
    std::unique_ptr<PresentOverlay> inspector;
    // Guards the pool used to upload images the CPU overwrote.
    std::mutex changePoolMutex;
    FramebufferChangePool changePool;

    // Publishes the slot at writeCursor; waits while the next slot is the present thread's
    // barrier slot. False, with nothing published, once the queue is stopped.
    bool advanceToNextPresent();
    void repeatLastPresent();
    uint32_t previousWriteCursor() const { return writeCursor <= 0 ? SlotCount - 1 : uint32_t(writeCursor - 1); }
    // Returns once no present is being processed.
    void waitForIdle();
    // Blocks until the present with the given id was shown or skipped, or the queue stops.
    void waitForPresentId(uint64_t id);
    // Cursors and the present id back to 0.
    void reset();
    // Sets running; publishing works again after a stop.
    void start();
    // Clears running and wakes every thread waiting on this queue, a recorder waiting at the
    // barrier included.
    void stop();

    // Present-thread side. Waits for a published slot; false once the queue stops. `moreQueued`:
    // another present is published behind the one taken.
    bool threadTakeSlot(uint32_t &slot, bool &moreQueued);
    // The present thread finished a slot.
    void threadAdvanceBarrier();
    void notifyPresentId(const Present &present);
};

} // namespace Gleam
