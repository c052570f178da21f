/*
 * Wraps the SDL window the renderer draws to, whether a host hands it over or this code creates
 * it, and adds full-screen, refresh-rate, movement and event-filter handling. The setup overload
 * with a title creates the window, then goes through the RenderWindow overload as a host's window
 * would. The destructor releases just what the title overload acquired, so a host's own window is
 * not destroyed here.
 */
#include "gleam_application_window.hpp"

#include <cstdio>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace Gleam {

ApplicationWindow::~ApplicationWindow() {
    // The filter's callback has this object as its context, so it goes first; linuxWindow is built
    // on the SDL window and goes before it.
    removeEventFilter();
    linuxWindow.reset();
    if (ownWindow != nullptr) {
        SDL_DestroyWindow(ownWindow);
    }
    if (ownVideoSubsystem) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

void ApplicationWindow::setup(RenderWindow window, Listener *newListener, uint32_t threadId) {
    (void)threadId;
    listener = newListener;
    windowHandle = window;
    linuxWindow.reset();
    if (window.window != nullptr) {
        linuxWindow = std::make_unique<LinuxWindow>(window.window);
    }
    // Without a window from the host, the fallback is SDL's window with ID 1, looked up only while
    // video is running.
    if (listener != nullptr && listener->usesWindowMessageFilter() && sdlWindow == nullptr && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        sdlWindow = window.window != nullptr ? window.window : SDL_GetWindowFromID(1);
    }
}

void ApplicationWindow::setup(const char *title, Listener *newListener) {
    // Reference-counted, so a host that already runs SDL's video keeps it.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::printf("Failed to init SDL2 video: %s\n", SDL_GetError());
        return;
    }
    // Recorded before the steps that can return early, so the destructor still gives the reference
    // back.
    ownVideoSubsystem = true;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        std::printf("Failed to get SDL2 desktop display mode: %s\n", SDL_GetError());
        return;
    }
    const int width = 1280;
    const int height = 720;
    // Centred on the desktop: a 1920x1080 mode gives the position (320, 180).
    ownWindow = SDL_CreateWindow(title, (mode.w - width) / 2, (mode.h - height) / 2, width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN);
    if (ownWindow == nullptr) {
        std::printf("Failed to create SDL2 window: %s\n", SDL_GetError());
        return;
    }
    sdlWindow = ownWindow;
    RenderWindow window;
    window.window = ownWindow;
    SDL_SysWMinfo info;
    // SDL fills in info only when the caller has stated its version.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(ownWindow, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        window.display = info.info.x11.display;
        window.xWindow = info.info.x11.window;
    }
    setup(window, newListener, 0);
}

void ApplicationWindow::setFullScreen(bool value) {
    // toggleFullscreen takes no target value, so a repeated request must stop here or it would
    // flip the mode back.
    if (value == fullScreen) {
        return;
    }
    if (linuxWindow != nullptr) {
        linuxWindow->toggleFullscreen();
    }
    fullScreen = value;
}

void ApplicationWindow::detectRefreshRate() {
    if (linuxWindow != nullptr) {
        const int rate = linuxWindow->getRefreshRate();
        refreshRate = rate > 0 ? uint32_t(rate) : 0;
    }
}

bool ApplicationWindow::detectWindowMoved() {
    LinuxWindowAttributes attributes;
    if (linuxWindow != nullptr) {
        linuxWindow->getWindowAttributes(&attributes);
    }
    if (attributes.x == lastWindowX && attributes.y == lastWindowY) {
        return false;
    }
    lastWindowX = attributes.x;
    lastWindowY = attributes.y;
    return true;
}

void ApplicationWindow::sdlCheckFilterInstallation() {
    if (filterHook.installed() || sdlWindow == nullptr) {
        return;
    }
    filterHook.install(
        [](void *context, SDL_Event *event) {
            ApplicationWindow *window = static_cast<ApplicationWindow *>(context);
            return window->listener != nullptr && window->listener->sdlEventFilter(event);
        },
        this);
}

void ApplicationWindow::removeEventFilter() { filterHook.remove(); }

} // namespace Gleam
