#include "screenshot.hpp"

#include <cstdio>
#include <fstream>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

Image capture_x_window(unsigned long window) {
    Image result;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return result;
    }
    XWindowAttributes attributes;
    XImage* image = XGetWindowAttributes(display, window, &attributes) != 0
                        ? XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap)
                        : nullptr;
    if (image != nullptr) {
        result.width = image->width;
        result.height = image->height;
        result.rgb.resize(size_t(image->width) * image->height * 3);
        uint8_t* out = result.rgb.data();
        for (int y = 0; y < image->height; y++) {
            for (int x = 0; x < image->width; x++) {
                const unsigned long pixel = XGetPixel(image, x, y);
                *out++ = uint8_t((pixel & image->red_mask) >> 16);
                *out++ = uint8_t((pixel & image->green_mask) >> 8);
                *out++ = uint8_t(pixel & image->blue_mask);
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return result;
}

Image capture_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return Image{};
    }
    return capture_x_window(info.info.x11.window);
}

bool take_window_screenshot(SDL_Window* window, const std::string& path) { return write_ppm(capture_window(window), path); }

bool write_ppm(const Image& image, const std::string& path) {
    if (image.empty()) {
        return false;
    }
    {
        std::ofstream out(path + ".tmp", std::ios::binary);
        out << "P6\n" << image.width << " " << image.height << "\n255\n";
        out.write(reinterpret_cast<const char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
        if (!out.good()) {
            return false;
        }
    }
    return std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

Image read_ppm(const std::string& path) {
    Image image;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    if (!(in >> magic >> image.width >> image.height >> maximum) || magic != "P6" || maximum != 255 ||
        image.width <= 0 || image.height <= 0 || image.width > 8192 || image.height > 8192) {
        return Image{};
    }
    in.get();
    image.rgb.resize(size_t(image.width) * image.height * 3);
    if (!in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()))) {
        return Image{};
    }
    return image;
}
