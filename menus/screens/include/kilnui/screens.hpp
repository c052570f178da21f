// The launcher's and the configuration menu's screens: the menu controllers the menus' context
// draws for the Launcher and Config menus.
//
// A screen draws itself inside the menus' full-display window, with the ImGui lock held; its
// widgets fire the menu's events by name, which run after the frame, outside that lock (the file
// dialog and the message boxes block the present thread there; the main thread keeps pumping).
// Every control is reached and changed with the navigation inputs alone: arrows or the D-pad to
// move, accept (Return) to press, open, start and end an edit.
#pragma once

#include <memory>
#include <string>

#include "kilnui/ui_context.hpp"

namespace kilnui {

// The configuration menu's tabs, in their order on the screen.
enum ConfigTab : int { General = 0, Controls = 1, Graphics = 2, Sound = 3, Debug = 4 };

// The launcher over the whole display: the title, the buttons of its six events ("Start game"
// usable only when a valid ROM is stored) and the version text. "Start game" takes the focus when
// it is usable, else "Select ROM"; a ROM accepted meanwhile moves the focus to "Start game". A
// file dropped on the window is taken as the dialog's answer (the first file of a drop).
std::unique_ptr<MenuController> create_launcher_menu();

// The configuration menu: five tabs (general, controls, graphics, sound, debug) over the setting
// values and the graphics edit copy, the navigation help, and the close and quit buttons. Escape
// closes it and F applies the graphics edits, unless a prompt, a popup or an edited widget has
// the keys; a click outside the menu closes it, one inside does not.
std::unique_ptr<MenuController> create_config_menu();

// Installs the screens with the menus' context (before its init hook runs) for the game with
// this id.
void install_menu_screens(std::u8string game_id);

} // namespace kilnui
