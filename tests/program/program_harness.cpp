/*
 * Drives the tests' windows by starting xdotool as a child process and waiting for it to exit.
 * Pointer moves are confirmed through the text the program prints to its output file, and widget
 * positions are parsed from that same text. A separate X error handler, installed once per
 * process, lets requests on closed windows fail quietly.
 */
#include "program_harness.hpp"

#include <cstdio>
#include <mutex>
#include <sstream>

namespace program_test {

namespace {

XErrorHandler default_x_error_handler = nullptr;

int ignore_vanished_window(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadMatch || error->error_code == BadDrawable) {
        return 0;
    }
    return default_x_error_handler != nullptr ? default_x_error_handler(display, error) : 0;
}

} // namespace

void tolerate_vanished_windows() {
    static std::once_flag once;
    // Once only: a second XSetErrorHandler would return ignore_vanished_window itself, which would
    // then call itself without end on other errors.
    std::call_once(once, [] { default_x_error_handler = XSetErrorHandler(ignore_vanished_window); });
}

bool xdotool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string name = "xdotool";
    argv.push_back(name.data());
    // execvp wants writable char pointers; argv points into these copies, so they must stay
    // unchanged until the exec.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execvp("xdotool", argv.data());
        // Reached only when execvp fails; the 127 makes the parent return false.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void press_keys(Window window, const std::vector<std::string>& keys) {
    xdotool({"windowfocus", "--sync", std::to_string(window)});
    for (const std::string& key : keys) {
        xdotool({"key", "--clearmodifiers", key});
    }
}

bool move_pointer(Window window, const fs::path& folder, int x, int y) {
    xdotool({"mousemove", "--window", std::to_string(window), "--sync", std::to_string(x), std::to_string(y)});
    // The closing newline keeps a wait for "5 1" from matching "5 10".
    return wait_for_output(folder, "e2e: pointer " + std::to_string(x) + " " + std::to_string(y) + "\n", 60);
}

bool click(Window window, const fs::path& folder, int x, int y) {
    // ImGui takes a click on some widgets (tabs) only once a frame had the pointer over them.
    const bool taken = move_pointer(window, folder, x, y);
    xdotool({"click", "1"});
    return taken;
}

ItemRect printed_item(const std::string& output, const std::string& name) {
    ItemRect rect;
    const std::string start = "e2e: item " + name + " ";
    // The last match wins, so a widget that moved gives its newest place.
    const size_t at = output.rfind(start);
    if (at != std::string::npos) {
        std::istringstream in(output.substr(at + start.size(), output.find('\n', at) - at - start.size()));
        in >> rect.x0 >> rect.y0 >> rect.x1 >> rect.y1;
    }
    return rect;
}

} // namespace program_test
