/*
 * Turns SDL events into the input that the game and the menus read. Events pass through
 * sdl_event_filter, which adds up motion, tracks open controllers, hands events to the menus or
 * completes a running binding capture. poll_inputs then snapshots the keyboard, the controller
 * list and the motion totals, and the getters work from that snapshot, so until its first run they
 * report idle input. One mutex guards the controllers and another the motion totals, and the two
 * are not held together. The capture state lives in two atomics outside both.
 */
#include "vale/input_devices.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <SDL.h>

#include "hostos/game_status.hpp"
#include "kilnui/setting_values.hpp"
#include "vale/gyro_motion.hpp"
#include "vale/menu_services.hpp"
#include "vale/settings_files.hpp"

namespace {

using kiln::GameInput;
using kiln::InputDevice;
using kiln::InputField;
using kiln::InputType;

// Shares an atomic with the InputDevice values, so it has to differ from each of them.
constexpr int no_device = 2;
constexpr uint16_t alt_mask = KMOD_LALT | KMOD_RALT; // 0x300
constexpr int32_t scancode_return = SDL_SCANCODE_RETURN;
constexpr int32_t scancode_escape = SDL_SCANCODE_ESCAPE;
constexpr int32_t scancode_f11 = SDL_SCANCODE_F11;

// One entry per SDL instance ID. The last accelerometer reading is kept because it arrives in a
// separate event from the gyro's, while the motion filter takes both at once.
struct ControllerState {
    SDL_GameController* controller = nullptr;
    float accel[3] = {};
    kiln::GyroMotion motion;
    uint32_t last_gyro_timestamp = 0;
};

struct InputState {
    // Points at the keyboard source's own array rather than a copy. It is null until the first
    // poll_inputs, which key_state checks.
    const uint8_t* keys = nullptr;
    int num_keys = 0;
    SDL_Keymod mods = KMOD_NONE;

    // Guards the list and the map below. It is not recursive, so code holding it must not call
    // axis_state, button_state or anything else here that locks it.
    std::mutex controllers_mutex;
    // Rebuilt from controller_states by poll_inputs, so a newly added controller gives no input
    // and gets no rumble before the next poll.
    std::vector<SDL_GameController*> controllers;
    std::unordered_map<int, ControllerState> controller_states;

    std::mutex pending_input_mutex;
    std::array<float, 4> pending_deltas{};  // gyro x, gyro y, mouse x, mouse y
    // Changes only in poll_inputs, so repeated reads between two polls agree.
    std::array<float, 4> snapshot_deltas{};

    float rumble_intensity = 0.0f; // VI thread only
    std::atomic<bool> rumble_request{false};
    std::atomic<bool> right_analog_suppressed{false};
    bool pump_exit = false; // main thread only
};

// Never destroyed: guest threads are not joined when the program ends and may still poll and read
// the controllers while the process exits.
InputState& input_state = *new InputState();
std::atomic<int> scanning_device{no_device};
// A packed InputField, where zero means nothing has been captured. Packing type and id into one
// word keeps a reader from seeing half of a new binding.
std::atomic<uint64_t> scanned_input{0};
std::atomic<bool> cursor_enabled{true};

const uint8_t* sdl_keyboard_state(int* num_keys) { return SDL_GetKeyboardState(num_keys); }
kiln::KeyboardSource keyboard_source{sdl_keyboard_state, SDL_GetModState};

// Any callback may be unset. The helpers below test for that, so input also works without menus:
// current_menu then reports None.
kiln::MenuServices menu_services;

kilnui::Menu current_menu() {
    return menu_services.get_current_menu ? menu_services.get_current_menu() : kilnui::Menu::None;
}

int scanned_input_index() {
    // With no callback, -1 matches no input.
    return menu_services.get_scanned_input_index ? menu_services.get_scanned_input_index() : -1;
}

void queue_to_menus(const SDL_Event& event) {
    if (menu_services.queue_event) {
        menu_services.queue_event(event);
    }
}

// Leaves the cancel to the menus' handler when there is one, and otherwise ends the capture
// directly.
void cancel_scanning() {
    if (menu_services.cancel_scanning_input) {
        menu_services.cancel_scanning_input();
    } else {
        kiln::stop_scanning_input();
    }
}

// Hands the event to the menus unless a capture runs (releases go to them in any case). A
// dropped file's name belongs to whoever takes the event: freed here when nobody does.
void forward(const SDL_Event& event) {
    if ((scanning_device.load() == no_device || kiln::is_release(event)) && menu_services.queue_event) {
        menu_services.queue_event(event);
    } else if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) {
        SDL_free(event.drop.file);
    }
}

// Setting the device back to no_device lets events reach the menus again, while the binding waits
// for get_scanned_input to collect it.
void finish_capture(InputField field) {
    scanning_device.store(no_device);
    scanned_input.store(field.to_word());
}

// True while one of three menu actions is being rebound. Captures for these refuse axes and D-pad
// buttons.
bool editing_menu_input() {
    int index = scanned_input_index();
    return index == static_cast<int>(GameInput::TOGGLE_MENU) || index == static_cast<int>(GameInput::ACCEPT_MENU) ||
           index == static_cast<int>(GameInput::APPLY_MENU);
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The state of one axis direction summed over the listed controllers.
float axis_state(int32_t id, bool honour_suppression) {
    // An axis id is the SDL axis number plus one, with the sign as the direction, since axis 0
    // could not carry a sign. Id -2 is axis 1 pushed to the negative side; 0 is no axis.
    if (id < -6 || id > 6 || id == 0) {
        return 0.0f;
    }
    int axis = std::abs(id) - 1;
    // Suppression affects right stick bindings only. get_right_analog reads the stick itself and
    // still sees it.
    bool suppress = honour_suppression && input_state.right_analog_suppressed.load() &&
                    (axis == SDL_CONTROLLER_AXIS_RIGHTX || axis == SDL_CONTROLLER_AXIS_RIGHTY);
    float sum = 0.0f;
    std::lock_guard lock(input_state.controllers_mutex);
    for (SDL_GameController* controller : input_state.controllers) {
        float v = SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis)) / 32768.0f;
        if (id < 0) {
            // Makes the wanted direction positive, so that the clamp below turns the opposite one
            // into 0.
            v = -v;
        }
        if (suppress) {
            v = 0.0f;
        }
        // Clamping before adding keeps one controller from cancelling another: 0.7 and -0.4 give
        // 0.7, not 0.3.
        sum += clamp01(v);
    }
    return clamp01(sum);
}

bool button_state(int32_t button) {
    // Ids also come from the settings file, so any integer can arrive here.
    if (button < 0 || button > 20) {
        return false;
    }
    std::lock_guard lock(input_state.controllers_mutex);
    for (SDL_GameController* controller : input_state.controllers) {
        if (SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(button))) {
            return true;
        }
    }
    return false;
}

bool key_state(int32_t scancode) {
    if (!input_state.keys || scancode < 0 || scancode >= input_state.num_keys) {
        return false;
    }
    // Return with Alt is the fullscreen shortcut, so it must not count as a game key as well.
    if (scancode == scancode_return && (input_state.mods & alt_mask)) {
        return false;
    }
    return input_state.keys[scancode] != 0;
}

std::array<InputField, 2> slots_of(GameInput input, InputDevice device) {
    return {kiln::get_input_binding(input, 0, device), kiln::get_input_binding(input, 1, device)};
}

bool digital(GameInput input, InputDevice device) { return kiln::get_input_digital(slots_of(input, device)); }
float analog(GameInput input, InputDevice device) { return kiln::get_input_analog(slots_of(input, device)); }

float deadzone_axis(float v, float d) {
    // A dead zone of the full range leaves nothing to pass and would divide by zero below.
    if (d >= 1.0f) {
        return 0.0f;
    }
    if (std::fabs(v) < d) {
        return 0.0f;
    }
    // Rescales what is left so that output starts at 0 at the edge of the dead zone and still
    // reaches 1. With d = 0.05, 0.525 becomes 0.475 / 0.95 = 0.5.
    return v > 0.0f ? (v - d) / (1.0f - d) : (v + d) / (1.0f - d);
}

// first is 0 for the gyro pair and 2 for the mouse pair of pending_deltas.
void add_pending(size_t first, float a, float b) {
    std::lock_guard lock(input_state.pending_input_mutex);
    input_state.pending_deltas[first] += a;
    input_state.pending_deltas[first + 1] += b;
}

void handle_key_down(const SDL_Event& event) {
    const SDL_KeyboardEvent& key = event.key;
    bool menu_open = current_menu() != kilnui::Menu::None;
    if (key.repeat && !menu_open) {
        return;
    }
    int32_t scancode = key.keysym.scancode;
    bool alt_return = scancode == scancode_return && (key.keysym.mod & alt_mask);
    // Once a press: a menu takes the repeats of a held key, the shortcut not.
    if ((scancode == scancode_f11 || alt_return) && !key.repeat) {
        if (menu_services.toggle_fullscreen) {
            menu_services.toggle_fullscreen();
        }
    }
    int device = scanning_device.load();
    if (device == no_device) {
        // The menus do not get the shortcut, or they would also take it as a plain Return.
        if (!alt_return) {
            queue_to_menus(event);
        }
        return;
    }
    // A repeat is the key held since before the capture (the Return that started it, held long
    // enough to repeat), never the new binding.
    if (key.repeat) {
        return;
    }
    // Escape cancels a capture for either device, so a capture cannot bind it.
    if (scancode == scancode_escape) {
        cancel_scanning();
    } else if (device == static_cast<int>(InputDevice::Keyboard)) {
        finish_capture({static_cast<uint32_t>(InputType::Keyboard), scancode});
    }
}

void handle_axis_motion(const SDL_Event& event) {
    int device = scanning_device.load();
    // An axis coming back to rest reaches the menus even during a capture, as other releases do.
    if (device == no_device || kiln::is_release(event)) {
        queue_to_menus(event);
        return;
    }
    if (device != static_cast<int>(InputDevice::Controller) || editing_menu_input()) {
        return;
    }
    int axis = event.caxis.axis;
    float value = event.caxis.value / 32768.0f;
    // More than half the travel is needed, so drift or a light touch binds nothing. A raw value of
    // 16384 is exactly 0.5 and still too little.
    if (value <= 0.5f && value >= -0.5f) {
        return;
    }
    // The menus get the axis number in a user event instead of the motion itself. It goes out
    // through queue_to_menus because forward would hold it back while the capture runs.
    SDL_Event deflected{};
    deflected.type = SDL_USEREVENT;
    deflected.user.code = axis;
    queue_to_menus(deflected);
    // Uses the id scheme of axis_state: axis 1 at -20000 is about -0.61 and is stored as -2.
    finish_capture({static_cast<uint32_t>(InputType::ControllerAxis), value > 0.5f ? axis + 1 : -(axis + 1)});
}

void handle_button_down(const SDL_Event& event) {
    int device = scanning_device.load();
    if (device == no_device) {
        queue_to_menus(event);
        return;
    }
    int32_t button = event.cbutton.button;
    // A button bound to the menu toggle cancels the capture for either device, so it cannot be
    // captured for another input. Type 0 is skipped so that an empty slot does not match button 0.
    for (size_t slot = 0; slot < 2; slot++) {
        InputField toggle = kiln::get_input_binding(GameInput::TOGGLE_MENU, slot, InputDevice::Controller);
        if (toggle.input_type != 0 && toggle.input_id == button) {
            cancel_scanning();
            return;
        }
    }
    if (device != static_cast<int>(InputDevice::Controller)) {
        return;
    }
    // Relies on SDL numbering the four D-pad buttons in a row, from up to right.
    bool dpad = button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    if (dpad && editing_menu_input()) {
        return;
    }
    finish_capture({static_cast<uint32_t>(InputType::ControllerButton), button});
}

void handle_controller_added(const SDL_Event& event) {
    // An added event carries a device index, good for opening the controller. Later events carry
    // the instance ID, so that is the key of the map.
    int index = event.cdevice.which;
    SDL_GameController* controller = SDL_GameControllerOpen(index);
    std::printf("Controller added: %d\n", index);
    if (!controller) {
        return;
    }
    int instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    std::printf("  Instance ID: %d\n", instance);
    std::lock_guard lock(input_state.controllers_mutex);
    input_state.controller_states[instance].controller = controller;
    // The motion filter needs both sensors, and SDL sends their events only once they are enabled.
    if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) &&
        SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL)) {
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE);
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE);
    }
}

void handle_controller_removed(const SDL_Event& event) {
    std::printf("Controller removed: %d\n", event.cdevice.which);
    std::lock_guard lock(input_state.controllers_mutex);
    // In a removed event this field is already the instance ID.
    input_state.controller_states.erase(event.cdevice.which);
}

void handle_sensor(const SDL_Event& event) {
    const SDL_ControllerSensorEvent& sensor = event.csensor;
    if (sensor.sensor == SDL_SENSOR_ACCEL) {
        std::lock_guard lock(input_state.controllers_mutex);
        ControllerState& state = input_state.controller_states[sensor.which];
        for (int i = 0; i < 3; i++) {
            // Converts metres per second squared to g. The value is only stored here; the next
            // gyro event uses it.
            state.accel[i] = sensor.data[i] / 9.80665f;
        }
        return;
    }
    if (sensor.sensor != SDL_SENSOR_GYRO) {
        return;
    }
    float x = 0.0f;
    float y = 0.0f;
    {
        std::lock_guard lock(input_state.controllers_mutex);
        ControllerState& state = input_state.controller_states[sensor.which];
        // Milliseconds to seconds. The unsigned difference stays right when the timestamp wraps:
        // from 4294967290 to 4 is 10 ms, or 0.01 s.
        float delta = static_cast<uint32_t>(sensor.timestamp - state.last_gyro_timestamp) * 0.001f;
        // The gyro reports radians per second; the factor makes them degrees per second.
        state.motion.process_motion(sensor.data[0] * 57.29578f, sensor.data[1] * 57.29578f,
                                    sensor.data[2] * 57.29578f, state.accel[0], state.accel[1], state.accel[2],
                                    delta);
        state.last_gyro_timestamp = sensor.timestamp;
        float gx, gy, gz, vx, vy, vz;
        state.motion.get_calibrated_gyro(gx, gy, gz);
        state.motion.get_gravity(vx, vy, vz);
        x = gx;
        // The part of the yaw and roll rates that turns about gravity, so a horizontal turn counts
        // however the controller is tilted.
        float w = vy * gy + vz * gz;
        // The factor makes up for a lean of up to about 45 degrees, and the square root caps the
        // result at the real combined rate. With gravity (0, -1, 0), gy = 10 and gz = 0, w is -10,
        // the smaller of 14.1 and 10 is taken, and y ends as 10.
        y = std::min(std::fabs(w) * 1.41f, std::sqrt(gy * gy + gz * gz));
        if (w > 0.0f) {
            y = -y;
        }
    }
    // Called after the block above so that the controllers mutex is released before the other one
    // is taken.
    add_pending(0, x, y);
}

int handle_quit() {
    // A quit with the configuration menu open (its window closed, a signal) keeps what the menu
    // holds, as the menu's own quit button does.
    if (current_menu() == kilnui::Menu::Config) {
        vale::save_config();
    }
    // With a game running the result is 0, so events keep being handled while it shuts down.
    // Without one, the result 1 ends the event loop.
    if (hostos::is_game_started()) {
        if (current_menu() != kilnui::Menu::Config && menu_services.set_current_menu) {
            menu_services.set_current_menu(kilnui::Menu::Config);
        }
        hostos::quit();
        if (menu_services.activate_mouse) {
            menu_services.activate_mouse();
        }
        return 0;
    }
    hostos::quit();
    return 1;
}

// Runs after each handled event, because any of them may have opened a menu or started the game.
void apply_cursor_rule() {
    kiln::CursorState state = kiln::cursor_state(kiln::get_mouse_sensitivity(), current_menu() != kilnui::Menu::None,
                                                 hostos::is_game_started(), cursor_enabled.load());
    SDL_ShowCursor(state.show_cursor ? SDL_ENABLE : SDL_DISABLE);
    SDL_SetRelativeMouseMode(state.relative_mouse ? SDL_TRUE : SDL_FALSE);
}

} // namespace

// Only a quit can return nonzero, which tells handle_events to stop.
int sdl_event_filter(void*, SDL_Event* event) {
    switch (event->type) {
    case SDL_QUIT:
        return handle_quit();
    case SDL_KEYDOWN:
        handle_key_down(*event);
        return 0;
    case SDL_MOUSEMOTION:
        // Motion made while a menu is open moves the pointer and must not turn the camera
        // afterwards.
        if (current_menu() == kilnui::Menu::None) {
            add_pending(2, static_cast<float>(event->motion.xrel), static_cast<float>(event->motion.yrel));
        }
        forward(*event);
        return 0;
    case SDL_CONTROLLERAXISMOTION:
        handle_axis_motion(*event);
        return 0;
    case SDL_CONTROLLERBUTTONDOWN:
        handle_button_down(*event);
        return 0;
    case SDL_CONTROLLERDEVICEADDED:
        handle_controller_added(*event);
        return 0;
    case SDL_CONTROLLERDEVICEREMOVED:
        handle_controller_removed(*event);
        return 0;
    case SDL_CONTROLLERSENSORUPDATE:
        handle_sensor(*event);
        return 0;
    default:
        forward(*event);
        return 0;
    }
}

namespace kiln {

bool controller_connected() {
    std::lock_guard lock(input_state.controllers_mutex);
    for (const auto& [id, state] : input_state.controller_states) {
        // handle_sensor creates an entry for an id it does not find, so an entry alone does not
        // prove an open controller.
        if (state.controller != nullptr) {
            return true;
        }
    }
    return false;
}

void set_menu_services(const MenuServices& services) { menu_services = services; }
const MenuServices& get_menu_services() { return menu_services; }

void set_keyboard_source(const KeyboardSource& source) { keyboard_source = source; }

// The mouse is captured, and the cursor hidden whatever enabled says, only with a nonzero
// sensitivity, no open menu and a running game. Otherwise enabled alone decides whether the cursor
// shows.
CursorState cursor_state(int mouse_sensitivity, bool menu_open, bool game_running, bool enabled) {
    if (mouse_sensitivity != 0 && !menu_open) {
        return {!game_running && enabled, game_running};
    }
    return {enabled, false};
}

// Once a quit has set pump_exit it stays set, and later calls handle nothing.
void handle_events() {
    SDL_Event event;
    if (!SDL_PollEvent(&event) || input_state.pump_exit) {
        return;
    }
    do {
        input_state.pump_exit = sdl_event_filter(nullptr, &event) != 0;
        apply_cursor_rule();
    } while (!input_state.pump_exit && SDL_PollEvent(&event));
}

void poll_inputs() {
    input_state.keys = keyboard_source.get_keyboard_state(&input_state.num_keys);
    input_state.mods = keyboard_source.get_mod_state();
    {
        std::lock_guard lock(input_state.controllers_mutex);
        input_state.controllers.clear();
        for (const auto& [id, state] : input_state.controller_states) {
            if (state.controller) {
                input_state.controllers.push_back(state.controller);
            }
        }
    }
    // The totals are moved, not copied, so each motion lands in one snapshot. A second poll before
    // the getters run replaces the first one's motion.
    std::lock_guard lock(input_state.pending_input_mutex);
    input_state.snapshot_deltas = input_state.pending_deltas;
    input_state.pending_deltas = {};
}

bool get_input_digital(const InputField& field) {
    switch (field.input_type) {
    case static_cast<uint32_t>(InputType::ControllerAxis):
        return axis_state(field.input_id, true) >= 0.5f;
    case static_cast<uint32_t>(InputType::ControllerButton):
        return button_state(field.input_id);
    case static_cast<uint32_t>(InputType::Keyboard):
        return key_state(field.input_id);
    default:
        return false;
    }
}

float get_input_analog(const InputField& field) {
    switch (field.input_type) {
    case static_cast<uint32_t>(InputType::ControllerAxis):
        return axis_state(field.input_id, true);
    case static_cast<uint32_t>(InputType::ControllerButton):
        return button_state(field.input_id) ? 1.0f : 0.0f;
    case static_cast<uint32_t>(InputType::Keyboard):
        return key_state(field.input_id) ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

bool get_input_digital(std::span<const InputField> fields) {
    return std::any_of(fields.begin(), fields.end(), [](const InputField& f) { return get_input_digital(f); });
}

float get_input_analog(std::span<const InputField> fields) {
    float sum = 0.0f;
    for (const InputField& field : fields) {
        sum += get_input_analog(field);
    }
    return clamp01(sum);
}

void apply_joystick_deadzone(float x_in, float y_in, float* x_out, float* y_out) {
    // The setting is a percentage: 5 gives a dead zone of 0.05.
    float d = std::max(0.0f, get_joystick_deadzone() / 100.0f);
    *x_out = deadzone_axis(x_in, d);
    *y_out = deadzone_axis(y_in, d);
}

void get_right_analog(float* x, float* y) {
    float x_pos = 0.0f, x_neg = 0.0f, y_pos = 0.0f, y_neg = 0.0f;
    {
        // Reads the stick directly, past bindings and suppression. Each direction is summed and
        // clamped over the controllers before opposites are subtracted, so 0.8 on one and -0.3 on
        // another give 0.5.
        std::lock_guard lock(input_state.controllers_mutex);
        for (SDL_GameController* controller : input_state.controllers) {
            float rx = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX) / 32768.0f;
            float ry = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY) / 32768.0f;
            x_pos += clamp01(rx);
            x_neg += clamp01(-rx);
            y_pos += clamp01(ry);
            y_neg += clamp01(-ry);
        }
    }
    apply_joystick_deadzone(clamp01(x_pos) - clamp01(x_neg), clamp01(y_pos) - clamp01(y_neg), x, y);
}

void set_right_analog_suppressed(bool suppressed) { input_state.right_analog_suppressed.store(suppressed); }

void get_gyro_deltas(float* x, float* y) {
    // A percentage: 50 halves the motion and 0 turns it off.
    float scale = static_cast<float>(get_gyro_sensitivity()) / 100.0f;
    *x = input_state.snapshot_deltas[0] * scale;
    *y = input_state.snapshot_deltas[1] * scale;
}

void get_mouse_deltas(float* x, float* y) {
    float scale = static_cast<float>(get_mouse_sensitivity()) / 100.0f;
    *x = input_state.snapshot_deltas[2] * scale;
    *y = input_state.snapshot_deltas[3] * scale;
}

bool get_n64_input(int controller, uint16_t* buttons, float* x, float* y) {
    if (controller != 0) {
        return false;
    }
    // An open menu still reports the port as present, only with nothing pressed.
    if (game_input_disabled()) {
        *buttons = 0;
        *x = 0.0f;
        *y = 0.0f;
        return true;
    }
    // Bit positions of the N64 controller's button word; 0x0080 and 0x0040 are left clear.
    static constexpr std::pair<GameInput, uint16_t> bits[] = {
        {GameInput::A, 0x8000},         {GameInput::B, 0x4000},         {GameInput::Z, 0x2000},
        {GameInput::START, 0x1000},     {GameInput::DPAD_UP, 0x0800},   {GameInput::DPAD_DOWN, 0x0400},
        {GameInput::DPAD_LEFT, 0x0200}, {GameInput::DPAD_RIGHT, 0x0100}, {GameInput::L, 0x0020},
        {GameInput::R, 0x0010},         {GameInput::C_UP, 0x0008},      {GameInput::C_DOWN, 0x0004},
        {GameInput::C_LEFT, 0x0002},    {GameInput::C_RIGHT, 0x0001},
    };
    uint16_t mask = 0;
    for (auto [input, bit] : bits) {
        if (digital(input, InputDevice::Keyboard) || digital(input, InputDevice::Controller)) {
            mask |= bit;
        }
    }
    float cx = analog(GameInput::X_AXIS_POS, InputDevice::Controller) - analog(GameInput::X_AXIS_NEG, InputDevice::Controller);
    float cy = analog(GameInput::Y_AXIS_POS, InputDevice::Controller) - analog(GameInput::Y_AXIS_NEG, InputDevice::Controller);
    apply_joystick_deadzone(cx, cy, &cx, &cy);
    // Keyboard bindings skip the dead zone. One device at full deflection gives 0.65 after
    // scaling; both together give 1.3, which is clamped to 1.
    float kx = analog(GameInput::X_AXIS_POS, InputDevice::Keyboard) - analog(GameInput::X_AXIS_NEG, InputDevice::Keyboard);
    float ky = analog(GameInput::Y_AXIS_POS, InputDevice::Keyboard) - analog(GameInput::Y_AXIS_NEG, InputDevice::Keyboard);
    *buttons = mask;
    *x = std::clamp((kx + cx) * 0.65f, -1.0f, 1.0f);
    *y = std::clamp((ky + cy) * 0.65f, -1.0f, 1.0f);
    return true;
}

std::pair<uint32_t, uint32_t> get_connected_device_info(int controller) {
    // Port 0 reports a device whether or not a controller is attached, since the keyboard drives
    // it too.
    return controller == 0 ? std::pair<uint32_t, uint32_t>{1, 1} : std::pair<uint32_t, uint32_t>{0, 0};
}

void set_rumble(int controller, bool on) {
    if (controller == 0) {
        input_state.rumble_request.store(on);
    }
}

void update_rumble() {
    float& intensity = input_state.rumble_intensity;
    if (input_state.rumble_request.load()) {
        // Ramps from rest to full in six calls, so the feel depends on how often this runs.
        intensity = std::min(intensity + 0.17f, 1.0f);
    } else {
        // The subtraction brings the fade to exactly zero, which the factor alone would not. From
        // 1 it goes to 0.91, then about 0.827.
        intensity = std::max(intensity * 0.92f - 0.01f, 0.0f);
    }
    int64_t scale = static_cast<int64_t>(get_rumble_strength()) * 65535 / 100;
    // Smoothstep softens both ends: 0.17 becomes about 0.077, while 0.5 and 1 stay as they are.
    float smooth = intensity * intensity * (3.0f - 2.0f * intensity);
    // Strengths outside 0-100 would wrap around the motor's 16-bit range.
    auto value = static_cast<uint16_t>(std::clamp<int64_t>(static_cast<int64_t>(smooth * scale), 0, 65535));
    std::lock_guard lock(input_state.controllers_mutex);
    for (SDL_GameController* controller : input_state.controllers) {
        // Each call replaces the effect before it, so the long duration only bridges the time to
        // the next call, and a value of 0 stops the motor.
        SDL_GameControllerRumble(controller, 0, value, 1000000);
    }
}

void start_scanning_input(InputDevice device) {
    // Cleared before the capture opens; the other way round, a binding captured in between would
    // be wiped.
    scanned_input.store(0);
    scanning_device.store(static_cast<int>(device));
}

void stop_scanning_input() { scanning_device.store(no_device); }

// Taking the result also clears it, so each capture is handed out once.
InputField get_scanned_input() { return InputField::from_word(scanned_input.exchange(0)); }

bool all_input_disabled() { return scanning_device.load() != no_device; }

bool is_release(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONUP:
    case SDL_CONTROLLERBUTTONUP:
        return true;
    case SDL_CONTROLLERAXISMOTION:
        // Below 15 percent of the travel an axis counts as released, so 4915 is a release and 4916
        // is not.
        return std::fabs(event.caxis.value / 32768.0f) < 0.15f;
    default:
        return false;
    }
}

bool game_input_disabled() { return current_menu() != kilnui::Menu::None; }

} // namespace kiln

// Shows on screen with the next handled event, when apply_cursor_rule runs.
void kilnui::set_cursor_visible(bool visible) { cursor_enabled.store(visible); }
