/*
 * Reads a window's pixels from the X server into packed RGB and moves such images to and from
 * binary PPM files. An SDL window is first resolved to its X id, then captured over a connection
 * opened and closed within the call, so captures share no state. Failure travels as an empty
 * image: the capture and the reader return one, and the writer refuses it.
 */
#include "screenshot.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <xcb/xcb.h>

namespace {

// Counts the zero bits below a channel mask's lowest set bit: 0x00FF0000 gives 16. A zero mask
// gives 0; without the test for it the loop would never end.
int mask_shift(uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        shift++;
    }
    return shift;
}

} // namespace

// Through XCB, whose requests answer with their error instead of calling Xlib's error handler: a
// window not mapped yet, or one gone meanwhile, reads as nothing, where Xlib's default handler
// would end the process (and a handler of our own would be one for the whole process, the program's
// own X connections included).
Image capture_x_window(unsigned long window) {
    Image result;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even on failure, and that too has to be released
    // with xcb_disconnect.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return result;
    }
    const auto free_reply = [](void* reply) { std::free(reply); };
    const xcb_window_t id = xcb_window_t(window);
    // Both requests go out before either reply is awaited, so the two answers cost one round trip.
    const xcb_get_window_attributes_cookie_t attributes_cookie = xcb_get_window_attributes(connection, id);
    const xcb_get_geometry_cookie_t geometry_cookie = xcb_get_geometry(connection, id);
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(free_reply)> attributes(
        xcb_get_window_attributes_reply(connection, attributes_cookie, nullptr), free_reply);
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(free_reply)> geometry(
        xcb_get_geometry_reply(connection, geometry_cookie, nullptr), free_reply);
    // The pixel layout of the window's visual.
    const xcb_visualtype_t* visual = nullptr;
    if (attributes != nullptr && geometry != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
        // The visual found here points into the connection's setup data, so it is valid only until
        // xcb_disconnect.
        for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem != 0 && visual == nullptr;
             xcb_screen_next(&screen)) {
            for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem != 0 && visual == nullptr;
                 xcb_depth_next(&depth)) {
                for (xcb_visualtype_iterator_t type = xcb_depth_visuals_iterator(depth.data); type.rem != 0; xcb_visualtype_next(&type)) {
                    if (type.data->visual_id == attributes->visual) {
                        visual = type.data;
                        break;
                    }
                }
            }
        }
    }
    if (visual != nullptr && geometry->depth >= 24) {
        const xcb_get_image_cookie_t image_cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0, geometry->width,
                                                                  geometry->height, ~uint32_t(0));
        const std::unique_ptr<xcb_get_image_reply_t, decltype(free_reply)> image(
            xcb_get_image_reply(connection, image_cookie, nullptr), free_reply);
        // Widened first, because two 16-bit sides multiplied as int can overflow.
        const size_t pixels = size_t(geometry->width) * geometry->height;
        // Depth 24 and 32 are four bytes a pixel in the X server's byte order.
        if (image != nullptr && size_t(xcb_get_image_data_length(image.get())) >= pixels * 4) {
            const bool big_endian = xcb_get_setup(connection)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
            const int shifts[3] = {mask_shift(visual->red_mask), mask_shift(visual->green_mask), mask_shift(visual->blue_mask)};
            const uint8_t* in = xcb_get_image_data(image.get());
            result.width = geometry->width;
            result.height = geometry->height;
            result.rgb.resize(pixels * 3);
            uint8_t* out = result.rgb.data();
            for (size_t i = 0; i < pixels; i++, in += 4) {
                // Assembled by the server's byte order, not the host's: bytes 56 34 12 00, least
                // significant first, become 0x00123456. A red shift of 16 then leaves 0x12 once
                // cut to eight bits.
                const uint32_t pixel = big_endian ? uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3]
                                                  : uint32_t(in[3]) << 24 | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
                for (int c = 0; c < 3; c++) {
                    *out++ = uint8_t(pixel >> shifts[c]);
                }
            }
        }
    }
    xcb_disconnect(connection);
    return result;
}

Image capture_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the version filled in beforehand and fails without it.
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return Image{};
    }
    return capture_x_window(info.info.x11.window);
}

// When the capture is empty, write_ppm returns before opening anything, so an earlier file at the
// path stays as it was.
bool take_window_screenshot(SDL_Window* window, const std::string& path) { return write_ppm(capture_window(window), path); }

bool write_ppm(const Image& image, const std::string& path) {
    if (image.empty()) {
        return false;
    }
    {
        // The inner block closes the stream, flushing its buffer, before the rename.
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
    // The side limit caps the allocation below at 8192 * 8192 * 3 = 201326592 bytes, whatever the
    // header claims.
    if (!(in >> magic >> image.width >> image.height >> maximum) || magic != "P6" || maximum != 255 ||
        image.width <= 0 || image.height <= 0 || image.width > 8192 || image.height > 8192) {
        return Image{};
    }
    // Takes exactly the one whitespace byte after the maximum; skipping whitespace in general
    // could swallow pixel bytes such as 0x20.
    in.get();
    image.rgb.resize(size_t(image.width) * image.height * 3);
    // A file shorter than its header promises yields an empty image, not a partly filled one.
    if (!in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()))) {
        return Image{};
    }
    return image;
}
