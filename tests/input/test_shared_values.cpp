// The binding slots and the general settings are written by the menus and the settings loader
// while the event pump, the present thread and guest threads read them, without a lock: each
// read gives a whole old or new value (the ThreadSanitizer pass runs this suite).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kilnui/setting_values.hpp"
#include "vale/input_bindings.hpp"

using kiln::GameInput;
using kiln::InputDevice;
using kiln::InputField;

TEST(SharedValues, ReadersSeeWholeOldOrNewBindings) {
    const InputField old_field{1, 44};
    const InputField new_field{4, -3};
    kiln::set_input_binding(GameInput::A, 0, InputDevice::Keyboard, old_field);
    kiln::set_joystick_deadzone(5);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            InputField seen = kiln::get_input_binding(GameInput::A, 0, InputDevice::Keyboard);
            if (seen != old_field && seen != new_field) {
                torn++;
            }
            int deadzone = kiln::get_joystick_deadzone();
            if (deadzone != 5 && deadzone != 100) {
                torn++;
            }
        }
    });
    for (int i = 0; i < 20000; i++) {
        kiln::set_input_binding(GameInput::A, 0, InputDevice::Keyboard, i % 2 ? old_field : new_field);
        kiln::set_joystick_deadzone(i % 2 ? 5 : 100);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}
