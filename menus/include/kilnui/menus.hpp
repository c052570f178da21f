// The menu services the shell calls: the menu shown over the game, the queue of SDL events the
// main thread hands to the menus, the mouse activation on window close, the window's size, the
// render hooks and the error message box. `register_menu_services` hands the input layer its
// part of them, with the full-screen shortcut and the binding capture's calls of the menus'
// models (kilnui/graphics_model.hpp, kilnui/controls_model.hpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <SDL_events.h>

struct SDL_Window;

#include "vale/menu_services.hpp"

namespace kilnui {

// Hands these services to the input layer (kiln::set_menu_services).
void register_menu_services();

// Hands the menus' init, draw and deinit hooks to the renderer (Gleam::SetRenderHooks). Called by
// the render context before the renderer makes its device.
void set_render_hooks();

// Appends a copy of the event to the menus' queue (one queue for every thread, under a lock held
// only for the copy; never drops an event); false only when no memory could be had. Any thread.
// Events come out in the order their calls took the queue: an event queued after another's call
// returned, on any thread, comes out after it.
bool queue_event(const SDL_Event& event);
// Takes the oldest queued event; false when the queue is empty.
bool try_deque_event(SDL_Event& event);
// Takes every queued event, oldest first.
std::vector<SDL_Event> drain_events();

Menu get_current_menu();
// The menus switch to it on their next frame.
void set_current_menu(Menu menu);
// The configuration menu's tab to select on the next frame (0 general, 1 controls, ...).
void set_config_submenu(int tab);
// The tab asked for and not yet selected; 5 when none.
int get_config_submenu();
inline constexpr int no_config_submenu = 5;

// Makes the mouse the menus' primary input on their next frame. Any thread.
void activate_mouse();
// Takes a pending mouse activation.
bool take_mouse_activated();

// Whether a controller is the menus' primary input.
bool get_cont_active();
void set_cont_active(bool active);

// The window's size in pixels: the program's window once it is set (any thread), else 1600 x 900
// or what set_window_size stored (tests without a window).
void get_window_size(int& width, int& height);
void set_window_size(int width, int height);
// The program's window, whose size get_window_size reads from then on; null: the stored size again.
void set_window(SDL_Window* window);

// Shows an error box titled "Starwatch Native" with the text (no parent window; zenity's box,
// whose warnings stay off the console, or SDL's where zenity is missing or fails), then prints
// "[ERROR] <text>" on standard output. With a sink set, the sink takes the text instead of the
// box; without one, the box is shown only where SDL's video runs (a display exists).
void message_box(const char* text);
using MessageBoxSink = void (*)(const char* text);
// Null: the box again. Tests read the messages through it.
void set_message_box_sink(MessageBoxSink sink);

// Nothing to do: the interface is torn down by the renderer's deinit hook.
void destroy_ui();

} // namespace kilnui
