/*
 * Runs small guest scenarios in a child process and picks lines out of their output. The boot
 * thread reserves guest memory, starts the first guest thread and blocks on a semaphore until a
 * guest thread calls finish(). It then polls its own standard output for the cleaner's lines
 * before it quits, so the transcript doubles as a signal between host threads.
 */
#include "guest_program.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <semaphore>
#include <sstream>
#include <thread>

#include "child_process.hpp"
#include "hostos/game_status.hpp"
#include "hostos/threads.hpp"
#include "kiln/functions.hpp"
#include "kiln/rdram.hpp"
#include "kiln/start.hpp"

namespace guest {

uint8_t* rdram = nullptr;

namespace {
std::binary_semaphore finished{0};
constexpr uint32_t entry_base = 0x80001000u;
} // namespace

void boot() {
    rdram = kiln::reserve_guest_memory();
    hostos::threads::set_run_thread_function(run_thread_function);
    hostos::set_main_thread();
    hostos::init_thread_cleanup();
}

// The count covers the whole output so far, so `ended_threads` is the scenario's total. The text
// must match the cleaner's message exactly, or the wait times out.
void shut_down(int ended_threads) {
    wait_for_output("[Cleanup] Deleting thread context", ended_threads);
    hostos::quit();
    hostos::join_thread_cleaner_thread();
}

ChildResult run_scenario(int index, kiln_func_t entry, int32_t priority, int ended_threads) {
    return run_in_child([=] {
        boot();
        create_thread(index, entry, priority);
        osStartThread(rdram, thread_address(index));
        wait_until_finished();
        shut_down(ended_threads);
    });
}

std::vector<std::string> test_lines(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& line : split_lines(out)) {
        if (line.starts_with("[test] ")) {
            lines.push_back(line.substr(7));
        }
    }
    return lines;
}

bool is_racy(const std::string& line) {
    return line.starts_with("[Thread] Thread waiting to be started: ") ||
           line.starts_with("[Thread] Thread destroyed before being started: ") || line.starts_with("[Cleanup] ");
}

std::string without_racy_lines(const std::string& out) {
    std::string kept;
    for (const std::string& line : split_lines(out)) {
        if (!is_racy(line)) {
            kept += line + "\n";
        }
    }
    return kept;
}

uint32_t thread_address(int index) {
    return 0x80100000u + 0x100u * index;
}

// Tops lie 0x1000 apart: thread 1 starts at 0x80201000 and can use 0x1000 bytes before it reaches
// the top of thread 0's stack.
uint32_t stack_top(int index) {
    return 0x80200000u + 0x1000u * index;
}

// Index 3 gets entry address 0x80001300. The native function is registered under it first, so the
// address is known before a thread refers to it.
void create_thread(int index, kiln_func_t entry, int32_t priority, uint32_t arg) {
    uint32_t entry_address = entry_base + 0x100u * index;
    kiln::overlays::add_loaded_function(static_cast<int32_t>(entry_address), entry);
    osCreateThread(rdram, thread_address(index), index, entry_address, arg, stack_top(index), priority);
}

// Text beyond 255 characters is cut off.
void log(const char* format, ...) {
    char text[256];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // One call, so that lines of other host threads cannot land inside it.
    std::printf("[test] %s\n", text);
}

void finish() {
    // Flushed before the release, because the boot thread may go on to end the process at once.
    std::fflush(stdout);
    finished.release();
    // pause() returns after a handled signal, hence the loop.
    while (true) {
        pause();
    }
}

void wait_until_finished() {
    finished.acquire();
}

void wait_for_output(const char* text, int count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int seen = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::fflush(stdout);
        // Opening the descriptor anew reads a regular file from its start without moving the
        // position that printf writes at.
        std::ifstream file("/proc/self/fd/1");
        std::stringstream contents;
        contents << file.rdbuf();
        seen = count_occurrences(contents.str(), text);
        if (seen >= count) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The scenario did not get where it was expected to: its child process fails.
    std::fprintf(stderr, "Timed out waiting for \"%s\" %d times (seen %d times)\n", text, count, seen);
    std::fflush(stderr);
    std::_Exit(wait_timeout_status);
}

} // namespace guest
