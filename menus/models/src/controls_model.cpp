/*
 * Keeps which device's bindings the controls tab shows and which input and slot a running capture
 * will fill, and passes edits on to the binding functions. A capture runs from
 * start_input_binding, which records its target, to finish_scanning_input, which stores the field
 * there, or to cancel_scanning_input, which stores nothing. The target is atomic because different
 * threads use it, while the shown device and the focused row are plain variables. Inputs are
 * checked against the input count before they are used, and bad ones are ignored.
 */
#include "kilnui/controls_model.hpp"

#include <atomic>
#include <cstdint>

#include "posted_calls.hpp"
#include "vale/input_devices.hpp"

using kiln::GameInput;
using kiln::InputDevice;

namespace {

constexpr std::string_view none_text = "NONE";

InputDevice cur_device = InputDevice::Controller;
int focused_input_index = -1;

// The input, slot and device of the capture the tab started; read by the main thread during a
// capture, hence atomic. Each capture the tab starts counts one generation, so that a cancel
// posted for an earlier capture leaves a later one alone.
std::atomic<int> scanned_input_index{-1};
std::atomic<int> scanned_binding_slot{-1};
std::atomic<InputDevice> scanned_device{InputDevice::Controller};
std::atomic<uint32_t> capture_generation{0};

// The sign is tested before the cast, since -1 as size_t would be a huge number. With 10 inputs, 0
// to 9 pass and -1 and 10 fail.
bool valid_input(int input) { return input >= 0 && static_cast<size_t>(input) < kiln::get_num_inputs(); }
bool valid_input(GameInput input) { return valid_input(static_cast<int>(input)); }

std::string_view enum_name_or_none(int input) {
    return valid_input(input) ? std::string_view(kiln::get_input_enum_name(static_cast<GameInput>(input))) : none_text;
}

void clear_scan_indices() {
    scanned_input_index.store(-1);
    scanned_binding_slot.store(-1);
}

// Runs when the posted calls are drained, perhaps after a new capture has begun. A cancel posted
// at generation 3 does nothing once a new start has made it 4.
void clear_cancelled_capture(uint32_t generation) {
    if (generation == capture_generation.load()) {
        clear_scan_indices();
    }
}

} // namespace

InputDevice kilnui::get_input_device() { return cur_device; }

bool kilnui::input_device_is_keyboard() { return cur_device == InputDevice::Keyboard; }

void kilnui::toggle_input_device() {
    cur_device = cur_device == InputDevice::Controller ? InputDevice::Keyboard : InputDevice::Controller;
}

// Switches one way only: a connected controller leaves the chosen device as it is.
void kilnui::show_connected_input_device() {
    if (!kiln::controller_connected()) {
        cur_device = InputDevice::Keyboard;
    }
}

std::string kilnui::input_binding_text(GameInput input, size_t slot) {
    return valid_input(input) ? kiln::get_input_binding(input, slot, cur_device).to_string() : std::string();
}

void kilnui::start_input_binding(GameInput input, int slot) {
    if (!valid_input(input) || slot < 0 || slot > 1) {
        return;
    }
    scanned_input_index.store(static_cast<int>(input));
    scanned_binding_slot.store(slot);
    // The device is kept with the target, because cur_device may be toggled before the capture
    // ends.
    scanned_device.store(cur_device);
    // Counted before scanning starts, so a cancel of this capture reads its own generation and not
    // the previous one.
    capture_generation.fetch_add(1);
    kiln::start_scanning_input(cur_device);
}

void kilnui::reset_input_bindings_to_defaults() {
    if (cur_device == InputDevice::Keyboard) {
        vale::reset_kb_input_bindings();
    } else {
        vale::reset_cont_input_bindings();
    }
}

void kilnui::reset_single_input_binding_to_default(GameInput input) {
    if (valid_input(input)) {
        vale::reset_single_input_binding(cur_device, input);
    }
}

void kilnui::clear_input_bindings(GameInput input) {
    if (valid_input(input)) {
        kiln::set_input_binding(input, 0, cur_device, {});
        kiln::set_input_binding(input, 1, cur_device, {});
    }
}

void kilnui::set_input_row_focus(int input) {
    // -1 means no focused row and is let through; other invalid values keep the old row.
    if (input == -1 || valid_input(input)) {
        focused_input_index = input;
    }
}

std::string_view kilnui::cur_input_row() { return enum_name_or_none(focused_input_index); }

std::string_view kilnui::active_binding_input() { return enum_name_or_none(scanned_input_index.load()); }

int kilnui::active_binding_slot() { return scanned_binding_slot.load(); }

int kiln::get_scanned_input_index() { return scanned_input_index.load(); }

void kiln::finish_scanning_input(InputField field) {
    const int input = scanned_input_index.load();
    const int slot = scanned_binding_slot.load();
    // A binding captured with no capture named (none was started from the tab) has no place.
    if (valid_input(input) && (slot == 0 || slot == 1)) {
        set_input_binding(static_cast<GameInput>(input), static_cast<size_t>(slot), scanned_device.load(), field);
    }
    clear_scan_indices();
}

void kiln::cancel_scanning_input() {
    // Read before scanning stops, so the posted call names the capture that was running at this
    // point.
    const uint32_t generation = capture_generation.load();
    stop_scanning_input();
    kilnui::post_to_menus(clear_cancelled_capture, generation);
}
