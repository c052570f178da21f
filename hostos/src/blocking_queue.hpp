// A blocking first-in first-out queue for hand-offs between host threads.
//
// Items come out in the order they went in, whichever threads put them there: an item enqueued
// after another (the second enqueue happening after the first one returned) is dequeued after
// it. The OS layer's action queues rely on that when several guest threads feed one consumer,
// for example a graphics task from one thread and the framebuffer swap that follows it from
// another.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace hostos {

template <typename T>
class BlockingQueue {
public:
    void enqueue(T item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        available_.notify_one();
    }

    bool try_dequeue(T& item) {
        std::lock_guard lock(mutex_);
        return take(item);
    }

    void wait_dequeue(T& item) {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [this] { return !items_.empty(); });
        take(item);
    }

    // False when nothing arrived within the timeout.
    template <typename Rep, typename Period>
    bool wait_dequeue_timed(T& item, std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        available_.wait_for(lock, timeout, [this] { return !items_.empty(); });
        return take(item);
    }

private:
    bool take(T& item) {
        if (items_.empty()) {
            return false;
        }
        item = std::move(items_.front());
        items_.pop_front();
        return true;
    }

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<T> items_;
};

} // namespace hostos
