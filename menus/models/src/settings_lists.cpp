/*
 * Describes the rows of the general and sound tabs as tables, each row with a name, a kind, a
 * range or option texts, and a getter and setter. The screen draws a tab by walking its table, so
 * a setting is added by adding a row here. Separate tables turn stored names and option texts into
 * labels, with a fallback for those not listed.
 */
#include "kilnui/settings_lists.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "kilnui/setting_ranges.hpp"
#include "kilnui/setting_values.hpp"
#include "vale/option_texts.hpp"

namespace {

using kilnui::SettingRow;

// A slider over the setting's range, the one the settings loader keeps it in.
constexpr SettingRow percent(std::string_view name, int (*get)(), void (*set)(int)) {
    // The table is constexpr, so the range is looked up at compile time and its limits are copied
    // into the row.
    const kilnui::SettingRange& range = kilnui::setting_range(name);
    return {name, SettingRow::Kind::Integer, range.low, range.high, {}, get, set};
}

// An option row over an enumeration's getter and setter.
template <typename E, E (*Get)(), void (*Set)(E)>
constexpr SettingRow option(std::string_view name) {
    // Get and Set are template parameters so that the lambdas capture nothing and can convert to
    // plain function pointers. The texts are chosen by the type of E, and a row's value is the
    // enumerator as an int, which must equal its position in the texts.
    return {name,
            SettingRow::Kind::Option,
            0,
            0,
            vale::option_texts(E{}).all(),
            [] { return static_cast<int>(Get()); },
            [](int value) { Set(static_cast<E>(value)); }};
}

// The screen draws the rows in this order.
constexpr std::array general_rows{
    percent("rumble_strength", kiln::get_rumble_strength, kiln::set_rumble_strength),
    percent("gyro_sensitivity", kiln::get_gyro_sensitivity, kiln::set_gyro_sensitivity),
    percent("mouse_sensitivity", kiln::get_mouse_sensitivity, kiln::set_mouse_sensitivity),
    percent("joystick_deadzone", kiln::get_joystick_deadzone, kiln::set_joystick_deadzone),
    option<vale::TargetingMode, vale::get_targeting_mode, vale::set_targeting_mode>("targeting_mode"),
    option<kiln::BackgroundInputMode, kiln::get_background_input_mode, kiln::set_background_input_mode>(
        "background_input_mode"),
    option<vale::AutosaveMode, vale::get_autosave_mode, vale::set_autosave_mode>("autosave_mode"),
    option<vale::CameraInvertMode, vale::get_camera_invert_mode, vale::set_camera_invert_mode>("camera_invert_mode"),
    option<vale::AnalogCamMode, vale::get_analog_cam_mode, vale::set_analog_cam_mode>("analog_cam_mode"),
    option<vale::CameraInvertMode, vale::get_analog_camera_invert_mode, vale::set_analog_camera_invert_mode>(
        "analog_camera_invert_mode"),
};

// The toggle row carries its bool as 0 or 1, so that it fits the same int getter and setter as the
// sliders.
constexpr std::array sound_rows{
    percent("main_volume", vale::get_main_volume, vale::set_main_volume),
    percent("bgm_volume", vale::get_bgm_volume, vale::set_bgm_volume),
    percent("sfx_volume", vale::get_sfx_volume, vale::set_sfx_volume),
    percent("voice_volume", vale::get_voice_volume, vale::set_voice_volume),
    SettingRow{"low_health_beeps_enabled",
               SettingRow::Kind::Toggle,
               0,
               1,
               {},
               [] { return vale::get_low_health_beeps_enabled() ? 1 : 0; },
               [](int value) { vale::set_low_health_beeps_enabled(value != 0); }},
};

} // namespace

std::string_view kilnui::SettingRow::text() const {
    // Rows without option texts, which are the sliders and the toggle, give an empty view.
    return texts.empty() ? std::string_view{} : vale::option_text_at(texts, static_cast<size_t>(get()));
}

void kilnui::SettingRow::set_text(std::string_view text) const {
    if (!texts.empty()) {
        set(static_cast<int>(vale::option_index_of(texts, text)));
    }
}

// The span points at a table that lasts for the whole program, so callers may keep it.
std::span<const SettingRow> kilnui::general_settings() { return general_rows; }

std::span<const SettingRow> kilnui::sound_settings() { return sound_rows; }

namespace {

// Keys must match the row names exactly. A row missing here still gets a label, made from its name
// by label_of_setting.
constexpr std::pair<std::string_view, std::string_view> setting_labels[] = {
    {"rumble_strength", "Rumble strength"},
    {"gyro_sensitivity", "Gyro sensitivity"},
    {"mouse_sensitivity", "Mouse sensitivity"},
    {"joystick_deadzone", "Joystick dead zone"},
    {"targeting_mode", "Targeting"},
    {"background_input_mode", "Input while in the background"},
    {"autosave_mode", "Autosave"},
    {"camera_invert_mode", "Invert camera"},
    {"analog_cam_mode", "Analog camera"},
    {"analog_camera_invert_mode", "Invert analog camera"},
    {"main_volume", "Main volume"},
    {"bgm_volume", "Music volume"},
    {"sfx_volume", "Sound effects volume"},
    {"voice_volume", "Voice volume"},
    {"low_health_beeps_enabled", "Low health beeps"},
};

// Only texts that read badly as stored are listed; label_of_option returns the others unchanged.
constexpr std::pair<std::string_view, std::string_view> option_labels[] = {
    {"InvertNone", "None"},   {"InvertX", "Invert X"},    {"InvertY", "Invert Y"},    {"InvertBoth", "Invert both"},
    {"Original2x", "2x"},     {"Clamp16x9", "16:9 clamp"},
    {"MSAA2X", "2x MSAA"},    {"MSAA4X", "4x MSAA"},      {"MSAA8X", "8x MSAA"},
};

} // namespace

std::string kilnui::label_of_setting(std::string_view name) {
    for (const auto& [key, label] : setting_labels) {
        if (key == name) {
            return std::string(label);
        }
    }
    // Fallback for an unlisted name: underscores become spaces and the first letter is raised, so
    // "some_new_setting" becomes "Some new setting".
    std::string label(name);
    std::replace(label.begin(), label.end(), '_', ' ');
    if (!label.empty()) {
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values other than EOF.
        label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    }
    return label;
}

std::string_view kilnui::label_of_option(std::string_view text) {
    for (const auto& [stored, label] : option_labels) {
        if (stored == text) {
            return label;
        }
    }
    // Returns the caller's own view, so the result is valid only as long as the text passed in.
    return text;
}
