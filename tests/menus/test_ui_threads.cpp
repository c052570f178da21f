// What other threads ask of the menus while the present thread draws: events queued and the
// mouse activation, taken by the draw hook without any lock shared with those threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
    draw_hook(&list, &framebuffer);
    EXPECT_TRUE(drain_events().empty()) << "every event was taken by a frame";
    EXPECT_TRUE(get_ui_state().input_seen);
    deinit_hook();
}

} // namespace
} // namespace kilnui::test
