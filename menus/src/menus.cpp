#include "kilnui/menus.hpp"

#include <atomic>
#include <cstdio>

#include <SDL.h>

#include "hostos/renderer.hpp"
#include "vale/input_devices.hpp"

namespace {

std::atomic<int> scanned_input_index{-1};
std::atomic<uint64_t> window_size{(uint64_t{1600} << 32) | 900};

void queue_menu_event(const SDL_Event& event) { kilnui::queue_event(event); }

} // namespace

void kilnui::register_menu_services() {
    kiln::MenuServices services;
    services.queue_event = queue_menu_event;
    services.get_current_menu = get_current_menu;
    services.set_current_menu = set_current_menu;
    services.activate_mouse = activate_mouse;
    services.toggle_fullscreen = toggle_fullscreen;
    services.get_scanned_input_index = kiln::get_scanned_input_index;
    services.cancel_scanning_input = kiln::cancel_scanning_input;
    kiln::set_menu_services(services);
}

void kilnui::get_window_size(int& width, int& height) {
    const uint64_t size = window_size.load();
    width = static_cast<int>(static_cast<uint32_t>(size >> 32));
    height = static_cast<int>(static_cast<uint32_t>(size));
}

void kilnui::set_window_size(int width, int height) {
    window_size.store((static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) | static_cast<uint32_t>(height));
}

void kilnui::message_box(const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Starwatch Native", text, nullptr);
    std::printf("[ERROR] %s\n", text);
}

void kilnui::toggle_fullscreen() {
    namespace renderer = hostos::renderer;
    renderer::GraphicsConfig config = renderer::get_graphics_config();
    config.wm_option = config.wm_option == renderer::WindowMode::Windowed ? renderer::WindowMode::Fullscreen
                                                                          : renderer::WindowMode::Windowed;
    renderer::set_graphics_config(config);
}

int kiln::get_scanned_input_index() { return scanned_input_index.load(); }
void kiln::set_scanned_input_index(int index) { scanned_input_index.store(index); }

void kiln::cancel_scanning_input() {
    stop_scanning_input();
    scanned_input_index.store(-1);
}
