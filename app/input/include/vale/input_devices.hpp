// SDL's keyboard, mouse and game controllers as the game sees them: the state of N64 controller 0
// (button mask and analog stick), rumble, and the extra aiming inputs (gyro and mouse deltas, the
// right stick). The main thread's event pump handles the SDL events that concern the whole
// program, captures new bindings for the controls menu and forwards every other event to the
// menus.
//
// Threads: the main thread pumps events; guest threads poll and read (one at a time, as the OS
// layer runs them); the VI thread drives rumble; the menus poll captures from the present thread.
// The controller list and the controller-state map are guarded by one mutex, the aiming deltas by
// another, and the two are never held together.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include <SDL_events.h>
#include <SDL_keyboard.h>

#include "vale/input_bindings.hpp"

namespace kiln {

// Drains SDL's event queue through the event filter. Once the filter reports that the window
// closed before a game ran, later calls take at most one event each and drop it.
void handle_events();

// Takes the keyboard snapshot, rebuilds the controller list and moves the pending aiming deltas
// into the snapshot that the reads below return.
void poll_inputs();
// For controller 0: the N64 button mask and the stick (each -1..1; a full deflection is 0.65).
// Any other controller: false, nothing written.
bool get_n64_input(int controller, uint16_t* buttons, float* x, float* y);
// {1, 1} (a controller with a pak) for controller 0, {0, 0} for all others.
std::pair<uint32_t, uint32_t> get_connected_device_info(int controller);
// Whether a game controller is open (one was added and not removed). Any thread.
bool controller_connected();
void set_rumble(int controller, bool on);
// Once per vertical retrace: advances the rumble intensity and sends it to every controller.
void update_rumble();

bool get_input_digital(const InputField& field);
bool get_input_digital(std::span<const InputField> fields);
float get_input_analog(const InputField& field);
float get_input_analog(std::span<const InputField> fields);

// The joystick dead zone setting applied to each axis separately. A dead zone of 100 % or more
// reads every axis as 0; a negative one as no dead zone.
void apply_joystick_deadzone(float x_in, float y_in, float* x_out, float* y_out);
void get_right_analog(float* x, float* y);
void set_right_analog_suppressed(bool suppressed);
// The aiming deltas of the last poll scaled by their sensitivity settings / 100.
void get_gyro_deltas(float* x, float* y);
void get_mouse_deltas(float* x, float* y);

void start_scanning_input(InputDevice device);
void stop_scanning_input();
// Takes the captured binding (empty when nothing was captured).
InputField get_scanned_input();
bool all_input_disabled();
bool game_input_disabled();
// Whether the event lets go of something the menus may hold down: a key, a mouse button or a
// controller button released, or a stick axis back near rest (below 0.15 of full either way).
// Releases reach the menus even while a capture runs, so that what was held when it started is
// not left held after it.
bool is_release(const SDL_Event& event);

// Where polls take the keyboard from: SDL's key array and modifier state unless replaced (SDL's
// key array ignores pushed events, so tests hand in their own).
struct KeyboardSource {
    const uint8_t* (*get_keyboard_state)(int* num_keys);
    SDL_Keymod (*get_mod_state)();
};
void set_keyboard_source(const KeyboardSource& source);

// Whether the pump shows the cursor and turns SDL's relative mouse mode on.
struct CursorState {
    bool show_cursor;
    bool relative_mouse;
};
CursorState cursor_state(int mouse_sensitivity, bool menu_open, bool game_running, bool cursor_enabled);

} // namespace kiln

// Handles one SDL event; 1 only for a window-close request before a game runs.
int sdl_event_filter(void* userdata, SDL_Event* event);

namespace kilnui {

void set_cursor_visible(bool visible);

} // namespace kilnui
