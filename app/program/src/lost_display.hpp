// The program's X display going away under it (the X server stopped, crashed or was killed).
#pragma once

struct SDL_Window;

namespace vale {

// From SDL's start on: a display lost while SDL opens it ends the start with one line naming it
// and status 1, as any start-up failure does (Xlib would print its own lines and call exit()).
// Covers every X connection the program opens, the window's and others (SDL's message box): once
// the window exists, the loss of any of them ends the program as watch_display_connection says.
void report_lost_display_from_start();

// Watches the connection of the window's X display (nothing under another video driver). Once it
// breaks, one line names the cause on stderr and the program quits as it does when its window is
// closed: the runtime ends its threads and the saving thread writes what the game saved, instead of
// Xlib ending the process under running threads. Main thread, once the window exists.
void watch_display_connection(SDL_Window* window);

// Whether the display was lost: the program then ends with status 1.
bool display_lost();

} // namespace vale
