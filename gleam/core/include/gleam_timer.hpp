// Steady-clock stopwatches and the ring of duration samples behind the frame-time plots.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Gleam {

struct Timer {
    using TimePoint = std::chrono::steady_clock::time_point;

    static TimePoint current();
    // Microseconds from start to end, truncated toward zero.
    static int64_t deltaMicroseconds(TimePoint start, TimePoint end);
};

struct ElapsedTimer {
    Timer::TimePoint startTime;

    ElapsedTimer();
    void reset();
    int64_t elapsedMicroseconds() const;
    double elapsedMilliseconds() const;
    double elapsedSeconds() const;
};

// Durations in milliseconds kept in a ring. A section is measured with start ... end (several
// sections add up) and closed with log; an interval between events is logged with logAndRestart.
// One thread measures; the ring is read from another (the developer window's plots), so the ring
// and its index are kept under the timer's own lock and read as a copy.
struct ProfilingTimer {
    // The ring as it was at one moment; the oldest sample is at `index`.
    struct Samples {
        std::vector<double> values;
        uint32_t index = 0;
    };

    double accumulated = 0.0;
    // The zero time point means not started.
    Timer::TimePoint startTime;

    ProfilingTimer() = default;
    explicit ProfilingTimer(uint64_t count);
    ProfilingTimer(const ProfilingTimer &) = delete;
    ProfilingTimer &operator=(const ProfilingTimer &) = delete;
    void setCount(uint64_t count);
    void clear();
    void reset();
    void start();
    void end();
    void log();
    void logAndRestart();
    uint32_t index() const;
    uint64_t size() const;
    Samples samples() const;
    double average() const;

private:
    bool started() const;
    void store(double milliseconds);

    mutable std::mutex ringMutex;
    std::vector<double> ring;
    uint32_t sampleIndex = 0;
};

} // namespace Gleam
