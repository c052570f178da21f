/*
 * Runs test code in a child process and reports how it ended and what it printed, with small
 * helpers for file limits, programs and text. Output travels through two temporary files that
 * parent and child share across the fork; the parent reads them only after the child has ended.
 */
#include "child_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace {

std::string read_all(std::FILE* file) {
    std::string text;
    // The child's writes moved the file offset it shares with the parent, so reading has to start
    // from a rewind.
    std::rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        text.append(buffer, n);
    }
    std::fclose(file);
    return text;
}

} // namespace

ChildResult run_in_child(const std::function<void()>& scenario) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // Text still buffered at the fork would be copied into the child and appear again in its
    // captured output.
    std::fflush(stdout);
    std::fflush(stderr);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        scenario();
        // exit flushes the child's stdio buffers into the files; _Exit could lose that text.
        std::exit(0);
    }

    ChildResult result;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.out = read_all(out);
    result.err = read_all(err);
    return result;
}

void limit_file_size(uint64_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::perror("setrlimit(RLIMIT_FSIZE)");
        std::_Exit(3);
    }
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

int count_occurrences(const std::string& text, const std::string& needle) {
    int count = 0;
    // The search resumes after the whole match, so matches don't overlap: "aa" counts twice in
    // "aaaa", not three times.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        count++;
    }
    return count;
}

bool run_program_and_wait(std::vector<std::string> argv) {
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    pid_t child = 0;
    if (argv.empty() || posix_spawnp(&child, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    // A signal may interrupt the wait before the child has ended, so EINTR means wait again.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
