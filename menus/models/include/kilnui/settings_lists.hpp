// The rows of the general and sound tabs. Each row reads and writes the setting itself (the
// getters and setters of kilnui/setting_values.hpp), so a change takes effect at once for every
// reader of the setting; the settings files are written when the menu closes.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kilnui {

struct SettingRow {
    enum class Kind {
        Integer, // a number on a slider from `min` to `max`
        Option,  // one of `texts`, the enumeration's values in order
        Toggle,  // 0 or 1
    };

    std::string_view name; // the setting's key in the settings files
    Kind kind;
    int min = 0;
    int max = 0;
    std::span<const std::string_view> texts;
    int (*get)() = nullptr;
    // Stores the value unchanged: the widget keeps it within its range.
    void (*set)(int) = nullptr;

    // Option rows: the stored value's text; a value outside the table reads as the first text.
    std::string_view text() const;
    // Option rows: stores the value of a text; a text not in the table (compared whole and
    // case-sensitively) stores the first value.
    void set_text(std::string_view text) const;
};

// Rumble strength, gyro and mouse sensitivity, joystick dead zone (0-100 each); targeting mode,
// background input, autosave, camera inversion, analog camera, analog camera inversion.
std::span<const SettingRow> general_settings();
// Main, music, effects and voice volume (0-100 each); the low-health beeps.
std::span<const SettingRow> sound_settings();

// What a person reads for a setting's key ("bgm_volume" -> "Music volume"); a key with no label of
// its own reads as its words ("some_key" -> "Some key").
std::string label_of_setting(std::string_view name);
// What a person reads for an option text of the settings files ("InvertY" -> "Invert Y",
// "MSAA2X" -> "2x MSAA"); a text with no label of its own reads as it is.
std::string_view label_of_option(std::string_view text);

} // namespace kilnui
