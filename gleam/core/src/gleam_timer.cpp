/*
 * Measures time on the steady clock, so changes to the system time don't disturb it. ElapsedTimer
 * reports the time since its start, while ProfilingTimer sums start/end spans in milliseconds and
 * logs the sums into a ring of samples. The mutex guards the ring and sampleIndex only; startTime
 * and accumulated are used without it.
 */
#include "gleam_timer.hpp"

#include <algorithm>
#include <numeric>

namespace Gleam {

Timer::TimePoint Timer::current() { return std::chrono::steady_clock::now(); }

int64_t Timer::deltaMicroseconds(TimePoint start, TimePoint end) {
    // Drops the fraction: 1999 ns count as 1 microsecond.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count() / 1000;
}

ElapsedTimer::ElapsedTimer() : startTime(Timer::current()) {}

void ElapsedTimer::reset() { startTime = Timer::current(); }

int64_t ElapsedTimer::elapsedMicroseconds() const { return Timer::deltaMicroseconds(startTime, Timer::current()); }

double ElapsedTimer::elapsedMilliseconds() const { return static_cast<double>(elapsedMicroseconds()) / 1000.0; }

double ElapsedTimer::elapsedSeconds() const { return static_cast<double>(elapsedMicroseconds()) / 1000000.0; }

ProfilingTimer::ProfilingTimer(uint64_t count) : ring(count, 0.0) {}

void ProfilingTimer::setCount(uint64_t count) {
    std::lock_guard lock(ringMutex);
    ring.assign(count, 0.0);
    // The old index could lie past the end of a smaller ring.
    sampleIndex = 0;
}

void ProfilingTimer::clear() {
    {
        std::lock_guard lock(ringMutex);
        std::fill(ring.begin(), ring.end(), 0.0);
        sampleIndex = 0;
    }
    accumulated = 0.0;
}

void ProfilingTimer::reset() { accumulated = 0.0; }

void ProfilingTimer::start() { startTime = Timer::current(); }

// Needs a start before it. Clearing startTime marks the timer as stopped, which is what started
// tests.
void ProfilingTimer::end() {
    accumulated += static_cast<double>(Timer::deltaMicroseconds(startTime, Timer::current())) / 1000.0;
    startTime = Timer::TimePoint();
}

// Keeps accumulated, so reset has to follow before an independent sample.
void ProfilingTimer::log() { store(accumulated); }

// On a stopped timer the first sample is close to zero. One clock reading ends this span and
// begins the next, so no time is lost between samples.
void ProfilingTimer::logAndRestart() {
    if (!started()) {
        accumulated = 0.0;
        start();
    }
    Timer::TimePoint now = Timer::current();
    store(accumulated + static_cast<double>(Timer::deltaMicroseconds(startTime, now)) / 1000.0);
    accumulated = 0.0;
    startTime = now;
}

uint32_t ProfilingTimer::index() const {
    std::lock_guard lock(ringMutex);
    return sampleIndex;
}

uint64_t ProfilingTimer::size() const {
    std::lock_guard lock(ringMutex);
    return ring.size();
}

ProfilingTimer::Samples ProfilingTimer::samples() const {
    std::lock_guard lock(ringMutex);
    return {ring, sampleIndex};
}

double ProfilingTimer::average() const {
    std::lock_guard lock(ringMutex);
    // Slots not yet written count as zeros: two samples of 10 in a ring of 4 average 5.
    return std::accumulate(ring.begin(), ring.end(), 0.0) / static_cast<double>(ring.size());
}

bool ProfilingTimer::started() const { return startTime != Timer::TimePoint(); }

void ProfilingTimer::store(double milliseconds) {
    std::lock_guard lock(ringMutex);
    // An empty ring has nowhere to store a sample.
    if (ring.empty()) return;
    if (sampleIndex >= ring.size()) sampleIndex = 0;
    ring[sampleIndex] = milliseconds;
    sampleIndex = static_cast<uint32_t>((sampleIndex + 1) % ring.size());
}

} // namespace Gleam
