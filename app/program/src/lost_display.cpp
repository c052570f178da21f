#include "lost_display.hpp"

#include <atomic>
#include <cstdio>

#include <SDL2/SDL.h>

#include "hostos/game_status.hpp"

// Last: the X11 headers define macros (None, Status, Bool) other headers use as names.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

std::atomic<bool> lost{false};

// Xlib calls this first on every call that finds the connection broken (again and again as SDL
// goes on polling): the cause is said once.
int report_lost_display(Display* display) {
    if (!lost.exchange(true)) {
        std::fprintf(stderr, "Starwatch Native lost its display \"%s\": the X server closed the connection or stopped\n",
                     DisplayString(display));
        std::fflush(stderr);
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

void watch_display_connection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr) {
        return;
    }
    XSetIOErrorHandler(report_lost_display);
    XSetIOErrorExitHandler(info.info.x11.display, quit_on_lost_display, nullptr);
}

bool display_lost() {
    return lost.load();
}

} // namespace vale
