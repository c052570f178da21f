// The binding vocabulary: the game inputs, the physical inputs bound to them, the two binding
// tables (keyboard and game controllers), their defaults and the texts that show a binding.
//
// Every binding slot is one 64-bit word read and written atomically (relaxed): the event pump,
// the menus and the game's input polling share the tables without a lock, and each reader sees
// either the old or the new binding of a slot, never a mix of the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiln {

enum class InputType : uint32_t {
    None = 0,             // nothing bound; never reads as pressed
    Keyboard = 1,         // id: an SDL scancode
    ControllerButton = 3, // id: an SDL game-controller button, 0-20
    ControllerAxis = 4,   // id: +(axis + 1) for the positive direction, -(axis + 1) for the negative
};

// One binding. As a 64-bit word: input_type in the low 32 bits, input_id in the high 32 bits; the
// all-zero word is the empty binding.
struct InputField {
    uint32_t input_type = 0;
    int32_t input_id = 0;

    bool operator==(const InputField&) const = default;
    bool empty() const { return to_word() == 0; }
    uint64_t to_word() const {
        return static_cast<uint64_t>(input_type) | (static_cast<uint64_t>(static_cast<uint32_t>(input_id)) << 32);
    }
    static InputField from_word(uint64_t word) {
        return {static_cast<uint32_t>(word), static_cast<int32_t>(static_cast<uint32_t>(word >> 32))};
    }
    // The display text of the binding (UTF-8): a glyph, a key name or numbers; empty for type 0.
    std::string to_string() const;
};

enum class InputDevice : int32_t {
    Controller = 0,
    Keyboard = 1,
};

enum class GameInput : uint32_t {
    A,
    B,
    Z,
    R,
    START,
    C_UP,
    C_LEFT,
    C_DOWN,
    C_RIGHT,
    DPAD_UP,
    DPAD_RIGHT,
    DPAD_DOWN,
    DPAD_LEFT,
    L,
    Y_AXIS_POS,
    Y_AXIS_NEG,
    X_AXIS_NEG,
    X_AXIS_POS,
    TOGGLE_MENU, // opens and closes the configuration menu; not sent to the game
    ACCEPT_MENU, // confirm in menus; not sent to the game
    APPLY_MENU,  // apply in menus; not sent to the game
    COUNT,       // no input (a failed name lookup)
};

// The default bindings of one device: zero, one or two fields per game input. The members are
// declared in their own order; address them by input (`get`), never by position.
struct DefaultN64Mappings {
    std::vector<InputField> a;
    std::vector<InputField> b;
    std::vector<InputField> l;
    std::vector<InputField> r;
    std::vector<InputField> z;
    std::vector<InputField> start;
    std::vector<InputField> c_left;
    std::vector<InputField> c_right;
    std::vector<InputField> c_up;
    std::vector<InputField> c_down;
    std::vector<InputField> dpad_left;
    std::vector<InputField> dpad_right;
    std::vector<InputField> dpad_up;
    std::vector<InputField> dpad_down;
    std::vector<InputField> analog_left;
    std::vector<InputField> analog_right;
    std::vector<InputField> analog_up;
    std::vector<InputField> analog_down;
    std::vector<InputField> toggle_menu;
    std::vector<InputField> accept_menu;
    std::vector<InputField> apply_menu;

    // The list of one game input; throws std::out_of_range for COUNT and above.
    const std::vector<InputField>& get(GameInput input) const;
};

extern const DefaultN64Mappings default_n64_keyboard_mappings;
extern const DefaultN64Mappings default_n64_controller_mappings;

constexpr size_t get_num_inputs() { return static_cast<size_t>(GameInput::COUNT); }
// Display name and settings-file name; throw std::out_of_range ("vector") beyond the list.
const std::string& get_input_name(GameInput input);
const std::string& get_input_enum_name(GameInput input);
// The input whose enum name equals the text exactly (case-sensitive); COUNT when none does.
GameInput get_input_from_enum_name(std::string_view name);

// The binding in a slot of the keyboard table (any device but Controller) or the controller
// table. Slots 2 and above read as the empty binding; an input above 20 throws std::out_of_range
// ("array::at").
InputField get_input_binding(GameInput input, size_t slot, InputDevice device);
// Stores a binding; slots 2 and above are ignored; an input above 20 throws std::out_of_range.
void set_input_binding(GameInput input, size_t slot, InputDevice device, InputField field);

// Empty list: nothing. Otherwise slot 0 takes entry 0 and slot 1 entry 1 when there is one (slot
// 1 keeps its value otherwise).
void assign_mapping(InputDevice device, GameInput input, std::span<const InputField> fields);
// Slot 0 takes entry 0 or the empty binding, slot 1 entry 1 or the empty binding.
void assign_mapping_complete(InputDevice device, GameInput input, std::span<const InputField> fields);
// assign_mapping_complete of every input with its default list.
void assign_all_mappings(InputDevice device, const DefaultN64Mappings& values);

std::string keyboard_input_to_string(int32_t scancode);
std::string controller_button_to_string(int32_t button);
std::string controller_axis_to_string(int32_t axis_id);

} // namespace kiln

namespace vale {

// Keyboard defaults, then controller defaults, for every input.
void reset_input_bindings();
void reset_cont_input_bindings();
void reset_kb_input_bindings();
// The defaults of one input of one device (keyboard defaults for Keyboard, else controller ones).
void reset_single_input_binding(kiln::InputDevice device, kiln::GameInput input);

} // namespace vale
