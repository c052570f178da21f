/*
 * Runs each guest thread on a host thread of its own and makes them take turns. osCreateThread
 * starts a host thread that parks on its context's `running` signal; a thread giving up execution
 * signals the next one and then waits on its own signal. Threads ready to run sit in a list linked
 * through the guest records, highest priority first, while the running thread is in no list.
 * Links, records and the running queue's head are changed without a lock, so the code relies on
 * one guest thread executing at a time.
 */
#include "hostos/threads.hpp"

#include <pthread.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostos/callbacks.hpp"
#include "hostos/error_handling.hpp"
#include "hostos/messages.hpp"
#include "thread_context.hpp"

namespace {

// Head of the running queue (guest address of a thread record, 0 when empty).
uint32_t running_queue_impl = 0;

// Guest address of the thread record this host thread runs; 0 on the boot thread and on other host
// threads without a guest thread.
thread_local uint32_t thread_self = 0;
// Separate from thread_self, because set_main_thread marks a host thread as a game thread although
// it has no guest record.
thread_local bool game_thread = false;
// Kept apart from record->context, which osDestroyThread clears before it wakes the thread that
// has to read `destroyed`.
thread_local UltraThreadContext* own_context = nullptr;

hostos::threads::run_thread_function_t run_thread_function = nullptr;

constexpr size_t max_thread_name_length = 15;

// Returns a reference, so callers can relink the head in place. The running queue has its head in
// host memory; other queue ids are guest addresses of the word that holds the head.
uint32_t& queue_head(uint8_t* rdram, uint32_t queue) {
    if (queue == hostos::running_queue_id) {
        return running_queue_impl;
    }
    return kiln::guest_u32(rdram, queue);
}

// Blocks until another thread hands execution back. A thread destroyed meanwhile unwinds.
void wait_for_turn() {
    own_context->running.wait();
    if (own_context->destroyed) {
        throw hostos::thread_terminated{};
    }
}

// Host thread of one guest thread.
void thread_body(uint8_t* rdram, uint32_t thread, uint32_t entry, uint32_t arg, UltraThreadContext* context) {
    OSThread_t* record = hostos::thread_record(rdram, thread);
    const int32_t id = record->id;
    std::printf("[Thread] Thread created: %d\n", id);
    thread_self = thread;
    game_thread = true;
    own_context = context;
    // The guest FPU's rounding mode is the host thread's. A guest thread starts rounding to
    // nearest, whatever mode the thread that created it had set.
    std::fesetround(FE_TONEAREST);
    // The name is taken from the record while osCreateThread still blocks on `initialized`, so the
    // creator cannot reuse or change the record under this read.
    hostos::set_native_thread_name(hostos::threads::get_game_thread_name(record));
    context->initialized.signal();
    std::printf("[Thread] Thread waiting to be started: %d\n", id);

    // Not wait_for_turn: its exception would be thrown outside the try block below, and an
    // exception that leaves a host thread's function terminates the process.
    context->running.wait();
    if (context->destroyed) {
        std::printf("[Thread] Thread destroyed before being started: %d\n", id);
    } else {
        std::printf("[Thread] Thread started: %d\n", id);
        if (run_thread_function == nullptr) {
            hostos::error_handling::fatal_error("No thread function runner was installed before a guest thread started\n");
        }
        // Guest registers hold sign-extended addresses.
        auto sign_extend = [](uint32_t value) { return static_cast<uint64_t>(static_cast<int32_t>(value)); };
        try {
            // For example, entry 0x80001000 is passed as 0xFFFFFFFF80001000, while 0x00001000
            // stays as it is. The stack pointer is read from the record at this point, on the
            // first start, not at creation.
            run_thread_function(rdram, sign_extend(entry), sign_extend(record->sp), sign_extend(arg));
        } catch (const hostos::thread_terminated&) {
        }
        // Ended by itself (its function returned, or it destroyed itself): it hands execution
        // on. Destroyed by another thread: that thread is running and may already have given
        // the record to a new thread, so the record is not touched.
        if (!context->destroyed) {
            // A null context marks the thread as ended for osStartThread and osDestroyThread. It
            // is cleared before the handover, since the next thread may run as soon as it is
            // signalled.
            record->context = nullptr;
            hostos::run_next_thread(rdram);
        }
    }
    // Comes last on both paths, because the context is still read above; the pointer passed in is
    // used since record->context is null by now or may belong to a new thread.
    hostos::cleanup_thread(context);
}

} // namespace

namespace hostos {

uint32_t require_self(const char* operation) {
    if (thread_self == 0) {
        std::string text = std::string(operation) +
                           " needs the calling guest thread, but this host thread runs no guest thread\n";
        error_handling::fatal_error(text);
    }
    return thread_self;
}

// Keeps the list sorted by descending priority and places the thread ahead of those with equal
// priority. Inserting priority 10 into 20, 10, 5 stops at the old 10, as 10 > 10 is false, and
// gives 20, new 10, old 10, 5. The thread must not be in a list already, because a record has a
// single `next` link.
void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    OSThread_t* record = thread_record(rdram, thread);
    if (trace_threads()) {
        std::printf("[Thread Queue] Inserting thread %d into queue 0x%08X\n", record->id, queue);
    }

    // Points at the link to rewrite, not at a record, so that inserting at the head needs no
    // separate case.
    uint32_t* link = &queue_head(rdram, queue);
    while (*link != 0 && thread_record(rdram, *link)->priority > record->priority) {
        link = &thread_record(rdram, *link)->next;
    }
    record->next = *link;
    record->queue = queue;
    *link = thread;

    if (!trace_threads()) {
        return;
    }
    // Printed as one line, so that lines of other host threads cannot land inside it.
    std::string contents = "  Contains:";
    for (uint32_t cur = queue_head(rdram, queue); cur != 0; cur = thread_record(rdram, cur)->next) {
        const OSThread_t* entry = thread_record(rdram, cur);
        contents += std::to_string(entry->id) + " (" + std::to_string(entry->priority) + ") ";
    }
    std::printf("%s\n", contents.c_str());
}

// The queue must not be empty: the head is used as a record without a check. Clearing
// record->queue marks the thread as waiting nowhere, which osStartThread and osSetThreadPri test.
uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue) {
    uint32_t& head = queue_head(rdram, queue);
    uint32_t thread = head;
    OSThread_t* record = thread_record(rdram, thread);
    head = record->next;
    record->queue = 0;
    if (trace_threads()) {
        std::printf("[Thread Queue] Popped thread %d from queue 0x%08X\n", record->id, queue);
    }
    return thread;
}

// Returns false when the thread is not in the list or the queue is 0. record->queue keeps its
// value; osSetThreadPri inserts the thread again straight away, which sets it anew.
bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    OSThread_t* record = thread_record(rdram, thread);
    if (trace_threads()) {
        std::printf("[Thread Queue] Removing thread %d from queue 0x%08X\n", record->id, queue);
    }
    if (queue == 0) {
        return false;
    }
    for (uint32_t* link = &queue_head(rdram, queue); *link != 0; link = &thread_record(rdram, *link)->next) {
        if (*link == thread) {
            *link = record->next;
            return true;
        }
    }
    return false;
}

bool thread_queue_empty(uint8_t* rdram, uint32_t queue) {
    return queue_head(rdram, queue) == 0;
}

uint32_t thread_queue_peek(uint8_t* rdram, uint32_t queue) {
    return queue_head(rdram, queue);
}

// Makes a thread ready without giving it execution; a caller that wants a higher priority to take
// effect at once follows with check_running_queue, as osStartThread does.
void schedule_running_thread(uint8_t* rdram, uint32_t thread) {
    if (trace_threads()) {
        std::printf("[Scheduling] Adding thread %d to the running queue\n", thread_record(rdram, thread)->id);
    }
    thread_queue_insert(rdram, running_queue_id, thread);
    thread_record(rdram, thread)->state = 1;
}

// The target must already be out of the running queue, as it is resumed directly.
void swap_to_thread(uint8_t* rdram, uint32_t thread) {
    uint32_t self = require_self("swap_to_thread");
    OSThread_t* record = thread_record(rdram, self);
    if (trace_threads()) {
        std::printf("[Scheduling] Thread %d giving execution to thread %d\n", record->id, thread_record(rdram, thread)->id);
    }
    // The caller queues itself before the target wakes; otherwise the target could look for the
    // next thread and miss this one.
    thread_queue_insert(rdram, running_queue_id, self);
    record->state = 1;
    resume_thread_and_wait(rdram, thread);
}

// Hands over only to a strictly higher priority: a thread at 10 keeps running when the head is at
// 10 and swaps when it is at 11. With an empty queue it returns before require_self, so a host
// thread without a guest thread can get through.
void check_running_queue(uint8_t* rdram) {
    if (running_queue_impl == 0) {
        return;
    }
    uint32_t self = require_self("check_running_queue");
    if (thread_record(rdram, self)->priority >= thread_record(rdram, running_queue_impl)->priority) {
        return;
    }
    swap_to_thread(rdram, thread_queue_pop(rdram, running_queue_id));
}

// Does not wait, which lets an ending thread hand over and then finish. An empty queue is fatal,
// since no guest thread would be left to continue.
void run_next_thread(uint8_t* rdram) {
    if (running_queue_impl == 0) {
        error_handling::fatal_error("No threads left to run!\n");
    }
    uint32_t next = thread_queue_pop(rdram, running_queue_id);
    OSThread_t* record = thread_record(rdram, next);
    if (trace_threads()) {
        std::printf("[Scheduling] Resuming execution of thread %d\n", record->id);
    }
    record->context->running.signal();
}

// The caller is not put into the running queue, so something else has to schedule it before this
// returns. If it is destroyed while waiting, thread_terminated is thrown instead.
void run_next_thread_and_wait(uint8_t* rdram) {
    require_self("run_next_thread_and_wait");
    run_next_thread(rdram);
    wait_for_turn();
}

void resume_thread(const OSThread_t* thread) {
    if (trace_threads()) {
        std::printf("[Thread] Resuming execution of thread %d\n", thread->id);
    }
    thread->context->running.signal();
}

void resume_thread_and_wait(uint8_t* rdram, uint32_t thread) {
    require_self("resume_thread_and_wait");
    resume_thread(thread_record(rdram, thread));
    wait_for_turn();
}

uint32_t this_thread() {
    return thread_self;
}

// The environment is read once, at the first call; changing the variable later has no effect.
bool trace_threads() {
    static const bool enabled = std::getenv("SV_TRACE_THREADS") != nullptr;
    return enabled;
}

bool is_game_thread() {
    return game_thread;
}

void set_main_thread() {
    game_thread = true;
}

// Linux limits a thread name to 16 bytes with its terminator and rejects longer ones, hence the
// cut to 15.
void set_native_thread_name(const std::string& name) {
    std::string host_name = name;
    if (host_name.size() > max_thread_name_length) {
        std::printf("[Thread] The thread name '%s' will be truncated to 15 characters\n", name.c_str());
        host_name.resize(max_thread_name_length);
    }
    pthread_setname_np(pthread_self(), host_name.c_str());
}

void set_own_thread_name(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, max_thread_name_length).c_str());
}

void set_native_thread_priority(int) {}

namespace threads {

std::string get_game_thread_name(const OSThread_t* thread) {
    if (auto* callback = get_threads_callbacks().get_game_thread_name) {
        return callback(thread);
    }
    return "Game Thread " + std::to_string(thread->id);
}

// Has to be called before the first guest thread starts, as thread_body treats a missing runner as
// fatal.
void set_run_thread_function(run_thread_function_t function) {
    run_thread_function = function;
}

} // namespace threads

} // namespace hostos

using hostos::thread_record;

extern "C" void osCreateThread(uint8_t* rdram, uint32_t thread, int32_t id, uint32_t entry, uint32_t arg,
                               uint32_t stack_top, int32_t priority) {
    std::printf("[os] Create Thread %d\n", id);
    OSThread_t* record = thread_record(rdram, thread);
    record->next = 0;
    record->queue = 0;
    record->priority = priority;
    record->id = id;
    record->state = 0;
    // Leaves 16 bytes above the initial stack pointer: a stack_top of 0x80100000 gives 0x800FFFF0.
    record->sp = stack_top - 16;

    auto* context = new UltraThreadContext{};
    record->context = context;
    context->host_thread = std::thread(thread_body, rdram, thread, entry, arg, context);
    context->initialized.wait();
    std::printf("[os] Thread %d is ready to be started\n", id);
}

extern "C" void osStartThread(uint8_t* rdram, uint32_t thread) {
    OSThread_t* record = thread_record(rdram, thread);
    std::printf("[os] Start Thread %d\n", record->id);
    // Only a thread that was created or stopped can start; one that runs, waits in a queue or
    // has ended is left as it is. Queueing it again would link it into a second list (or to
    // itself), and an ended thread has no host thread left to resume.
    const bool startable = record->context != nullptr && thread != thread_self && record->queue == 0 &&
                           (thread_self != 0 || record->state == 0);
    if (!startable) {
        return;
    }
    if (thread_self != 0) {
        hostos::schedule_running_thread(rdram, thread);
        hostos::check_running_queue(rdram);
    } else {
        // The boot thread starts the game's first thread directly.
        record->state = 1;
        hostos::resume_thread(record);
    }
}

// Acts on the calling thread alone, named by 0 or by its own address; for another thread it
// returns with nothing changed. The stopped thread is in no queue, so osStartThread can make it
// ready again.
extern "C" void osStopThread(uint8_t* rdram, uint32_t thread) {
    if (thread != 0 && thread != thread_self) {
        return;
    }
    hostos::require_self("osStopThread");
    hostos::run_next_thread_and_wait(rdram);
}

extern "C" void osDestroyThread(uint8_t* rdram, uint32_t thread) {
    if (thread == 0 || thread == thread_self) {
        // The thread body clears the context, hands execution on and retires the context.
        throw hostos::thread_terminated{};
    }
    OSThread_t* record = thread_record(rdram, thread);
    if (record->state != 0) {
        hostos::thread_queue_remove(rdram, record->queue, thread);
    }
    UltraThreadContext* context = record->context;
    if (context == nullptr) {
        return;
    }
    record->context = nullptr;
    // Set before the signal, because the woken thread checks it right after its wait. From the
    // signal on, that thread may retire the context, so it is not used here again.
    context->destroyed = true;
    context->running.signal();
}

extern "C" void osSetThreadPri(uint8_t* rdram, uint32_t thread, int32_t priority) {
    uint32_t target = thread != 0 ? thread : hostos::require_self("osSetThreadPri");
    OSThread_t* record = thread_record(rdram, target);
    if (record->priority == priority) {
        return;
    }
    record->priority = priority;
    // A queued thread is taken out and inserted again to keep its list sorted.
    if (target != thread_self && record->state != 0 && record->queue != 0) {
        uint32_t queue = record->queue;
        hostos::thread_queue_remove(rdram, queue, target);
        hostos::thread_queue_insert(rdram, queue, target);
    }
    // Covers both directions: a thread at 20 that lowers itself to 5 yields to a waiting 10, and a
    // waiting thread raised above the caller takes over at once.
    hostos::check_running_queue(rdram);
}

extern "C" int32_t osGetThreadPri(uint8_t* rdram, uint32_t thread) {
    return thread_record(rdram, thread != 0 ? thread : hostos::require_self("osGetThreadPri"))->priority;
}

extern "C" int32_t osGetThreadId(uint8_t* rdram, uint32_t thread) {
    return thread_record(rdram, thread != 0 ? thread : hostos::require_self("osGetThreadId"))->id;
}

// The loop has no exit of its own; a thread destroyed while another one runs leaves it through the
// exception from wait_for_turn.
extern "C" void pause_self(uint8_t* rdram) {
    hostos::require_self("pause_self");
    while (true) {
        hostos::wait_for_external_message(rdram);
        hostos::check_running_queue(rdram);
    }
}

extern "C" void yield_self(uint8_t* rdram) {
    hostos::wait_for_external_message(rdram);
    hostos::check_running_queue(rdram);
}

extern "C" void yield_self_1ms(uint8_t* rdram) {
    hostos::wait_for_external_message_timed(rdram, 1);
    hostos::check_running_queue(rdram);
}
