#include "vale/input_bindings.hpp"

#include <array>
#include <atomic>
#include <stdexcept>
#include <unordered_map>

namespace {

using kiln::GameInput;
using kiln::InputDevice;
using kiln::InputField;
using kiln::InputType;

const std::vector<std::string> input_names = {
    "A",       "B",       "Z",       "R",        "START",     "C UP",        "C LEFT",
    "C DOWN",  "C RIGHT", "Menu Up", "Menu Right", "Menu Down", "Menu Left", "L",
    "Up",      "Down",    "Left",    "Right",    "Toggle Menu", "Accept (Menu)", "Apply (Menu)",
};

const std::vector<std::string> input_enum_names = {
    "A",          "B",          "Z",           "R",          "START",     "C_UP",      "C_LEFT",
    "C_DOWN",     "C_RIGHT",    "DPAD_UP",     "DPAD_RIGHT", "DPAD_DOWN", "DPAD_LEFT", "L",
    "Y_AXIS_POS", "Y_AXIS_NEG", "X_AXIS_NEG",  "X_AXIS_POS", "TOGGLE_MENU", "ACCEPT_MENU", "APPLY_MENU",
};

constexpr InputField key(int32_t scancode) { return {static_cast<uint32_t>(InputType::Keyboard), scancode}; }
constexpr InputField button(int32_t number) { return {static_cast<uint32_t>(InputType::ControllerButton), number}; }
constexpr InputField axis(int32_t id) { return {static_cast<uint32_t>(InputType::ControllerAxis), id}; }

using BindingTable = std::array<std::array<std::atomic<uint64_t>, 2>, kiln::get_num_inputs()>;

BindingTable keyboard_bindings{};
BindingTable controller_bindings{};

BindingTable& table_of(InputDevice device) {
    return device == InputDevice::Controller ? controller_bindings : keyboard_bindings;
}

std::string code_point_text(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::unordered_map<int32_t, std::string> make_scancode_codepoints() {
    std::unordered_map<int32_t, std::string> map;
    for (int32_t i = 0; i < 26; i++) { // A-Z: fullwidth capitals
        map[4 + i] = code_point_text(U'\uFF21' + i);
    }
    for (int32_t i = 0; i < 9; i++) { // 1-9: fullwidth digits
        map[30 + i] = code_point_text(U'\uFF11' + i);
    }
    map[39] = code_point_text(U'\uFF10');
    for (int32_t i = 0; i < 12; i++) { // F1-F12: circled numbers
        map[58 + i] = code_point_text(U'\u2460' + i);
    }
    const std::pair<int32_t, char32_t> singles[] = {
        {40, U'\u242E'}, {41, U'\u242F'}, {42, U'\u242D'}, {43, U'\u242B'}, {44, U'\u243A'}, {57, U'\u242C'},
        {70, U'\u2430'}, {71, U'\u2431'}, {72, U'\u2432'}, {83, U'\u2433'}, {73, U'\u2434'}, {74, U'\u2435'},
        {75, U'\u2436'}, {76, U'\u2437'}, {77, U'\u2438'}, {78, U'\u2439'}, {79, U'\u23F5'}, {80, U'\u23F4'},
        {81, U'\u23F7'}, {82, U'\u23F6'},
    };
    for (auto [scancode, glyph] : singles) {
        map[scancode] = code_point_text(glyph);
    }
    map[225] = "L" + code_point_text(U'\u2429');
    map[229] = "R" + code_point_text(U'\u2429');
    return map;
}

const std::unordered_map<int32_t, std::string> scancode_codepoints = make_scancode_codepoints();

} // namespace

namespace kiln {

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

GameInput get_input_from_enum_name(std::string_view name) {
    for (size_t i = 0; i < input_enum_names.size(); i++) {
        if (input_enum_names[i] == name) {
            return static_cast<GameInput>(i);
        }
    }
    return GameInput::COUNT;
}

InputField get_input_binding(GameInput input, size_t slot, InputDevice device) {
    auto& row = table_of(device).at(static_cast<size_t>(input));
    if (slot >= row.size()) {
        return {};
    }
    return InputField::from_word(row[slot].load(std::memory_order_relaxed));
}

void set_input_binding(GameInput input, size_t slot, InputDevice device, InputField field) {
    auto& row = table_of(device).at(static_cast<size_t>(input));
    if (slot < row.size()) {
        row[slot].store(field.to_word(), std::memory_order_relaxed);
    }
}

void assign_mapping(InputDevice device, GameInput input, std::span<const InputField> fields) {
    if (fields.empty()) {
        return;
    }
    set_input_binding(input, 0, device, fields[0]);
    if (fields.size() >= 2) {
        set_input_binding(input, 1, device, fields[1]);
    }
}

void assign_mapping_complete(InputDevice device, GameInput input, std::span<const InputField> fields) {
    set_input_binding(input, 0, device, fields.size() >= 1 ? fields[0] : InputField{});
    set_input_binding(input, 1, device, fields.size() >= 2 ? fields[1] : InputField{});
}

void assign_all_mappings(InputDevice device, const DefaultN64Mappings& values) {
    for (size_t i = 0; i < get_num_inputs(); i++) {
        auto input = static_cast<GameInput>(i);
        assign_mapping_complete(device, input, values.get(input));
    }
}

std::string keyboard_input_to_string(int32_t scancode) {
    auto found = scancode_codepoints.find(scancode);
    return found != scancode_codepoints.end() ? found->second : std::to_string(scancode);
}

std::string controller_button_to_string(int32_t number) {
    static constexpr char32_t glyphs[] = {
        U'\u21A7', U'\u21A6', U'\u21A4', U'\u21A5', U'\u21FA', U'\u21F9', U'\u21FB', U'\u21BA',
        U'\u21BB', U'\u2198', U'\u2199', U'\u219F', U'\u21A1', U'\u219E', U'\u21A0',
    };
    if (number >= 0 && number < static_cast<int32_t>(std::size(glyphs))) {
        return code_point_text(glyphs[number]);
    }
    if (number == 20) {
        return code_point_text(U'\u21E7');
    }
    return "Button " + std::to_string(number);
}

std::string controller_axis_to_string(int32_t axis_id) {
    static constexpr char32_t positive[] = {U'\u21C0', U'\u21C2', U'\u21C1', U'\u21C3', U'\u2196', U'\u2197'};
    static constexpr char32_t negative[] = {U'\u21BC', U'\u21BE', U'\u21BD', U'\u21BF', U'\u21DC', U'\u21DD'};
    if (axis_id >= 1 && axis_id <= 6) {
        return code_point_text(positive[axis_id - 1]);
    }
    if (axis_id >= -6 && axis_id <= -1) {
        return code_point_text(negative[-axis_id - 1]);
    }
    int64_t magnitude = axis_id < 0 ? -static_cast<int64_t>(axis_id) : axis_id;
    return "Axis " + std::to_string(magnitude - 1) + (axis_id > 0 ? "+" : "-");
}

std::string InputField::to_string() const {
    switch (input_type) {
    case static_cast<uint32_t>(InputType::None):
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

void vale::reset_cont_input_bindings() {
    kiln::assign_all_mappings(InputDevice::Controller, kiln::default_n64_controller_mappings);
}

void vale::reset_kb_input_bindings() {
    kiln::assign_all_mappings(InputDevice::Keyboard, kiln::default_n64_keyboard_mappings);
}

void vale::reset_single_input_binding(InputDevice device, GameInput input) {
    const auto& defaults =
        device == InputDevice::Keyboard ? kiln::default_n64_keyboard_mappings : kiln::default_n64_controller_mappings;
    kiln::assign_mapping_complete(device, input, defaults.get(input));
}
