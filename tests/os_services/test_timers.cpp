#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "fake_clock.hpp"
#include "guest_fixture.hpp"
#include "hostos/threads.hpp"
#include "hostos/time.hpp"
#include "kiln/memory.hpp"
#include "timer_queue.hpp"

namespace {

constexpr uint32_t timer_a = 0x80000100;
constexpr uint32_t timer_b = 0x80000200;
constexpr uint32_t timer_c = 0x80000300;

// One step of a timer scenario, at guest tick `tick`.
struct Step {
    enum Kind {
        Set,    // osSetTimer(timer, countdown, interval)
        Stop,   // osStopTimer(timer)
        RunTo,  // a punctual timer thread runs until `tick`
        WakeAt, // the timer thread wakes only at `tick` and fires what is due
    } kind;
    uint64_t tick;
    uint32_t timer = 0;
    uint64_t countdown = 0;
    uint64_t interval = 0;
};

struct Fired {
    uint32_t message;
    uint64_t tick;
    bool operator==(const Fired&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Fired& fired) {
    return out << "{timer " << std::hex << fired.message << std::dec << " at " << fired.tick << "}";
}

struct TimerScenario {
    const char* name;
    std::vector<Step> steps;
    std::vector<Fired> expected;
};

std::vector<Fired> fired;
uint64_t current_tick;

void record(uint8_t*, uint32_t mq, uint32_t msg) {
    EXPECT_EQ(mq, msg + 0x1000) << "each timer sends to its own queue";
    fired.push_back({msg, current_tick});
}

std::vector<Fired> run(const std::vector<Step>& steps) {
    std::vector<uint8_t> memory(0x1000);
    uint8_t* rdram = memory.data();
    hostos::TimerQueue timers;
    fired.clear();

    auto fire_due = [&](uint64_t until, bool punctual) {
        while (!timers.empty() && timers.first().due <= until) {
            current_tick = punctual ? timers.first().due : until;
            timers.fire_first(rdram, current_tick, record);
        }
    };
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::Set: {
                // What osSetTimer writes and hands to the timer thread.
                uint64_t due = hostos::ticks_after(step.tick, step.countdown != 0 ? step.countdown : step.interval);
                hostos::write_timer_u64(rdram, step.timer, hostos::os_timer::due, due);
                hostos::write_timer_u64(rdram, step.timer, hostos::os_timer::interval, step.interval);
                kiln::guest_u32(rdram, step.timer + hostos::os_timer::queue) = step.timer + 0x1000;
                kiln::guest_u32(rdram, step.timer + hostos::os_timer::message) = step.timer;
                timers.set(step.timer, due);
                break;
            }
            case Step::Stop:
                timers.remove(step.timer);
                break;
            case Step::RunTo:
                fire_due(step.tick, true);
                break;
            case Step::WakeAt:
                fire_due(step.tick, false);
                break;
        }
    }
    return fired;
}

} // namespace

TEST(Timers, FireWhenDueInAStableOrder) {
    const TimerScenario scenarios[] = {
        {"one-shot fires once",
         {{Step::Set, 0, timer_a, 100, 0}, {Step::RunTo, 1000}},
         {{timer_a, 100}}},
        {"periodic without countdown fires every interval",
         {{Step::Set, 0, timer_a, 0, 50}, {Step::RunTo, 200}},
         {{timer_a, 50}, {timer_a, 100}, {timer_a, 150}, {timer_a, 200}}},
        {"countdown first, then the interval",
         {{Step::Set, 5, timer_a, 10, 100}, {Step::RunTo, 300}},
         {{timer_a, 15}, {timer_a, 115}, {timer_a, 215}}},
        {"countdown and interval 0 fire at once, once",
         {{Step::Set, 7, timer_a, 0, 0}, {Step::RunTo, 100}},
         {{timer_a, 7}}},
        {"timers due together fire in address order",
         {{Step::Set, 0, timer_c, 30, 0}, {Step::Set, 0, timer_a, 30, 0}, {Step::Set, 10, timer_b, 20, 0},
          {Step::RunTo, 100}},
         {{timer_a, 30}, {timer_b, 30}, {timer_c, 30}}},
        {"stopping the earliest timer prevents it",
         {{Step::Set, 0, timer_a, 10, 0}, {Step::Set, 0, timer_b, 20, 0}, {Step::Stop, 5, timer_a},
          {Step::RunTo, 100}},
         {{timer_b, 20}}},
        {"stopping an inactive timer does nothing",
         {{Step::Stop, 0, timer_a}, {Step::Set, 0, timer_b, 20, 0}, {Step::RunTo, 100}},
         {{timer_b, 20}}},
        {"setting an active timer again moves it earlier",
         {{Step::Set, 0, timer_a, 0, 100}, {Step::Set, 0, timer_b, 50, 0}, {Step::Set, 5, timer_a, 10, 0},
          {Step::RunTo, 500}},
         {{timer_a, 15}, {timer_b, 50}}},
        {"setting an active timer again moves it later",
         {{Step::Set, 0, timer_a, 10, 0}, {Step::Set, 0, timer_b, 50, 0}, {Step::Set, 5, timer_a, 100, 0},
          {Step::RunTo, 500}},
         {{timer_b, 50}, {timer_a, 105}}},
        {"re-setting a periodic timer restarts its period",
         {{Step::Set, 0, timer_a, 0, 100}, {Step::RunTo, 150}, {Step::Set, 150, timer_a, 0, 100},
          {Step::RunTo, 400}},
         {{timer_a, 100}, {timer_a, 250}, {timer_a, 350}}},
        {"a late periodic timer counts its next period from when it fired",
         {{Step::Set, 0, timer_a, 0, 100}, {Step::WakeAt, 250}, {Step::RunTo, 400}},
         {{timer_a, 250}, {timer_a, 350}}},
        {"a countdown past the end of the count never comes due",
         {{Step::Set, 5, timer_a, UINT64_MAX, 0}, {Step::Set, 5, timer_c, UINT64_MAX - 4, 0},
          {Step::Set, 0, timer_b, 20, 0}, {Step::RunTo, 1000}},
         {{timer_b, 20}}},
        {"an interval past the end of the count fires once",
         {{Step::Set, 0, timer_a, 10, UINT64_MAX}, {Step::Set, 0, timer_b, 10, uint64_t{1} << 63},
          {Step::RunTo, 1000}},
         {{timer_a, 10}, {timer_b, 10}}},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        EXPECT_EQ(run(scenario.steps), scenario.expected);
    }
}

TEST(GuestTime, TicksFollowTheGuestClockRate) {
    EXPECT_EQ(hostos::ticks_from_nanoseconds(1'000'000'000), hostos::ticks_per_second);
    EXPECT_EQ(hostos::ticks_from_nanoseconds(999), 0u);       // whole microseconds only
    EXPECT_EQ(hostos::ticks_from_nanoseconds(1'000), 46u);    // 46.875 rounded down
    EXPECT_EQ(hostos::ticks_from_nanoseconds(8'000), 375u);
    EXPECT_EQ(hostos::microseconds_from_ticks(46'875'000), 1'000'000u);
    EXPECT_EQ(hostos::microseconds_from_ticks(46), 0u);
    EXPECT_EQ(hostos::microseconds_from_ticks(47), 1u);
    // Exact to the end of the count: a product of the whole count would overflow.
    EXPECT_EQ(hostos::microseconds_from_ticks(UINT64_MAX), 393'530'540'239'137'101u);
    EXPECT_EQ(hostos::ticks_after(10, 5), 15u);
    EXPECT_EQ(hostos::ticks_after(10, UINT64_MAX - 10), UINT64_MAX);
    EXPECT_EQ(hostos::ticks_after(10, UINT64_MAX - 9), UINT64_MAX);
}

TEST(GuestTime, CountReadsTheInstalledClock) {
    FakeClock clock(hostos::get_start() + std::chrono::seconds(1));
    EXPECT_EQ(osGetCount(), hostos::ticks_per_second);
    EXPECT_EQ(osGetTime(), hostos::ticks_per_second);

    hostos::sleep_milliseconds(0);
    EXPECT_EQ(FakeClock::now(), hostos::get_start() + std::chrono::seconds(1));
    hostos::sleep_milliseconds(5);
    EXPECT_EQ(hostos::time_since_start(), std::chrono::milliseconds(1005));
    hostos::sleep_until(hostos::get_start());
    EXPECT_EQ(hostos::time_since_start(), std::chrono::milliseconds(1005));
    EXPECT_EQ(hostos::time_point_from_ticks(hostos::ticks_per_second), hostos::get_start() + std::chrono::seconds(1));
    // Later than the clock reaches: its last time point, not a wrapped one in the past.
    EXPECT_EQ(hostos::time_point_from_ticks(UINT64_MAX), hostos::clock::time_point::max());
    EXPECT_EQ(hostos::time_point_from_ticks(uint64_t{1} << 62), hostos::clock::time_point::max());
}

class TimerThread : public GuestTest {};

TEST_F(TimerThread, SendsTheMessageOfADueTimer) {
    constexpr uint32_t timer = 0x80007000;
    constexpr uint32_t stopped_timer = 0x80007020;
    osSetTimer(rdram, stopped_timer, hostos::ticks_per_second / 1000, 0, timer_queue, 0x51);
    osStopTimer(rdram, stopped_timer);
    osSetTimer(rdram, timer, hostos::ticks_per_second / 500, 0, timer_queue, 0x77);
    // Due in centuries, and at the end of the count: never while the test runs.
    osSetTimer(rdram, 0x80007040, uint64_t{1} << 62, 0, timer_queue, 0x78);
    osSetTimer(rdram, 0x80007060, UINT64_MAX, UINT64_MAX, timer_queue, 0x79);
    // Started after the actions were queued, so that it takes them all at once: a stop that
    // came more than a millisecond after its timer was set would let that timer fire.
    hostos::init_timers(rdram);

    std::vector<uint32_t> received;
    auto deadline = hostos::clock::now() + std::chrono::seconds(30);
    while (received.empty() && hostos::clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        received = take_messages(timer_queue);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (uint32_t later : take_messages(timer_queue)) {
        received.push_back(later);
    }
    EXPECT_EQ(received, std::vector<uint32_t>{0x77});
}

TEST_F(TimerThread, SetTimerCountsFromNowWithTheCountdownOrElseTheInterval) {
    FakeClock clock(hostos::get_start() + std::chrono::seconds(1));
    constexpr uint32_t periodic = 0x80007000;
    constexpr uint32_t delayed = 0x80007020;
    osSetTimer(rdram, periodic, 0, 500, timer_queue, 0x61);
    osSetTimer(rdram, delayed, 30, 500, timer_queue, 0x62);
    EXPECT_EQ(hostos::read_timer_u64(rdram, periodic, hostos::os_timer::due), 46'875'500u);
    EXPECT_EQ(hostos::read_timer_u64(rdram, delayed, hostos::os_timer::due), 46'875'030u);
    for (uint32_t timer : {periodic, delayed}) {
        EXPECT_EQ(hostos::read_timer_u64(rdram, timer, hostos::os_timer::interval), 500u);
        EXPECT_EQ(kiln::guest_u32(rdram, timer + hostos::os_timer::queue), timer_queue);
    }
    EXPECT_EQ(kiln::guest_u32(rdram, periodic + hostos::os_timer::message), 0x61u);
}

// A timer stopped just as it falls due either fired before osStopTimer returned or never does.
// Every round sets the timer with its own message and stops it after a varying pause; a message
// of an earlier round that shows up later was sent after its stop.
TEST_F(TimerThread, AStoppedTimerSendsNothingAfterTheStop) {
    constexpr uint32_t timer = 0x80007000;
    hostos::init_timers(rdram);
    std::mt19937 rng(3);
    std::vector<uint32_t> late;
    for (uint32_t round = 1; round <= 10000; round++) {
        osSetTimer(rdram, timer, 1, 0, timer_queue, round);
        auto until = hostos::clock::now() + std::chrono::nanoseconds(rng() % 10000);
        while (hostos::clock::now() < until) {
        }
        osStopTimer(rdram, timer);
        for (uint32_t message : take_messages(timer_queue)) {
            if (message != round) {
                late.push_back(message);
            }
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<uint32_t> after_the_last = take_messages(timer_queue);
    late.insert(late.end(), after_the_last.begin(), after_the_last.end());
    EXPECT_EQ(late, std::vector<uint32_t>{});
}

// On a game thread, a message the timer sent before its stop is in its queue once osStopTimer
// has returned, as it would be had it been sent straight away: a game that clears the queue
// after the stop (reading its count, or creating it afresh) gets no stale message later, and
// one that lets go of the queue finds nothing written into its memory afterwards.
TEST_F(TimerThread, AStoppedTimersEarlierMessageIsInItsQueueWhenTheStopReturns) {
    constexpr uint32_t timer = 0x80007000;
    hostos::init_timers(rdram);
    std::vector<uint32_t> late;
    int held_at_stop = 0;
    std::thread([&] {
        hostos::set_main_thread();
        auto* mq = kiln::guest_ptr<OSMesgQueue>(rdram, timer_queue);
        std::mt19937 rng(5);
        for (uint32_t round = 1; round <= 2000; round++) {
            osSetTimer(rdram, timer, 1, 0, timer_queue, round);
            // Now and then long enough for the timer thread to have fired, even on a busy machine.
            auto pause = round % 64 == 0 ? std::chrono::nanoseconds(2'000'000) : std::chrono::nanoseconds(rng() % 20000);
            auto until = hostos::clock::now() + pause;
            while (hostos::clock::now() < until) {
            }
            osStopTimer(rdram, timer);
            // What the queue holds right now, read as the game's count macro reads it.
            for (int32_t i = 0; i < mq->count; i++) {
                uint32_t message = kiln::guest_u32(rdram, mq->messages + 4 * ((mq->first + i) % mq->capacity));
                if (message == round) {
                    held_at_stop++;
                } else {
                    late.push_back(message);
                }
            }
            osCreateMesgQueue(rdram, timer_queue, timer_queue + 0x20000, queue_capacity);
        }
    }).join();
    std::vector<uint32_t> after_the_last = take_messages(timer_queue);
    late.insert(late.end(), after_the_last.begin(), after_the_last.end());
    EXPECT_EQ(late, std::vector<uint32_t>{});
    EXPECT_GT(held_at_stop, 0) << "no round's timer fired before its stop";
}
