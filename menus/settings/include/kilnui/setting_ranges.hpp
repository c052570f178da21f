// The range of every numeric setting: what its menu offers, and what the settings loader brings
// a hand-edited value into (the nearest end, with one line naming the key).
#pragma once

#include <cstdint>
#include <string_view>

namespace kilnui {

struct SettingRange {
    std::string_view key; // the key in the settings files, the menus' row name
    int32_t low;
    int32_t high;
};

inline constexpr SettingRange setting_ranges[] = {
    // "general.json"
    {"rumble_strength", 0, 100},
    {"gyro_sensitivity", 0, 100},
    {"mouse_sensitivity", 0, 100},
    {"joystick_deadzone", 0, 100},
    // "sound.json"
    {"main_volume", 0, 100},
    {"bgm_volume", 0, 100},
    {"sfx_volume", 0, 100},
    {"voice_volume", 0, 100},
    // "graphics.json": the downsampling factor (which also multiplies the resolution, doubled for
    // Original2x, up to the renderer's limit of 32) and the manual refresh rate in Hz.
    {"ds_option", 1, 16},
    {"rr_manual_value", 10, 1000},
};

// The key's range; a key not in the table does not compile where it is used in a constant.
constexpr const SettingRange& setting_range(std::string_view key) {
    for (const SettingRange& range : setting_ranges) {
        if (range.key == key) {
            return range;
        }
    }
    throw "no range for this setting";
}

} // namespace kilnui
