// The general, sound and debug settings of the program, held for the menus.
//
// Every value may be read and written from any thread: the menus write them on the present
// thread, the settings loader on the main thread, and the input code, the audio output and the
// game's functions read them on theirs. The general values and the debug flag are relaxed
// atomics, the sound values sequentially consistent ones. No setter checks or clamps its value.
#pragma once

#include <cstdint>

namespace kiln {

enum class BackgroundInputMode : int32_t { On, Off };

int get_rumble_strength();
void set_rumble_strength(int value);
int get_gyro_sensitivity();
void set_gyro_sensitivity(int value);
int get_mouse_sensitivity();
void set_mouse_sensitivity(int value);
int get_joystick_deadzone();
void set_joystick_deadzone(int value);
BackgroundInputMode get_background_input_mode();
// Also sets SDL's hint "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS": "1" for On, "0" for anything else.
void set_background_input_mode(BackgroundInputMode mode);

} // namespace kiln

namespace vale {

enum class TargetingMode : int32_t { Switch, Hold };
enum class AutosaveMode : int32_t { On, Off };
enum class CameraInvertMode : int32_t { InvertNone, InvertX, InvertY, InvertBoth };
enum class AnalogCamMode : int32_t { On, Off };

TargetingMode get_targeting_mode();
void set_targeting_mode(TargetingMode mode);
AutosaveMode get_autosave_mode();
void set_autosave_mode(AutosaveMode mode);
CameraInvertMode get_camera_invert_mode();
void set_camera_invert_mode(CameraInvertMode mode);
AnalogCamMode get_analog_cam_mode();
void set_analog_cam_mode(AnalogCamMode mode);
CameraInvertMode get_analog_camera_invert_mode();
void set_analog_camera_invert_mode(CameraInvertMode mode);

// Volumes in percent; they start at 100.
int get_main_volume();
void set_main_volume(int volume);
int get_bgm_volume();
void set_bgm_volume(int volume);
int get_sfx_volume();
void set_sfx_volume(int volume);
int get_voice_volume();
void set_voice_volume(int volume);
// Starts on; true for any stored value but 0.
bool get_low_health_beeps_enabled();
void set_low_health_beeps_enabled(bool enabled);
// All four volumes 100 and the low-health beeps on.
void reset_sound_settings();

bool get_debug_mode_enabled();
void set_debug_mode_enabled(bool enabled);

} // namespace vale
