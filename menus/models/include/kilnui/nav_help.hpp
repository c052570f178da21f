// The help texts of the configuration menu: which input navigates, accepts, leaves and applies.
// For the keyboard they are glyphs of the menus' button font; for the controller, the texts of
// the controller bindings of the menu inputs (kiln::InputField::to_string), slot 0 then slot 1.
// Present thread; every call reads the current bindings and input kind.
#pragma once

#include <string>

namespace kilnui {

// Controller: U+21CE; keyboard: U+2424 U+242B.
std::string nav_help_navigate();
// Controller: the ACCEPT_MENU bindings' texts joined; keyboard: U+242E.
std::string nav_help_accept();
// Controller: the TOGGLE_MENU bindings' texts joined; keyboard: U+242F.
std::string nav_help_exit();
// Controller: a blank before each non-empty APPLY_MENU binding's text, joined; keyboard: a blank
// and U+FF26 (the F key applies).
std::string gfx_help_apply();

} // namespace kilnui

namespace kiln {

// Sets the input kind the help texts show: true (the start) for the controller's bindings, false
// for the keyboard's glyphs. The menu context calls it every frame with the input the user last
// used.
void config_menu_set_cont_or_kb(bool cont_active);

} // namespace kiln
