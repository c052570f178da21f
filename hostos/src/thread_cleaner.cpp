#include <chrono>
#include <cstdio>
#include <thread>

#include "blocking_queue.hpp"
#include "hostos/error_handling.hpp"
#include "hostos/game_status.hpp"
#include "hostos/threads.hpp"
#include "thread_context.hpp"

namespace {

// Never destroyed: guest threads are not joined when the program ends, and one that ends while
// the process exits still hands its context over. Each guest thread puts one context here as
// its host thread's last act, so the producers are many short-lived threads: a queue that keeps
// a producer record per thread, found by an id that a later thread takes over, is no fit.
auto& retired_contexts = *new hostos::BlockingQueue<UltraThreadContext*>();
std::thread& cleaner_thread = *new std::thread();
bool cleaner_started = false;

void delete_context(UltraThreadContext* context) {
    std::printf("[Cleanup] Deleting thread context %p\n", static_cast<void*>(context));
    context->host_thread.join();
    delete context;
}

void cleaner_body() {
    UltraThreadContext* context;
    while (!hostos::has_exited()) {
        if (retired_contexts.wait_dequeue_timed(context, std::chrono::milliseconds(10))) {
            delete_context(context);
        }
    }
}

} // namespace

namespace hostos {

void init_thread_cleanup() {
    if (cleaner_started) {
        error_handling::fatal_error("The thread cleaner was started twice\n");
    }
    cleaner_started = true;
    cleaner_thread = std::thread(cleaner_body);
}

void cleanup_thread(UltraThreadContext* context) {
    retired_contexts.enqueue(context);
}

void join_thread_cleaner_thread() {
    if (cleaner_thread.joinable()) {
        cleaner_thread.join();
    }
}

} // namespace hostos
