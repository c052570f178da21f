// Window facts the renderer's threads need (size, position, refresh rate) and the full-screen
// toggle, for an SDL window on Linux. SDL's video functions belong to the main thread, so the
// helper keeps the last values in a cache any thread can read and refreshes it on the main
// thread: at once when asked there, and through the main-thread task queue otherwise.
//
// The thread that pumps SDL events must call LinuxWindow::runMainThreadTasks regularly.
#pragma once

#include <cstdint>
#include <memory>

#include "gleam_render_window.hpp"

namespace Gleam {

struct LinuxWindowAttributes {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class LinuxWindow {
public:
    // Fills both caches before it returns, waiting for the main thread when made elsewhere.
    explicit LinuxWindow(SDL_Window *window);
    // Updates still queued for this window are dropped; none runs after this returns.
    ~LinuxWindow();
    LinuxWindow(const LinuxWindow &) = delete;
    LinuxWindow &operator=(const LinuxWindow &) = delete;

    // Off the main thread: the value of the last update, and a new update is queued.
    void getWindowAttributes(LinuxWindowAttributes *attributes);
    // The refresh rate of the window's display in Hz, 0 when unknown; cached as above.
    int getRefreshRate();
    void toggleFullscreen();
    void updateWindowAttributesInternal(bool synchronous);
    void updateRefreshRateInternal(bool synchronous);

    // Runs the updates other threads queued; call it from the thread that pumps SDL events.
    static void runMainThreadTasks();
    static bool isMainThread();

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace Gleam
