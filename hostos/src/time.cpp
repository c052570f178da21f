/*
 * Supplies the time that guest counters and timers are built on, measured from a start point taken
 * once. Reading and sleeping go through replaceable callbacks, while the start point comes
 * straight from hostos::clock, so an installed `now` must return points on that same time line.
 */
#include "hostos/time.hpp"

#include <thread>

namespace {

hostos::clock::time_point steady_now() {
    return hostos::clock::now();
}

void steady_sleep_until(hostos::clock::time_point when) {
    std::this_thread::sleep_until(when);
}

hostos::clock_callbacks_t clock_callbacks{steady_now, steady_sleep_until};

const hostos::clock::time_point& start_time() {
    static const hostos::clock::time_point start = hostos::clock::now();
    return start;
}

// Takes the start time point during static initialisation rather than at its first use.
[[maybe_unused]] const hostos::clock::time_point& start_time_taken = start_time();

} // namespace

// The copy is made without a lock, so callbacks belong in place before other threads ask for the
// time.
void hostos::set_clock_callbacks(const clock_callbacks_t& callbacks) {
    clock_callbacks = callbacks;
}

hostos::clock::time_point hostos::now() {
    return clock_callbacks.now();
}

hostos::clock::time_point hostos::get_start() {
    return start_time();
}

std::chrono::nanoseconds hostos::time_since_start() {
    return now() - start_time();
}

uint32_t hostos::get_speed_multiplier() {
    return 1;
}

void hostos::sleep_milliseconds(uint32_t ms) {
    if (ms != 0) {
        sleep_until(now() + std::chrono::milliseconds(ms));
    }
}

// A moment already reached returns without calling the sleep callback.
void hostos::sleep_until(clock::time_point when) {
    if (when > now()) {
        clock_callbacks.sleep_until(when);
    }
}

uint64_t hostos::ticks_since_start() {
    return ticks_from_nanoseconds(static_cast<uint64_t>(time_since_start().count()));
}

hostos::clock::time_point hostos::time_point_from_ticks(uint64_t ticks) {
    using std::chrono::microseconds;
    const auto room = std::chrono::duration_cast<microseconds>(clock::time_point::max() - start_time());
    const uint64_t us = microseconds_from_ticks(ticks);
    // Adding a larger offset to the start would overflow the time point, so far-off ticks become
    // the latest one there is.
    if (us >= static_cast<uint64_t>(room.count())) {
        return clock::time_point::max();
    }
    return start_time() + microseconds(us);
}

extern "C" uint64_t osGetCount() {
    return hostos::ticks_since_start();
}

extern "C" uint64_t osGetTime() {
    return hostos::ticks_since_start();
}
