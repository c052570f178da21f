// Real key presses on an X server (the suite runs under its own Xvfb): xdotool presses keys in a
// focused SDL window, SDL's own key array feeds the polls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <SDL.h>

#include "child_process.hpp"
#include "hostos/renderer.hpp"
#include "kilnui/config_state.hpp"
#include "kilnui/menus.hpp"
#include "kilnui/setting_values.hpp"
#include "vale/input_bindings.hpp"
#include "vale/input_devices.hpp"

namespace renderer = hostos::renderer;

namespace {

bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return run_program_and_wait(std::move(args));
}

// Pumps events until the key array shows the key as wanted, for at most two seconds.
bool pump_until(SDL_Scancode key, bool down) {
    for (int i = 0; i < 200; i++) {
        kiln::handle_events();
        int count = 0;
        const uint8_t* keys = SDL_GetKeyboardState(&count);
        if ((keys[key] != 0) == down) {
            return true;
        }
        SDL_Delay(10);
    }
    return false;
}

uint16_t n64_buttons() {
    kiln::poll_inputs();
    uint16_t buttons = 0;
    float x = 0.0f;
    float y = 0.0f;
    kiln::get_n64_input(0, &buttons, &x, &y);
    return buttons;
}

} // namespace

TEST(RealKeys, XdotoolPressesReachTheN64Controller) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    kilnui::register_menu_services();
    // The menus start on the launcher; the game gets the keys only with no menu shown.
    kilnui::set_current_menu(kilnui::Menu::None);
    vale::reset_input_bindings();
    kiln::set_joystick_deadzone(5);
    SDL_Window* window = SDL_CreateWindow("keys", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    for (int i = 0; i < 200 && SDL_GetKeyboardFocus() != window; i++) {
        SDL_RaiseWindow(window);
        SDL_SetWindowInputFocus(window);
        kiln::handle_events();
        SDL_Delay(10);
    }
    ASSERT_EQ(SDL_GetKeyboardFocus(), window);

    ASSERT_TRUE(xdotool({"keydown", "space"}));
    ASSERT_TRUE(pump_until(SDL_SCANCODE_SPACE, true));
    EXPECT_EQ(n64_buttons(), 0x8000);
    ASSERT_TRUE(xdotool({"keyup", "space"}));
    ASSERT_TRUE(pump_until(SDL_SCANCODE_SPACE, false));
    EXPECT_EQ(n64_buttons(), 0);

    // Alt+Return: full screen toggled once, START (Return) held back from the game.
    renderer::GraphicsConfig before = renderer::get_graphics_config();
    ASSERT_TRUE(xdotool({"keydown", "alt+Return"}));
    ASSERT_TRUE(pump_until(SDL_SCANCODE_RETURN, true));
    EXPECT_EQ(n64_buttons() & 0x1000, 0);
    kilnui::drain_posted_calls();
    EXPECT_NE(renderer::get_graphics_config().wm_option, before.wm_option);
    ASSERT_TRUE(xdotool({"keyup", "alt"}));
    for (int i = 0; i < 20; i++) {
        kiln::handle_events();
        SDL_Delay(10);
    }
    EXPECT_EQ(n64_buttons() & 0x1000, 0x1000) << "Return alone reaches the game";
    ASSERT_TRUE(xdotool({"keyup", "Return"}));
    for (const SDL_Event& event : kilnui::drain_events()) {
        if (event.type == SDL_KEYDOWN) {
            EXPECT_NE(event.key.keysym.scancode, SDL_SCANCODE_RETURN) << "Alt+Return reached the menus";
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}
