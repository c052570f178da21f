/*
 * Links the menus to the rest of the program: it hands over a table of callbacks, answers how
 * large the window is and reports errors to the player. The window, the fallback size and the
 * message box sink are atomics, so they can be replaced while another thread reads them.
 */
#include "kilnui/menus.hpp"

#include <atomic>
#include <cstdio>
#include <string>

#include <SDL.h>

#include "hostos/zenity.hpp"
#include "kilnui/controls_model.hpp"
#include "kilnui/graphics_model.hpp"

namespace {

// Width in the upper 32 bits, height in the lower, so that one load gets a matching pair. It
// starts as 1600 by 900.
std::atomic<uint64_t> window_size{(uint64_t{1600} << 32) | 900};
std::atomic<SDL_Window*> program_window{nullptr};

// Gives queue_event the form the table needs; its result, false when memory ran out, is dropped
// here.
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
    // A known window wins over the stored size.
    if (SDL_Window* window = program_window.load()) {
        SDL_GetWindowSizeInPixels(window, &width, &height);
        return;
    }
    const uint64_t size = window_size.load();
    width = static_cast<int>(static_cast<uint32_t>(size >> 32));
    height = static_cast<int>(static_cast<uint32_t>(size));
}

void kilnui::set_window_size(int width, int height) {
    // The inner casts to 32 bits keep a negative height from spreading its sign bits over the
    // width.
    window_size.store((static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) | static_cast<uint32_t>(height));
}

void kilnui::set_window(SDL_Window* window) { program_window.store(window); }

namespace {
std::atomic<kilnui::MessageBoxSink> message_box_sink{nullptr};
} // namespace

void kilnui::message_box(const char* text) {
    if (const MessageBoxSink sink = message_box_sink.load()) {
        sink(text);
    } else if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        // zenity's box first, through the runner that keeps its warnings off the console (SDL's
        // own box would start zenity with the console as its error output); SDL's box where
        // zenity is missing or failed.
        const hostos::zenity::Answer answer =
            hostos::zenity::run({"--error", "--no-markup", "--title=Starwatch Native", std::string("--text=") + text});
        if (answer.outcome == hostos::zenity::Outcome::Missing || answer.outcome == hostos::zenity::Outcome::Failed) {
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Starwatch Native", text, nullptr);
        }
    }
    // Printed whichever way the message was shown, and flushed so that the line is out even if the
    // program ends next.
    std::printf("[ERROR] %s\n", text);
    std::fflush(stdout);
}

void kilnui::set_message_box_sink(MessageBoxSink sink) { message_box_sink.store(sink); }
