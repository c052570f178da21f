// The renderer's SDL event filter while the application ends: SDL runs the filter on whichever
// thread queues an event, so keys pressed during shutdown call it on another thread than the one
// that releases what it reads. Taken out first, the filter never runs on released objects (the
// ThreadSanitizer pass runs this suite), and the filter the application chained to gets the
// events again. The present thread stand-in holds the inspector's lock meanwhile, in the order the
// hook's header gives.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include <SDL2/SDL.h>

#include "gleam_event_filter_hook.hpp"
#include "gleam_present.hpp"

namespace {

using Gleam::EventFilterHook;
using Gleam::PresentQueue;

// What the application's filter reads: the present queue, released when it ends.
struct Renderer {
    std::unique_ptr<PresentQueue> presentQueue = std::make_unique<PresentQueue>();
    std::atomic<int> presses = 0;

    static bool filter(void *context, SDL_Event *event) {
        Renderer *renderer = static_cast<Renderer *>(context);
        if (event->type != SDL_KEYDOWN || event->key.keysym.scancode != SDL_SCANCODE_F3) {
            return false;
        }
        std::lock_guard lock(renderer->presentQueue->inspectorMutex);
        renderer->presentQueue->showRAM = !renderer->presentQueue->showRAM;
        renderer->presses++;
        return true;
    }
};

// The host's own filter, installed before the renderer's: it counts and keeps what reaches it.
std::atomic<int> hostSeen = 0;
int hostFilter(void *, SDL_Event *event) {
    if (event->type == SDL_KEYDOWN) {
        hostSeen++;
    }
    return 0;
}

TEST(EventFilterThreads, KeysPressedWhileTheApplicationEnds) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_SetEventFilter(&hostFilter, nullptr);
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        auto renderer = std::make_unique<Renderer>();
        EventFilterHook hook;
        hook.install(&Renderer::filter, renderer.get());
        hostSeen = 0;

        std::atomic<bool> stop = false;
        // The main thread pumping the window system's key presses.
        std::thread keys([&] {
            while (!stop.load()) {
                SDL_Event event{};
                event.type = SDL_KEYDOWN;
                event.key.keysym.scancode = SDL_SCANCODE_F3;
                SDL_PushEvent(&event);
            }
        });
        // The present thread drawing the inspector.
        PresentQueue *queue = renderer->presentQueue.get();
        std::atomic<bool> presenting = true;
        std::thread present([&] {
            while (presenting.load()) {
                std::lock_guard lock(queue->inspectorMutex);
                (void)queue->showRAM.load();
            }
        });
        while (renderer->presses.load() < 50) {
            std::this_thread::yield();
        }

        // The application ends: the filter first, then the threads, then what they read.
        hook.remove();
        const int pressesAtEnd = renderer->presses.load();
        presenting = false;
        present.join();
        renderer->presentQueue.reset();
        // Keys keep coming and reach the host's filter.
        while (hostSeen.load() < 50) {
            std::this_thread::yield();
        }
        stop = true;
        keys.join();
        EXPECT_EQ(renderer->presses.load(), pressesAtEnd) << "no filter call after the filter was taken out";
        SDL_EventFilter current = nullptr;
        void *userData = nullptr;
        ASSERT_TRUE(SDL_GetEventFilter(&current, &userData));
        EXPECT_EQ(current, &hostFilter) << "the host's filter is back";
    }
    SDL_SetEventFilter(nullptr, nullptr);
    SDL_Quit();
}

} // namespace
