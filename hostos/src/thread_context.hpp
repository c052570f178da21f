// The host side of a guest thread, shared by the scheduler, the message queues and the cleaner.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include <blockingconcurrentqueue.h> // also brings its lightweight semaphore

#include "hostos/ultra.hpp"
#include "kiln/memory.hpp"

// Hand-over semaphores spin this often before sleeping, so that a quick answer costs no
// operating-system sleep.
inline constexpr int hand_over_spins = 10000;

struct UltraThreadContext {
    std::thread host_thread;
    // A post lets the thread run once.
    moodycamel::LightweightSemaphore running{0, hand_over_spins};
    // Posted once by the new host thread when it has named itself.
    moodycamel::LightweightSemaphore initialized{0, hand_over_spins};
    // Set by the thread that destroys this one, before it lets this one run to unwind. The
    // destroyed thread reads this rather than its guest record: the destroyer goes on running
    // and may give the record to a new thread at once.
    std::atomic<bool> destroyed{false};
};

namespace hostos {

inline OSThread_t* thread_record(uint8_t* rdram, uint32_t thread) {
    return kiln::guest_ptr<OSThread_t>(rdram, thread);
}

inline OSMesgQueue* queue_record(uint8_t* rdram, uint32_t queue) {
    return kiln::guest_ptr<OSMesgQueue>(rdram, queue);
}

// The calling guest thread's record address. On a host thread without one (the boot thread),
// an operation that must read or queue the caller's record ends the process with a message.
uint32_t require_self(const char* operation);

} // namespace hostos
