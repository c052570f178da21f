/*
 * Checks the controls menu's model against the binding table it edits. A test makes its change on
 * one side, the model or the input system, and reads the result from the other, with snapshots of
 * a whole device's table to catch a write to the wrong device. The shown device, the focused row
 * and a running capture outlive a single test, so the fixture picks the device before each one and
 * clears the rest after it. Ending a capture has two stages, since part of the clearing waits in a
 * queue until drain_posted_calls runs.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <thread>

#include <SDL.h>

#include "kilnui/config_state.hpp"
#include "kilnui/controls_model.hpp"
#include "sdl_events.hpp"
#include "vale/input_bindings.hpp"
#include "vale/input_devices.hpp"
#include "vale/menu_services.hpp"

using kiln::GameInput;
using kiln::InputDevice;
using kiln::InputField;

namespace {

constexpr size_t input_count = kiln::get_num_inputs();
using Table = std::array<std::array<uint64_t, 2>, input_count>;

// Packs each binding into one word so that two snapshots of a device compare with a single ==. An
// empty binding packs to 0, which the clear test relies on for its expected row.
Table table_of(InputDevice device) {
    Table table{};
    for (size_t i = 0; i < input_count; i++) {
        for (size_t slot = 0; slot < 2; slot++) {
            table[i][slot] = kiln::get_input_binding(static_cast<GameInput>(i), slot, device).to_word();
        }
    }
    return table;
}

// Every binding of a device different from its defaults and from the other device's bindings.
void fill_with_test_bindings(InputDevice device) {
    for (size_t i = 0; i < input_count; i++) {
        for (size_t slot = 0; slot < 2; slot++) {
            // Input 3, slot 1 gets 107 on the controller and 157 on the keyboard. The same input
            // and slot thus differ by 50 between the devices, so a word read from the wrong one
            // shows.
            const int32_t id = static_cast<int32_t>(100 + i * 2 + slot + (device == InputDevice::Keyboard ? 50 : 0));
            kiln::set_input_binding(static_cast<GameInput>(i), slot, device, {1, id});
        }
    }
}

// The device is switched by a toggle, so the current one has to be read first; an unconditional
// call would move away from a device that is already shown.
void show(InputDevice device) {
    if (kilnui::get_input_device() != device) {
        kilnui::toggle_input_device();
    }
}

class ControlsModel : public ::testing::Test {
protected:
    void SetUp() override {
        vale::reset_input_bindings();
        show(InputDevice::Controller);
    }
    void TearDown() override {
        kiln::cancel_scanning_input();
        // The cancel above leaves a posted call that clears the capture. Draining it here keeps it
        // from running in the middle of a later test.
        kilnui::drain_posted_calls();
        kilnui::set_input_row_focus(-1);
        vale::reset_input_bindings();
    }
};

} // namespace

TEST_F(ControlsModel, RowsShowTheChosenDevicesBindingTexts) {
    fill_with_test_bindings(InputDevice::Controller);
    fill_with_test_bindings(InputDevice::Keyboard);
    kiln::set_input_binding(GameInput::B, 1, InputDevice::Controller, {});
    // The toggle at the end of the body moves on to the next device in this list, so the list has
    // to alternate. After the third pass the keyboard is shown, hence the show call below the
    // loop.
    for (InputDevice device : {InputDevice::Controller, InputDevice::Keyboard, InputDevice::Controller}) {
        ASSERT_EQ(kilnui::get_input_device(), device);
        EXPECT_EQ(kilnui::input_device_is_keyboard(), device == InputDevice::Keyboard);
        for (size_t i = 0; i < input_count; i++) {
            for (size_t slot = 0; slot < 2; slot++) {
                const auto input = static_cast<GameInput>(i);
                EXPECT_EQ(kilnui::input_binding_text(input, slot), kiln::get_input_binding(input, slot, device).to_string())
                    << i << " " << slot;
            }
        }
        kilnui::toggle_input_device();
    }
    show(InputDevice::Controller);
    EXPECT_EQ(kilnui::input_binding_text(GameInput::B, 1), "");
    // The slots are 0 and 1; one past them reads as empty text, just like an unbound slot.
    EXPECT_EQ(kilnui::input_binding_text(GameInput::B, 2), "");
}

TEST_F(ControlsModel, FocusedRowAndActiveInputReadNoneWithoutOne) {
    EXPECT_EQ(kilnui::cur_input_row(), "NONE");
    EXPECT_EQ(kilnui::active_binding_input(), "NONE");
    EXPECT_EQ(kilnui::active_binding_slot(), -1);
    kilnui::set_input_row_focus(static_cast<int>(GameInput::C_UP));
    EXPECT_EQ(kilnui::cur_input_row(), "C_UP");
    // A rejected index leaves the earlier row in place. -2 is among them because it must not be
    // taken for the -1 that clears the focus.
    for (int ignored : {21, -2, 1000}) {
        kilnui::set_input_row_focus(ignored);
        EXPECT_EQ(kilnui::cur_input_row(), "C_UP") << ignored;
    }
    kilnui::set_input_row_focus(-1);
    EXPECT_EQ(kilnui::cur_input_row(), "NONE");
}

TEST_F(ControlsModel, CaptureThroughTheEventPump) {
    // SDL reads this variable when it picks a video driver, so it must be set before SDL_Init. The
    // dummy driver needs no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    kiln::MenuServices services;
    services.get_scanned_input_index = kiln::get_scanned_input_index;
    services.cancel_scanning_input = kiln::cancel_scanning_input;
    kiln::set_menu_services(services);
    const Table controller_before = table_of(InputDevice::Controller);

    show(InputDevice::Keyboard);
    kilnui::start_input_binding(GameInput::R, 1);
    EXPECT_TRUE(kiln::all_input_disabled());
    EXPECT_EQ(kiln::get_scanned_input_index(), 3);
    EXPECT_EQ(kilnui::active_binding_input(), "R");
    EXPECT_EQ(kilnui::active_binding_slot(), 1);

    // The key travels through SDL's queue and handle_events, and ends up as the scanned input.
    // Storing is a separate step: finish_scanning_input writes it under the input and slot named
    // by start_input_binding, on the device shown.
    push(key_down(SDL_SCANCODE_G));
    kiln::handle_events();
    const InputField captured = kiln::get_scanned_input();
    ASSERT_FALSE(captured.empty());
    kiln::finish_scanning_input(captured);

    EXPECT_EQ(kiln::get_input_binding(GameInput::R, 1, InputDevice::Keyboard), (InputField{1, SDL_SCANCODE_G}));
    EXPECT_EQ(kiln::get_scanned_input_index(), -1);
    EXPECT_EQ(kilnui::active_binding_slot(), -1);
    EXPECT_EQ(kilnui::active_binding_input(), "NONE");
    EXPECT_EQ(table_of(InputDevice::Controller), controller_before);

    kiln::set_menu_services({});
    SDL_Quit();
}

TEST_F(ControlsModel, CancelFromAnotherThreadStopsAtOnceAndClearsWhenDrained) {
    kilnui::start_input_binding(GameInput::Z, 0);
    ASSERT_TRUE(kiln::all_input_disabled());
    std::thread main_thread([] { kiln::cancel_scanning_input(); });
    // Joining first makes sure that the cancel has run. The other thread enables input again by
    // itself, while the scanned index and the active input keep their values until this thread
    // drains the queue.
    main_thread.join();
    EXPECT_FALSE(kiln::all_input_disabled());
    EXPECT_EQ(kiln::get_scanned_input_index(), 2) << "cleared by the present thread only";
    kilnui::drain_posted_calls();
    EXPECT_EQ(kiln::get_scanned_input_index(), -1);
    EXPECT_EQ(kilnui::active_binding_slot(), -1);
    EXPECT_EQ(kilnui::active_binding_input(), "NONE");
}

TEST_F(ControlsModel, CancelOfAnEarlierCaptureLeavesALaterOneNamed) {
    kilnui::start_input_binding(GameInput::Z, 0);
    kiln::cancel_scanning_input();
    kilnui::start_input_binding(GameInput::L, 1);
    // The clear posted for Z runs while L is being captured. It has to leave L alone, or the
    // finish below would have no input and slot to store under.
    kilnui::drain_posted_calls();
    EXPECT_TRUE(kiln::all_input_disabled());
    EXPECT_EQ(kilnui::active_binding_input(), "L");
    EXPECT_EQ(kilnui::active_binding_slot(), 1);
    kiln::finish_scanning_input({3, SDL_CONTROLLER_BUTTON_X});
    EXPECT_EQ(kiln::get_input_binding(GameInput::L, 1, InputDevice::Controller), (InputField{3, SDL_CONTROLLER_BUTTON_X}));
}

TEST_F(ControlsModel, BindingWithNoNamedCaptureIsNotStored) {
    const Table before = table_of(InputDevice::Controller);
    // No start_input_binding came before this, so the field has no input and slot to go to and is
    // dropped.
    kiln::finish_scanning_input({3, SDL_CONTROLLER_BUTTON_X});
    EXPECT_EQ(table_of(InputDevice::Controller), before);
    for (int slot : {-1, 2}) {
        kilnui::start_input_binding(GameInput::A, slot);
        EXPECT_FALSE(kiln::all_input_disabled()) << slot;
    }
}

TEST_F(ControlsModel, ResetAndClearTouchOnlyTheShownDevice) {
    fill_with_test_bindings(InputDevice::Controller);
    fill_with_test_bindings(InputDevice::Keyboard);
    const Table controller = table_of(InputDevice::Controller);
    const Table keyboard = table_of(InputDevice::Keyboard);

    show(InputDevice::Keyboard);
    kilnui::reset_input_bindings_to_defaults();
    EXPECT_EQ(table_of(InputDevice::Controller), controller) << "word for word";
    const Table keyboard_defaults = table_of(InputDevice::Keyboard);
    // Resetting a table that already holds the defaults changes nothing, so equality after this
    // call proves the model's reset right without listing the defaults.
    vale::reset_kb_input_bindings();
    EXPECT_EQ(table_of(InputDevice::Keyboard), keyboard_defaults);
    EXPECT_NE(keyboard_defaults, keyboard);

    show(InputDevice::Controller);
    kilnui::clear_input_bindings(GameInput::START);
    Table expected = controller;
    expected[static_cast<size_t>(GameInput::START)] = {0, 0};
    EXPECT_EQ(table_of(InputDevice::Controller), expected);
    EXPECT_EQ(table_of(InputDevice::Keyboard), keyboard_defaults);

    kilnui::reset_single_input_binding_to_default(GameInput::A);
    const Table after_single = table_of(InputDevice::Controller);
    vale::reset_single_input_binding(InputDevice::Controller, GameInput::A);
    EXPECT_EQ(table_of(InputDevice::Controller), after_single);
    for (size_t i = 0; i < input_count; i++) {
        if (i != static_cast<size_t>(GameInput::A)) {
            EXPECT_EQ(after_single[i], expected[i]) << i;
        }
    }
    // Row 0 belongs to A, the one row the loop skipped. It must have changed, or a reset that did
    // nothing would pass.
    EXPECT_NE(after_single[0], expected[0]);
}

TEST_F(ControlsModel, WithNoControllerConnectedTheMenuOpensOnTheKeyboard) {
    ASSERT_FALSE(kiln::controller_connected());
    ASSERT_EQ(kilnui::get_input_device(), InputDevice::Controller);
    kilnui::show_connected_input_device();
    EXPECT_EQ(kilnui::get_input_device(), InputDevice::Keyboard);
    // The second call shows that the device is set, not toggled.
    kilnui::show_connected_input_device();
    EXPECT_EQ(kilnui::get_input_device(), InputDevice::Keyboard);
}
