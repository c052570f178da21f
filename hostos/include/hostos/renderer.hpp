// The graphics configuration and the render context that the Gfx thread drives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hostos/call_site.hpp"
#include "hostos/ultra.hpp"

namespace hostos::renderer {

// The enumerator names are the words the settings file uses.
enum class Resolution : int32_t { Original, Original2x, Auto };
enum class WindowMode : int32_t { Windowed, Fullscreen };
enum class HUDRatioMode : int32_t { Original, Clamp16x9, Full };
enum class GraphicsApi : int32_t { Auto, D3D12, Vulkan, Metal };
enum class AspectRatio : int32_t { Original, Expand, Manual };
enum class Antialiasing : int32_t { None, MSAA2X, MSAA4X, MSAA8X };
enum class RefreshRate : int32_t { Original, Display, Manual };
enum class HighPrecisionFramebuffer : int32_t { Auto, On, Off };

class GraphicsConfig {
public:
    virtual ~GraphicsConfig() = default;
    bool operator==(const GraphicsConfig&) const = default;

    bool developer_mode = false;
    Resolution res_option = Resolution::Original;
    WindowMode wm_option = WindowMode::Windowed;
    HUDRatioMode hr_option = HUDRatioMode::Original;
    GraphicsApi api_option = GraphicsApi::Auto;
    AspectRatio ar_option = AspectRatio::Original;
    Antialiasing msaa_option = Antialiasing::None;
    RefreshRate rr_option = RefreshRate::Original;
    HighPrecisionFramebuffer hpfb_option = HighPrecisionFramebuffer::Auto;
    int32_t rr_manual_value = 0; // frame rate used when rr_option is Manual
    int32_t ds_option = 0;       // downsampling factor
};

// The VI registers as they stood when a framebuffer swap was queued, in hardware order: what the
// renderer presents the swapped framebuffer with. A value copied on the thread that swapped, so
// that the renderer never reads the registers while guest threads write them.
struct ViState {
    uint32_t status = 0;
    uint32_t origin = 0;
    uint32_t width = 0;
    uint32_t intr = 0;
    uint32_t v_current_line = 0;
    uint32_t timing = 0;
    uint32_t v_sync = 0;
    uint32_t h_sync = 0;
    uint32_t leap = 0;
    uint32_t h_start = 0;
    uint32_t v_start = 0;
    uint32_t v_burst = 0;
    uint32_t x_scale = 0;
    uint32_t y_scale = 0;

    bool operator==(const ViState&) const = default;
};

// The native window and its drawing layer; what they point at is the shell's business.
struct WindowHandle {
    void* window = nullptr;
    void* layer = nullptr;

    bool empty() const { return window == nullptr && layer == nullptr; }
};

// The render context, made by the shell's create_render_context callback and owned by the Gfx
// thread.
class RendererContext {
public:
    virtual ~RendererContext() = default;
    // True when the renderer started.
    virtual bool valid() = 0;
    // 0 when valid; otherwise why the renderer failed to start.
    virtual uint32_t get_setup_result() const { return setup_result; }
    virtual GraphicsApi get_chosen_api() const { return chosen_api; }
    // Applies a changed configuration; true when the new one was applied.
    virtual bool update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) = 0;
    virtual void enable_instant_present() = 0;
    // Processes one graphics task's display list.
    virtual void send_dl(const OSTask* task) = 0;
    // Presents the framebuffer at the given VI origin, with the VI registers of its swap.
    virtual void update_screen(uint32_t vi_origin, const ViState& vi) = 0;
    virtual void shutdown() = 0;
    virtual uint32_t get_display_framerate() = 0;
    virtual float get_resolution_scale() = 0;

protected:
    uint32_t setup_result = 0;
    GraphicsApi chosen_api = GraphicsApi::Auto;
};

// Calls the registered create_render_context callback. Without one the process ends with a
// message naming the caller's file and line.
std::unique_ptr<RendererContext> create_render_context(
    uint8_t* rdram, WindowHandle window, bool developer_mode,
    CallSite caller = CallSite::current());

// The registered display name of an API, else the built-in one.
std::string get_graphics_api_name(GraphicsApi api);

// A copy of the stored configuration, taken under its lock: the menus and the settings writer may
// set it while the Gfx thread and the frame-rate queries read it.
GraphicsConfig get_graphics_config();
void set_graphics_config(const GraphicsConfig& config);

} // namespace hostos::renderer
