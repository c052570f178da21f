/*
 * Holds the graphics configuration shared between threads and reaches the renderer through
 * registered callbacks.
 */
#include <mutex>

#include "hostos/callbacks.hpp"
#include "hostos/error_handling.hpp"
#include "hostos/gfx.hpp"
#include "hostos/renderer.hpp"

namespace {

std::mutex config_mutex;
hostos::renderer::GraphicsConfig graphics_config;

} // namespace

namespace hostos::renderer {

std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowHandle window, bool developer_mode,
                                                       CallSite caller) {
    auto* callback = get_renderer_callbacks().create_render_context;
    // There is no fallback for this callback, unlike the one for API names; the exit reports the
    // caller's file and line.
    if (callback == nullptr) {
        error_handling::message_box("[Error] The mandatory render callback `create_render_context` was not registered");
        error_handling::quick_exit(caller.file, caller.line, "create_render_context", 1);
    }
    return callback(rdram, window, developer_mode);
}

std::string get_graphics_api_name(GraphicsApi api) {
    if (auto* callback = get_renderer_callbacks().get_graphics_api_name) {
        return callback(api);
    }
    switch (api) {
    case GraphicsApi::Auto:
        return "Auto";
    case GraphicsApi::D3D12:
        return "D3D12";
    case GraphicsApi::Vulkan:
        return "Vulkan";
    case GraphicsApi::Metal:
        return "Metal";
    }
    // Reached only for a value outside the enumerators above.
    return "[Unknown graphics API]";
}

GraphicsConfig get_graphics_config() {
    std::lock_guard lock{config_mutex};
    // Returns a copy made under the lock, so the caller can use it while another thread sets a new
    // one.
    return graphics_config;
}

void set_graphics_config(const GraphicsConfig& config) {
    std::lock_guard lock{config_mutex};
    graphics_config = config;
    // Queued after the store, so the Gfx thread's read for this action finds this configuration or
    // a later one.
    trigger_config_action();
}

} // namespace hostos::renderer
