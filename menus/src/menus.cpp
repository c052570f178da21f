#include "kilnui/menus.hpp"

#include <atomic>
#include <deque>
#include <mutex>

#include "kilnui/controls_model.hpp"
#include "kilnui/graphics_model.hpp"

namespace {

std::atomic<kilnui::Menu> current_menu{kilnui::Menu::None};
std::atomic<bool> mouse_activated{false};
std::atomic<uint64_t> window_size{(uint64_t{1600} << 32) | 900};

std::mutex event_queue_mutex;
std::deque<SDL_Event> event_queue;

} // namespace

void kilnui::register_menu_services() {
    kiln::MenuServices services;
    services.queue_event = queue_event;
    services.get_current_menu = get_current_menu;
    services.set_current_menu = set_current_menu;
    services.activate_mouse = activate_mouse;
    services.toggle_fullscreen = toggle_fullscreen;
    services.get_scanned_input_index = kiln::get_scanned_input_index;
    services.cancel_scanning_input = kiln::cancel_scanning_input;
    kiln::set_menu_services(services);
}

void kilnui::queue_event(const SDL_Event& event) {
    std::lock_guard lock(event_queue_mutex);
    if (event_queue.size() < event_queue_capacity) {
        event_queue.push_back(event);
    }
}

std::vector<SDL_Event> kilnui::drain_events() {
    std::lock_guard lock(event_queue_mutex);
    std::vector<SDL_Event> out(event_queue.begin(), event_queue.end());
    event_queue.clear();
    return out;
}

kilnui::Menu kilnui::get_current_menu() { return current_menu.load(); }
void kilnui::set_current_menu(Menu menu) { current_menu.store(menu); }

void kilnui::activate_mouse() { mouse_activated.store(true); }

void kilnui::get_window_size(int& width, int& height) {
    const uint64_t size = window_size.load();
    width = static_cast<int>(static_cast<uint32_t>(size >> 32));
    height = static_cast<int>(static_cast<uint32_t>(size));
}

void kilnui::set_window_size(int width, int height) {
    window_size.store((static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) | static_cast<uint32_t>(height));
}
bool kilnui::take_mouse_activated() { return mouse_activated.exchange(false); }
