// Records of function pointers through which the OS layer reaches the application around it.
//
// The runtime hands them over once, before the layer starts; they are copied into static
// storage and only read afterwards. A null field means "not registered".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "hostos/renderer.hpp"
#include "hostos/ultra.hpp"

namespace hostos {

namespace rsp {
struct callbacks_t {
    using init_t = void();
    using run_task_t = bool(uint8_t* rdram, const OSTask* task);

    init_t* init;         // fills the RSP constant tables
    run_task_t* run_task; // mandatory: runs one non-graphics task
};

// Calls the init callback when registered.
void init();
bool run_task(uint8_t* rdram, const OSTask* task);
} // namespace rsp

namespace renderer {
struct callbacks_t {
    using create_render_context_t = std::unique_ptr<RendererContext>(uint8_t* rdram, WindowHandle window,
                                                                     bool developer_mode);
    using get_graphics_api_name_t = std::string(GraphicsApi api);

    create_render_context_t* create_render_context; // mandatory
    get_graphics_api_name_t* get_graphics_api_name;
};
} // namespace renderer

struct audio_callbacks_t {
    using queue_samples_t = void(int16_t* samples, size_t count);
    using get_frames_remaining_t = size_t();
    using set_frequency_t = void(uint32_t rate);

    queue_samples_t* queue_samples;
    get_frames_remaining_t* get_frames_remaining;
    set_frequency_t* set_frequency;
};

namespace input {
struct callbacks_t {
    using poll_input_t = void();
    using get_input_t = bool(int controller, uint16_t* buttons, float* x, float* y);
    using set_rumble_t = void(int controller, bool on);
    // {device, accessory}
    using get_connected_device_info_t = std::pair<uint32_t, uint32_t>(int controller);

    poll_input_t* poll_input;
    get_input_t* get_input;
    set_rumble_t* set_rumble;
    get_connected_device_info_t* get_connected_device_info;
};
} // namespace input

// Used by the runtime's start only; not kept by the OS layer.
struct gfx_callbacks_t {
    using gfx_data_t = void*;
    using create_gfx_t = gfx_data_t();
    using create_window_t = renderer::WindowHandle(gfx_data_t data);
    using update_gfx_t = void(gfx_data_t data);

    create_gfx_t* create_gfx;
    create_window_t* create_window;
    update_gfx_t* update_gfx;
};

namespace events {
struct callbacks_t {
    using vi_callback_t = void();
    using gfx_init_callback_t = void();

    vi_callback_t* vi_callback;             // after every retrace, on the VI thread
    gfx_init_callback_t* gfx_init_callback; // once, on the Gfx thread, when the render context is valid
};
} // namespace events

namespace error_handling {
struct callbacks_t {
    using message_box_t = void(const char* text);

    message_box_t* message_box; // may be called from any thread
};
} // namespace error_handling

namespace threads {
struct callbacks_t {
    using get_game_thread_name_t = std::string(const OSThread_t* thread);

    get_game_thread_name_t* get_game_thread_name;
};
} // namespace threads

// Keeps every record but the gfx one. Called once, before any other operation of the layer.
void set_callbacks(const rsp::callbacks_t& rsp, const renderer::callbacks_t& renderer,
                   const audio_callbacks_t& audio, const input::callbacks_t& input,
                   const gfx_callbacks_t& gfx, const events::callbacks_t& events,
                   const error_handling::callbacks_t& error_handling, const threads::callbacks_t& threads);

// The records kept by set_callbacks.
const rsp::callbacks_t& get_rsp_callbacks();
const renderer::callbacks_t& get_renderer_callbacks();
const audio_callbacks_t& get_audio_callbacks();
const input::callbacks_t& get_input_callbacks();
const events::callbacks_t& get_events_callbacks();
const error_handling::callbacks_t& get_error_handling_callbacks();
const threads::callbacks_t& get_threads_callbacks();

} // namespace hostos
