#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "blocking_queue.hpp"
#include "hostos/messages.hpp"
#include "hostos/threads.hpp"
#include "hostos/time.hpp"
#include "kiln/memory.hpp"
#include "timer_queue.hpp"

namespace {

struct TimerAction {
    enum class Type : uint8_t { Add, Remove, End };
    Type type;
    uint32_t timer;
    uint64_t due;  // Add only
};

// Never destroyed: the timer thread is not joined when the program ends and may still wait on it
// while the process exits.
hostos::BlockingQueue<TimerAction>& timer_actions = *new hostos::BlockingQueue<TimerAction>();
// The timer thread, until end_timers.
std::thread& running_timer_thread = *new std::thread();
// Guards the fields of the guest timer records that osSetTimer writes and the timer thread reads
// and rewrites when it fires, and orders a stop against a firing: osSetTimer and osStopTimer
// queue their action under it, and the timer thread applies every queued action under it just
// before it fires. Once osStopTimer has returned, its timer sends nothing more.
std::mutex& timer_mutex = *new std::mutex();

// False for the end.
bool apply(hostos::TimerQueue& timers, const TimerAction& action) {
    switch (action.type) {
        case TimerAction::Type::Add:
            timers.set(action.timer, action.due);
            break;
        case TimerAction::Type::Remove:
            timers.remove(action.timer);
            break;
        case TimerAction::Type::End:
            return false;
    }
    return true;
}

void send_timer_message(uint8_t* rdram, uint32_t mq, uint32_t msg) {
    osSendMesg(rdram, mq, msg, OS_MESG_NOBLOCK);
}

void timer_thread(uint8_t* rdram) {
    hostos::set_own_thread_name("Timer Thread");
    hostos::set_native_thread_priority(3);

    hostos::TimerQueue timers;
    TimerAction action;
    while (true) {
        while (timer_actions.try_dequeue(action)) {
            if (!apply(timers, action)) {
                return;
            }
        }
        if (timers.empty()) {
            timer_actions.wait_dequeue(action);
            if (!apply(timers, action)) {
                return;
            }
            continue;
        }
        auto due_at = hostos::time_point_from_ticks(timers.first().due);
        // At most an hour at a time: a wait for a timer due in centuries would overflow the
        // condition variable's own deadline and return at once, over and over.
        auto wait = std::min<hostos::clock::duration>(due_at - hostos::now(), std::chrono::hours(1));
        if (wait > hostos::clock::duration::zero() &&
            timer_actions.wait_dequeue_timed(action, std::chrono::duration_cast<std::chrono::microseconds>(wait))) {
            if (!apply(timers, action)) {
                return;
            }
            continue;
        }
        std::lock_guard lock(timer_mutex);
        // A stop or a new setting that came in meanwhile counts before the firing.
        while (timer_actions.try_dequeue(action)) {
            if (!apply(timers, action)) {
                return;
            }
        }
        if (!timers.empty() && hostos::time_point_from_ticks(timers.first().due) <= hostos::now()) {
            timers.fire_first(rdram, hostos::ticks_since_start(), send_timer_message);
        }
    }
}

} // namespace

uint64_t hostos::read_timer_u64(uint8_t* rdram, uint32_t timer, uint32_t field) {
    uint64_t value;
    std::memcpy(&value, kiln::guest_ptr<uint8_t>(rdram, timer + field), sizeof(value));
    return value;
}

void hostos::write_timer_u64(uint8_t* rdram, uint32_t timer, uint32_t field, uint64_t value) {
    std::memcpy(kiln::guest_ptr<uint8_t>(rdram, timer + field), &value, sizeof(value));
}

void hostos::TimerQueue::set(uint32_t timer, uint64_t due) {
    remove(timer);
    order_.insert({due, timer});
    due_by_timer_[timer] = due;
}

void hostos::TimerQueue::remove(uint32_t timer) {
    auto it = due_by_timer_.find(timer);
    if (it != due_by_timer_.end()) {
        order_.erase({it->second, timer});
        due_by_timer_.erase(it);
    }
}

void hostos::TimerQueue::fire_first(uint8_t* rdram, uint64_t now, SendFunction send) {
    uint32_t timer = first().timer;
    remove(timer);
    send(rdram, kiln::guest_u32(rdram, timer + os_timer::queue), kiln::guest_u32(rdram, timer + os_timer::message));
    uint64_t interval = read_timer_u64(rdram, timer, os_timer::interval);
    if (interval != 0) {
        uint64_t due = ticks_after(now, interval);
        write_timer_u64(rdram, timer, os_timer::due, due);
        set(timer, due);
    }
}

void hostos::init_timers(uint8_t* rdram) {
    running_timer_thread = std::thread(timer_thread, rdram);
}

void hostos::end_timers() {
    if (running_timer_thread.joinable()) {
        timer_actions.enqueue({TimerAction::Type::End, 0, 0});
        running_timer_thread.join();
    }
    std::lock_guard lock(timer_mutex);
    TimerAction action;
    while (timer_actions.try_dequeue(action)) {
    }
}

extern "C" int32_t osSetTimer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t mq,
                              uint32_t msg) {
    std::lock_guard lock(timer_mutex);
    uint64_t due = hostos::ticks_after(hostos::ticks_since_start(), countdown != 0 ? countdown : interval);
    hostos::write_timer_u64(rdram, timer, hostos::os_timer::due, due);
    hostos::write_timer_u64(rdram, timer, hostos::os_timer::interval, interval);
    kiln::guest_u32(rdram, timer + hostos::os_timer::queue) = mq;
    kiln::guest_u32(rdram, timer + hostos::os_timer::message) = msg;
    timer_actions.enqueue({TimerAction::Type::Add, timer, due});
    return 0;
}

extern "C" int32_t osStopTimer(uint8_t* rdram, uint32_t timer) {
    {
        std::lock_guard lock(timer_mutex);
        timer_actions.enqueue({TimerAction::Type::Remove, timer, 0});
    }
    // A message the timer sent before the stop may still wait for delivery. On a game thread it
    // goes into its queue now, as if it had been sent straight away: the game may clear the
    // queue, create it afresh or give its memory up once the timer has stopped, and the message
    // must not turn up there afterwards.
    if (hostos::is_game_thread()) {
        hostos::dequeue_external_messages(rdram);
    }
    return 0;
}
