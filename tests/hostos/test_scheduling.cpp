// Hand-over scheduling of guest threads, checked against the exact diagnostic transcript.
#include <gtest/gtest.h>

#include <cstdlib>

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

// This address is also part of the expected transcript: a thread blocked on the queue is listed
// there under 0x80110000, so the two must change together.
constexpr uint32_t queue = 0x80110000u;
constexpr uint32_t queue_slots = 0x80110100u;
constexpr uint32_t received = 0x80110200u;

// The values are the thread ids the trace prints, so renumbering them changes the expected
// transcript.
enum : int { thread_a = 1, thread_b = 2, thread_c = 3 };

// B first runs after A has raised it from 10 to 30, so it reads 30. It then simply returns, and
// the ending thread lets the head of the running queue, A at 20, resume.
void thread_b_main(uint8_t*, kiln_context*) {
    guest::log("B has priority %d", osGetThreadPri(rdram, 0));
}

void thread_c_main(uint8_t*, kiln_context*) {
    guest::log("C runs first: it was started last");
    // A stopped itself and is in no queue. This call only puts it back into the running queue: C
    // at 10 keeps running although A has 20.
    hostos::schedule_running_thread(rdram, thread_address(thread_a));
    guest::log("C sets its priority to its current value");
    // Setting the same priority is no point of hand-over, even with A waiting at 20.
    osSetThreadPri(rdram, 0, 10);
    guest::log("C lowers its priority to 5");
    // A real change compares C with the queue's head: A (20) beats 5, so C goes into the queue
    // behind B, giving 2 (10) 3 (5), and continues from here only when A blocks.
    osSetThreadPri(rdram, 0, 5);
    guest::log("C sends 7");
    // Wakes A, which is blocked on this queue. A send that does not block can still hand over: A
    // (20) takes execution from C (5) inside the call, and A then finishes the scenario, so the
    // next log line is never printed.
    osSendMesg(rdram, queue, 7, OS_MESG_NOBLOCK);
    guest::log("C must not run again");
}

void thread_a_main(uint8_t*, kiln_context*) {
    osCreateMesgQueue(rdram, queue, queue_slots, 1);
    guest::create_thread(thread_b, thread_b_main, 10);
    guest::create_thread(thread_c, thread_c_main, 10);
    // A runs at 20, so starting B and C at 10 only queues them. Among equal priorities the newest
    // goes first: the queue becomes 3 (10) 2 (10).
    osStartThread(rdram, thread_address(thread_b));
    osStartThread(rdram, thread_address(thread_c));
    guest::log("A stops");
    // Thread 0 means the calling thread. A returns from this call only after C has put it back
    // into the running queue and lowered its own priority.
    osStopThread(rdram, 0);
    guest::log("A raises B above itself");
    // B is still queued, so it is taken out and inserted again at 30. That is above A's 20, and B
    // runs to its end before this call returns.
    osSetThreadPri(rdram, thread_address(thread_b), 30);
    guest::log("A waits for a message");
    // The queue is empty, so A blocks. B has ended, which leaves C (5) as the one thread able to
    // run and send the message.
    osRecvMesg(rdram, queue, received, OS_MESG_BLOCK);
    guest::log("A received %u", kiln::guest_u32(rdram, received));
    guest::finish();
}

// Queue 0xFFFFFFFF is the running queue, which does not hold the thread now executing. Numbers in
// brackets are priorities. The space that ends each "Contains" line is compared too, so editors
// must not trim it.
const char* const expected_transcript = R"([os] Create Thread 1
[Thread] Thread created: 1
[os] Thread 1 is ready to be started
[os] Start Thread 1
[Thread] Resuming execution of thread 1
[Thread] Thread started: 1
[os] Create Thread 2
[Thread] Thread created: 2
[os] Thread 2 is ready to be started
[os] Create Thread 3
[Thread] Thread created: 3
[os] Thread 3 is ready to be started
[os] Start Thread 2
[Scheduling] Adding thread 2 to the running queue
[Thread Queue] Inserting thread 2 into queue 0xFFFFFFFF
  Contains:2 (10) 
[os] Start Thread 3
[Scheduling] Adding thread 3 to the running queue
[Thread Queue] Inserting thread 3 into queue 0xFFFFFFFF
  Contains:3 (10) 2 (10) 
[test] A stops
[Thread Queue] Popped thread 3 from queue 0xFFFFFFFF
[Scheduling] Resuming execution of thread 3
[Thread] Thread started: 3
[test] C runs first: it was started last
[Scheduling] Adding thread 1 to the running queue
[Thread Queue] Inserting thread 1 into queue 0xFFFFFFFF
  Contains:1 (20) 2 (10) 
[test] C sets its priority to its current value
[test] C lowers its priority to 5
[Thread Queue] Popped thread 1 from queue 0xFFFFFFFF
[Scheduling] Thread 3 giving execution to thread 1
[Thread Queue] Inserting thread 3 into queue 0xFFFFFFFF
  Contains:2 (10) 3 (5) 
[Thread] Resuming execution of thread 1
[test] A raises B above itself
[Thread Queue] Removing thread 2 from queue 0xFFFFFFFF
[Thread Queue] Inserting thread 2 into queue 0xFFFFFFFF
  Contains:2 (30) 3 (5) 
[Thread Queue] Popped thread 2 from queue 0xFFFFFFFF
[Scheduling] Thread 1 giving execution to thread 2
[Thread Queue] Inserting thread 1 into queue 0xFFFFFFFF
  Contains:1 (20) 3 (5) 
[Thread] Resuming execution of thread 2
[Thread] Thread started: 2
[test] B has priority 30
[Thread Queue] Popped thread 1 from queue 0xFFFFFFFF
[Scheduling] Resuming execution of thread 1
[test] A waits for a message
[Message Queue] Thread 1 is blocked on receive
[Thread Queue] Inserting thread 1 into queue 0x80110000
  Contains:1 (20) 
[Thread Queue] Popped thread 3 from queue 0xFFFFFFFF
[Scheduling] Resuming execution of thread 3
[test] C sends 7
[Thread Queue] Popped thread 1 from queue 0x80110000
[Scheduling] Adding thread 1 to the running queue
[Thread Queue] Inserting thread 1 into queue 0xFFFFFFFF
  Contains:1 (20) 
[Thread Queue] Popped thread 1 from queue 0xFFFFFFFF
[Scheduling] Thread 3 giving execution to thread 1
[Thread Queue] Inserting thread 3 into queue 0xFFFFFFFF
  Contains:3 (5) 
[Thread] Resuming execution of thread 1
[test] A received 7
)";

} // namespace

TEST(Scheduling, TranscriptOfThreePrioritisedThreads) {
    ChildResult result = guest::run_scenario(thread_a, thread_a_main, 20, 1);
    ASSERT_EQ(result.exit_status, 0) << result.err;

    std::string transcript;
    int racy_lines = 0;
    // Racy lines have no fixed place in the output, so they are left out of the comparison and
    // only counted. The count still notices one that is lost or added.
    for (const std::string& line : split_lines(result.out)) {
        if (guest::is_racy(line)) {
            racy_lines++;
        } else {
            transcript += line + "\n";
        }
    }
    EXPECT_EQ(transcript, expected_transcript);
    EXPECT_EQ(racy_lines, 4);
}

namespace {

// The names low, middle and high tell the starting priorities 10, 12 and 14; the test changes them
// while the ids stay.
enum : int { starter = 1, equal_peer = 2, low = 3, middle = 4, high = 5 };

// Shared by all four created threads. Finishing here ends the scenario, so whichever of them ran
// first would end it.
void equal_peer_main(uint8_t*, kiln_context*) {
    guest::log("the equal-priority thread runs");
    guest::finish();
}

void reordering_main(uint8_t*, kiln_context*) {
    guest::create_thread(low, equal_peer_main, 10);
    guest::create_thread(middle, equal_peer_main, 12);
    guest::create_thread(high, equal_peer_main, 14);
    osStartThread(rdram, thread_address(low));
    osStartThread(rdram, thread_address(middle));
    osStartThread(rdram, thread_address(high));
    guest::log("lowering the middle thread");
    // The queue goes from 5 (14) 4 (12) 3 (10) to 5 (14) 4 (11) 3 (10): the thread is removed and
    // inserted again, yet lands in the same place.
    osSetThreadPri(rdram, thread_address(middle), 11);
    guest::log("raising the last thread");
    // 13 now passes the middle thread's 11, so the order becomes 5, 3, 4. Both new priorities stay
    // below the starter's 20, so it keeps running.
    osSetThreadPri(rdram, thread_address(low), 13);

    // Threads of higher priority are out of the way; a thread of equal priority waits its turn.
    for (int thread : {low, middle, high}) {
        osDestroyThread(rdram, thread_address(thread));
    }
    guest::create_thread(equal_peer, equal_peer_main, 20);
    // A started thread takes over only with a higher priority. At 20 against 20 it is queued, and
    // it gets its turn when the starter stops itself below.
    osStartThread(rdram, thread_address(equal_peer));
    guest::log("the starter still runs");
    osStopThread(rdram, 0);
}

} // namespace

TEST(Scheduling, PriorityChangesOfQueuedThreadsKeepTheQueueSorted) {
    ChildResult result = guest::run_scenario(starter, reordering_main, 20, 3);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // A new host thread announces that it waits to be started whenever it gets to it.
    const std::string out = guest::without_racy_lines(result.out);
    // The lines are matched as one unbroken block, so a hand-over or any other trace line between
    // the two changes would fail the test.
    EXPECT_EQ(count_occurrences(out, "[test] lowering the middle thread\n"
                                     "[Thread Queue] Removing thread 4 from queue 0xFFFFFFFF\n"
                                     "[Thread Queue] Inserting thread 4 into queue 0xFFFFFFFF\n"
                                     "  Contains:5 (14) 4 (11) 3 (10) \n"
                                     "[test] raising the last thread\n"
                                     "[Thread Queue] Removing thread 3 from queue 0xFFFFFFFF\n"
                                     "[Thread Queue] Inserting thread 3 into queue 0xFFFFFFFF\n"
                                     "  Contains:5 (14) 3 (13) 4 (11) \n"),
              1)
        << result.out;
    EXPECT_LT(result.out.find("[test] the starter still runs"), result.out.find("[test] the equal-priority thread runs"))
        << result.out;
}
