// Guest time: the console's 46.875 MHz count, measured from a steady-clock time point taken at
// static initialisation, and the libultra timer routines built on it.
#pragma once

#include <chrono>
#include <cstdint>

namespace hostos {

using clock = std::chrono::steady_clock;

// Where the OS layer reads the time and how it sleeps. The steady clock by default; tests
// install a clock of their own.
struct clock_callbacks_t {
    clock::time_point (*now)();
    void (*sleep_until)(clock::time_point when);
};

void set_clock_callbacks(const clock_callbacks_t& callbacks);
clock::time_point now();

clock::time_point get_start();
std::chrono::nanoseconds time_since_start();
uint32_t get_speed_multiplier();

// Sleeps the calling thread; 0 returns at once.
void sleep_milliseconds(uint32_t ms);
// Sleeps until the time point; a past one returns at once.
void sleep_until(clock::time_point when);

inline constexpr uint64_t ticks_per_second = 46875000;

// Guest ticks in a span of host time: whole microseconds * 46875 / 1000, rounded down.
constexpr uint64_t ticks_from_nanoseconds(uint64_t ns) {
    return (ns / 1000) * 46875 / 1000;
}

// Whole microseconds in a tick count, rounded down; exact for every count (no product overflows).
constexpr uint64_t microseconds_from_ticks(uint64_t ticks) {
    return ticks / 46875 * 1000 + ticks % 46875 * 1000 / 46875;
}

// The tick `span` ticks after `ticks`; a sum past the count's end stays at its last value, so
// that a timer set that far ahead never comes due rather than at once.
constexpr uint64_t ticks_after(uint64_t ticks, uint64_t span) {
    return span > UINT64_MAX - ticks ? UINT64_MAX : ticks + span;
}

uint64_t ticks_since_start();
// The time point a tick count denotes; one later than the clock can denote is its last.
clock::time_point time_point_from_ticks(uint64_t ticks);

// Starts the timer thread, which serves the guest timers in `rdram` until end_timers.
void init_timers(uint8_t* rdram);
// Ends the timer thread, if it runs, and drops the timers it kept and every setting and stop not
// yet taken, so that a timer thread started next begins with none. The thread writes into the
// guest memory it was started on: it must end before that memory goes (the program's stays until
// the process ends; a test's goes with the test).
void end_timers();

} // namespace hostos

extern "C" {

// Ticks since start.
uint64_t osGetCount();
uint64_t osGetTime();

// Arms the guest OSTimer at `timer`: due after `countdown` ticks (or `interval` when the
// countdown is 0), then every `interval` ticks unless it is 0. Always returns 0.
int32_t osSetTimer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t mq, uint32_t msg);
// Stops a timer; stopping one that is not active does nothing. On a game thread, a message the
// timer sent before is in its queue when this returns (unless a full queue holds the host-side
// messages back). Always returns 0.
int32_t osStopTimer(uint8_t* rdram, uint32_t timer);

} // extern "C"
