#include "lost_display.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <SDL2/SDL.h>

#include "hostos/game_status.hpp"

// Last: the X11 headers define macros (None, Status, Bool) other headers use as names.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

std::atomic<bool> lost{false};
// The window's connection, whose loss quits the program in order.
std::atomic<Display*> watched{nullptr};
// The program's process. SDL shows its own message box from a child process it forks, which
// inherits this handler with the rest of the program's memory.
std::atomic<pid_t> program_process{0};
// How long a thread whose own connection was lost waits for the quit to end the program.
constexpr std::chrono::seconds quit_wait{30};
// How long the event loop has to take up the quit asked for a lost or failing window.
constexpr std::chrono::seconds quit_request_wait{5};

// Xlib calls this first on every call that finds a connection broken (again and again as SDL
// goes on polling), then, when it returns, the connection's exit handler: Xlib's own, which calls
// exit() on whatever thread made the call, for every connection but the window's. The cause is
// said once.
int report_lost_display(Display* display) {
    if (getpid() != program_process.load()) {
        // SDL's message box, in its child process: a copy of the program without its threads, on
        // a connection of its own. exit() would run the program's exit handlers and static
        // destructors on that copy. It ends at once, silently: the box fails in the program, whose
        // own connection reports the loss and quits.
        _exit(1);
    }
    if (!lost.exchange(true)) {
        std::fprintf(stderr, "Starwatch Native lost its display \"%s\": the X server closed the connection or stopped\n",
                     DisplayString(display));
        std::fflush(stderr);
    }
    Display* const window_display = watched.load();
    if (window_display == nullptr) {
        // Lost while SDL was still opening it, before the window: nothing runs yet that a quit
        // would have to end. The end is that of any other start-up failure.
        std::fflush(stdout);
        std::quick_exit(1);
    }
    if (display != window_display) {
        // Another connection of this process, with Xlib's exit handler still: this thread must not
        // return. It asks for the quit, which the main thread carries out in order, and waits for
        // it to end the process. Should the quit wait for this very thread, the program ends as a
        // failed start does once the wait is over.
        hostos::quit();
        std::this_thread::sleep_for(quit_wait);
        std::fflush(stdout);
        std::quick_exit(1);
    }
    return 0;
}

// The quit a closed window asks for, handed to the main thread's event loop, which keeps what an
// open configuration menu holds and quits in order. Asked once: Xlib reports the broken connection
// again at every later call. Should the loop not have quit a while after the request, the quit
// is made at once.
void quit_as_a_closed_window_does() {
    using Clock = std::chrono::steady_clock;
    static std::atomic<Clock::rep> asked_at{0};
    Clock::rep expected = 0;
    const Clock::rep now = Clock::now().time_since_epoch().count();
    if (!asked_at.compare_exchange_strong(expected, now)) {
        if (Clock::duration(now - expected) > quit_request_wait) {
            hostos::quit();
        }
        return;
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    if (SDL_PushEvent(&quit) < 0) {
        hostos::quit();
    }
}

// Then this, in place of Xlib's own, which calls exit() on whatever thread made the call, while
// the game's and the renderer's threads still run. Returning lets Xlib fail the call; the quit
// ends the program in order from the main thread.
void quit_on_lost_display(Display*, void*) {
    quit_as_a_closed_window_does();
}

// An error of a request (Xlib's own handler prints it and calls exit() under the running
// threads): the window destroyed by another program, say. The first is said in one line and ends
// the program as a lost display does. SDL sets handlers of its own around the calls it expects
// to fail, and puts this one back after them.
int report_display_error(Display* display, XErrorEvent* error) {
    if (getpid() != program_process.load()) {
        _exit(1); // SDL's message box in its child process, as above
    }
    if (!lost.exchange(true)) {
        char text[256] = {};
        XGetErrorText(display, error->error_code, text, sizeof(text));
        std::fprintf(stderr, "Starwatch Native's window on \"%s\" stopped working: %s (request %d.%d)\n", DisplayString(display), text,
                     int(error->request_code), int(error->minor_code));
        std::fflush(stderr);
    }
    quit_as_a_closed_window_does();
    return 0;
}

} // namespace

namespace vale {

void report_lost_display_from_start() {
    program_process = getpid();
    XSetIOErrorHandler(report_lost_display);
}

void watch_display_connection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr) {
        return;
    }
    XSetIOErrorExitHandler(info.info.x11.display, quit_on_lost_display, nullptr);
    watched = info.info.x11.display;
    // Again, should SDL have set its own meanwhile.
    XSetIOErrorHandler(report_lost_display);
    XSetErrorHandler(report_display_error);
}

bool display_lost() {
    return lost.load();
}

} // namespace vale
