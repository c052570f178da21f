#include "lost_display.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <SDL2/SDL.h>

#include "hostos/game_status.hpp"

// Last: the X11 headers define macros (None, Status, Bool) other headers use as names.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

std::atomic<bool> lost{false};
// The window's connection, whose loss quits the program in order.
std::atomic<Display*> watched{nullptr};

// Xlib calls this first on every call that finds the connection broken (again and again as SDL
// goes on polling): the cause is said once.
int report_lost_display(Display* display) {
    if (!lost.exchange(true)) {
        std::fprintf(stderr, "Starwatch Native lost its display \"%s\": the X server closed the connection or stopped\n",
                     DisplayString(display));
        std::fflush(stderr);
    }
    if (watched.load() == nullptr) {
        // Lost while SDL was still opening it, before the window: nothing runs yet that a quit
        // would have to end. The end is that of any other start-up failure.
        std::fflush(stdout);
        std::quick_exit(1);
    }
    return 0;
}

// Then this, in place of Xlib's own, which calls exit() on whatever thread made the call, while
// the game's and the renderer's threads still run. Returning lets Xlib fail the call; the quit
// ends the program in order from the main thread.
void quit_on_lost_display(Display*, void*) {
    hostos::quit();
}

} // namespace

namespace vale {

void report_lost_display_from_start() {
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
}

bool display_lost() {
    return lost.load();
}

} // namespace vale
