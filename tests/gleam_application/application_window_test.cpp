/*
 * Sets up SDL and a separate X connection for each window test, and reads single pixels back from
 * the application's window. Both public waits pass a condition to one polling loop, which returns
 * the last pixel read whether or not the condition held, so the caller must still check it.
 */
#include "application_window_test.hpp"

#include <chrono>
#include <functional>
#include <cstdlib>
#include <thread>

#include <SDL2/SDL.h>

#include "gleam_render_hooks.hpp"

// After the renderer's headers: Xlib defines macros such as None and Success.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Gleam::test {

void ApplicationWindowTestBase::SetUp() {
    // The final 0 keeps values already in the environment; SDL reads its driver during SDL_Init,
    // so this comes first.
    setenv("SDL_VIDEODRIVER", "x11", 0);
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 0);
    setenv("VK_LAYER_SETTINGS_PATH", SV_TEST_VALIDATION_SETTINGS_DIR, 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    screen = XOpenDisplay(nullptr);
    ASSERT_NE(screen, nullptr);
}

void ApplicationWindowTestBase::TearDown() {
    SetRenderHooks(nullptr, nullptr, nullptr);
    // TearDown also runs after a failed SetUp, when screen may still be null.
    if (screen != nullptr) XCloseDisplay(screen);
    screen = nullptr;
    SDL_Quit();
}

uint32_t ApplicationWindowTestBase::pixelOnceShown(const Application &app, int x, int y, uint32_t expected) {
    return pixelOnce(app, x, y, [expected](uint32_t pixel) { return pixel == expected; });
}

uint32_t ApplicationWindowTestBase::pixelOnceChanged(const Application &app, int x, int y, uint32_t previous) {
    // A failed read also differs from previous, so its marker is excluded.
    return pixelOnce(app, x, y, [previous](uint32_t pixel) { return pixel != previous && pixel != 0xDEADBEEF; });
}

uint32_t ApplicationWindowTestBase::pixelOnce(const Application &app, int x, int y, const std::function<bool(uint32_t)> &shown) {
    // Real pixels are masked to 24 bits and can never equal this marker.
    uint32_t pixel = 0xDEADBEEF;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
        XImage *image = XGetImage(screen, app.appWindow->windowHandle.xWindow, x, y, 1, 1, AllPlanes, ZPixmap);
        pixel = image != nullptr ? uint32_t(XGetPixel(image, 0, 0) & 0xFFFFFF) : 0xDEADBEEF;
        if (image != nullptr) XDestroyImage(image);
        if (shown(pixel)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pixel;
}

} // namespace Gleam::test
