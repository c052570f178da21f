// Running the program and its test build as a person would, for the tests of tests/program: in
// their own process under timeout, with a temporary home and working folder, SDL's X11 video and
// disk audio; their window found on the virtual X server, read back and closed; their output read
// while they run; keys and clicks sent with xdotool.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "screenshot.hpp"

namespace program_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const fs::path& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

inline uint32_t big_endian_word(const std::vector<uint8_t>& bytes, size_t index) {
    return uint32_t{bytes[4 * index]} << 24 | uint32_t{bytes[4 * index + 1]} << 16 | uint32_t{bytes[4 * index + 2]} << 8 |
           bytes[4 * index + 3];
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "e2e-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A program run in its own process, in `folder` as its working and home folder, under timeout.
struct ProgramResult {
    int exit_status = -1;
    std::string out;
    std::string err;
    int pid = 0;
};

// Where the program's standard output and error go: files the run's out and err are read from; a
// pipe nobody reads any more (as when the pager or `head` it was piped into has ended); nowhere,
// closed (as a launcher that closes them leaves them). The run's out and err are empty but for
// the first.
enum class Output { Files, UnreadPipe, Closed };

// `environment` entries are "NAME=value", or "NAME" alone to remove the variable; `arguments` go
// to the program after its name.
class Program {
public:
    Program(const char* program, const fs::path& folder, const std::vector<std::string>& environment,
            int limit_seconds = 300, const std::vector<std::string>& arguments = {}, Output output = Output::Files)
        : folder_(folder) {
        const std::string out = (folder / "stdout.txt").string(), err = (folder / "stderr.txt").string();
        std::fflush(stdout);
        pid_ = fork();
        if (pid_ == 0) {
            int out_file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err_file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (int ends[2]; output == Output::UnreadPipe && pipe(ends) == 0) {
                close(ends[0]);
                out_file = err_file = ends[1];
            }
            dup2(out_file, STDOUT_FILENO);
            dup2(err_file, STDERR_FILENO);
            if (chdir(folder.c_str()) != 0) {
                _exit(126);
            }
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", (folder / "audio.raw").c_str(), 1);
            setenv("HOME", folder.c_str(), 1);
            unsetenv("XDG_DATA_HOME");
            for (const std::string& variable : environment) {
                putenv(strdup(variable.c_str()));
            }
            const std::string limit = std::to_string(limit_seconds);
            std::vector<std::string> words = {"timeout", "-k", "10", limit, program};
            words.insert(words.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (std::string& word : words) {
                argv.push_back(word.data());
            }
            argv.push_back(nullptr);
            if (output == Output::Closed) {
                for (const int fd : {out_file, err_file, int(STDOUT_FILENO), int(STDERR_FILENO)}) {
                    close(fd);
                }
            }
            execv("/usr/bin/timeout", argv.data());
            _exit(127);
        }
    }

    // A run a failed test left behind is ended (timeout hands SIGTERM on to the program), so that
    // its window cannot stand in for the next test's.
    ~Program() {
        if (waited_ || pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill_run();
            waitpid(pid_, &status, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The process's id is timeout's; the program is its only child.
    int program_pid() const {
        std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
        int child = 0;
        children >> child;
        return child;
    }

    // Waits for the end; kills the run after `seconds`.
    ProgramResult wait(int seconds = 600) {
        waited_ = true;
        ProgramResult run;
        run.pid = pid_;
        const Clock::time_point start = Clock::now();
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() - start > std::chrono::seconds(seconds)) {
                kill_run();
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = read_text(folder_ / "stdout.txt");
        run.err = read_text(folder_ / "stderr.txt");
        return run;
    }

private:
    // Kills the program, then timeout: timeout cannot hand SIGKILL on, and a program left running
    // would keep its window on the X server, where the next test would take it for its own.
    void kill_run() {
        if (const int child = program_pid(); child > 0) {
            kill(child, SIGKILL);
        }
        kill(pid_, SIGKILL);
    }

    fs::path folder_;
    pid_t pid_ = 0;
    bool waited_ = false;
};

// An X server of the test's own (Xvfb, on the first free display), which the test can take away
// from under a program as a crashed or stopped X server would.
class XServer {
public:
    // With `font_files`, the server also reads the system's X font folders (SDL's own message box
    // needs a font from them); otherwise it has its built-in fonts alone.
    explicit XServer(bool font_files = false) {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) {
            return;
        }
        std::fflush(stdout);
        pid_ = fork();
        if (pid_ == 0) {
            close(pipe_ends[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(pipe_ends[1]);
            if (font_files) {
                execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-noreset", "-nolisten",
                       "tcp", static_cast<char*>(nullptr));
            } else {
                execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-fp", "built-ins",
                       "-noreset", "-nolisten", "tcp", static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        close(pipe_ends[1]);
        // Xvfb writes the display's number once it takes connections.
        std::string number;
        char c = 0;
        while (read(pipe_ends[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(pipe_ends[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    ~XServer() { stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool started() const { return !display_.empty(); }
    // ":<n>", for DISPLAY.
    const std::string& display() const { return display_; }

    // Kills the server at once, as a crash would; waits until it is gone.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = 0;
        }
    }

private:
    pid_t pid_ = 0;
    std::string display_;
};

// Top-level X windows titled `title`, with their size.
struct XWindowFound {
    Window id = 0;
    int width = 0;
    int height = 0;
    // Mapped, with its parents: on the screen, able to take the focus and be read.
    bool viewable = false;
};

// Windows come and go under the tests' feet: one listed by XQueryTree may be gone before its name
// is read, a message box may close as it is answered. Xlib's default error handler would end the
// test's process there; after this call such a request fails instead (BadWindow, BadMatch,
// BadDrawable) and the window counts as not there. Any other error is handled as before.
void tolerate_vanished_windows();

// Every window under `parent` titled `title`, parents before their children; at most `limit`.
inline void find_windows(Display* display, Window parent, const char* title, std::vector<XWindowFound>& found,
                         size_t limit = SIZE_MAX) {
    tolerate_vanished_windows();
    Window root = 0, parent_out = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &parent_out, &children, &count) == 0) {
        return;
    }
    for (unsigned i = 0; i < count && found.size() < limit; i++) {
        // The name in any text encoding (SDL's message box names its window in UTF-8): an ASCII
        // title has the same bytes in each.
        XTextProperty name{};
        if (XGetWMName(display, children[i], &name) != 0 && name.value != nullptr) {
            if (name.format == 8 && std::string(reinterpret_cast<const char*>(name.value), name.nitems) == title) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, children[i], &attributes) != 0) {
                    found.push_back({children[i], attributes.width, attributes.height, attributes.map_state == IsViewable});
                }
            }
            XFree(name.value);
        }
        find_windows(display, children[i], title, found, limit);
    }
    if (children != nullptr) {
        XFree(children);
    }
}

// The first window titled `title`; none (id 0) when there is none.
inline XWindowFound find_window(Display* display, Window parent, const char* title) {
    std::vector<XWindowFound> found;
    find_windows(display, parent, title, found, 1);
    return found.empty() ? XWindowFound{} : found.front();
}

// Asks the window to close, as a window manager's close button does.
inline void close_window(Display* display, Window window) {
    tolerate_vanished_windows();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

template <typename Condition>
bool wait_until(int seconds, Condition condition) {
    const Clock::time_point start = Clock::now();
    while (!condition()) {
        if (Clock::now() - start > std::chrono::seconds(seconds)) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The names of a process's threads.
inline std::set<std::string> program_threads(int pid) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.insert(name);
    }
    return names;
}

// The processes whose working folder is `folder`.
inline std::vector<int> processes_in(const fs::path& folder) {
    std::vector<int> pids;
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(folder, error);
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code ignored;
        if (fs::read_symlink(entry.path() / "cwd", ignored) == canonical) {
            pids.push_back(std::stoi(name));
        }
    }
    return pids;
}

inline const char* const settings_files[] = {"general.json", "graphics.json", "controls.json", "sound.json"};

// The picture's fill colour, RGBA 5551 0x1121, as 8-bit channels.
inline constexpr int FillColor[3] = {16, 33, 132};

inline bool near_fill(const uint8_t* pixel, int tolerance = 12) {
    for (int c = 0; c < 3; c++) {
        if (std::abs(int(pixel[c]) - FillColor[c]) > tolerance) {
            return false;
        }
    }
    return true;
}

// The triangles are red and yellow texels times the light: red above blue, clearly not the fill.
inline bool picture_colour(const uint8_t* pixel) { return !near_fill(pixel, 24) && int(pixel[0]) > int(pixel[2]) + 24; }

// A folder for the test build: portable (the application folder is the working folder), the
// synthetic ROM stored as the launcher stores it, and graphics settings.
inline void prepare_synthetic_folder(const fs::path& folder, const std::string& graphics_json) {
    std::ofstream(folder / "portable.txt").put('\n');
    fs::copy_file(SYNTHETIC_ROM, folder / "svnat.synthetic.z64");
    std::ofstream(folder / "graphics.json") << graphics_json;
}

// The program's output so far (its standard output file).
inline std::string output_so_far(const fs::path& folder) { return read_text(folder / "stdout.txt"); }

// Waits until the program's output holds `text`; false after `seconds`.
inline bool wait_for_output(const fs::path& folder, const std::string& text, int seconds = 60) {
    return wait_until(seconds, [&] { return output_so_far(folder).find(text) != std::string::npos; });
}

// Runs xdotool with these arguments (no shell); true when it exits with status 0.
bool xdotool(const std::vector<std::string>& arguments);

// Gives the window the keyboard focus, then presses and releases each key. They go at once: the
// menus take one press a frame, in order, however fast the keys came.
void press_keys(Window window, const std::vector<std::string>& keys);

// Moves the pointer into the window at (x, y) and waits until the test build says its menus' frame
// had the pointer there ("e2e: pointer x y" in the output in `folder`); false when that line did
// not come within a minute.
bool move_pointer(Window window, const fs::path& folder, int x, int y);

// Moves the pointer as move_pointer does and clicks the left button; false when the pointer's line
// did not come within a minute (the click is made all the same).
bool click(Window window, const fs::path& folder, int x, int y);

// The rectangle the test build last printed for a widget ("e2e: item <name> x0 y0 x1 y1"); all
// zero when it printed none.
struct ItemRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool found() const { return x1 > x0 && y1 > y0; }
};
ItemRect printed_item(const std::string& output, const std::string& name);

} // namespace program_test
