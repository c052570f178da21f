// The window a swap chain presents to on Linux, shared by the Vulkan back-end and the window
// helper: the SDL window for its size and display, and the X11 connection and window a Vulkan
// surface is created for. The abstract interface only names this record; each platform defines it.
#pragma once

struct SDL_Window;
struct _XDisplay;

namespace Gleam {

struct RenderWindow {
    SDL_Window *window = nullptr;
    _XDisplay *display = nullptr;
    unsigned long xWindow = 0;
};

} // namespace Gleam
