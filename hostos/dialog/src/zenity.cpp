#include "hostos/zenity.hpp"

#include <fcntl.h>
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

struct OpenCount {
    OpenCount() { open_count.fetch_add(1); }
    ~OpenCount() { open_count.fetch_sub(1); }
};

hostos::zenity::Answer failed(const char* format, const char* detail) {
    std::fprintf(stderr, format, detail);
    return {hostos::zenity::Outcome::Failed, {}};
}

bool ended_here(pid_t pid) {
    std::lock_guard lock(dialogs_mutex);
    return open_dialogs[pid];
}

// Starts zenity with stdin from /dev/null and stdout into `out_fd`; 0 or the error number.
int spawn_zenity(const std::vector<std::string>& arguments, int out_fd, pid_t& pid) {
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
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int error = posix_spawnp(&pid, "zenity", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// Reads what is in the pipe now, without waiting; false at its end.
bool read_available(int fd, std::string& out) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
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

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return failed("File dialog: no pipe for zenity (%s)\n", std::strerror(errno));
    }
    const int read_fd = fds[0];
    const int write_fd = fds[1];
    fcntl(read_fd, F_SETFL, fcntl(read_fd, F_GETFL) | O_NONBLOCK);

    pid_t pid = 0;
    {
        // Registered under the same lock that end_dialogs takes, so no dialog escapes it.
        std::lock_guard lock(dialogs_mutex);
        const int error = spawn_zenity(arguments, write_fd, pid);
        close(write_fd);
        if (error != 0) {
            close(read_fd);
            return failed("File dialog: zenity could not be started (%s)\n", std::strerror(error));
        }
        open_dialogs[pid] = false;
    }

    std::string output;
    bool pipe_open = true;
    bool terminated = false;
    Clock::time_point terminated_at;
    int status = 0;
    for (;;) {
        if (pipe_open) {
            pollfd entry{read_fd, POLLIN, 0};
            poll(&entry, 1, 50);
            pipe_open = read_available(read_fd, output);
        }
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            // Whatever it wrote before it ended is in the pipe already; a process it left behind
            // may hold the pipe open, so nothing more is waited for.
            if (pipe_open) {
                read_available(read_fd, output);
            }
            break;
        }
        if (!pipe_open) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const bool end = ended_here(pid) || (stop && stop());
        if (end && !terminated) {
            std::lock_guard lock(dialogs_mutex);
            open_dialogs[pid] = true;
            kill(pid, SIGTERM);
            terminated = true;
            terminated_at = Clock::now();
        } else if (terminated && Clock::now() - terminated_at > std::chrono::seconds(2)) {
            kill(pid, SIGKILL);
        }
    }
    close(read_fd);

    bool ended;
    {
        std::lock_guard lock(dialogs_mutex);
        ended = open_dialogs[pid];
        open_dialogs.erase(pid);
    }
    if (ended) {
        return {Outcome::Cancelled, {}};
    }
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code == 0) {
            if (!output.empty() && output.back() == '\n') {
                output.pop_back();
            }
            return {Outcome::Chosen, output};
        }
        if (code == 1) {
            return {Outcome::Cancelled, {}};
        }
        return failed("File dialog: zenity ended with status %s\n", std::to_string(code).c_str());
    }
    return failed("File dialog: zenity ended by signal %s\n", std::to_string(WTERMSIG(status)).c_str());
}

Answer choose_file(const StopCheck& stop) { return run({"--file-selection"}, stop); }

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
