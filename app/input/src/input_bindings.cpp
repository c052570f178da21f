/*
 * Keeps the current bindings of both devices in two tables of atomic words, beside the fixed
 * defaults and the name lists. Settings and menus go through the get and set functions, which pack
 * an InputField into one word and back; the assign functions build on the setter, and the resets
 * feed the default lists to them. The numeric value of GameInput is the shared index of the tables
 * and both name lists, so a change to the enumeration must be carried into each of them and into
 * DefaultN64Mappings::get.
 */
#include "vale/input_bindings.hpp"

#include <SDL_keyboard.h>

#include <array>
#include <atomic>
#include <stdexcept>
#include <unordered_map>

namespace {

using kiln::GameInput;
using kiln::InputDevice;
using kiln::InputField;
using kiln::InputType;

// Indexed by GameInput, so the order must match the enumeration: entry 14, "Up", belongs to
// Y_AXIS_POS.
const std::vector<std::string> input_names = {
    "A",       "B",       "Z",       "R",        "START",     "C UP",        "C LEFT",
    "C DOWN",  "C RIGHT", "Menu Up", "Menu Right", "Menu Down", "Menu Left", "L",
    "Up",      "Down",    "Left",    "Right",    "Toggle Menu", "Accept (Menu)", "Apply (Menu)",
};

// Same order as the enumeration. The lookup by name turns a position here back into a GameInput,
// so a moved entry would make a name mean another input, and a respelled one would no longer be
// found under its old text.
const std::vector<std::string> input_enum_names = {
    "A",          "B",          "Z",           "R",          "START",     "C_UP",      "C_LEFT",
    "C_DOWN",     "C_RIGHT",    "DPAD_UP",     "DPAD_RIGHT", "DPAD_DOWN", "DPAD_LEFT", "L",
    "Y_AXIS_POS", "Y_AXIS_NEG", "X_AXIS_NEG",  "X_AXIS_POS", "TOGGLE_MENU", "ACCEPT_MENU", "APPLY_MENU",
};

constexpr InputField key(int32_t scancode) { return {static_cast<uint32_t>(InputType::Keyboard), scancode}; }
constexpr InputField button(int32_t number) { return {static_cast<uint32_t>(InputType::ControllerButton), number}; }
// The id is passed on as it is, with the offset and sign already in it: axis(-3) is the negative
// direction of SDL axis 2.
constexpr InputField axis(int32_t id) { return {static_cast<uint32_t>(InputType::ControllerAxis), id}; }

using BindingTable = std::array<std::array<std::atomic<uint64_t>, 2>, kiln::get_num_inputs()>;

// Both tables start as zero words, so every slot reads as the empty binding until something is
// assigned.
BindingTable keyboard_bindings{};
BindingTable controller_bindings{};

BindingTable& table_of(InputDevice device) {
    return device == InputDevice::Controller ? controller_bindings : keyboard_bindings;
}

} // namespace

namespace kiln {

// The numbers are SDL scancodes, for instance 44 for Space and 225 for Left Shift. Designated
// initialisers must follow the declaration order of the members. Scancode 40 (Return) serves both
// start and accept_menu, so one key press can match two inputs.
const DefaultN64Mappings default_n64_keyboard_mappings = {
    .a = {key(44)},
    .b = {key(225)},
    .l = {key(8)},
    .r = {key(21)},
    .z = {key(20)},
    .start = {key(40)},
    .c_left = {key(80)},
    .c_right = {key(79)},
    .c_up = {key(82)},
    .c_down = {key(81)},
    .dpad_left = {key(13)},
    .dpad_right = {key(15)},
    .dpad_up = {key(12)},
    .dpad_down = {key(14)},
    .analog_left = {key(4)},
    .analog_right = {key(7)},
    .analog_up = {key(26)},
    .analog_down = {key(22)},
    .toggle_menu = {key(41)},
    .accept_menu = {key(40)},
    .apply_menu = {key(9)},
};

// Two entries fill both slots: c_up answers to the right stick pushed up, axis(-4), and to the
// right trigger, axis(6). Some buttons are shared on purpose of the table's layout: button 0 is
// both a and accept_menu, and apply_menu takes the buttons of b and start.
const DefaultN64Mappings default_n64_controller_mappings = {
    .a = {button(0)},
    .b = {button(2)},
    .l = {button(7)},
    .r = {button(10)},
    .z = {button(9)},
    .start = {button(6)},
    .c_left = {axis(-3), button(3)},
    .c_right = {axis(3), button(1)},
    .c_up = {axis(-4), axis(6)},
    .c_down = {axis(4), axis(5)},
    .dpad_left = {button(13)},
    .dpad_right = {button(14)},
    .dpad_up = {button(11)},
    .dpad_down = {button(12)},
    .analog_left = {axis(-1)},
    .analog_right = {axis(1)},
    .analog_up = {axis(-2)},
    .analog_down = {axis(2)},
    .toggle_menu = {button(4)},
    .accept_menu = {button(0)},
    .apply_menu = {button(2), button(6)},
};

// Matched by name because the members are not in enumeration order: the third member is l, while
// the third input is Z. A new input needs its own case here, or assign_all_mappings will throw
// when it reaches it.
const std::vector<InputField>& DefaultN64Mappings::get(GameInput input) const {
    switch (input) {
    case GameInput::A: return a;
    case GameInput::B: return b;
    case GameInput::Z: return z;
    case GameInput::R: return r;
    case GameInput::START: return start;
    case GameInput::C_UP: return c_up;
    case GameInput::C_LEFT: return c_left;
    case GameInput::C_DOWN: return c_down;
    case GameInput::C_RIGHT: return c_right;
    case GameInput::DPAD_UP: return dpad_up;
    case GameInput::DPAD_RIGHT: return dpad_right;
    case GameInput::DPAD_DOWN: return dpad_down;
    case GameInput::DPAD_LEFT: return dpad_left;
    case GameInput::L: return l;
    case GameInput::Y_AXIS_POS: return analog_up;
    case GameInput::Y_AXIS_NEG: return analog_down;
    case GameInput::X_AXIS_NEG: return analog_left;
    case GameInput::X_AXIS_POS: return analog_right;
    case GameInput::TOGGLE_MENU: return toggle_menu;
    case GameInput::ACCEPT_MENU: return accept_menu;
    case GameInput::APPLY_MENU: return apply_menu;
    default: break;
    }
    throw std::out_of_range("array::at");
}

const std::string& get_input_name(GameInput input) {
    return input_names.at(static_cast<size_t>(input));
}

const std::string& get_input_enum_name(GameInput input) {
    return input_enum_names.at(static_cast<size_t>(input));
}

// The position of the match is the enum value: "Z" is found at index 2 and returns GameInput::Z.
GameInput get_input_from_enum_name(std::string_view name) {
    for (size_t i = 0; i < input_enum_names.size(); i++) {
        if (input_enum_names[i] == name) {
            return static_cast<GameInput>(i);
        }
    }
    return GameInput::COUNT;
}

InputField get_input_binding(GameInput input, size_t slot, InputDevice device) {
    // The input is checked before the slot, so a bad input throws even when the slot is out of
    // range too.
    auto& row = table_of(device).at(static_cast<size_t>(input));
    if (slot >= row.size()) {
        return {};
    }
    // Relaxed order is enough because a word holds a whole binding and guards no other data. The
    // two slots are still separate loads, so a reader may meet a new slot 0 beside an old slot 1.
    return InputField::from_word(row[slot].load(std::memory_order_relaxed));
}

void set_input_binding(GameInput input, size_t slot, InputDevice device, InputField field) {
    auto& row = table_of(device).at(static_cast<size_t>(input));
    if (slot < row.size()) {
        // Type and id go out in one store; writing them apart could let a reader pair a new type
        // with an old id.
        row[slot].store(field.to_word(), std::memory_order_relaxed);
    }
}

void assign_mapping(InputDevice device, GameInput input, std::span<const InputField> fields) {
    if (fields.empty()) {
        return;
    }
    set_input_binding(input, 0, device, fields[0]);
    // A one-entry list leaves slot 1 alone, unlike assign_mapping_complete, which would empty it.
    if (fields.size() >= 2) {
        set_input_binding(input, 1, device, fields[1]);
    }
}

void assign_mapping_complete(InputDevice device, GameInput input, std::span<const InputField> fields) {
    // Both slots are written whatever the list's length, so no earlier binding survives; an empty
    // list unbinds the input.
    set_input_binding(input, 0, device, fields.size() >= 1 ? fields[0] : InputField{});
    set_input_binding(input, 1, device, fields.size() >= 2 ? fields[1] : InputField{});
}

void assign_all_mappings(InputDevice device, const DefaultN64Mappings& values) {
    // Stops before COUNT, so values.get finds a list for each index. The inputs are stored one
    // after another, and a poll during the loop can see some of them already replaced and others
    // not.
    for (size_t i = 0; i < get_num_inputs(); i++) {
        auto input = static_cast<GameInput>(i);
        assign_mapping_complete(device, input, values.get(input));
    }
}

// Bindings read as the key's or button's name: SDL's scancode names ("Space", "Left Shift", "A"),
// and the controller's buttons and stick directions in words. Every text is plain ASCII, so the
// menus' faces draw each one.
std::string keyboard_input_to_string(int32_t scancode) {
    // The range is checked before the cast, so a number outside SDL's list never reaches SDL as a
    // scancode.
    if (scancode >= 0 && scancode < SDL_NUM_SCANCODES) {
        const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
        // SDL gives an empty string for a scancode without a name; such keys fall through to the
        // numbered text, so a bound key never shows as blank.
        if (name != nullptr && name[0] != '\0') {
            return name;
        }
    }
    return "Key " + std::to_string(scancode);
}

std::string controller_button_to_string(int32_t number) {
    // In the order of SDL's game-controller buttons.
    static constexpr const char* names[] = {
        "A",           "B",           "X",          "Y",           "Back",     "Guide",    "Start",
        "Left Stick",  "Right Stick", "Left Shoulder", "Right Shoulder", "D-pad Up", "D-pad Down", "D-pad Left",
        "D-pad Right", "Misc",        "Paddle 1",   "Paddle 2",    "Paddle 3", "Paddle 4", "Touchpad",
    };
    // Covers 0 to 20; a number such as 21 shows as "Button 21" instead of reading past the array.
    if (number >= 0 && number < static_cast<int32_t>(std::size(names))) {
        return names[number];
    }
    return "Button " + std::to_string(number);
}

std::string controller_axis_to_string(int32_t axis_id) {
    // Axis ids are SDL's game-controller axis plus one, negative for the axis's negative direction.
    static constexpr const char* positive[] = {"Left Stick Right", "Left Stick Down", "Right Stick Right",
                                               "Right Stick Down", "Left Trigger",    "Right Trigger"};
    // Must keep the axis order of the positive list: id -2 reads entry 1, "Left Stick Up", the
    // opposite of id 2, "Left Stick Down".
    static constexpr const char* negative[] = {"Left Stick Left", "Left Stick Up",       "Right Stick Left",
                                               "Right Stick Up",  "Left Trigger (back)", "Right Trigger (back)"};
    if (axis_id >= 1 && axis_id <= 6) {
        return positive[axis_id - 1];
    }
    if (axis_id >= -6 && axis_id <= -1) {
        return negative[-axis_id - 1];
    }
    // Widened before negating, since the lowest 32-bit value has no positive counterpart in 32
    // bits. Id 7 then gives "Axis 6+" and id -7 gives "Axis 6-".
    int64_t magnitude = axis_id < 0 ? -static_cast<int64_t>(axis_id) : axis_id;
    return "Axis " + std::to_string(magnitude - 1) + (axis_id > 0 ? "+" : "-");
}

std::string InputField::to_string() const {
    // Switches on the raw number because a word can carry a type outside the enumeration; type 2
    // with id 5 reaches the default and shows as "2,5".
    switch (input_type) {
    case static_cast<uint32_t>(InputType::None):
        // The id is not looked at here, so a field of type 0 with a nonzero id shows no text
        // although empty() is false for it.
        return {};
    case static_cast<uint32_t>(InputType::Keyboard):
        return keyboard_input_to_string(input_id);
    case static_cast<uint32_t>(InputType::ControllerButton):
        return controller_button_to_string(input_id);
    case static_cast<uint32_t>(InputType::ControllerAxis):
        return controller_axis_to_string(input_id);
    default:
        return std::to_string(input_type) + "," + std::to_string(input_id);
    }
}

} // namespace kiln

void vale::reset_input_bindings() {
    kiln::assign_all_mappings(InputDevice::Keyboard, kiln::default_n64_keyboard_mappings);
    kiln::assign_all_mappings(InputDevice::Controller, kiln::default_n64_controller_mappings);
}

// Leaves the keyboard table as it is.
void vale::reset_cont_input_bindings() {
    kiln::assign_all_mappings(InputDevice::Controller, kiln::default_n64_controller_mappings);
}

void vale::reset_kb_input_bindings() {
    kiln::assign_all_mappings(InputDevice::Keyboard, kiln::default_n64_keyboard_mappings);
}

void vale::reset_single_input_binding(InputDevice device, GameInput input) {
    const auto& defaults =
        device == InputDevice::Keyboard ? kiln::default_n64_keyboard_mappings : kiln::default_n64_controller_mappings;
    // The complete form also clears a second binding the defaults lack: resetting A on the
    // keyboard puts scancode 44 in slot 0 and empties slot 1.
    kiln::assign_mapping_complete(device, input, defaults.get(input));
}
