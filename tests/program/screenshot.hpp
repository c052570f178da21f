// X screenshots of a window as binary PPM images, and reading them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel, rows top to bottom

    bool empty() const { return rgb.empty(); }
    const uint8_t* at(int x, int y) const { return &rgb[3 * (size_t(y) * width + x)]; }
};

// The window's pixels, read from the X server through a connection of its own; empty when the
// window is not an X11 window or cannot be read.
Image capture_window(SDL_Window* window);
// The pixels of an X window (its id), read the same way; what a person sees of another process's
// window.
Image capture_x_window(unsigned long window);
// Captures the window into a PPM file (through a temporary file); false when nothing was read.
bool take_window_screenshot(SDL_Window* window, const std::string& path);
// Writes an image as a binary PPM file (through a temporary file and a rename).
bool write_ppm(const Image& image, const std::string& path);
Image read_ppm(const std::string& path);
