/*
 * Checks the models behind the configuration menu without drawing anything: the button hints, and
 * the lists of setting rows with their texts, ranges and accessors. The hint test binds controller
 * buttons, picks the input kind and compares the resulting strings. The settings tests look up
 * rows by name, write through them and read the value back from the settings functions, or go the
 * other way round. Bindings and settings are shared by the whole process, so tests that change
 * them put several back at the end, and a new test should not count on values left by another.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <SDL_gamecontroller.h>

#include "kilnui/config_state.hpp"
#include "kilnui/nav_help.hpp"
#include "kilnui/setting_values.hpp"
#include "kilnui/settings_lists.hpp"
#include "vale/input_bindings.hpp"
#include "vale/input_devices.hpp"

using kiln::GameInput;
using kiln::InputDevice;
using kiln::InputField;

namespace {

// An unbound slot; the hint cases expect it to add neither text nor a separator.
const InputField empty{};
const InputField button_a{3, SDL_CONTROLLER_BUTTON_A};
const InputField button_b{3, SDL_CONTROLLER_BUTTON_B};
const InputField button_start{3, SDL_CONTROLLER_BUTTON_START};
const InputField button_back{3, SDL_CONTROLLER_BUTTON_BACK};

// Writes both slots, so nothing bound by an earlier case shows through; passing empty clears a
// slot.
void bind_controller(GameInput input, InputField slot0, InputField slot1) {
    kiln::set_input_binding(input, 0, InputDevice::Controller, slot0);
    kiln::set_input_binding(input, 1, InputDevice::Controller, slot1);
}

// Returns a reference into the list itself, which callers keep after the span is gone, so the
// lists must stay in place. An unknown name fails the test but still yields the first row, letting
// the caller run on with a valid reference; the list must therefore not be empty.
const kilnui::SettingRow& row(std::span<const kilnui::SettingRow> rows, std::string_view name) {
    for (const kilnui::SettingRow& r : rows) {
        if (r.name == name) {
            return r;
        }
    }
    ADD_FAILURE() << "no row " << name;
    return rows.front();
}

} // namespace

TEST(NavHelp, FollowsInputKindAndControllerBindings) {
    struct Case {
        const char* name;
        bool controller;
        InputField accept[2];
        InputField exit[2];
        InputField apply[2];
        std::string navigate_text;
        std::string accept_text;
        std::string exit_text;
        std::string apply_text;
    };
    // The expected hints are built from the bindings' own texts, so the test holds whatever the
    // buttons are called.
    const std::string a = button_a.to_string();
    const std::string b = button_b.to_string();
    const std::string start = button_start.to_string();
    const std::string back = button_back.to_string();
    // An empty button text would make the bound cases look the same as the unbound one.
    ASSERT_FALSE(a.empty());
    // Two bound slots are joined with a slash for exit but with the word "or" for apply; a single
    // one stands alone, whichever slot it is in. With start and back bound, exit reads start + "/"
    // + back, and with only slot 1 of apply bound the hint is just that button. For the keyboard
    // the bindings have no effect on the text.
    const Case cases[] = {
        {"accept slot 0 only, apply slot 1 only", true, {button_a, empty}, {button_start, button_back}, {empty, button_b},
         "\u21CE", a, start + "/" + back, b},
        {"nothing bound", true, {empty, empty}, {empty, empty}, {empty, empty}, "\u21CE", "", "", ""},
        {"slot 1 only, both apply slots", true, {empty, button_b}, {empty, button_start}, {button_a, button_b},
         "\u21CE", b, start, a + " or " + b},
        {"keyboard shows glyphs whatever is bound", false, {button_a, button_b}, {button_start, empty},
         {button_a, empty}, "\u2424\u242B", "\u242E", "\u242F", "F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bind_controller(GameInput::ACCEPT_MENU, c.accept[0], c.accept[1]);
        bind_controller(GameInput::TOGGLE_MENU, c.exit[0], c.exit[1]);
        bind_controller(GameInput::APPLY_MENU, c.apply[0], c.apply[1]);
        kiln::config_menu_set_cont_or_kb(c.controller);
        EXPECT_EQ(kilnui::nav_help_navigate(), c.navigate_text);
        EXPECT_EQ(kilnui::nav_help_accept(), c.accept_text);
        EXPECT_EQ(kilnui::nav_help_exit(), c.exit_text);
        EXPECT_EQ(kilnui::gfx_help_apply(), c.apply_text);
        // Told the same input kind again, nothing changes.
        kiln::config_menu_set_cont_or_kb(c.controller);
        EXPECT_EQ(kilnui::nav_help_accept(), c.accept_text);
    }
    // Puts back the controller hints and the default bindings, which outlive this test.
    kiln::config_menu_set_cont_or_kb(true);
    vale::reset_cont_input_bindings();
}

TEST(SettingsLists, RowsInTabOrderWithTheirWidgets) {
    std::vector<std::string_view> general;
    for (const kilnui::SettingRow& r : kilnui::general_settings()) {
        general.push_back(r.name);
        // Sliders must run from 0 to 100, and a row of another kind here has to be an option with
        // texts to choose from; a toggle in this tab would fail.
        if (r.kind == kilnui::SettingRow::Kind::Integer) {
            EXPECT_EQ(r.min, 0) << r.name;
            EXPECT_EQ(r.max, 100) << r.name;
        } else {
            EXPECT_EQ(r.kind, kilnui::SettingRow::Kind::Option) << r.name;
            EXPECT_FALSE(r.texts.empty()) << r.name;
        }
    }
    // Compares the whole list, so a row that is added, dropped or moved fails here until the
    // expected order is changed too.
    EXPECT_EQ(general, (std::vector<std::string_view>{"rumble_strength", "gyro_sensitivity", "mouse_sensitivity",
                                                      "joystick_deadzone", "targeting_mode", "background_input_mode",
                                                      "autosave_mode", "camera_invert_mode", "analog_cam_mode",
                                                      "analog_camera_invert_mode"}));
    std::vector<std::string_view> sound;
    for (const kilnui::SettingRow& r : kilnui::sound_settings()) {
        sound.push_back(r.name);
    }
    EXPECT_EQ(sound, (std::vector<std::string_view>{"main_volume", "bgm_volume", "sfx_volume", "voice_volume",
                                                    "low_health_beeps_enabled"}));
    EXPECT_EQ(row(kilnui::sound_settings(), "low_health_beeps_enabled").kind, kilnui::SettingRow::Kind::Toggle);
    EXPECT_EQ(row(kilnui::sound_settings(), "main_volume").max, 100);
    EXPECT_EQ(row(kilnui::general_settings(), "camera_invert_mode").texts.size(), 4u);
}

TEST(SettingsLists, OptionTextsFollowTheSettingsTables) {
    const kilnui::SettingRow& targeting = row(kilnui::general_settings(), "targeting_mode");
    struct Case {
        const char* text;
        vale::TargetingMode stored;
    };
    // Texts match exactly, with case and blanks counting, and one that matches nothing stores
    // Switch instead of leaving the setting alone: "hold", "Hold " and "1" all end there.
    const Case cases[] = {
        {"Hold", vale::TargetingMode::Hold},   {"hold", vale::TargetingMode::Switch},
        {"Hold ", vale::TargetingMode::Switch}, {"1", vale::TargetingMode::Switch},
        {"Switch", vale::TargetingMode::Switch},
    };
    for (const Case& c : cases) {
        // Starting from Hold makes a result of Switch proof that set_text wrote something, also
        // for the texts it does not know.
        vale::set_targeting_mode(vale::TargetingMode::Hold);
        targeting.set_text(c.text);
        EXPECT_EQ(vale::get_targeting_mode(), c.stored) << c.text;
    }
    const kilnui::SettingRow& camera = row(kilnui::general_settings(), "camera_invert_mode");
    // The table has four texts, so 7 lies outside it. The row shows the first text, InvertNone,
    // but get still returns 7: displaying a bad value does not rewrite it.
    vale::set_camera_invert_mode(static_cast<vale::CameraInvertMode>(7));
    EXPECT_EQ(camera.text(), "InvertNone");
    EXPECT_EQ(camera.get(), 7) << "the stored value stays";
    camera.set(2);
    EXPECT_EQ(camera.text(), "InvertY");
    EXPECT_EQ(vale::get_camera_invert_mode(), vale::CameraInvertMode::InvertY);
    const kilnui::SettingRow& background = row(kilnui::general_settings(), "background_input_mode");
    background.set_text("Off");
    EXPECT_EQ(kiln::get_background_input_mode(), kiln::BackgroundInputMode::Off);
    // Switched back on, since the setting outlives the test.
    background.set_text("On");
}

TEST(SettingsLists, ChangesReachTheShellsReadersAtOnce) {
    kiln::set_joystick_deadzone(5);
    float x = 0.0f;
    float y = 0.0f;
    // The stick at 0.15 is outside a dead zone of 5, taken as hundredths (0.05), and inside one of
    // 20 (0.20). The same input therefore gives a positive x first and exactly 0 after the row is
    // changed.
    kiln::apply_joystick_deadzone(0.15f, 0.0f, &x, &y);
    EXPECT_GT(x, 0.0f);
    row(kilnui::general_settings(), "joystick_deadzone").set(20);
    EXPECT_EQ(kiln::get_joystick_deadzone(), 20);
    // x still holds the positive value from the first call, so the 0 expected next shows that the
    // function writes its outputs inside the dead zone too.
    kiln::apply_joystick_deadzone(0.15f, 0.0f, &x, &y);
    EXPECT_EQ(x, 0.0f) << "inside the new dead zone";
    kiln::set_joystick_deadzone(5);

    for (const kilnui::SettingRow& r : kilnui::sound_settings()) {
        if (r.kind == kilnui::SettingRow::Kind::Integer) {
            // 37 differs from the 100 that the reset below restores, so a row that wrote nothing,
            // or wrote to another setting, is noticed by the getters.
            r.set(37);
        } else {
            r.set(0);
        }
    }
    EXPECT_EQ(vale::get_main_volume(), 37);
    EXPECT_EQ(vale::get_bgm_volume(), 37);
    EXPECT_EQ(vale::get_sfx_volume(), 37);
    EXPECT_EQ(vale::get_voice_volume(), 37);
    EXPECT_FALSE(vale::get_low_health_beeps_enabled());
    EXPECT_EQ(row(kilnui::sound_settings(), "low_health_beeps_enabled").get(), 0);
    // The reset goes past the rows, straight to the settings; that they then report 100 and 1
    // shows that a row reads the current value and keeps no copy.
    vale::reset_sound_settings();
    EXPECT_EQ(row(kilnui::sound_settings(), "voice_volume").get(), 100);
    EXPECT_EQ(row(kilnui::sound_settings(), "low_health_beeps_enabled").get(), 1);
}
