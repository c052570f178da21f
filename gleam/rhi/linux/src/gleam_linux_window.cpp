#include "gleam_linux_window.hpp"

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

#include <SDL2/SDL.h>
#include <unistd.h>

namespace Gleam {

namespace {

// Work for the main thread, queued by the others.
class MainThreadQueue {
public:
    void push(std::function<void()> task) {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }

    void run() {
        std::deque<std::function<void()>> pending;
        {
            std::lock_guard lock(mutex);
            pending.swap(tasks);
        }
        for (auto &task : pending) task();
    }

private:
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
};

MainThreadQueue &mainThreadQueue() {
    static MainThreadQueue queue;
    return queue;
}

} // namespace

// Shared with the queued updates, which may outlive the helper: they touch the window only
// while the helper is alive, under the same lock its destructor takes.
struct LinuxWindow::State {
    SDL_Window *window = nullptr;
    bool alive = true;
    std::mutex mutex;
    LinuxWindowAttributes attributes;
    std::atomic<int> refreshRate = 0;
    // An update is already queued: readers polling every frame queue no more.
    std::atomic<bool> attributesQueued = false;
    std::atomic<bool> refreshRateQueued = false;

    void updateAttributes() {
        std::lock_guard lock(mutex);
        if (!alive) return;
        SDL_GetWindowPosition(window, &attributes.x, &attributes.y);
        SDL_GetWindowSize(window, &attributes.width, &attributes.height);
    }

    void updateRefreshRate() {
        std::lock_guard lock(mutex);
        if (!alive) return;
        SDL_DisplayMode mode;
        const int display = SDL_GetWindowDisplayIndex(window);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) refreshRate = mode.refresh_rate;
    }

    void toggleFullscreen() {
        std::lock_guard lock(mutex);
        if (!alive) return;
        const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
};

namespace {

// Runs the task on the main thread: directly there, else queued, waiting for it when asked.
void onMainThread(std::function<void()> task, bool synchronous) {
    if (LinuxWindow::isMainThread()) {
        task();
        return;
    }
    if (!synchronous) {
        mainThreadQueue().push(std::move(task));
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    mainThreadQueue().push([task = std::move(task), done] {
        task();
        done->set_value();
    });
    finished.wait();
}

} // namespace

LinuxWindow::LinuxWindow(SDL_Window *window) : state(std::make_shared<State>()) {
    state->window = window;
    onMainThread(
        [state = state] {
            state->updateAttributes();
            state->updateRefreshRate();
        },
        true);
}

LinuxWindow::~LinuxWindow() {
    std::lock_guard lock(state->mutex);
    state->alive = false;
}

void LinuxWindow::getWindowAttributes(LinuxWindowAttributes *attributes) {
    if (isMainThread()) state->updateAttributes();
    {
        std::lock_guard lock(state->mutex);
        *attributes = state->attributes;
    }
    if (!isMainThread()) updateWindowAttributesInternal(false);
}

int LinuxWindow::getRefreshRate() {
    if (isMainThread()) {
        state->updateRefreshRate();
        return state->refreshRate;
    }
    const int cached = state->refreshRate;
    updateRefreshRateInternal(false);
    return cached;
}

void LinuxWindow::toggleFullscreen() {
    onMainThread([state = state] { state->toggleFullscreen(); }, false);
}

void LinuxWindow::updateWindowAttributesInternal(bool synchronous) {
    if (!synchronous && state->attributesQueued.exchange(true)) return;
    onMainThread(
        [state = state, synchronous] {
            if (!synchronous) state->attributesQueued = false;
            state->updateAttributes();
        },
        synchronous);
}

void LinuxWindow::updateRefreshRateInternal(bool synchronous) {
    if (!synchronous && state->refreshRateQueued.exchange(true)) return;
    onMainThread(
        [state = state, synchronous] {
            if (!synchronous) state->refreshRateQueued = false;
            state->updateRefreshRate();
        },
        synchronous);
}

void LinuxWindow::runMainThreadTasks() { mainThreadQueue().run(); }

// The main thread of a Linux process carries the process id as its thread id.
bool LinuxWindow::isMainThread() { return gettid() == getpid(); }

} // namespace Gleam
