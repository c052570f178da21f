// What the configuration menu's tabs share: the input kind their help texts show, the focused
// row of the option lists, and the calls other threads make into the menus.
//
// The menus' state belongs to the present thread, which draws them; nothing here takes a lock
// for it. Other threads never touch it: what the main thread and the Gfx thread ask of the menus
// (toggle_fullscreen, update_supported_options, kiln::cancel_scanning_input) is queued, and the
// menu context runs the queue with drain_posted_calls once per frame.
#pragma once

#include <cstdint>

namespace kilnui {

// Runs the calls posted since the last drain, oldest first, on the calling (present) thread. A
// call posted while 1024 others wait is dropped.
void drain_posted_calls();

// The input kind the help texts show: true for the controller's bindings, false for the
// keyboard's glyphs. Starts true.
bool get_cont_active();

// The row of the general, graphics, sound or debug list that has the focus; -1 for none. One
// index serves all four lists.
int get_cur_config_index();
void set_cur_config_index(int index);

} // namespace kilnui

namespace kiln {

// Sets the input kind the help texts show; the menu context calls it every frame with the input
// the user last used.
void config_menu_set_cont_or_kb(bool cont_active);

} // namespace kiln
