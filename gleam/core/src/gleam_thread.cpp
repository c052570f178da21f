#include "gleam_thread.hpp"

#include <pthread.h>

#include <chrono>
#include <thread>

namespace Gleam {

// Linux keeps 16 bytes of a thread name, the terminator included.
static constexpr size_t MaxThreadNameLength = 15;

void Thread::setCurrentThreadName(const std::string &name) {
    pthread_setname_np(pthread_self(), name.substr(0, MaxThreadNameLength).c_str());
}

void Thread::sleepMilliseconds(uint32_t milliseconds) {
    if (milliseconds == 0) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(uint64_t(milliseconds) * 1000000));
}

} // namespace Gleam
