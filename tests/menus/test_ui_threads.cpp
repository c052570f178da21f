// What other threads ask of the menus while the present thread draws: events queued and the
// mouse activation, taken by the draw hook; events in the order they were queued, across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kilnui/menus.hpp"
#include "kilnui/ui_context.hpp"
#include "recording_device.hpp"

namespace kilnui::test {
namespace {

const uint8_t* no_keys(int* count) {
    static const uint8_t keys[512] = {};
    *count = 512;
    return keys;
}

TEST(MenuThreads, EventsAndTheMouseActivationFromAnotherThreadReachTheFrames) {
    setenv("SV_MENUS_BUILTIN_FONT", "1", 1);
    set_key_state_source(no_keys);
    set_current_menu(Menu::Launcher);
    Gleam::test::FakeInterface renderInterface;
    RecordingDevice device;
    RecordingList list;
    RecordedFramebuffer framebuffer;
    framebuffer.width = 640;
    framebuffer.height = 360;
    init_hook(&renderInterface, &device);

    constexpr int count = 2000;
    std::atomic<bool> done{false};
    std::thread main_thread([&] {
        for (int i = 0; i < count; i++) {
            SDL_Event event{};
            event.type = i % 2 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.keysym.scancode = SDL_SCANCODE_A;
            ASSERT_TRUE(queue_event(event));
            if (i % 100 == 0) {
                activate_mouse();
            }
        }
        done = true;
    });
    while (!done) {
        draw_hook(&list, &framebuffer);
        list.commands.clear();
    }
    main_thread.join();
    // The presses left are taken one a frame.
    for (int i = 0; i < count; i++) {
        draw_hook(&list, &framebuffer);
        list.commands.clear();
    }
    EXPECT_TRUE(drain_events().empty()) << "every event was taken by a frame";
    EXPECT_TRUE(get_ui_state().input_seen);
    deinit_hook();
}

// Two producers take turns: each queues its event only after the other's call has returned, so
// every event is queued strictly after the one before it and must come out after it.
TEST(MenuThreads, EventsFromSeveralThreadsComeOutInTheOrderTheyWereQueued) {
    drain_events();
    constexpr int rounds = 2000;
    std::atomic<int> turn{0}; // the number of events queued so far; even: the first thread's turn
    auto producer = [&](int parity) {
        for (int i = parity; i < 2 * rounds; i += 2) {
            while (turn.load(std::memory_order_acquire) != i) {
                std::this_thread::yield();
            }
            SDL_Event event{};
            event.type = SDL_USEREVENT;
            event.user.code = i;
            EXPECT_TRUE(queue_event(event));
            turn.store(i + 1, std::memory_order_release);
        }
    };
    std::thread first(producer, 0);
    std::thread second(producer, 1);
    std::vector<int32_t> codes;
    SDL_Event event;
    while (codes.size() < 2 * rounds) {
        if (try_deque_event(event)) {
            codes.push_back(event.user.code);
        } else {
            std::this_thread::yield();
        }
    }
    first.join();
    second.join();
    for (int i = 0; i < 2 * rounds; i++) {
        ASSERT_EQ(codes[size_t(i)], i) << "event " << i << " came out of order";
    }
}

} // namespace
} // namespace kilnui::test
