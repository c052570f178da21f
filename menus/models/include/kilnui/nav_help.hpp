// The help texts of the configuration menu: which input navigates, accepts, leaves and applies.
// For the keyboard they are glyphs drawn into the menus' font atlas; for the controller, the names
// of the controller bindings of the menu inputs (kiln::InputField::to_string), slot 0 then slot 1.
// Present thread; every call reads the current bindings and input kind.
#pragma once

#include <string>

namespace kilnui {

// Controller: U+21CE; keyboard: U+2424 U+242B.
std::string nav_help_navigate();
// Controller: the ACCEPT_MENU bindings' names joined by "/"; keyboard: U+242E.
std::string nav_help_accept();
// Controller: the TOGGLE_MENU bindings' names joined by "/"; keyboard: U+242F.
std::string nav_help_exit();
// Controller: the APPLY_MENU bindings' names joined by " or "; keyboard: "F" (the F key applies).
std::string gfx_help_apply();

} // namespace kilnui

namespace kiln {

// Sets the input kind the help texts show: true (the start) for the controller's bindings, false
// for the keyboard's glyphs. The menu context calls it every frame with the input the user last
// used.
void config_menu_set_cont_or_kb(bool cont_active);

} // namespace kiln
