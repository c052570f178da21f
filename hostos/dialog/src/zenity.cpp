#include "hostos/zenity.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The dialogs open now, by process id, each with whether this side ended it.
std::mutex dialogs_mutex;
std::unordered_map<pid_t, bool> open_dialogs;
std::atomic<int> open_count{0};

std::mutex backend_mutex;
hostos::zenity::Backend scripted_backend;

std::mutex stop_check_mutex;
hostos::zenity::StopCheck process_stop_check;

// zenity's error output is kept up to this many bytes, its latest part.
constexpr size_t error_output_limit = 8 * 1024;

struct OpenCount {
    OpenCount() { open_count.fetch_add(1); }
    ~OpenCount() { open_count.fetch_sub(1); }
};

// The reason on one line, then what zenity said on its error output (which reaches the console
// only now, when the dialog failed).
hostos::zenity::Answer failed(hostos::zenity::Outcome outcome, const std::string& reason,
                              const std::string& error_output = {}) {
    std::string error = reason;
    if (!error_output.empty()) {
        error += "\n" + error_output;
        if (error.back() != '\n') {
            error += '\n';
        }
        error.pop_back();
    }
    std::fprintf(stderr, "%s\n", error.c_str());
    return {outcome, {}, error};
}

bool stop_asked(const hostos::zenity::StopCheck& stop) {
    if (stop && stop()) {
        return true;
    }
    std::lock_guard lock(stop_check_mutex);
    return process_stop_check && process_stop_check();
}

bool ended_here(pid_t pid) {
    std::lock_guard lock(dialogs_mutex);
    return open_dialogs[pid];
}

// Starts zenity with stdin from /dev/null, stdout into `out_fd` and stderr into `err_fd`; 0 or the
// error number.
int spawn_zenity(const std::vector<std::string>& arguments, int out_fd, int err_fd, pid_t& pid) {
    std::vector<char*> argv;
    std::string program = "zenity";
    argv.push_back(program.data());
    std::vector<std::string> words = arguments;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);

    // The calling thread may block signals or ignore some; zenity starts with the defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int error = posix_spawnp(&pid, "zenity", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// Reads what is in the pipe now, without waiting, keeping at most `limit` bytes: with `keep_last`
// the latest ones, else the first ones and a flag in `overflow`; false at the pipe's end.
bool read_available(int fd, std::string& out, size_t limit, bool keep_last, bool& overflow) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
            if (out.size() > limit) {
                if (keep_last) {
                    out.erase(0, out.size() - limit);
                } else {
                    out.resize(limit);
                    overflow = true;
                    return true;
                }
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

} // namespace

namespace hostos::zenity {

Answer run(const std::vector<std::string>& arguments, const StopCheck& stop) {
    OpenCount open;
    {
        std::unique_lock lock(backend_mutex);
        if (scripted_backend) {
            Backend backend = scripted_backend;
            lock.unlock();
            return backend(arguments);
        }
    }

    int out_fds[2];
    int err_fds[2];
    if (pipe2(out_fds, O_CLOEXEC) != 0) {
        return failed(Outcome::Failed, std::string("File dialog: no pipe for zenity (") + std::strerror(errno) + ")");
    }
    if (pipe2(err_fds, O_CLOEXEC) != 0) {
        const int error = errno;
        close(out_fds[0]);
        close(out_fds[1]);
        return failed(Outcome::Failed, std::string("File dialog: no pipe for zenity (") + std::strerror(error) + ")");
    }
    int read_fd = out_fds[0];
    int error_fd = err_fds[0];
    fcntl(read_fd, F_SETFL, fcntl(read_fd, F_GETFL) | O_NONBLOCK);
    fcntl(error_fd, F_SETFL, fcntl(error_fd, F_GETFL) | O_NONBLOCK);

    pid_t pid = 0;
    {
        // Registered under the same lock that end_dialogs takes, so no dialog escapes it.
        std::lock_guard lock(dialogs_mutex);
        const int error = spawn_zenity(arguments, out_fds[1], err_fds[1], pid);
        close(out_fds[1]);
        close(err_fds[1]);
        if (error != 0) {
            close(read_fd);
            close(error_fd);
            if (error == ENOENT) {
                return failed(Outcome::Missing, "File dialog: zenity is not installed (not found on PATH)");
            }
            return failed(Outcome::Failed, std::string("File dialog: zenity could not be started (") +
                                               std::strerror(error) + ")");
        }
        open_dialogs[pid] = false;
    }

    const size_t limit = answer_limit();
    std::string output;
    std::string error_output;
    bool too_long = false;
    bool ignored = false;
    bool terminated = false;
    Clock::time_point terminated_at;
    int status = 0;
    for (;;) {
        pollfd entries[2];
        nfds_t count = 0;
        if (read_fd >= 0) {
            entries[count++] = {read_fd, POLLIN, 0};
        }
        if (error_fd >= 0) {
            entries[count++] = {error_fd, POLLIN, 0};
        }
        if (count > 0) {
            poll(entries, count, 50);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (read_fd >= 0 && !read_available(read_fd, output, limit, false, too_long)) {
            close(read_fd);
            read_fd = -1;
        }
        if (too_long && read_fd >= 0) {
            // No path is this long: the dialog has failed. Closing the pipe stops a writer that
            // never ends.
            close(read_fd);
            read_fd = -1;
        }
        if (error_fd >= 0 && !read_available(error_fd, error_output, error_output_limit, true, ignored)) {
            close(error_fd);
            error_fd = -1;
        }
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            // Whatever it wrote before it ended is in the pipes already; a process it left behind
            // may hold them open, so nothing more is waited for.
            if (read_fd >= 0) {
                read_available(read_fd, output, limit, false, too_long);
            }
            if (error_fd >= 0) {
                read_available(error_fd, error_output, error_output_limit, true, ignored);
            }
            break;
        }
        const bool end = too_long || ended_here(pid) || stop_asked(stop);
        if (end && !terminated) {
            if (!too_long) {
                std::lock_guard lock(dialogs_mutex);
                open_dialogs[pid] = true;
            }
            kill(pid, SIGTERM);
            terminated = true;
            terminated_at = Clock::now();
        } else if (terminated && Clock::now() - terminated_at > std::chrono::seconds(2)) {
            kill(pid, SIGKILL);
        }
    }
    if (read_fd >= 0) {
        close(read_fd);
    }
    if (error_fd >= 0) {
        close(error_fd);
    }

    bool ended;
    {
        std::lock_guard lock(dialogs_mutex);
        ended = open_dialogs[pid];
        open_dialogs.erase(pid);
    }
    if (ended) {
        return {Outcome::Cancelled, {}, {}};
    }
    if (too_long) {
        return failed(Outcome::Failed,
                      "File dialog: zenity's answer is longer than a path can be (" + std::to_string(limit) + " bytes)",
                      error_output);
    }
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code == 0) {
            if (!output.empty() && output.back() == '\n') {
                output.pop_back();
            }
            return {Outcome::Chosen, output, {}};
        }
        if (code == 1) {
            return {Outcome::Cancelled, {}, {}};
        }
        return failed(Outcome::Failed, "File dialog: zenity ended with status " + std::to_string(code), error_output);
    }
    // Ended from outside by a signal that asks it to end (a Ctrl+C in the terminal reaches the
    // whole process group, the program's own quit follows): dismissed, as when it is ended here.
    const int signal = WTERMSIG(status);
    if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
        return {Outcome::Cancelled, {}, {}};
    }
    return failed(Outcome::Failed, "File dialog: zenity ended by signal " + std::to_string(signal), error_output);
}

Answer choose_file(const StopCheck& stop) { return run({"--file-selection"}, stop); }

size_t answer_limit() { return PATH_MAX + 1; }

void set_stop_check(StopCheck stop) {
    std::lock_guard lock(stop_check_mutex);
    process_stop_check = std::move(stop);
}

void end_dialogs() {
    std::lock_guard lock(dialogs_mutex);
    for (auto& [pid, ended] : open_dialogs) {
        if (!ended) {
            ended = true;
            kill(pid, SIGTERM);
        }
    }
}

bool is_open() { return open_count.load() > 0; }

void set_backend(Backend backend) {
    std::lock_guard lock(backend_mutex);
    scripted_backend = std::move(backend);
}

} // namespace hostos::zenity
