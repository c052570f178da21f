// A clock for the OS layer that only moves when someone sleeps on it.
#pragma once

#include <thread>

#include "hostos/time.hpp"

// The callbacks are plain functions with no object behind them, so the time is static: a second
// instance would share it, and destroying either one puts the real clock back for both.
class FakeClock {
public:
    explicit FakeClock(hostos::clock::time_point start) {
        now_ = start;
        hostos::set_clock_callbacks({read, sleep});
    }
    ~FakeClock() { hostos::set_clock_callbacks({hostos::clock::now, real_sleep}); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    static hostos::clock::time_point now() { return now_; }
    static void set(hostos::clock::time_point when) { now_ = when; }
    static void advance(hostos::clock::duration by) { now_ += by; }

private:
    static hostos::clock::time_point read() { return now_; }
    // Returns at once with the time set to the wake-up point, even an earlier one.
    static void sleep(hostos::clock::time_point when) { now_ = when; }
    static void real_sleep(hostos::clock::time_point when) { std::this_thread::sleep_until(when); }

    static inline hostos::clock::time_point now_;
};
