#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <SDL_hints.h>

#include "kilnui/setting_values.hpp"

namespace {

std::vector<std::string> dirtied;

void record(const char* model, const char* variable) { dirtied.push_back(std::string(model) + "." + variable); }

} // namespace

TEST(SettingValues, StoredUnchangedAndBackgroundHintFollows) {
    kiln::set_background_input_mode(kiln::BackgroundInputMode::Off);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "0");
    kiln::set_background_input_mode(kiln::BackgroundInputMode::On);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "1");
    kiln::set_background_input_mode(static_cast<kiln::BackgroundInputMode>(7));
    EXPECT_EQ(static_cast<int>(kiln::get_background_input_mode()), 7);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "0");

    vale::set_camera_invert_mode(static_cast<vale::CameraInvertMode>(12));
    EXPECT_EQ(static_cast<int>(vale::get_camera_invert_mode()), 12);
    kiln::set_joystick_deadzone(250);
    EXPECT_EQ(kiln::get_joystick_deadzone(), 250);
}

TEST(SettingValues, SoundResetAndDirtyHook) {
    // Before the menus install their hook, setters only store.
    vale::set_main_volume(5);
    EXPECT_EQ(vale::get_main_volume(), 5);

    kilnui::set_dirty_variable_hook(record);
    vale::set_voice_volume(0);
    vale::set_low_health_beeps_enabled(false);
    EXPECT_FALSE(vale::get_low_health_beeps_enabled());
    vale::set_debug_mode_enabled(true);
    kiln::set_rumble_strength(30);
    EXPECT_EQ(dirtied, (std::vector<std::string>{"sound_options_model.voice_volume",
                                                  "sound_options_model.low_health_beeps_enabled",
                                                  "debug_model.debug_enabled", "general_model.rumble_strength"}));
    dirtied.clear();
    vale::reset_sound_settings();
    kilnui::set_dirty_variable_hook(nullptr);
    EXPECT_EQ(dirtied.size(), 5u);
    EXPECT_EQ(vale::get_main_volume(), 100);
    EXPECT_EQ(vale::get_voice_volume(), 100);
    EXPECT_TRUE(vale::get_low_health_beeps_enabled());
}
