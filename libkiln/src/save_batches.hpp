// How the saving thread groups changes of the save buffer into file writes. Written over any
// counting semaphore with a timed wait(microseconds), tryWait() and signal().
#pragma once

#include <cstdint>

namespace kiln {

// A batch ends when no change has come for this long...
inline constexpr int64_t save_batch_wait_usecs = 10000;
// ...or after this many changes in a row.
inline constexpr int max_changes_per_save_batch = 129;

// Waits for one batch of change signals. True when at least one change came.
template <typename Semaphore>
bool wait_for_save_batch(Semaphore& write_signal) {
    bool pending = false;
    for (int count = 0; count < max_changes_per_save_batch && write_signal.wait(save_batch_wait_usecs); count++) {
        pending = true;
    }
    return pending;
}

// One round of the saving thread: a batch of changes and its write, then the answer to a request
// to move the save to another file. Changes signalled after the batch ended were made before the
// request, for the file the save is leaving, so they are written before the answer; so are the
// changes of an earlier write that failed (unwritten() tells), which the move would otherwise
// drop with the buffer.
template <typename Semaphore, typename WriteFile, typename Unwritten>
void run_save_round(Semaphore& write_signal, Semaphore& swap_request, Semaphore& swap_done, WriteFile write_file,
                    Unwritten unwritten) {
    if (wait_for_save_batch(write_signal)) {
        write_file();
    }
    if (swap_request.tryWait()) {
        bool pending = unwritten();
        while (write_signal.tryWait()) {
            pending = true;
        }
        if (pending) {
            write_file();
        }
        swap_done.signal();
    }
}

} // namespace kiln
