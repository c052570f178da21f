// Other threads post into the menus while the present thread drains: the capture cancelled by the
// main thread and the device support recorded by the Gfx thread never race the menus' state.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kilnui/config_state.hpp"
#include "kilnui/controls_model.hpp"
#include "kilnui/graphics_model.hpp"
#include "posted_calls.hpp"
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

// While the present thread is held (a long frame, a window being moved), calls pile up: none is
// lost, and the drain runs them all in the order they were posted.
std::vector<uint32_t> run_arguments;

TEST(PostedCallsThreads, NothingPostedIsDroppedWhileThePresentThreadIsHeld) {
    constexpr uint32_t posts = 10000;
    run_arguments.clear();
    std::thread poster([] {
        for (uint32_t i = 0; i < posts; i++) {
            kilnui::post_to_menus([](uint32_t argument) { run_arguments.push_back(argument); }, i);
        }
    });
    poster.join();
    kilnui::drain_posted_calls();
    ASSERT_EQ(run_arguments.size(), posts);
    for (uint32_t i = 0; i < posts; i++) {
        ASSERT_EQ(run_arguments[i], i);
    }
    kilnui::drain_posted_calls();
    EXPECT_EQ(run_arguments.size(), posts) << "each call runs once";
}
