// The menus over the game: one Dear ImGui context driven by the renderer's three render hooks.
//
// `init_hook` builds the interface when the renderer's device exists (Gfx Thread); `draw_hook`
// runs one frame of it on the present thread for every presented frame; `deinit_hook` tears it
// down at the renderer's end. `draw_hook` and `deinit_hook` hold the UI mutex for their whole
// run; the main thread never takes it: what it asks of the menus (events, the mouse activation)
// is queued and taken by the next frame. ImGui itself is driven under the process-wide ImGui lock
// (kilnui/imgui_lock.hpp), taken after the UI mutex.
//
// Screens: one `MenuController` per menu, made by the factory registered for it before
// `init_hook`. Each frame the shown screen draws itself through a `MenuFrame`; the events it fires
// run after the frame is recorded, outside the ImGui lock (they may block, for a dialog or a
// message box), still on the present thread under the UI mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "kilnui/menus.hpp"
#include "kilnui/prompt.hpp"
#include "kilnui/theme.hpp"

namespace Gleam {
class RenderInterface;
class RenderDevice;
class RenderCommandList;
class RenderFramebuffer;
} // namespace Gleam

namespace kilnui {

// What a fired event carries to its callback.
struct UiEvent {
    // The fired value: the event name, optionally followed by ':' and more text.
    std::string value;
};

// Called with the fired value's text from its first ':' on (the colon included; empty without
// one) and the event.
using UiEventCallback = void (*)(const std::string& argument, UiEvent& event);

struct UiEventListener {
    UiEventCallback callback = nullptr;
    std::string argument;
};

// The named events the screens fire. A value resolves to one listener, shared by every use of
// that value: the callback of the name before its first ':', with the rest as its argument.
struct UiEventListenerInstancer {
    std::unordered_map<std::string, UiEventCallback> callbacks;
    std::unordered_map<std::string, UiEventListener> listeners;

    // The value's listener, made at its first use; null when its name was never registered.
    UiEventListener* instance_event_listener(const std::string& value);
};

// Adds name -> callback; a name registered before keeps its callback.
void register_event(UiEventListenerInstancer& instancer, const std::string& name, UiEventCallback callback);

// How a tracked widget takes part in keyboard and controller focus.
namespace TrackFlag {
enum : uint32_t {
    None = 0,
    Autofocus = 1, // focused when a key press finds nothing focusable focused
    Tab = 2,       // a tab of the screen: focused when a prompt's return widget is hidden
};
}

class UIContextImpl;

// A screen's view of the frame it draws, valid during `MenuController::draw` (ImGui lock held).
class MenuFrame {
public:
    explicit MenuFrame(UIContextImpl& context) : context(context) {}

    // Names the widget submitted last (ImGui's last item) for focus requests and the focus rules;
    // true when it holds the keyboard and controller focus.
    bool track(std::string_view name, uint32_t flags = TrackFlag::None);
    // A button tracked under `name`, coloured by its variant; true when pressed.
    bool button(std::string_view name, const char* label, ButtonVariant variant, uint32_t flags = TrackFlag::None,
                const ImVec2& size = ImVec2(0, 0));
    // Queues the listener of `value` to run after the frame; an unregistered name does nothing.
    void fire(const std::string& value);
    // Queues any action to run after the frame.
    void defer(std::function<void()> action);
    // Focuses the tracked widget of that name when it is next drawn.
    void focus(std::string_view name);

    bool mouse_active() const;
    bool cont_active() const;
    // Paths dropped on the window during this frame.
    const std::vector<std::string>& dropped_files() const;
    // A TGA image under "assets/", loaded once; null when it cannot be read.
    ImTextureID image(const std::string& path, ImVec2* size = nullptr);
    ImFont* font(FontFace face) const;
    const Theme& theme() const;

private:
    UIContextImpl& context;
};

class MenuController {
public:
    virtual ~MenuController() = default;
    // Adds the screen's events.
    virtual void register_events(UiEventListenerInstancer& instancer) = 0;
    // Draws the screen inside the menus' full-display window.
    virtual void draw(MenuFrame& frame) = 0;
    // The configuration menu: shows tab `tab` from the next drawn frame. Others ignore it.
    virtual void select_tab(int tab) {}
    // Every frame the configuration menu is shown, before the frame's events; `changed` on the
    // first frame after it was switched to.
    virtual void update(bool changed) {}
};

using MenuControllerFactory = std::unique_ptr<MenuController> (*)();
// The screen of a menu; made by `init_hook`. A menu without one shows nothing.
void set_menu_controller_factory(Menu menu, MenuControllerFactory factory);

void init_hook(Gleam::RenderInterface* render_interface, Gleam::RenderDevice* device);
void draw_hook(Gleam::RenderCommandList* command_list, Gleam::RenderFramebuffer* framebuffer);
void deinit_hook();

// A copy of the interface's state for tests and tools, read under the UI mutex; all false and
// empty without an interface.
struct UIState {
    bool exists = false;
    Menu shown = Menu::None;
    bool mouse_is_active = false;
    bool cont_is_active = false;
    bool input_seen = false;
    // The tracked widget holding the focus after the last drawn frame; empty when none.
    std::string focused;
    bool nav_highlight = false;
    int reloads = 0;
    // The scale the fonts were built at and the scale they are drawn at.
    float atlas_scale = 0.0f;
    float font_scale = 0.0f;
    // Focus requests met by a drawn widget since the interface was made.
    int focus_changes = 0;
    // Where the last drawn frame had the pointer, in window pixels; -FLT_MAX when outside.
    ImVec2 pointer{-FLT_MAX, -FLT_MAX};
    // The tracked widgets of the last drawn frame and their rectangles in frame pixels (x0, y0,
    // x1, y1).
    std::vector<std::pair<std::string, ImVec4>> items;
};
UIState get_ui_state();

// Hands the text of the next frame a menu is drawn in (ImGui's log of its widgets' texts, a line
// per row) to the sink, once, on the present thread. Any thread.
using FrameTextSink = void (*)(const std::string& text);
void log_next_frame_text(FrameTextSink sink);

// Where F10's state is read from: SDL's key array unless replaced (tests hand in their own).
void set_key_state_source(const uint8_t* (*get_keyboard_state)(int* num_keys));

} // namespace kilnui
