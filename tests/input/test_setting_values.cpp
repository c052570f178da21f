/*
 * Checks that the setters store what they are given even when it is out of range, that the
 * background input mode is mirrored in an SDL hint, and that the sound reset restores its
 * defaults.
 */
#include <gtest/gtest.h>

#include <SDL_hints.h>

#include "kilnui/setting_values.hpp"

TEST(SettingValues, StoredUnchangedAndBackgroundHintFollows) {
    kiln::set_background_input_mode(kiln::BackgroundInputMode::Off);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "0");
    kiln::set_background_input_mode(kiln::BackgroundInputMode::On);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "1");
    // The getter returns 7 while the hint drops from "1" to "0": a mode other than On counts as
    // off for SDL.
    kiln::set_background_input_mode(static_cast<kiln::BackgroundInputMode>(7));
    EXPECT_EQ(static_cast<int>(kiln::get_background_input_mode()), 7);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "0");

    vale::set_camera_invert_mode(static_cast<vale::CameraInvertMode>(12));
    EXPECT_EQ(static_cast<int>(vale::get_camera_invert_mode()), 12);
    kiln::set_joystick_deadzone(250);
    EXPECT_EQ(kiln::get_joystick_deadzone(), 250);
}

TEST(SettingValues, SoundReset) {
    vale::set_main_volume(5);
    EXPECT_EQ(vale::get_main_volume(), 5);
    // Moved off the reset values first, so the checks below cannot pass on untouched settings.
    vale::set_voice_volume(0);
    vale::set_low_health_beeps_enabled(false);
    EXPECT_FALSE(vale::get_low_health_beeps_enabled());
    vale::reset_sound_settings();
    EXPECT_EQ(vale::get_main_volume(), 100);
    EXPECT_EQ(vale::get_voice_volume(), 100);
    EXPECT_TRUE(vale::get_low_health_beeps_enabled());
}
