// The menu services the shell calls, as stand-ins until the menus are built: the open menu and
// the queue of events handed to the menus. `register_menu_services` hands them, with the
// full-screen shortcut and the binding capture's calls of the menus' models, to the input layer.
#pragma once

#include <cstddef>
#include <vector>

#include <SDL_events.h>

#include "vale/menu_services.hpp"

namespace kilnui {

// Hands these services to the input layer (kiln::set_menu_services).
void register_menu_services();

// Copies an event into the menus' queue; never blocks. When the queue holds `event_queue_capacity`
// events, the event is dropped.
void queue_event(const SDL_Event& event);
inline constexpr size_t event_queue_capacity = 256;
// Takes every queued event, oldest first.
std::vector<SDL_Event> drain_events();

Menu get_current_menu();
void set_current_menu(Menu menu);
// Makes the mouse the menus' primary input.
void activate_mouse();
// Whether activate_mouse ran since the last call.
bool take_mouse_activated();
// The window's size in pixels; until the program's window exists, 1600 x 900 or what was set.
void get_window_size(int& width, int& height);
void set_window_size(int width, int height);

} // namespace kilnui
