// Runs a test scenario in a forked child process.
//
// Guest threads, queues and the OS layer's state are process-wide, so every scenario that
// starts guest threads runs in its own child; the parent sees its exit status and output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ChildResult {
    int exit_status = -1; // -1 when the child was killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs `scenario` in a child whose standard output and error go to files. The child exits with
// status 0 when the scenario returns.
ChildResult run_in_child(const std::function<void()>& scenario);

// For the rest of the (child) process, writes that would take a file past `bytes` bytes fail
// with EFBIG, as on a full device, instead of raising SIGXFSZ. Its own output files included.
void limit_file_size(uint64_t bytes);

// Runs a program found on the PATH with the arguments (argv[0] is the program's name), without a
// shell, and waits for it; true when it exited with status 0.
bool run_program_and_wait(std::vector<std::string> argv);

// The lines of a text, without their line breaks.
std::vector<std::string> split_lines(const std::string& text);

// Counts the occurrences of `needle` in `text`.
int count_occurrences(const std::string& text, const std::string& needle);
