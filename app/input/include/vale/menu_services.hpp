// What the input layer needs of the menus, handed in by the menus at start-up: the input layer
// sits below the menus and never links to them.
//
// Install the services before the event pump first runs and before any guest thread polls input;
// they are not changed afterwards. Without them no menu is ever open, forwarded events are
// dropped, no binding is being edited and cancelling a capture only stops it.
#pragma once

#include <SDL_events.h>

namespace kilnui {

enum class Menu : int { Launcher = 0, Config = 1, None = 2 };

} // namespace kilnui

namespace kiln {

struct MenuServices {
    // Copies an event into the menus' queue; never blocks.
    void (*queue_event)(const SDL_Event& event) = nullptr;
    kilnui::Menu (*get_current_menu)() = nullptr;
    void (*set_current_menu)(kilnui::Menu menu) = nullptr;
    // Makes the mouse the menus' primary input.
    void (*activate_mouse)() = nullptr;
    // Flips the window mode of the graphics configuration.
    void (*toggle_fullscreen)() = nullptr;
    // The game input whose binding the controls menu is editing; -1 when none.
    int (*get_scanned_input_index)() = nullptr;
    // Ends a binding capture without storing anything, and the editing with it.
    void (*cancel_scanning_input)() = nullptr;
};

void set_menu_services(const MenuServices& services);
const MenuServices& get_menu_services();

} // namespace kiln
