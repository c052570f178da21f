// What the configuration menu's tabs share: the focused row of the option lists, and the calls
// other threads make into the menus.
//
// The menus' state belongs to the present thread, which draws them; nothing here takes a lock
// for it. Other threads never touch it: what the main thread and the Gfx thread ask of the menus
// (toggle_fullscreen, update_supported_options, kiln::cancel_scanning_input) is queued, and the
// menu context runs the queue with drain_posted_calls once per frame.
#pragma once

#include <cstdint>

namespace kilnui {

// Runs the calls posted since the last drain, oldest first, on the calling (present) thread. No
// call is dropped, however many wait.
void drain_posted_calls();

// The row of the general, graphics, sound or debug list that has the focus; -1 for none. One
// index serves all four lists.
int get_cur_config_index();
void set_cur_config_index(int index);

} // namespace kilnui
