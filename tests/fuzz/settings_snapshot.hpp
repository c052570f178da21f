// What the settings files change, taken as a whole so that two loads can be compared, and a
// scratch folder for the files; shared by the settings fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "scratch_folder.hpp"
#include "hostos/renderer.hpp"
#include "kilnui/setting_values.hpp"
#include "vale/input_bindings.hpp"
#include "vale/settings_files.hpp"

namespace settings_fuzz {

namespace fs = std::filesystem;
namespace renderer = hostos::renderer;


// Copies the settings held by the libraries into one plain value, and applies a JSON value to
// those same settings. A target can apply, take a snapshot, apply again and compare the two
// snapshots with ==. The settings themselves live outside the snapshot, so taking one only reads
// them, while apply and apply_graphics overwrite them.
struct Snapshot {
    uint64_t bindings[2][21][2];
    renderer::GraphicsConfig graphics;
    int general[4];
    int sound[4];
    bool beeps;
    bool debug;

    bool operator==(const Snapshot& other) const {
        // Compared member by member because the bytes of the whole struct could include padding;
        // the integer arrays have none, so memcmp is enough for them.
        return std::memcmp(bindings, other.bindings, sizeof(bindings)) == 0 && graphics == other.graphics &&
               std::memcmp(general, other.general, sizeof(general)) == 0 &&
               std::memcmp(sound, other.sound, sizeof(sound)) == 0 && beeps == other.beeps && debug == other.debug;
    }
};

inline Snapshot take_snapshot() {
    // Zeroed first, so binding rows past the last input are equal in any two snapshots.
    Snapshot s{};
    for (int device = 0; device < 2; device++) {
        // The array has 21 rows per device, so the number of inputs must not exceed 21.
        for (size_t i = 0; i < kiln::get_num_inputs(); i++) {
            for (size_t slot = 0; slot < 2; slot++) {
                s.bindings[device][i][slot] =
                    kiln::get_input_binding(static_cast<kiln::GameInput>(i), slot, static_cast<kiln::InputDevice>(device))
                        .to_word();
            }
        }
    }
    s.graphics = renderer::get_graphics_config();
    s.general[0] = kiln::get_rumble_strength();
    s.general[1] = kiln::get_gyro_sensitivity();
    s.general[2] = kiln::get_mouse_sensitivity();
    s.general[3] = kiln::get_joystick_deadzone();
    s.sound[0] = vale::get_main_volume();
    s.sound[1] = vale::get_bgm_volume();
    s.sound[2] = vale::get_sfx_volume();
    s.sound[3] = vale::get_voice_volume();
    s.beeps = vale::get_low_health_beeps_enabled();
    s.debug = vale::get_debug_mode_enabled();
    return s;
}

// The graphics values as loading the file applies them: those outside their ranges clamped.
inline void apply_graphics(const nlohmann::json& value) {
    renderer::GraphicsConfig config = vale::graphics_config_from_json(value);
    vale::clamp_graphics_config(config);
    renderer::set_graphics_config(config);
}

// The same JSON value goes to all four loaders, so one document can carry every group of settings.
inline void apply(const nlohmann::json& value) {
    vale::set_general_settings_from_json(value);
    apply_graphics(value);
    vale::load_controls_from_json(value);
    vale::load_sound_from_json(value);
}

inline const fs::path& scratch_folder() {
    // Made on the first call and kept for the process, so repeated inputs share one folder, which
    // is removed at exit.
    static const fs::path folder = fuzz_support::make_scratch_folder("sv_fuzz_settings_");
    return folder;
}


} // namespace settings_fuzz
