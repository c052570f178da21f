// Native guest programs: C++ functions with the game-function signature, run as guest threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "child_process.hpp"

#include "kiln/context.hpp"

namespace guest {

// Guest memory of the running scenario.
extern uint8_t* rdram;

// Prepares the calling (boot) thread of a scenario: reserves guest memory, installs the
// runtime's thread entry, marks the thread as the OS layer's boot thread and starts the
// thread cleaner.
void boot();

// Ends a scenario on the boot thread: waits until the cleaner has freed the contexts of
// `ended_threads` threads, then quits and joins the cleaner.
void shut_down(int ended_threads);

// Guest address of the record of thread `index` and the top of its stack.
uint32_t thread_address(int index);
uint32_t stack_top(int index);

// Creates guest thread `index` running `entry`, with id = index.
void create_thread(int index, kiln_func_t entry, int32_t priority, uint32_t arg = 0);

// Prints a "[test] " line into the transcript.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Called on the last running guest thread: lets the boot thread go on and never returns.
[[noreturn]] void finish();
// Called on the boot thread: waits for finish().
void wait_until_finished();

// Runs a whole scenario in a child process: boots, creates and starts thread `index` running
// `entry`, waits for finish(), then shuts down once `ended_threads` threads were cleaned up.
ChildResult run_scenario(int index, kiln_func_t entry, int32_t priority, int ended_threads);

// The "[test] " lines of a transcript, without their prefix.
std::vector<std::string> test_lines(const std::string& out);

// Lines that host threads print on their own schedule while guest threads go on: a new thread
// announcing that it waits, a destroyed one ending, the cleaner.
bool is_racy(const std::string& line);
// The transcript without those lines.
std::string without_racy_lines(const std::string& out);

// Exit status of a scenario whose wait_for_output timed out.
inline constexpr int wait_timeout_status = 124;

// Waits until the scenario's standard output holds `text` `count` times. After 10 s without
// them the scenario's child process ends with wait_timeout_status and a line on standard error.
void wait_for_output(const char* text, int count);

} // namespace guest
