/*
 * Exercises the tables that bind game inputs to keyboard and controller fields, from looking
 * inputs up by name to turning a field into readable text. Each input has two slots per device,
 * and the tests write them through the set, assign and reset calls, then read them back with a
 * small helper. The tables are shared by the whole process and no fixture restores them. The
 * checks that A's controller slot is still empty therefore depend on running before the test that
 * resets both devices to their defaults.
 */
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <stdexcept>
#include <string>

#include "vale/input_bindings.hpp"

using kiln::GameInput;
using kiln::InputDevice;
using kiln::InputField;

namespace {

// A field is a type and an id. Type 1 holds a keyboard scancode, 3 a controller button number and
// 4 an axis.
constexpr InputField key(int32_t scancode) { return {1, scancode}; }
constexpr InputField button(int32_t number) { return {3, number}; }
// Axis ids are one-based so that the sign can carry the direction: axis index n becomes n + 1,
// negated for the negative half. Index 3 pushed negative is -4.
constexpr InputField axis(int32_t id) { return {4, id}; }

InputField binding(GameInput input, size_t slot, InputDevice device) {
    return kiln::get_input_binding(input, slot, device);
}

} // namespace

TEST(InputNames, EnumNamesAreExactAndCaseSensitive) {
    EXPECT_EQ(kiln::get_num_inputs(), 21u);
    EXPECT_EQ(kiln::get_input_from_enum_name("TOGGLE_MENU"), GameInput::TOGGLE_MENU);
    EXPECT_EQ(static_cast<int>(kiln::get_input_from_enum_name("TOGGLE_MENU")), 18);
    // A failed lookup does not throw. It returns 21, the value of get_num_inputs(), which is one
    // past the last valid index, so callers must test for it before using the result as an input.
    EXPECT_EQ(static_cast<int>(kiln::get_input_from_enum_name("toggle_menu")), 21);
    EXPECT_EQ(static_cast<int>(kiln::get_input_from_enum_name("")), 21);
    // The round trip also proves the names distinct: if two inputs shared one, at least one of
    // them would come back as the other.
    for (size_t i = 0; i < kiln::get_num_inputs(); i++) {
        auto input = static_cast<GameInput>(i);
        EXPECT_EQ(kiln::get_input_from_enum_name(kiln::get_input_enum_name(input)), input);
    }
    EXPECT_EQ(kiln::get_input_name(GameInput::C_UP), "C UP");
    EXPECT_EQ(kiln::get_input_name(GameInput::DPAD_RIGHT), "Menu Right");
    EXPECT_EQ(kiln::get_input_name(GameInput::Y_AXIS_NEG), "Down");
    EXPECT_EQ(kiln::get_input_name(GameInput::APPLY_MENU), "Apply (Menu)");
    // Going from value to name is stricter than going from name to value: an index past the list
    // throws instead of giving a placeholder.
    EXPECT_THROW(kiln::get_input_name(GameInput::COUNT), std::out_of_range);
    EXPECT_THROW(kiln::get_input_enum_name(static_cast<GameInput>(40)), std::out_of_range);
}

TEST(InputBindings, SlotsBeyondTwoAndInputsBeyondTheListAreRefused) {
    kiln::set_input_binding(GameInput::A, 0, InputDevice::Keyboard, key(44));
    // Slot 2 does not exist, so this write is dropped silently. The next two checks show that it
    // neither replaced slot 0 nor spilled into slot 1.
    kiln::set_input_binding(GameInput::A, 2, InputDevice::Keyboard, key(5));
    EXPECT_EQ(binding(GameInput::A, 0, InputDevice::Keyboard), key(44));
    EXPECT_EQ(binding(GameInput::A, 1, InputDevice::Keyboard), InputField{});
    EXPECT_EQ(binding(GameInput::A, 5, InputDevice::Keyboard), InputField{});
    // A bad slot is tolerated, but a bad input throws, on reads and writes alike.
    EXPECT_THROW(kiln::get_input_binding(GameInput::COUNT, 0, InputDevice::Keyboard), std::out_of_range);
    EXPECT_THROW(kiln::set_input_binding(GameInput::COUNT, 0, InputDevice::Controller, key(1)), std::out_of_range);
    // Any device value but Controller names the keyboard table.
    EXPECT_EQ(binding(GameInput::A, 0, static_cast<InputDevice>(2)), key(44));
    EXPECT_EQ(binding(GameInput::A, 0, InputDevice::Controller), InputField{});
}

TEST(InputBindings, WholeWordRoundTrip) {
    InputField field{4, -3};
    // The type fills the low 32 bits and the id the high 32 bits in two's complement, so -3 gives
    // 0xFFFFFFFD above 00000004.
    EXPECT_EQ(field.to_word(), 0xFFFFFFFD'00000004ull);
    EXPECT_EQ(InputField::from_word(field.to_word()), field);
    kiln::set_input_binding(GameInput::L, 1, InputDevice::Controller, field);
    EXPECT_EQ(binding(GameInput::L, 1, InputDevice::Controller), field);
}

TEST(InputBindings, KeyboardResetEmptiesSlotOne) {
    for (size_t i = 0; i < kiln::get_num_inputs(); i++) {
        // Slot 1 is filled for every input first, so it can only be empty afterwards if the reset
        // clears it, not merely because nothing was ever there.
        kiln::set_input_binding(static_cast<GameInput>(i), 1, InputDevice::Keyboard, key(100));
    }
    vale::reset_kb_input_bindings();
    for (size_t i = 0; i < kiln::get_num_inputs(); i++) {
        EXPECT_TRUE(binding(static_cast<GameInput>(i), 1, InputDevice::Keyboard).empty()) << i;
    }
    // One key may serve several inputs: Return (40) is the default of both ACCEPT_MENU and START.
    EXPECT_EQ(binding(GameInput::ACCEPT_MENU, 0, InputDevice::Keyboard), key(40));
    EXPECT_EQ(binding(GameInput::START, 0, InputDevice::Keyboard), key(40));
    EXPECT_EQ(binding(GameInput::B, 0, InputDevice::Keyboard), key(225));
    EXPECT_EQ(binding(GameInput::X_AXIS_POS, 0, InputDevice::Keyboard), key(7));
    // The controller table is not touched.
    EXPECT_TRUE(binding(GameInput::A, 0, InputDevice::Controller).empty());
}

TEST(InputBindings, DefaultsAreAddressedByInputNotByPosition) {
    vale::reset_input_bindings();
    struct Row {
        GameInput input;
        InputField keyboard;
        InputField controller0;
        InputField controller1;
    };
    // The rows cover all 21 inputs, so a default moved to its neighbour shows up. Reading one:
    // C_UP has axis(-4), index 3 pushed negative, in slot 0 and axis(6), index 5 pushed positive,
    // in slot 1.
    const Row rows[] = {
        {GameInput::A, key(44), button(0), {}},
        {GameInput::B, key(225), button(2), {}},
        {GameInput::Z, key(20), button(9), {}},
        {GameInput::R, key(21), button(10), {}},
        {GameInput::START, key(40), button(6), {}},
        {GameInput::C_UP, key(82), axis(-4), axis(6)},
        {GameInput::C_LEFT, key(80), axis(-3), button(3)},
        {GameInput::C_DOWN, key(81), axis(4), axis(5)},
        {GameInput::C_RIGHT, key(79), axis(3), button(1)},
        {GameInput::DPAD_UP, key(12), button(11), {}},
        {GameInput::DPAD_RIGHT, key(15), button(14), {}},
        {GameInput::DPAD_DOWN, key(14), button(12), {}},
        {GameInput::DPAD_LEFT, key(13), button(13), {}},
        {GameInput::L, key(8), button(7), {}},
        {GameInput::Y_AXIS_POS, key(26), axis(-2), {}},
        {GameInput::Y_AXIS_NEG, key(22), axis(2), {}},
        {GameInput::X_AXIS_NEG, key(4), axis(-1), {}},
        {GameInput::X_AXIS_POS, key(7), axis(1), {}},
        {GameInput::TOGGLE_MENU, key(41), button(4), {}},
        {GameInput::ACCEPT_MENU, key(40), button(0), {}},
        {GameInput::APPLY_MENU, key(9), button(2), button(6)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(kiln::get_input_enum_name(row.input));
        EXPECT_EQ(binding(row.input, 0, InputDevice::Keyboard), row.keyboard);
        EXPECT_EQ(binding(row.input, 0, InputDevice::Controller), row.controller0);
        EXPECT_EQ(binding(row.input, 1, InputDevice::Controller), row.controller1);
    }
}

TEST(InputBindings, SingleResetUsesTheCompleteForm) {
    // Slot 0 gets a value of the wrong type, and the reset has to bring back both default slots,
    // not just the first.
    kiln::set_input_binding(GameInput::APPLY_MENU, 0, InputDevice::Controller, key(1));
    vale::reset_single_input_binding(InputDevice::Controller, GameInput::APPLY_MENU);
    EXPECT_EQ(binding(GameInput::APPLY_MENU, 0, InputDevice::Controller), button(2));
    EXPECT_EQ(binding(GameInput::APPLY_MENU, 1, InputDevice::Controller), button(6));

    // A has a single controller default, so the stray button in slot 1 must be emptied. Writing
    // only the defaults that exist would leave it behind.
    kiln::set_input_binding(GameInput::A, 1, InputDevice::Controller, button(5));
    vale::reset_single_input_binding(InputDevice::Controller, GameInput::A);
    EXPECT_EQ(binding(GameInput::A, 0, InputDevice::Controller), button(0));
    EXPECT_TRUE(binding(GameInput::A, 1, InputDevice::Controller).empty());

    kiln::set_input_binding(GameInput::A, 1, InputDevice::Keyboard, key(5));
    vale::reset_single_input_binding(InputDevice::Keyboard, GameInput::A);
    EXPECT_EQ(binding(GameInput::A, 0, InputDevice::Keyboard), key(44));
    EXPECT_TRUE(binding(GameInput::A, 1, InputDevice::Keyboard).empty());
}

// assign_mapping writes as many slots as the list has entries and leaves the rest alone, while
// assign_mapping_complete also empties the slots that the list does not reach.
TEST(InputBindings, AssignKeepsSlotOneUnlessComplete) {
    const InputField one[] = {key(9)};
    const InputField two[] = {key(10), key(11)};
    kiln::set_input_binding(GameInput::R, 1, InputDevice::Keyboard, key(50));

    kiln::assign_mapping(InputDevice::Keyboard, GameInput::R, {});
    EXPECT_EQ(binding(GameInput::R, 1, InputDevice::Keyboard), key(50));
    kiln::assign_mapping(InputDevice::Keyboard, GameInput::R, one);
    EXPECT_EQ(binding(GameInput::R, 0, InputDevice::Keyboard), key(9));
    EXPECT_EQ(binding(GameInput::R, 1, InputDevice::Keyboard), key(50));
    kiln::assign_mapping(InputDevice::Keyboard, GameInput::R, two);
    EXPECT_EQ(binding(GameInput::R, 1, InputDevice::Keyboard), key(11));

    kiln::assign_mapping_complete(InputDevice::Keyboard, GameInput::R, one);
    EXPECT_EQ(binding(GameInput::R, 0, InputDevice::Keyboard), key(9));
    EXPECT_TRUE(binding(GameInput::R, 1, InputDevice::Keyboard).empty());
    // With the complete form an empty list is a way to unbind: slot 0 is cleared too.
    kiln::assign_mapping_complete(InputDevice::Keyboard, GameInput::R, {});
    EXPECT_TRUE(binding(GameInput::R, 0, InputDevice::Keyboard).empty());
}

TEST(InputFieldText, KeyAndButtonNamesAndFallbacks) {
    struct Case {
        InputField field;
        std::string text;
    };
    // Type 0 gives empty text whatever its id. An axis without a name prints its zero-based index
    // and direction: -9 becomes 9 - 1 = 8, "Axis 8-". Id 0 follows the same sum to -1, and
    // INT32_MIN must reach 2147483647 without overflowing when its sign is dropped. Keys and
    // buttons without a name print their raw id, and an unknown type prints both numbers, with the
    // type unsigned, as 4000000000 shows.
    const Case cases[] = {
        {{0, 0}, ""},
        {{0, 7}, ""},
        {axis(-3), "Right Stick Left"},
        {axis(1), "Left Stick Right"},
        {axis(-2), "Left Stick Up"},
        {axis(6), "Right Trigger"},
        {axis(-6), "Right Trigger (back)"},
        {axis(7), "Axis 6+"},
        {axis(-9), "Axis 8-"},
        {axis(0), "Axis -1-"},
        {axis(INT32_MIN), "Axis 2147483647-"},
        {key(224), "Left Ctrl"},
        {key(225), "Left Shift"},
        {key(229), "Right Shift"},
        {key(4), "A"},
        {key(29), "Z"},
        {key(30), "1"},
        {key(39), "0"},
        {key(58), "F1"},
        {key(69), "F12"},
        {key(44), "Space"},
        {key(40), "Return"},
        {key(83), "Numlock"},
        {key(82), "Up"},
        {key(0), "Key 0"},
        {key(-1), "Key -1"},
        {key(SDL_NUM_SCANCODES), "Key " + std::to_string(SDL_NUM_SCANCODES)},
        {button(0), "A"},
        {button(6), "Start"},
        {button(14), "D-pad Right"},
        {button(15), "Misc"},
        {button(20), "Touchpad"},
        {button(21), "Button 21"},
        {button(-1), "Button -1"},
        {{2, 5}, "2,5"},
        {{4000000000u, -1}, "4000000000,-1"},
    };
    for (const Case& c : cases) {
        // The raw pair is added to the message because different fields can share a text, such as
        // "A" for both a key and a button.
        EXPECT_EQ(c.field.to_string(), c.text) << c.field.input_type << "," << c.field.input_id;
    }
}
