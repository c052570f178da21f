// What the program entry and the render context call of the menus: the render hooks through
// which the menus draw over the game, the error message box, and the options the device offers.
//
// The hooks are installed by the render context on the Gfx thread before the renderer is set up
// (`set_render_hooks`); the renderer then calls `render_hook_init` once after it made its device,
// `render_hook_draw` on its present thread for every shown frame, and `render_hook_deinit` when it
// ends. Their bodies are where the menus' drawing plugs in; until then they draw nothing.
#pragma once

namespace Gleam {
class RenderInterface;
class RenderDevice;
class RenderCommandList;
class RenderFramebuffer;
} // namespace Gleam

namespace kilnui {

// Hands the three hooks below to the renderer (Gleam::SetRenderHooks).
void set_render_hooks();

void render_hook_init(Gleam::RenderInterface* renderInterface, Gleam::RenderDevice* device);
void render_hook_draw(Gleam::RenderCommandList* commandList, Gleam::RenderFramebuffer* framebuffer);
void render_hook_deinit();

// The error callback of the OS layer: writes "[ERROR] <text>" to standard output and shows the
// text through the message-box sink. The default sink shows SDL's error box titled "Starwatch
// Native" when SDL's video is up (a display exists), and does nothing otherwise. May be called
// from any thread.
void message_box(const char* text);
using MessageBoxSink = void (*)(const char* text);
// Replaces the sink (null: the default one). Tests read the messages through it.
void set_message_box_sink(MessageBoxSink sink);

// What the device offers the graphics menu, taken from the render context's published
// capabilities.
struct SupportedOptions {
    bool msaa2x = false;
    bool msaa4x = false;
    bool msaa8x = false;
    bool sample_positions = false;
};
// The Gfx thread's callback once a render context is valid: takes the published capabilities.
void update_supported_options();
SupportedOptions get_supported_options();

} // namespace kilnui
