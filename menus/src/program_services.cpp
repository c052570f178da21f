#include "kilnui/program_services.hpp"

#include <atomic>
#include <cstdio>

#include <SDL2/SDL.h>

#include "gleam_render_hooks.hpp"
#include "vale/render_capabilities.hpp"

namespace {

std::atomic<kilnui::MessageBoxSink> message_box_sink{nullptr};

// Written on the Gfx thread, read by the menus on the present thread.
std::atomic<bool> msaa2x{false};
std::atomic<bool> msaa4x{false};
std::atomic<bool> msaa8x{false};
std::atomic<bool> sample_positions{false};

void show_sdl_message_box(const char* text) {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Starwatch Native", text, nullptr);
    }
}

} // namespace

void kilnui::set_render_hooks() { Gleam::SetRenderHooks(render_hook_init, render_hook_draw, render_hook_deinit); }

void kilnui::render_hook_init(Gleam::RenderInterface*, Gleam::RenderDevice*) {}

void kilnui::render_hook_draw(Gleam::RenderCommandList*, Gleam::RenderFramebuffer*) {}

void kilnui::render_hook_deinit() {}

void kilnui::message_box(const char* text) {
    const MessageBoxSink sink = message_box_sink.load();
    (sink != nullptr ? sink : show_sdl_message_box)(text);
    std::printf("[ERROR] %s\n", text);
    std::fflush(stdout);
}

void kilnui::set_message_box_sink(MessageBoxSink sink) { message_box_sink.store(sink); }

void kilnui::update_supported_options() {
    const int level = vale::renderer::GleamMaxMSAA();
    msaa2x.store(level > 0);
    msaa4x.store(level > 1);
    msaa8x.store(level > 2);
    sample_positions.store(vale::renderer::GleamSamplePositionsSupported());
}

kilnui::SupportedOptions kilnui::get_supported_options() {
    return {msaa2x.load(), msaa4x.load(), msaa8x.load(), sample_positions.load()};
}
