// Message queues: guest sends and receives, jam, blocking, and delivery of messages posted by
// host threads.
#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

#include <chrono>
#include <semaphore>
#include <thread>

#include "child_process.hpp"
#include "guest_program.hpp"
#include "hostos/messages.hpp"
#include "hostos/threads.hpp"
#include "kiln/memory.hpp"

namespace {

// These cases read the scheduling trace, which is printed only on request.
const bool scheduling_trace_on = setenv("SV_TRACE_THREADS", "1", 1) == 0;

using guest::rdram;
using guest::thread_address;

constexpr uint32_t queue_a = 0x80110000u;
constexpr uint32_t queue_b = 0x80110020u;
constexpr uint32_t queue_c = 0x80110040u;
constexpr uint32_t slots_a = 0x80110100u;
constexpr uint32_t slots_b = 0x80110140u;
constexpr uint32_t slots_c = 0x80110180u;
constexpr uint32_t received = 0x80110200u;
constexpr uint32_t slots_long = 0x80110400u; // room for 64 messages

// Receives without blocking and logs the result and the message.
void receive_and_log(const char* name, uint32_t queue) {
    kiln::guest_u32(rdram, received) = 0xFFFFFFFF;
    int32_t result = osRecvMesg(rdram, queue, received, OS_MESG_NOBLOCK);
    if (result == 0) {
        guest::log("%s -> %u", name, kiln::guest_u32(rdram, received));
    } else {
        guest::log("%s -> %d", name, result);
    }
}

// Runs `post` on a host thread that is not a guest thread and waits for it.
template <typename Post>
void post_from_host_thread(Post post) {
    std::thread(post).join();
}


void delivery_order_main(uint8_t*, kiln_context*) {
    osCreateMesgQueue(rdram, queue_a, slots_a, 1);
    osCreateMesgQueue(rdram, queue_b, slots_b, 4);
    guest::log("guest send to empty A: %d", osSendMesg(rdram, queue_a, 100, OS_MESG_NOBLOCK));
    guest::log("guest send to full A: %d", osSendMesg(rdram, queue_a, 999, OS_MESG_NOBLOCK));
    post_from_host_thread([] {
        guest::log("host send to full A: %d", osSendMesg(rdram, queue_a, 101, OS_MESG_BLOCK));
        guest::log("host send to full A: %d", osSendMesg(rdram, queue_a, 102, OS_MESG_NOBLOCK));
        guest::log("host send to B: %d", osSendMesg(rdram, queue_b, 200, OS_MESG_NOBLOCK));
    });
    receive_and_log("B", queue_b);
    receive_and_log("A", queue_a);
    receive_and_log("B", queue_b);
    receive_and_log("A", queue_a);
    receive_and_log("B", queue_b);
    receive_and_log("A", queue_a);
    receive_and_log("A", queue_a);
    guest::finish();
}

TEST(Messages, HostMessagesAreDeliveredInPostingOrderBehindAFullQueue) {
    ChildResult result = guest::run_scenario(1, delivery_order_main, 10, 0);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(guest::test_lines(result.out), (std::vector<std::string>{
                                          "guest send to empty A: 0",
                                          "guest send to full A: -1",
                                          "host send to full A: 0",
                                          "host send to full A: 0",
                                          "host send to B: 0",
                                          "B -> -1",
                                          "A -> 100",
                                          "B -> -1",
                                          "A -> 101",
                                          "B -> 200",
                                          "A -> 102",
                                          "A -> -1",
                                      }));
}

// Messages posted one after another by different host threads arrive in posting order.
constexpr int order_count = 64;

void cross_thread_order_main(uint8_t*, kiln_context*) {
    osCreateMesgQueue(rdram, queue_c, slots_long, order_count);
    // Two long-lived host threads take turns: each posts only after the other's post returned.
    std::binary_semaphore turn[2]{std::binary_semaphore{1}, std::binary_semaphore{0}};
    auto poster = [&](int self) {
        for (int i = self; i < order_count; i += 2) {
            turn[self].acquire();
            osSendMesg(rdram, queue_c, i, OS_MESG_NOBLOCK);
            turn[1 - self].release();
        }
    };
    std::thread even(poster, 0);
    std::thread odd(poster, 1);
    even.join();
    odd.join();
    int in_order = 0;
    for (int i = 0; i < order_count; i++) {
        osRecvMesg(rdram, queue_c, received, OS_MESG_NOBLOCK);
        in_order += kiln::guest_u32(rdram, received) == static_cast<uint32_t>(i);
    }
    guest::log("%d of %d in posting order", in_order, order_count);
    guest::finish();
}

TEST(Messages, HostMessagesFromSeveralThreadsKeepPostingOrder) {
    ChildResult result = guest::run_scenario(1, cross_thread_order_main, 10, 0);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(guest::test_lines(result.out), (std::vector<std::string>{"64 of 64 in posting order"}));
}

void jam_main(uint8_t*, kiln_context*) {
    osCreateMesgQueue(rdram, queue_c, slots_c, 4);
    osSendMesg(rdram, queue_c, 1, OS_MESG_NOBLOCK);
    osSendMesg(rdram, queue_c, 2, OS_MESG_NOBLOCK);
    // The queue's first slot is 0: the jammed message goes into the last slot of the array,
    // and the word before the array stays as it is.
    kiln::guest_u32(rdram, slots_c - 4) = 0xDEAD;
    osJamMesg(rdram, queue_c, 3, OS_MESG_NOBLOCK);
    guest::log("slots %u %u %u %u, word before 0x%X", kiln::guest_u32(rdram, slots_c), kiln::guest_u32(rdram, slots_c + 4),
               kiln::guest_u32(rdram, slots_c + 8), kiln::guest_u32(rdram, slots_c + 12),
               kiln::guest_u32(rdram, slots_c - 4));
    receive_and_log("after jam", queue_c);
    receive_and_log("next", queue_c);
    guest::log("discarding: %d", osRecvMesg(rdram, queue_c, 0, OS_MESG_NOBLOCK));
    receive_and_log("empty", queue_c);

    osSendMesg(rdram, queue_c, 6, OS_MESG_NOBLOCK);
    post_from_host_thread([] { osJamMesg(rdram, queue_c, 5, OS_MESG_NOBLOCK); });
    receive_and_log("after host jam", queue_c);
    receive_and_log("next", queue_c);
    guest::finish();
}

TEST(Messages, JamPutsTheMessageFirst) {
    ChildResult result = guest::run_scenario(1, jam_main, 10, 0);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(guest::test_lines(result.out), (std::vector<std::string>{
                                          "slots 1 2 0 3, word before 0xDEAD",
                                          "after jam -> 3",
                                          "next -> 1",
                                          "discarding: 0",
                                          "empty -> -1",
                                          "after host jam -> 5",
                                          "next -> 6",
                                      }));
}

// A queue of the largest capacity: the slot after the oldest one wraps at the capacity, not at
// the 32-bit range, and the slots' addresses wrap at the guest address space.
constexpr uint32_t slots_largest = 0x80120000u;

void largest_queue_main(uint8_t*, kiln_context*) {
    osCreateMesgQueue(rdram, queue_c, slots_largest, INT32_MAX);
    osJamMesg(rdram, queue_c, 1, OS_MESG_NOBLOCK); // into the last slot, 8 bytes before the array
    osSendMesg(rdram, queue_c, 2, OS_MESG_NOBLOCK);
    osSendMesg(rdram, queue_c, 3, OS_MESG_NOBLOCK);
    guest::log("words %u %u %u", kiln::guest_u32(rdram, slots_largest - 8), kiln::guest_u32(rdram, slots_largest),
               kiln::guest_u32(rdram, slots_largest + 4));
    for (int i = 0; i < 3; i++) {
        receive_and_log("received", queue_c);
    }
    guest::finish();
}

TEST(Messages, TheLargestQueueKeepsItsOrder) {
    ChildResult result = guest::run_scenario(1, largest_queue_main, 10, 0);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(guest::test_lines(result.out), (std::vector<std::string>{
                                          "words 1 2 3",
                                          "received -> 1",
                                          "received -> 2",
                                          "received -> 3",
                                      }));
}

// The idle thread delivers a host message and hands over to the woken waiter.
std::binary_semaphore idle_running{0};

void idle_main(uint8_t*, kiln_context*) {
    guest::log("idle pauses");
    idle_running.release();
    pause_self(rdram);
}

void waiter_main(uint8_t*, kiln_context*) {
    osCreateMesgQueue(rdram, queue_a, slots_a, 1);
    guest::create_thread(2, idle_main, 1);
    osStartThread(rdram, thread_address(2));
    // Posts once the waiter is blocked and the idle thread runs.
    std::thread poster([] {
        idle_running.acquire();
        osSendMesg(rdram, queue_a, 42, OS_MESG_BLOCK);
    });
    osRecvMesg(rdram, queue_a, received, OS_MESG_BLOCK);
    poster.join();
    guest::log("waiter received %u", kiln::guest_u32(rdram, received));
    guest::finish();
}

TEST(Messages, IdleThreadDeliversHostMessagesAndHandsOver) {
    ChildResult result = guest::run_scenario(1, waiter_main, 10, 0);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(guest::test_lines(result.out), (std::vector<std::string>{"idle pauses", "waiter received 42"}));
    EXPECT_EQ(count_occurrences(result.out, "[Scheduling] Thread 2 giving execution to thread 1\n"), 1);
}

// A receiver woken by a send can find the queue emptied by a thread of higher priority and
// blocks again; a sender blocked on a full queue places its message once there is room.
enum : int { sender = 1, low_receiver = 2, high_receiver = 3 };

void low_receiver_main(uint8_t*, kiln_context*) {
    osRecvMesg(rdram, queue_a, received, OS_MESG_BLOCK);
    guest::log("low receiver got %u", kiln::guest_u32(rdram, received));
    guest::finish();
}

void high_receiver_main(uint8_t*, kiln_context*) {
    osRecvMesg(rdram, queue_a, received, OS_MESG_BLOCK);
    guest::log("high receiver got %u", kiln::guest_u32(rdram, received));
    osSetThreadPri(rdram, 0, 1);
    osRecvMesg(rdram, queue_b, received, OS_MESG_BLOCK); // makes room for the blocked sender
    guest::log("must not be reached");
}

void sender_main(uint8_t*, kiln_context*) {
    osCreateMesgQueue(rdram, queue_a, slots_a, 1);
    osCreateMesgQueue(rdram, queue_b, slots_b, 1);
    osSendMesg(rdram, queue_b, 9, OS_MESG_NOBLOCK);
    guest::create_thread(low_receiver, low_receiver_main, 10);
    guest::create_thread(high_receiver, high_receiver_main, 20);
    osStartThread(rdram, thread_address(low_receiver)); // runs at once and blocks on A
    osSetThreadPri(rdram, 0, 15);
    guest::log("sender sends 1");
    osSendMesg(rdram, queue_a, 1, OS_MESG_NOBLOCK);      // wakes the low receiver, which waits its turn
    osStartThread(rdram, thread_address(high_receiver)); // takes the message first
    guest::log("sender sends 3 to full B");
    osSendMesg(rdram, queue_b, 3, OS_MESG_BLOCK);
    guest::log("sender placed 3");
    osSendMesg(rdram, queue_a, 2, OS_MESG_NOBLOCK);
    osStopThread(rdram, 0);
    guest::log("must not be reached");
}

TEST(Messages, WokenThreadsTestTheirConditionAgain) {
    ChildResult result = guest::run_scenario(sender, sender_main, 5, 0);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(guest::test_lines(result.out), (std::vector<std::string>{
                                          "sender sends 1",
                                          "high receiver got 1",
                                          "sender sends 3 to full B",
                                          "sender placed 3",
                                          "low receiver got 2",
                                      }));
    EXPECT_EQ(count_occurrences(result.out, "[Message Queue] Thread 2 is blocked on receive\n"), 2);
    EXPECT_EQ(count_occurrences(result.out, "[Message Queue] Thread 1 is blocked on send\n"), 1);
}

} // namespace

namespace {

// yield_self_1ms returns without a message; with one it delivers it and lets the woken thread
// of higher priority run.
void yield_waiter_main(uint8_t*, kiln_context*) {
    osRecvMesg(rdram, queue_a, received, OS_MESG_BLOCK);
    guest::log("waiter received %u", kiln::guest_u32(rdram, received));
    guest::finish();
}

void yielder_main(uint8_t*, kiln_context*) {
    osCreateMesgQueue(rdram, queue_a, slots_a, 1);
    guest::create_thread(2, yield_waiter_main, 10);
    osStartThread(rdram, thread_address(2)); // runs and blocks on the queue
    yield_self_1ms(rdram);
    guest::log("yield returned without a message");
    post_from_host_thread([] { osSendMesg(rdram, queue_a, 8, OS_MESG_NOBLOCK); });
    yield_self_1ms(rdram);
    guest::log("must not be reached");
}

} // namespace

TEST(Messages, YieldDeliversHostMessages) {
    ChildResult result = guest::run_scenario(1, yielder_main, 5, 0);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(guest::test_lines(result.out), (std::vector<std::string>{"yield returned without a message", "waiter received 8"}));
}

namespace {

// Guest threads are never joined: the program may end while the idle thread waits for host
// messages, and the end of the process must not wait for it.
std::binary_semaphore idle_waiting{0};

void waiting_idle_main(uint8_t*, kiln_context*) {
    idle_waiting.release();
    pause_self(rdram);
}

} // namespace

TEST(Messages, ProcessEndsWhileTheIdleThreadWaitsForHostMessages) {
    ChildResult result = run_in_child([] {
        alarm(10); // an exit that waits for the idle thread is ended by the alarm instead
        guest::boot();
        guest::create_thread(1, waiting_idle_main, 1);
        osStartThread(rdram, thread_address(1));
        idle_waiting.acquire();
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // lets it block in its wait
        guest::shut_down(0);
    });
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0) << result.err;
}
