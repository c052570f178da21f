// The configuration menu: the settings screen over the game, and before it when the launcher
// opens it. Its general, controls, sound and debug tabs change the settings at once; its graphics
// tab edits a copy that is applied on request. Every way out of the menu saves the four settings
// files; leaving with unapplied graphics edits first asks whether to apply or discard them.
//
// Present thread: the actions run after the menu's frame is built, outside the ImGui lock.
#pragma once

#include <string_view>

namespace kilnui {

// The menu's events, by the names its screen fires them under. "config_keydown" takes the key
// after a ':' ("config_keydown:Escape", "config_keydown:F"); "area_index_changed" and
// "scene_index_changed" the chosen index.
inline constexpr const char* config_events[] = {
    "apply_options",       "config_keydown",      "close_config_menu_backdrop", "close_config_menu",
    "open_quit_game_prompt", "toggle_input_device", "area_index_changed",        "scene_index_changed",
    "do_warp",             "set_time"};

// Leaves the menu: with unapplied graphics edits, opens the prompt that applies or discards them
// first; otherwise saves and leaves at once.
void close_config_menu();
// Saves the settings files and shows no menu while a game runs, the launcher before.
void close_config_menu_impl();

// Runs one of the menu's events as its screen fires it (the argument after the first ':'). False
// for a name that is not the menu's.
bool run_config_action(std::string_view action);

} // namespace kilnui

namespace vale {

// Asks whether to quit the game; confirming quits the program, cancelling does nothing.
void open_quit_game_prompt();

} // namespace vale
