// Other threads post into the menus while the present thread drains: the capture cancelled by the
// main thread and the device support recorded by the Gfx thread never race the menus' state.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kilnui/config_state.hpp"
#include "kilnui/controls_model.hpp"
#include "kilnui/graphics_model.hpp"
#include "vale/input_devices.hpp"

TEST(PostedCallsThreads, CaptureCancelledWhileThePresentThreadDrains) {
    constexpr int captures = 300;
    std::atomic<int> started{0};
    std::atomic<bool> done{false};
    std::thread main_thread([&] {
        for (int i = 0; started < captures; i++) {
            if (kiln::all_input_disabled() && kiln::get_scanned_input_index() >= 0) {
                kiln::cancel_scanning_input();
            }
            if (i % 100 == 0) {
                kilnui::toggle_fullscreen();
            }
            std::this_thread::yield();
        }
        done = true;
    });
    std::thread gfx_thread([] { kilnui::update_supported_options(); });

    while (!done) {
        kilnui::drain_posted_calls();
        if (!kiln::all_input_disabled()) {
            kilnui::start_input_binding(kiln::GameInput::B, started++ % 2);
        }
        (void)kilnui::active_binding_input();
        (void)kilnui::options_changed();
        std::this_thread::yield();
    }
    main_thread.join();
    gfx_thread.join();
    kiln::cancel_scanning_input();
    kilnui::drain_posted_calls();
    EXPECT_FALSE(kiln::all_input_disabled());
    EXPECT_EQ(kiln::get_scanned_input_index(), -1);
}
