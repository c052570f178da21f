// The renderer's view of the window it draws into: the host's SDL window or one of its own, the
// display refresh rate and window position for the present thread, and an SDL event filter
// chained in front of the host's so that the listener (the application) sees every event first.
#pragma once

#include <cstdint>
#include <memory>

#include <SDL2/SDL_events.h>

#include "gleam_event_filter_hook.hpp"
#include "gleam_linux_window.hpp"
#include "gleam_render_window.hpp"

namespace Gleam {

struct ApplicationWindow {

    struct Listener {
        virtual ~Listener() = default;
        // Whether the host's SDL window is looked up for event filtering.
        virtual bool usesWindowMessageFilter() = 0;
        // True when the event was consumed.
        virtual bool sdlEventFilter(SDL_Event *event) = 0;
    };

    RenderWindow windowHandle;
    std::unique_ptr<LinuxWindow> linuxWindow;
    Listener *listener = nullptr;
    uint32_t refreshRate = 0;
    bool fullScreen = false;
    int32_t lastWindowX = INT32_MAX;
    int32_t lastWindowY = INT32_MAX;
    SDL_Window *sdlWindow = nullptr;
    // The event filter, chained in front of the one installed before it.
    EventFilterHook filterHook;

    ApplicationWindow() = default;
    // Removes the event filter (removeEventFilter), then frees the window helper and a window of
    // its own.
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow &) = delete;
    ApplicationWindow &operator=(const ApplicationWindow &) = delete;

    // Wraps the host's window. The thread id is not used.
    void setup(RenderWindow window, Listener *listener, uint32_t threadId);
    // Creates a resizable 1280 × 720 Vulkan window centred on the first display.
    void setup(const char *title, Listener *listener);
    void setFullScreen(bool fullScreen);
    void detectRefreshRate();
    uint32_t getRefreshRate() const { return refreshRate; }
    // True when the window's origin changed since the last call (and on the first call).
    bool detectWindowMoved();
    // Installs the event filter once an SDL window is known.
    void sdlCheckFilterInstallation();
    // Takes the event filter out, reinstalling the one it was chained to: once it returns, no
    // filter call reaches the listener. Shutdown calls it before it releases what the listener reads.
    void removeEventFilter();

private:
    SDL_Window *ownWindow = nullptr;
    bool ownVideoSubsystem = false;
};

} // namespace Gleam
