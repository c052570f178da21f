#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "blocking_queue.hpp"

// Two producers take turns, each enqueueing only after the other's last enqueue returned, as
// guest threads do when they hand execution to each other. The consumer must see that order.
TEST(BlockingQueue, KeepsTheOrderAcrossProducers) {
    constexpr int items = 5000;
    hostos::BlockingQueue<int> queue;
    std::atomic<int> turn{0};
    auto producer = [&](int parity) {
        for (int i = parity; i < items; i += 2) {
            while (turn.load() != i) {
                std::this_thread::yield();
            }
            queue.enqueue(i);
            turn.store(i + 1);
        }
    };
    std::thread even(producer, 0);
    std::thread odd(producer, 1);

    std::vector<int> received;
    int item;
    while (static_cast<int>(received.size()) < items) {
        if (queue.wait_dequeue_timed(item, std::chrono::seconds(5))) {
            received.push_back(item);
        } else {
            break;
        }
    }
    even.join();
    odd.join();
    ASSERT_EQ(static_cast<int>(received.size()), items);
    for (int i = 0; i < items; i++) {
        ASSERT_EQ(received[i], i);
    }
    EXPECT_FALSE(queue.try_dequeue(item));
    EXPECT_FALSE(queue.wait_dequeue_timed(item, std::chrono::microseconds(100)));
}
