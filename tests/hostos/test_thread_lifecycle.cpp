// Destroying, stopping and ending guest threads, the thread cleaner and fatal scheduling errors.
#include <gtest/gtest.h>

#include <cstdlib>

#include <pthread.h>

#include <atomic>
#include <cfenv>

#include "child_process.hpp"
#include "guest_program.hpp"
#include "hostos/game_status.hpp"
#include "hostos/messages.hpp"
#include "hostos/threads.hpp"
#include "kiln/memory.hpp"

namespace {

// These cases read the scheduling trace, which is printed only on request.
const bool scheduling_trace_on = setenv("SV_TRACE_THREADS", "1", 1) == 0;

using guest::rdram;
using guest::thread_address;

// Guest addresses, each 0x100 bytes from the next so the three areas stay apart: the queue record,
// its message storage and the word that receives a message.
constexpr uint32_t queue = 0x80110000u;
constexpr uint32_t slots = 0x80110100u;
constexpr uint32_t received = 0x80110200u;

// Thread ids. Each also selects a thread's record through thread_address, and the scheduler's
// trace lines print them.
enum : int { main_thread = 1, self_destroyer = 2, blocked_thread = 3, unstarted_thread = 4 };

// Counts the native frames that destroyed threads unwind.
std::atomic<int> unwound_frames = 0;
// Stays false unless the scheduler runs a thread that was created and destroyed without a start.
bool unstarted_thread_ran = false;

// The destructor runs on a plain return as well as on an unwind, so the count alone does not prove
// an unwind. The log line after each three_frames_deep call tells the two apart: it must not
// appear.
struct CountsUnwinding {
    ~CountsUnwinding() { unwound_frames++; }
};

// Calls `action` three native frames deep.
template <typename Action>
[[gnu::noinline]] void three_frames_deep(int depth, Action action) {
    CountsUnwinding frame;
    // Depth 3 calls depth 2, which calls depth 1, which runs the action. Three CountsUnwinding
    // objects are alive at that moment, so one destroyed thread adds 3 to the counter.
    if (depth == 1) {
        action();
    } else {
        three_frames_deep(depth - 1, action);
    }
}

void blocked_main(uint8_t*, kiln_context*) {
    // Nothing is in the queue, so the thread stays blocked here until it is destroyed, with all
    // three frames still on its stack.
    three_frames_deep(3, [] { osRecvMesg(rdram, queue, received, OS_MESG_BLOCK); });
    guest::log("the destroyed thread received a message");
}

void self_destroyer_main(uint8_t*, kiln_context*) {
    guest::log("thread 2 destroys itself");
    // Address 0 stands for the calling thread. The call must not return, so the only way out of
    // the three frames is the unwind.
    three_frames_deep(3, [] { osDestroyThread(rdram, 0); });
    guest::log("the destroyed thread went on");
}

void unstarted_main(uint8_t*, kiln_context*) {
    unstarted_thread_ran = true;
}

// Lets every runnable thread of higher priority run until the caller is the only one left.
void let_others_run() {
    // Priority 5 is below the 10 of the other threads, so this call returns only once they have
    // blocked or ended.
    osSetThreadPri(rdram, 0, 5);
    // 20 is the priority the scenarios using this helper start their main thread with. Back at
    // that value, the main thread can start a priority 10 thread without being preempted by it.
    osSetThreadPri(rdram, 0, 20);
}

void lifecycle_main(uint8_t*, kiln_context*) {
    osCreateMesgQueue(rdram, queue, slots, 1);
    guest::create_thread(self_destroyer, self_destroyer_main, 10);
    guest::create_thread(blocked_thread, blocked_main, 10);
    guest::create_thread(unstarted_thread, unstarted_main, 10);

    // The thread is created but not yet started. The stop must leave it startable, because the
    // steps below need it to reach its receive.
    osStopThread(rdram, thread_address(blocked_thread));
    guest::log("stopping another thread does nothing");

    osStartThread(rdram, thread_address(blocked_thread));
    // Starting a priority 10 thread from priority 20 only makes it runnable. Without this step it
    // would be destroyed before it blocks, and there would be no frames to unwind and no queue
    // entry to remove.
    let_others_run();
    guest::log("destroying the blocked thread");
    osDestroyThread(rdram, thread_address(blocked_thread));
    // The queue has one slot and it is free, so the send returns 0 and the message stays there
    // unread. A leftover entry for thread 3 among the receivers would be popped here and show up
    // in the trace.
    guest::log("send: %d", osSendMesg(rdram, queue, 5, OS_MESG_NOBLOCK));

    guest::log("destroying the unstarted thread");
    // No guest code of this thread has run, so it adds nothing to the frame counter, but its
    // context still has to be cleaned up.
    osDestroyThread(rdram, thread_address(unstarted_thread));

    osStartThread(rdram, thread_address(self_destroyer));
    let_others_run();

    // Destroyed threads unwind on their own host threads. Reading the counter or the records
    // before all three contexts are deleted would race with them.
    guest::wait_for_output("[Cleanup] Deleting thread context", 3); // every destroyed thread has finished
    guest::log("unwound frames: %d", unwound_frames.load());
    guest::log("unstarted thread ran: %d", unstarted_thread_ran);
    // After cleanup the guest record must no longer point at the deleted context. This holds for
    // all three ways to go: destroyed by itself, while blocked and before a start.
    for (int thread : {self_destroyer, blocked_thread, unstarted_thread}) {
        guest::log("context of %d cleared: %d", thread,
                   kiln::guest_ptr<OSThread_t>(rdram, thread_address(thread))->context == nullptr);
    }
    guest::finish();
}

} // namespace

TEST(ThreadLifecycle, DestroyedThreadsUnwindAndAreCleanedUp) {
    // The main thread runs at priority 20, above the 10 of the threads it creates, so they run
    // only when it lowers itself in let_others_run.
    ChildResult result = guest::run_scenario(main_thread, lifecycle_main, 20, 3);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // The list is exact, so it also proves what is absent: neither line that follows a
    // three_frames_deep call was printed. The 6 is 3 frames of thread 2 plus 3 of thread 3 and
    // none of thread 4.
    EXPECT_EQ(guest::test_lines(result.out), (std::vector<std::string>{
                                          "stopping another thread does nothing",
                                          "destroying the blocked thread",
                                          "send: 0",
                                          "destroying the unstarted thread",
                                          "thread 2 destroys itself",
                                          "unwound frames: 6",
                                          "unstarted thread ran: 0",
                                          "context of 2 cleared: 1",
                                          "context of 3 cleared: 1",
                                          "context of 4 cleared: 1",
                                      }));
    // The blocked thread left the queue's list: the message sent afterwards woke nobody.
    EXPECT_EQ(count_occurrences(result.out, "[Thread Queue] Removing thread 3 from queue 0x80110000\n"), 1);
    // This shorter text also matches the removal counted above. One match in total therefore means
    // that no thread was popped from the message queue.
    EXPECT_EQ(count_occurrences(result.out, "from queue 0x80110000\n"), 1);
    EXPECT_EQ(count_occurrences(result.out, "[Thread] Thread destroyed before being started: 4\n"), 1);
    // Destroying an unstarted thread must not announce a start on the way, even though its host
    // side has to end too.
    EXPECT_EQ(count_occurrences(result.out, "[Thread] Thread started: 4\n"), 0);
    // The self-destroyed thread hands execution back to the main thread.
    EXPECT_EQ(count_occurrences(guest::without_racy_lines(result.out), "[test] thread 2 destroys itself\n"
                                            "[Thread Queue] Popped thread 1 from queue 0xFFFFFFFF\n"
                                            "[Scheduling] Resuming execution of thread 1\n"),
              1);
    EXPECT_EQ(count_occurrences(result.out, "[Cleanup] Deleting thread context 0x"), 3);
}

namespace {

// A destroyed thread's host thread unwinds on its own schedule, while the thread that destroyed
// it goes on running and may at once give the record to a new thread. Every other round the
// destroyed thread has blocked on a queue; in the others it was never started.
enum : int { reused_record = 2 };
// Even, so the rounds split equally: rounds 0, 2, 4 and so on destroy an unstarted thread, rounds
// 1, 3, 5 and so on a blocked one, 50 of each.
constexpr int reuse_rounds = 100;

void blocks_on_receive_main(uint8_t*, kiln_context*) {
    osRecvMesg(rdram, queue, received, OS_MESG_BLOCK);
    guest::log("a destroyed thread received a message");
}

void reuses_record_main(uint8_t*, kiln_context*) {
    osCreateMesgQueue(rdram, queue, slots, 1);
    for (int round = 0; round < reuse_rounds; round++) {
        // Each round creates the thread in the same record, without waiting for the host thread of
        // the round before to finish. A late unwind must therefore not touch what the new thread
        // has put there.
        guest::create_thread(reused_record, blocks_on_receive_main, 10);
        if (round % 2 == 1) {
            osStartThread(rdram, thread_address(reused_record));
            // Lets the new thread reach its receive, so that it is destroyed while it is in the
            // queue's list.
            let_others_run();
        }
        osDestroyThread(rdram, thread_address(reused_record));
    }
    // After 50 blocked receivers were destroyed the list must be empty and the single slot still
    // free. The message then goes into the slot and the send returns 0.
    guest::log("send: %d", osSendMesg(rdram, queue, 5, OS_MESG_NOBLOCK));
    guest::finish();
}

} // namespace

TEST(ThreadLifecycle, ARecordIsReusedRightAfterItsThreadWasDestroyed) {
    ChildResult result = guest::run_scenario(main_thread, reuses_record_main, 20, reuse_rounds);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // A single line also shows that no destroyed thread got past its receive.
    EXPECT_EQ(guest::test_lines(result.out), std::vector<std::string>{"send: 0"});
    EXPECT_EQ(count_occurrences(result.out, "[Thread] Thread destroyed before being started: 2\n"), reuse_rounds / 2);
    EXPECT_EQ(count_occurrences(result.out, "[Thread] Thread started: 2\n"), reuse_rounds / 2);
}

namespace {

// Starting a thread that is not created or stopped leaves it as it is.
enum : int { waiting_thread = 2, runnable_thread = 3, ended_thread = 4 };

void waiting_main(uint8_t*, kiln_context*) {
    guest::log("thread 2 runs and waits");
    // Only the message 7 may end this wait. If a repeated start woke the thread, it would go on
    // without a message and print its second line too early.
    osRecvMesg(rdram, queue, received, OS_MESG_BLOCK);
    guest::log("thread 2 received %u", kiln::guest_u32(rdram, received));
}

void runnable_main(uint8_t*, kiln_context*) {
    guest::log("thread 3 runs");
}

void ending_main(uint8_t*, kiln_context*) {
    guest::log("thread 4 ends");
}

void restarts_main(uint8_t*, kiln_context*) {
    osCreateMesgQueue(rdram, queue, slots, 1);
    guest::create_thread(waiting_thread, waiting_main, 10);
    // Priority 5 equals the value the main thread lowers itself to later, which keeps this thread
    // from running until the main thread drops to 1.
    guest::create_thread(runnable_thread, runnable_main, 5);
    // Priority 30 is above the main thread's 20, so a start switches to this thread before
    // osStartThread returns.
    guest::create_thread(ended_thread, ending_main, 30);

    osStartThread(rdram, thread_address(ended_thread)); // runs at once and ends
    // The thread has already ended. A second run would print its line twice.
    osStartThread(rdram, thread_address(ended_thread));
    guest::log("started the ended thread again");

    osStartThread(rdram, thread_address(waiting_thread));
    // The thread is already runnable. Entering it a second time would put one record twice into
    // the run queue.
    osStartThread(rdram, thread_address(waiting_thread));
    osStartThread(rdram, thread_address(runnable_thread));
    // The caller is the running thread itself, and must neither be queued nor lose its turn.
    osStartThread(rdram, thread_address(main_thread));
    guest::log("started runnable threads and itself again");

    // Thread 3 has the same priority 5 and stays runnable: the main thread does not give way to an
    // equal, so only thread 2 runs here.
    osSetThreadPri(rdram, 0, 5); // thread 2 runs until it waits
    osSetThreadPri(rdram, 0, 20);
    // Thread 2 now sits in the message queue's list. Its record must stay there and not move to
    // the run queue, or the send below would find no receiver.
    osStartThread(rdram, thread_address(waiting_thread));
    guest::log("started the waiting thread again");
    // This makes thread 2 runnable, but at 10 it is below the caller's 20, so it prints nothing
    // until the caller lowers itself.
    osSendMesg(rdram, queue, 7, OS_MESG_NOBLOCK);

    // Thread 2 at priority 10 goes first, then thread 3 at 5, and the main thread at 1 resumes
    // when both have ended.
    osSetThreadPri(rdram, 0, 1); // threads 2 and 3 run to their end
    guest::log("thread 1 goes on");
    guest::finish();
}

} // namespace

TEST(ThreadLifecycle, StartingAThreadThatRunsWaitsOrEndedLeavesItAsItIs) {
    ChildResult result = guest::run_scenario(main_thread, restarts_main, 20, 3);
    ASSERT_EQ(result.exit_status, 0) << "signal " << result.signal << "\n" << result.err;
    // The order shows the scheduling, and each thread's line appearing once shows that no repeated
    // start had an effect.
    EXPECT_EQ(guest::test_lines(result.out), (std::vector<std::string>{
                                          "thread 4 ends",
                                          "started the ended thread again",
                                          "started runnable threads and itself again",
                                          "thread 2 runs and waits",
                                          "started the waiting thread again",
                                          "thread 2 received 7",
                                          "thread 3 runs",
                                          "thread 1 goes on",
                                      }));
}

namespace {

void returning_main(uint8_t*, kiln_context*) {}

} // namespace

TEST(ThreadLifecycle, LastThreadEndingIsFatal) {
    // The fatal error ends the whole process, so the scenario runs in a child and its exit status
    // and output are examined here.
    ChildResult result = run_in_child([] {
        guest::boot();
        // The only guest thread returns at once without calling guest::finish, which leaves the
        // scheduler with nothing to switch to.
        guest::create_thread(main_thread, returning_main, 10);
        osStartThread(rdram, thread_address(main_thread));
        guest::wait_until_finished();
    });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.err.starts_with("No threads left to run!\nExiting with exit status '1'. Function "))
        << result.err;
    // Everything printed before the fatal error reaches the output.
    EXPECT_TRUE(result.out.ends_with("[Thread] Thread started: 1\n")) << result.out;
}

TEST(ThreadLifecycle, BootThreadHasNoRecordOfItsOwn) {
    using Operation = void (*)();
    // Each name serves twice: as the label of a failed check and as the beginning of the expected
    // error, which names the routine that was called.
    const std::pair<const char*, Operation> cases[] = {
        {"osRecvMesg", [] { osRecvMesg(rdram, queue, received, OS_MESG_BLOCK); }},
        {"osStopThread", [] { osStopThread(rdram, 0); }},
        {"osSetThreadPri", [] { osSetThreadPri(rdram, 0, 5); }},
        {"osGetThreadId", [] { osGetThreadId(rdram, 0); }},
        {"pause_self", [] { pause_self(rdram); }},
    };
    for (auto [routine, operation] : cases) {
        // One child for each routine, because the first error already ends the process. The
        // init-capture turns the structured binding into an ordinary member of the lambda.
        ChildResult result = run_in_child([operation = operation] {
            guest::boot();
            // Gives the receive an empty queue to block on. The other operations do not use it.
            osCreateMesgQueue(rdram, queue, slots, 1);
            operation();
        });
        EXPECT_EQ(result.exit_status, 1) << routine;
        EXPECT_TRUE(result.err.starts_with(std::string(routine) +
                                           " needs the calling guest thread, but this host thread runs no guest thread\n"))
            << result.err;
    }
}

namespace {

std::string host_thread_name() {
    // Zero-filled, so a failed lookup yields an empty name. Linux thread names take at most 16
    // bytes with the terminator.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

void named_main(uint8_t*, kiln_context*) {
    guest::log("host name '%s'", host_thread_name().c_str());
    guest::finish();
}

} // namespace

TEST(ThreadNames, LongNamesAreCutTo15Characters) {
    ChildResult result = run_in_child([] {
        // A thread of its own takes the names, because on Linux renaming the main thread renames
        // the process. The join completes the output before the child ends.
        std::thread([] {
            // Exactly 15 characters, the longest name that passes uncut and without a warning.
            hostos::set_native_thread_name("Fifteen chars!!");
            std::printf("%s\n", host_thread_name().c_str());
            // 20 characters: the first 15 are kept, "Twenty characte". Linux rejects a longer name
            // instead of shortening it, so the cut has to come before the system call.
            hostos::set_native_thread_name("Twenty characters!!!");
            std::printf("%s\n", host_thread_name().c_str());
        }).join();
    });
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "Fifteen chars!!\n"
                          "[Thread] The thread name 'Twenty characters!!!' will be truncated to 15 characters\n"
                          "Twenty characte\n");
}

// The layer's own names are fixed texts: the system's limit shortens them without a word.
TEST(ThreadNames, OwnNamesAreCutWithoutAWarning) {
    ChildResult result = run_in_child([] {
        std::thread([] {
            // 17 characters, of which "Game Start Thre" remains. The 10 characters of the next
            // name fit whole and replace this one completely.
            hostos::set_own_thread_name("Game Start Thread");
            std::printf("%s\n", host_thread_name().c_str());
            hostos::set_own_thread_name("Gfx Thread");
            std::printf("%s\n", host_thread_name().c_str());
        }).join();
    });
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "Game Start Thre\nGfx Thread\n");
}

TEST(ThreadNames, GuestThreadsAreNamedByIdWithoutACallback) {
    // The id 7 reappears at the end of the host name. With 13 characters the name is below the
    // limit.
    ChildResult result = guest::run_scenario(7, named_main, 10, 0);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(guest::test_lines(result.out), std::vector<std::string>{"host name 'Game Thread 7'"});
}

namespace {

void rounding_child_main(uint8_t*, kiln_context*) {
    guest::log("child rounds to nearest: %d", std::fegetround() == FE_TONEAREST);
    guest::finish();
}

void rounding_parent_main(uint8_t*, kiln_context*) {
    // A new host thread inherits the floating-point environment of its creator. Without a reset
    // the child would start with upward rounding.
    std::fesetround(FE_UPWARD); // as a guest ctc1 would
    guest::create_thread(2, rounding_child_main, 20);
    // The child's priority 20 is above the parent's 10, so it runs at once. It also ends the
    // scenario, so the parent has no finish call.
    osStartThread(rdram, thread_address(2));
}

} // namespace

TEST(ThreadLifecycle, NewGuestThreadsRoundToNearest) {
    ChildResult result = guest::run_scenario(1, rounding_parent_main, 10, 0);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(guest::test_lines(result.out), std::vector<std::string>{"child rounds to nearest: 1"});
}

TEST(ThreadLifecycle, CleanerStopsAtQuitAndStartsOnlyOnce) {
    ChildResult result = run_in_child([] {
        hostos::join_thread_cleaner_thread(); // never started: nothing to join
        hostos::init_thread_cleanup();
        hostos::quit();
        // Returns only if quit has made the cleaner's loop end; otherwise the child would hang
        // here.
        hostos::join_thread_cleaner_thread();
        std::printf("cleaner joined\n");
        // The earlier cleaner is already joined, yet a second start is still fatal: the check is
        // for any earlier start, not for a running cleaner.
        hostos::init_thread_cleanup();
    });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "cleaner joined\n");
    EXPECT_TRUE(result.err.starts_with("The thread cleaner was started twice\n")) << result.err;
}
