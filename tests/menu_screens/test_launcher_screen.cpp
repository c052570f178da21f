// The launcher's screen in headless ImGui frames, driven by keys alone.
#include <gtest/gtest.h>

#include "headless_menu.hpp"
#include "kilnui/launcher.hpp"

namespace {

using Fired = std::vector<std::string>;

// Draws the launcher's screen for HeadlessMenu, whose frame and press return the names of the
// actions fired and whose text holds what was drawn. Each test sets the launcher's state first,
// draws frames so that the focus settles, then presses Return to learn which button has it.
void launcher(const kilnui::FireAction& fire) { kilnui::draw_launcher_screen(fire); }

TEST(LauncherScreen, WithoutARomSelectRomHasTheFocusAndStartIsUnusable) {
    kilnui::init_launcher(u8"nosuch.game");
    menu_test::HeadlessMenu menu;
    EXPECT_EQ(menu.frame(launcher), Fired{});
    menu.frame(launcher);
    EXPECT_NE(menu.text.find("v1.0.0"), std::string::npos);
    EXPECT_NE(menu.text.find("Start game"), std::string::npos);
    EXPECT_EQ(menu.press(launcher, SDL_SCANCODE_RETURN), Fired{"select_rom"});
    // Up from the first usable button does not land on the unusable one.
    menu.press(launcher, SDL_SCANCODE_UP);
    EXPECT_EQ(menu.press(launcher, SDL_SCANCODE_RETURN), Fired{"select_rom"});
}

TEST(LauncherScreen, ArrowsAndReturnReachEveryButton) {
    kilnui::init_launcher(u8"nosuch.game");
    menu_test::HeadlessMenu menu;
    menu.frame(launcher);
    menu.frame(launcher);
    // The focus stays on a button after Return, so each Down goes one further from Select ROM:
    // controls, settings, exit.
    for (const char* action : {"open_controls", "open_settings", "exit_game"}) {
        menu.press(launcher, SDL_SCANCODE_DOWN);
        EXPECT_EQ(menu.press(launcher, SDL_SCANCODE_RETURN), Fired{action});
    }
}

TEST(LauncherScreen, AcceptedRomMovesTheFocusToStart) {
    kilnui::init_launcher(u8"nosuch.game");
    menu_test::HeadlessMenu menu;
    menu.frame(launcher);
    menu.frame(launcher);
    // The ROM is accepted after the focus has settled on Select ROM, so the next frame has to move
    // it to Start.
    kilnui::rom_selected();
    menu.frame(launcher);
    EXPECT_EQ(menu.press(launcher, SDL_SCANCODE_RETURN), Fired{"start_game"});
}

TEST(LauncherScreen, ValidStoredRomMakesStartUsableFromTheFirstFrame) {
    kilnui::init_launcher(u8"nosuch.game");
    // Accepted before the menu exists, unlike the test above: Start is usable when the first frame
    // is drawn, and no focus has to move from another button.
    kilnui::rom_selected();
    menu_test::HeadlessMenu menu;
    menu.frame(launcher);
    EXPECT_NE(menu.text.find("v1.0.0"), std::string::npos);
    menu.frame(launcher);
    EXPECT_EQ(menu.press(launcher, SDL_SCANCODE_RETURN), Fired{"start_game"});
}

} // namespace
