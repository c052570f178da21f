// The controls tab: the two bindings of every game input for one device at a time, and the
// capture of a new binding.
//
// A capture starts from the tab (start_input_binding), which names the input and slot and has the
// input layer listen to the shown device. The main thread's event handling records the next
// suitable input, or ends the capture with kiln::cancel_scanning_input; the menu context hands a
// recorded input to kiln::finish_scanning_input in the frame that sees it
// (kiln::get_scanned_input). Present thread, but for the two kiln calls noted below.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vale/input_bindings.hpp"

namespace kilnui {

// The device whose bindings the tab shows and edits; starts with the controller and keeps its
// value while the menu is closed.
kiln::InputDevice get_input_device();
bool input_device_is_keyboard();
// Controller becomes keyboard, keyboard becomes controller.
void toggle_input_device();
// When the menu opens: with no controller connected the tab shows the keyboard; with one, the
// device shown last stays.
void show_connected_input_device();

// The text of a binding of the shown device; empty for an empty binding or a slot above 1.
std::string input_binding_text(kiln::GameInput input, size_t slot);

// Starts capturing a binding for the input's slot (0 or 1) of the shown device. Anything else
// is ignored.
void start_input_binding(kiln::GameInput input, int slot);
// Every input of the shown device back to its defaults; the other device keeps its bindings.
void reset_input_bindings_to_defaults();
// One input of the shown device back to its defaults.
void reset_single_input_binding_to_default(kiln::GameInput input);
// Empties both slots of the input for the shown device.
void clear_input_bindings(kiln::GameInput input);

// The input row that has the focus, -1 for none; other values are ignored.
void set_input_row_focus(int input);
// The focused row's input by its settings name, "NONE" when no row has the focus.
std::string_view cur_input_row();
// The input being captured by its settings name, "NONE" when none.
std::string_view active_binding_input();
// The slot being captured, -1 when none.
int active_binding_slot();

} // namespace kilnui

namespace kiln {

// The input being captured, -1 when none. Read by the main thread during a capture.
int get_scanned_input_index();
// Stores the captured binding in the slot being captured and ends the capture's naming (both
// indices -1).
void finish_scanning_input(InputField field);
// Any thread (the main thread's event handling): ends the capture at once; the input and slot
// being captured turn -1 when the menus next drain their posted calls, unless another capture
// has started by then.
void cancel_scanning_input();

} // namespace kiln
