/*
 * Keeps the current control, sound and debug settings in process-wide atomics, so that they can be
 * read and changed from different threads without a lock. Each getter and setter pair works on a
 * single field, and a setter stores the value as it comes, so the range is the caller's to keep.
 * The control fields and the debug flag use relaxed ordering, the sound fields the stricter
 * default of std::atomic. Two functions do more than touch one field: setting the background input
 * mode also passes it on to SDL, and the sound reset writes the whole sound group.
 */
#include "kilnui/setting_values.hpp"

#include <atomic>

#include <SDL_hints.h>

namespace {

// Empty braces start a mode at the enumerator whose value is zero, so reordering one of those
// enums changes the default here.
struct ControlOptionsContext {
    std::atomic<int> rumble_strength{0};
    std::atomic<int> gyro_sensitivity{0};
    std::atomic<int> mouse_sensitivity{0};
    std::atomic<int> joystick_deadzone{0};
    std::atomic<vale::TargetingMode> targeting_mode{};
    std::atomic<kiln::BackgroundInputMode> background_input_mode{};
    std::atomic<vale::AutosaveMode> autosave_mode{};
    std::atomic<vale::CameraInvertMode> camera_invert_mode{};
    std::atomic<vale::AnalogCamMode> analog_cam_mode{};
    std::atomic<vale::CameraInvertMode> analog_camera_invert_mode{};
};

// These initial values are repeated in reset_sound_settings; a new default has to be changed in
// both places.
struct SoundOptionsContext {
    std::atomic<int> main_volume{100};
    std::atomic<int> bgm_volume{100};
    std::atomic<int> sfx_volume{100};
    std::atomic<int> voice_volume{100};
    // A flag kept as an int: the setter writes 1 or 0, and the getter takes any value but 0 as on.
    std::atomic<int> low_health_beeps_enabled{1};
};

ControlOptionsContext control_options_context;
SoundOptionsContext sound_options_context;
std::atomic<bool> debug_enabled{false};

// Enough for settings that stand alone: a load gets a whole value, but two settings written one
// after the other may be seen by another thread in either order. Don't use one of these fields to
// announce that other data is ready.
constexpr auto relaxed = std::memory_order_relaxed;

} // namespace

// clang-format off
int kiln::get_rumble_strength() { return control_options_context.rumble_strength.load(relaxed); }
void kiln::set_rumble_strength(int value) { control_options_context.rumble_strength.store(value, relaxed); }
int kiln::get_gyro_sensitivity() { return control_options_context.gyro_sensitivity.load(relaxed); }
void kiln::set_gyro_sensitivity(int value) { control_options_context.gyro_sensitivity.store(value, relaxed); }
int kiln::get_mouse_sensitivity() { return control_options_context.mouse_sensitivity.load(relaxed); }
void kiln::set_mouse_sensitivity(int value) { control_options_context.mouse_sensitivity.store(value, relaxed); }
int kiln::get_joystick_deadzone() { return control_options_context.joystick_deadzone.load(relaxed); }
void kiln::set_joystick_deadzone(int value) { control_options_context.joystick_deadzone.store(value, relaxed); }
kiln::BackgroundInputMode kiln::get_background_input_mode() { return control_options_context.background_input_mode.load(relaxed); }
void kiln::set_background_input_mode(BackgroundInputMode mode) {
    // The initial value of the field sets no hint; SDL hears of the mode when this setter runs.
    control_options_context.background_input_mode.store(mode, relaxed);
   
    // SDL hints are strings, and every mode other than On turns background events off.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, mode == BackgroundInputMode::On ? "1" : "0");
}

vale::TargetingMode vale::get_targeting_mode() { return control_options_context.targeting_mode.load(relaxed); }
void vale::set_targeting_mode(TargetingMode mode) { control_options_context.targeting_mode.store(mode, relaxed); }
vale::AutosaveMode vale::get_autosave_mode() { return control_options_context.autosave_mode.load(relaxed); }
void vale::set_autosave_mode(AutosaveMode mode) { control_options_context.autosave_mode.store(mode, relaxed); }
vale::CameraInvertMode vale::get_camera_invert_mode() { return control_options_context.camera_invert_mode.load(relaxed); }
void vale::set_camera_invert_mode(CameraInvertMode mode) { control_options_context.camera_invert_mode.store(mode, relaxed); }
vale::AnalogCamMode vale::get_analog_cam_mode() { return control_options_context.analog_cam_mode.load(relaxed); }
void vale::set_analog_cam_mode(AnalogCamMode mode) { control_options_context.analog_cam_mode.store(mode, relaxed); }
vale::CameraInvertMode vale::get_analog_camera_invert_mode() { return control_options_context.analog_camera_invert_mode.load(relaxed); }
void vale::set_analog_camera_invert_mode(CameraInvertMode mode) { control_options_context.analog_camera_invert_mode.store(mode, relaxed); }

int vale::get_main_volume() { return sound_options_context.main_volume.load(); }
void vale::set_main_volume(int volume) { sound_options_context.main_volume.store(volume); }
int vale::get_bgm_volume() { return sound_options_context.bgm_volume.load(); }
void vale::set_bgm_volume(int volume) { sound_options_context.bgm_volume.store(volume); }
int vale::get_sfx_volume() { return sound_options_context.sfx_volume.load(); }
void vale::set_sfx_volume(int volume) { sound_options_context.sfx_volume.store(volume); }
int vale::get_voice_volume() { return sound_options_context.voice_volume.load(); }
void vale::set_voice_volume(int volume) { sound_options_context.voice_volume.store(volume); }
bool vale::get_low_health_beeps_enabled() { return sound_options_context.low_health_beeps_enabled.load() != 0; }
void vale::set_low_health_beeps_enabled(bool enabled) { sound_options_context.low_health_beeps_enabled.store(enabled ? 1 : 0); }
// clang-format on

void vale::reset_sound_settings() {
    // Five separate stores, not one step: a thread reading meanwhile can get some old and some
    // reset values.
    sound_options_context.bgm_volume.store(100);
    sound_options_context.sfx_volume.store(100);
    sound_options_context.voice_volume.store(100);
    sound_options_context.main_volume.store(100);
    sound_options_context.low_health_beeps_enabled.store(1);
}

bool vale::get_debug_mode_enabled() { return debug_enabled.load(relaxed); }
void vale::set_debug_mode_enabled(bool enabled) {
    debug_enabled.store(enabled, relaxed);
}
