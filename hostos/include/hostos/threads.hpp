// Guest threads on host threads.
//
// Every guest thread has its own host thread, and exactly one of them executes guest code at a
// time. A thread gives up execution only inside OS routines, handing it to exactly one other
// thread. Queues are linked through the `next` fields of the guest thread records and sorted by
// priority, highest first; among equal priorities the thread inserted last comes first.
//
// Guest threads are named by the guest address of their record; 0 means the calling thread
// where a routine says so.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "hostos/ultra.hpp"

extern "C" {

// Creates a guest thread and its host thread; returns once the host thread is waiting to start.
void osCreateThread(uint8_t* rdram, uint32_t thread, int32_t id, uint32_t entry, uint32_t arg,
                    uint32_t stack_top, int32_t priority);
// Makes a thread runnable. From a guest thread it runs at once only if its priority is higher.
void osStartThread(uint8_t* rdram, uint32_t thread);
// Stops the calling thread (0 or the caller's own address); other threads are ignored.
void osStopThread(uint8_t* rdram, uint32_t thread);
void osDestroyThread(uint8_t* rdram, uint32_t thread);
void osSetThreadPri(uint8_t* rdram, uint32_t thread, int32_t priority);
int32_t osGetThreadPri(uint8_t* rdram, uint32_t thread);
int32_t osGetThreadId(uint8_t* rdram, uint32_t thread);

// Guest endless loop (the idle thread): delivers host-side messages and lets higher-priority
// threads run. Leaves only by hostos::thread_terminated.
void pause_self(uint8_t* rdram);
// Waits for host-side messages, delivers them, lets a higher-priority thread run, returns.
void yield_self(uint8_t* rdram);
// The same, waiting at most 1 ms for a message.
void yield_self_1ms(uint8_t* rdram);

} // extern "C"

namespace hostos {

// Unwinds a guest thread's host thread once the thread has been destroyed. Guest code and the
// entry points must let it pass.
class thread_terminated : public std::exception {
public:
    const char* what() const noexcept override { return "guest thread terminated"; }
};

// The running queue's id.
inline constexpr uint32_t running_queue_id = 0xFFFFFFFFu;

void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread);
uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue);
bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread);
bool thread_queue_empty(uint8_t* rdram, uint32_t queue);
uint32_t thread_queue_peek(uint8_t* rdram, uint32_t queue);

// Puts a thread into the running queue and marks it started. It does not run yet.
void schedule_running_thread(uint8_t* rdram, uint32_t thread);
// Lets the head of the running queue run when its priority is higher than the caller's.
void check_running_queue(uint8_t* rdram);
// Hands execution to the head of the running queue.
void run_next_thread(uint8_t* rdram);
void run_next_thread_and_wait(uint8_t* rdram);
// Hands execution to the given thread and blocks until resumed.
void resume_thread_and_wait(uint8_t* rdram, uint32_t thread);
// Puts the caller into the running queue and hands execution to the given thread.
void swap_to_thread(uint8_t* rdram, uint32_t thread);
// Lets a thread run once.
void resume_thread(const OSThread_t* thread);

// The guest thread the calling host thread executes, 0 on every other host thread.
uint32_t this_thread();
// True on guest threads and on the boot thread.
bool is_game_thread();
// Marks the calling host thread as the boot thread: a game thread without a guest record.
void set_main_thread();

// Whether the scheduling trace is printed: the lines of the thread queues ("[Thread Queue]" and
// their contents), of the hand-over ("[Scheduling]", "[Thread] Resuming execution"), of blocking
// message calls and of SP and DP completion ("[complete]"). Some thousand lines a second while a
// game runs, so they are printed only when the environment variable SV_TRACE_THREADS is set (read
// once). Errors and the threads' life cycle are always printed.
bool trace_threads();

// Names the calling host thread with a name the game gave (a guest thread's); longer names are
// cut to the system's 15 characters with a warning.
void set_native_thread_name(const std::string& name);
// Names the calling host thread with one of the layer's own names ("Game Start Thread", "Gfx
// Thread", ...): the system's 15-character limit shortens it without a word.
void set_own_thread_name(const std::string& name);
// Host thread priorities have no effect on this platform.
void set_native_thread_priority(int priority);

// The thread cleaner joins the host threads of ended guest threads and frees their contexts.
void init_thread_cleanup();
void cleanup_thread(UltraThreadContext* context);
void join_thread_cleaner_thread();

namespace threads {

// The host name of a guest thread: the threads callback's name, else "Game Thread <id>".
std::string get_game_thread_name(const OSThread_t* thread);

// Runs one guest thread's game code on a fresh register context. The runtime installs its
// implementation before the first guest thread starts.
using run_thread_function_t = void (*)(uint8_t* rdram, uint64_t entry, uint64_t sp, uint64_t arg);
void set_run_thread_function(run_thread_function_t function);

} // namespace threads

} // namespace hostos
