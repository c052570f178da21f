// The interface context: the render hooks, the frame's order, the switch of screens and the named
// events the screens fire.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <mutex>

#include <SDL.h>
#include <imgui_internal.h>

#include "gleam_render_hooks.hpp"
#include "gleam_rhi.hpp"
#include "kilnui/config_state.hpp"
#include "kilnui/controls_model.hpp"
#include "kilnui/graphics_model.hpp"
#include "kilnui/imgui_lock.hpp"
#include "kilnui/nav_help.hpp"
#include "kilnui/setting_values.hpp"
#include "vale/input_devices.hpp"
#include "ui_internal.hpp"

namespace kilnui {

namespace {

// Runs the menus from three render hooks: init_hook builds the one interface context, draw_hook
// advances and draws it, and deinit_hook destroys it. Callers choose a screen or tab by storing it
// in an atomic, which draw_hook picks up on its next call. Each call then updates the screen,
// drains input, builds the ImGui frame under ImGui's lock, renders it, and last runs the actions
// the widgets deferred. The items and focus recorded by one frame are what the next frame's focus
// logic and get_ui_state read.
std::unique_ptr<UIContextImpl> ui_context;
std::mutex ui_context_mutex;
std::atomic<Menu> open_menu{Menu::Launcher};
// A request rather than a state: draw_hook resets it to no_config_submenu once it has been
// handled.
std::atomic<int> open_config_submenu{no_config_submenu};
int32_t last_background_input_mode = 2;
Menu last_shown_menu = Menu::None;
bool f10_was_down = false;
uint32_t last_framebuffer_size[2] = {0, 0};
std::array<MenuControllerFactory, 2> controller_factories{};
std::atomic<const uint8_t* (*)(int*)> key_state_source{nullptr};
std::atomic<FrameTextSink> frame_text_sink{nullptr};
std::chrono::steady_clock::time_point last_frame_time;

bool key_down(SDL_Scancode scancode) {
    int count = 0;
    // Loaded once, so the pointer that is tested is the pointer that is called. The count check
    // keeps a short key array from being read past its end.
    const uint8_t* (*source)(int*) = key_state_source.load();
    const uint8_t* keys = source != nullptr ? source(&count) : SDL_GetKeyboardState(&count);
    return keys != nullptr && scancode < count && keys[scancode] != 0;
}

// The hint is set only when the mode changes: mode 0 gives "1", any other mode "0". As the
// remembered value starts at 2, a first mode of 2 sets nothing.
void apply_background_input_mode() {
    const int32_t mode = static_cast<int32_t>(kiln::get_background_input_mode());
    if (mode != last_background_input_mode) {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, mode != 0 ? "0" : "1");
    }
    last_background_input_mode = mode;
}

// ImGui looks keys up in KeysDown through this map, so whoever fills KeysDown must index it by SDL
// scancode.
void set_key_map(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

} // namespace

// Events

UiEventListener* UiEventListenerInstancer::instance_event_listener(const std::string& value) {
    auto found = listeners.find(value);
    if (found != listeners.end()) {
        return &found->second;
    }
    const size_t colon = value.find(':');
    auto callback = callbacks.find(value.substr(0, colon));
    if (callback == callbacks.end()) {
        return nullptr;
    }
    // The parameter keeps its colon: "open:2" looks up "open" and passes ":2". Without a colon the
    // whole value is the name and the parameter is empty.
    UiEventListener listener{callback->second, colon == std::string::npos ? std::string() : value.substr(colon)};
    return &listeners.emplace(value, std::move(listener)).first->second;
}

void register_event(UiEventListenerInstancer& instancer, const std::string& name, UiEventCallback callback) {
    instancer.callbacks.emplace(name, callback);
}

// The menu's value is the index into a two-entry array, so other menus are ignored. A factory is
// called by init_hook and has to be set before it.
void set_menu_controller_factory(Menu menu, MenuControllerFactory factory) {
    if (menu == Menu::Launcher || menu == Menu::Config) {
        controller_factories[static_cast<size_t>(menu)] = factory;
    }
}

void set_key_state_source(const uint8_t* (*get_keyboard_state)(int* num_keys)) { key_state_source.store(get_keyboard_state); }

// The sink serves one frame: build_frame swaps it for null before calling it.
void log_next_frame_text(FrameTextSink sink) { frame_text_sink.store(sink); }

// The shown menu

Menu get_current_menu() { return open_menu.load(); }
void set_current_menu(Menu menu) { open_menu.store(menu); }
void set_config_submenu(int tab) { open_config_submenu.store(tab); }
int get_config_submenu() { return open_config_submenu.load(); }

bool get_cont_active() { return ui_context != nullptr && ui_context->cont_is_active; }
// Without a context the value is dropped, and get_cont_active answers false.
void set_cont_active(bool active) {
    if (ui_context != nullptr) {
        ui_context->cont_is_active = active;
    }
}

void destroy_ui() {}

void set_render_hooks() { Gleam::SetRenderHooks(init_hook, draw_hook, deinit_hook); }

// The context

UIContextImpl::UIContextImpl() {
    controllers.max_load_factor(1.0f);
    event_listener_instancer.callbacks.max_load_factor(1.0f);
    event_listener_instancer.listeners.max_load_factor(1.0f);
}

UIContextImpl::~UIContextImpl() {
    // Textures and buffers go with the renderer; ImGui's context under its lock.
    render_interface.reset();
    if (imgui != nullptr) {
        ImGuiLock lock(imgui);
        ImGui::DestroyContext(imgui);
    }
}

void UIContextImpl::load_documents() {
    // The look is rebuilt from the colour table and the fonts reloaded by the next drawn frame.
    style_scale = 0.0f;
    atlas_scale = 0.0f;
    reloads++;
    for (auto& [path, image] : images) {
        if (render_interface != nullptr) {
            render_interface->release_texture(image.first);
        }
    }
    images.clear();
    primary_input_changed = false;
    input_seen = false;
    mouse_is_active = false;
}

// Everything tied to the old screen's widgets is dropped, as its ids and names mean nothing on the
// new one. A menu without a controller leaves current null, which build_frame draws as an empty
// screen.
void UIContextImpl::swap_document(Menu menu) {
    auto found = controllers.find(menu);
    current = found != controllers.end() ? found->second.get() : nullptr;
    current_menu = menu;
    feed.clear();
    items.clear();
    last_items.clear();
    focused_id = 0;
    focus_request.clear();
    focus_autofocus_request = current != nullptr;
    primary_input_changed = false;
    input_seen = false;
    mouse_is_active = false;
}

// Does nothing unless the config screen is already current, so draw_hook calls swap_document
// first. That way a menu and a tab requested together both take effect.
void UIContextImpl::swap_config_menu(int tab) {
    if (current_menu == Menu::Config && current != nullptr) {
        current->select_tab(tab);
        primary_input_changed = false;
        input_seen = false;
        mouse_is_active = false;
    }
}

void UIContextImpl::update_config_menu_loop(bool changed) {
    update_rml_display_refresh_rate();
    if (current != nullptr) {
        current->update(changed);
    }
}

const TrackedItem* UIContextImpl::last_item(std::string_view name) const {
    for (const TrackedItem& item : last_items) {
        if (item.name == name) {
            return &item;
        }
    }
    return nullptr;
}

void UIContextImpl::apply_focus_request(const TrackedItem& item) {
    // A widget asked for by name goes before the screen's default one.
    const bool wanted = !focus_request.empty() ? focus_request == item.name
                                               : focus_autofocus_request && (item.flags & TrackFlag::Autofocus) != 0;
    if (!wanted) {
        return;
    }
    // Focus does not leave an open modal window.
    ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
    if (modal != nullptr && item.window->RootWindow != modal) {
        return;
    }
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.NavWindow != item.window) {
        ImGui::FocusWindow(item.window);
    }
    ImGui::SetFocusID(item.id, item.window);
    // Cancels ImGui's own choice of a first widget, which could otherwise replace the focus just
    // set.
    g.NavInitRequest = false;
    g.NavInitResultId = 0;
    g.NavDisableHighlight = mouse_is_active;
    // The first item that qualifies uses up both requests, so later items flagged Autofocus in the
    // same frame are passed over.
    focus_autofocus_request = false;
    focus_request.clear();
    focus_changes++;
}

void UIContextImpl::build_frame() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Cleared before NewFrame, so that ImGui does not handle this frame's navigation from the old
    // widget.
    if (blur_request) {
        g.NavId = 0;
        g.NavIdIsAlive = false;
        blur_request = false;
    }
    ImGui::NewFrame();
    // NewFrame can turn the highlight back on when it sees navigation keys, so it is switched off
    // again while the mouse is in use.
    if (mouse_is_active) {
        g.NavDisableHighlight = true;
    }
    items.clear();
    MenuFrame frame(*this);
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##menu", nullptr, flags);
    if (frame_text_sink.load() != nullptr) {
        ImGui::LogToBuffer();
    }
    // An id depends on the window it is computed in. It is taken here, at the same level where
    // draw_prompt calls BeginPopupModal with the same name, so that the two match.
    prompt_popup_id = ImGui::GetID("##prompt");
    if (!get_prompt_context()->open && ImGui::IsPopupOpen(prompt_popup_id, ImGuiPopupFlags_None)) {
        for (int i = 0; i < g.OpenPopupStack.Size; i++) {
            if (g.OpenPopupStack[i].PopupId == prompt_popup_id) {
                ImGui::ClosePopupToLevel(i, true);
                break;
            }
        }
        // Closing the popup lets ImGui restore focus to the window below. That is undone unless a
        // particular widget has been asked for.
        if (focus_request.empty()) {
            g.NavId = 0;
        }
    }
    if (current != nullptr) {
        current->draw(frame);
    }
    draw_prompt(frame);
    // The frame's text for a sink that asked for it (ImGui's log ends with this window's End).
    if (g.LogEnabled && g.LogType == ImGuiLogType_Buffer) {
        const FrameTextSink sink = frame_text_sink.exchange(nullptr);
        if (sink != nullptr) {
            sink(std::string(g.LogBuffer.c_str()));
        }
        ImGui::LogFinish();
    }
    ImGui::End();
    // Requests end with the frame: a widget that was not drawn is not focused.
    focus_autofocus_request = false;
    focus_request.clear();
    ImGui::Render();
    // Kept for the next frame's last_item lookups. The moved-from list is cleared because a move
    // leaves its contents unspecified.
    last_items = std::move(items);
    items.clear();
    // An id whose widget was not drawn this frame counts as no focus, written as 0.
    focused_id = g.NavId != 0 && g.NavIdIsAlive ? g.NavId : 0;
}

// The hooks

void init_hook(Gleam::RenderInterface* render_interface, Gleam::RenderDevice* device) {
    auto context = std::make_unique<UIContextImpl>();
    // The old context goes before the factories run, so old and new controllers never exist
    // together.
    ui_context.reset();
    for (Menu menu : {Menu::Config, Menu::Launcher}) {
        if (MenuControllerFactory factory = controller_factories[static_cast<size_t>(menu)]) {
            if (std::unique_ptr<MenuController> controller = factory()) {
                context->controllers.emplace(menu, std::move(controller));
            }
        }
    }
    context->render_context = {render_interface, device};
    context->render_interface = std::make_unique<ImGuiRenderInterface>(context->render_context);
    for (auto& [menu, controller] : context->controllers) {
        controller->register_events(context->event_listener_instancer);
    }
    {
        ImGuiLock lock(nullptr);
        context->imgui = ImGui::CreateContext();
        ImGui::SetCurrentContext(context->imgui);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NoMouseCursorChange;
        // Tells ImGui it may emit draw commands with a vertex offset, so the renderer has to add
        // VtxOffset when drawing.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        io.BackendPlatformName = "starwatch_menus";
        io.BackendRendererName = "starwatch_rhi";
        set_key_map(io);
    }
    int width = 0;
    int height = 0;
    get_window_size(width, height);
    context->window_size[0] = static_cast<uint32_t>(std::max(width, 0));
    context->window_size[1] = static_cast<uint32_t>(std::max(height, 0));
    // Only the variable's presence counts; an empty value also turns system fonts off.
    context->builtin_fonts_only = std::getenv("SV_MENUS_BUILTIN_FONT") != nullptr;
    context->load_documents();
    // load_documents counted itself, so the counter restarts to cover only later reloads.
    context->reloads = 0;
    last_shown_menu = Menu::None;
    last_framebuffer_size[0] = last_framebuffer_size[1] = 0;
    last_frame_time = std::chrono::steady_clock::now();
    // Published last, so a failure earlier in this function leaves ui_context null instead of half
    // built.
    ui_context = std::move(context);
}

void draw_hook(Gleam::RenderCommandList* command_list, Gleam::RenderFramebuffer* framebuffer) {
    std::lock_guard lock(ui_context_mutex);
    apply_background_input_mode();
    if (ui_context == nullptr) {
        return;
    }
    UIContextImpl& ui = *ui_context;

    // Asked by other threads since the last frame.
    drain_posted_calls();
    if (take_mouse_activated()) {
        ui.update_primary_input(true, false);
        ui.update_focus(true, false);
    }

    const bool f10_down = key_down(SDL_SCANCODE_F10);
    // Acts on the press and not on the hold, so keeping F10 down reloads once. Resetting
    // last_shown_menu makes the shown screen be swapped in anew below.
    if (f10_down && !f10_was_down) {
        ui.load_documents();
        last_shown_menu = Menu::None;
    }
    f10_was_down = f10_down;

    Menu menu = open_menu.load();
    if (menu != last_shown_menu) {
        ui.swap_document(menu);
    }
    const int submenu = open_config_submenu.load();
    if (submenu != no_config_submenu) {
        ui.swap_config_menu(submenu);
        open_config_submenu.store(no_config_submenu);
    }
    const bool changed = menu != last_shown_menu;
    last_shown_menu = menu;
    if (menu != Menu::None) {
        if (menu == Menu::Config) {
            ui.update_config_menu_loop(changed);
        }
        // Comes after the screen's update, so a prompt opened or closed there is handled in this
        // same frame.
        ui.update_prompt_loop();
    }

    ui.feed.begin_frame();
    ui.dropped_files.clear();
    UIContextImpl::FrameInput input;
    SDL_Event event;
    // One press a frame: presses that came faster than frames are seen one by one, in order,
    // over the next frames, and none is lost.
    while (try_deque_event_for(ui.feed, event)) {
        ui.route_event(event, menu, input);
    }
    // A frame without input keeps the previous device. If keyboard and controller both acted, the
    // controller wins.
    if (input.keyboard || input.controller || input.mouse) {
        ui.cont_is_active = input.controller;
    }
    kiln::config_menu_set_cont_or_kb(ui.cont_is_active);
    if (const kiln::InputField scanned = kiln::get_scanned_input(); !scanned.empty()) {
        kiln::finish_scanning_input(scanned);
    }
    ui.update_primary_input(input.mouse, input.other);
    ui.update_focus(input.mouse, input.other);

    // Input was drained above even with no menu shown, so events do not pile up. Returning here
    // also leaves last_frame_time alone, and the next drawn frame measures the whole gap.
    if (menu == Menu::None || framebuffer == nullptr) {
        return;
    }
    const uint32_t width = framebuffer->getWidth();
    const uint32_t height = framebuffer->getHeight();
    if (width == 0 || height == 0) {
        return;
    }
    // Sizes are designed for a height of 1080: 2160 gives 2.0 and 720 about 0.67.
    const float scale = static_cast<float>(height) / 1080.0f;
    ui.render_interface->start(command_list, width, height);
    if (width != last_framebuffer_size[0] || height != last_framebuffer_size[1]) {
        last_framebuffer_size[0] = width;
        last_framebuffer_size[1] = height;
    }
    const auto now = std::chrono::steady_clock::now();
    const float delta = std::chrono::duration<float>(now - last_frame_time).count();
    last_frame_time = now;
    const ImDrawData* draw_data = nullptr;
    {
        ImGuiLock imgui_lock(ui.imgui);
        if (ui.style_scale != scale) {
            ui.theme = build_theme(theme_colors(), scale);
            ImGui::GetStyle() = ui.theme.style;
            ui.style_scale = scale;
        }
        // Small size changes stretch the existing glyphs instead of rebuilding. From an atlas at
        // 1.0, a scale of 1.2 keeps it and sets FontGlobalScale to 1.2, while 1.25 rebuilds it.
        if (ui.atlas_scale == 0.0f || std::abs(scale - ui.atlas_scale) >= 0.25f) {
            ImGuiIO& io = ImGui::GetIO();
            io.Fonts->Clear();
            build_fonts(*io.Fonts, scale, ui.builtin_fonts_only);
            unsigned char* pixels = nullptr;
            int atlas_width = 0;
            int atlas_height = 0;
            // Returns the same RGBA buffer into which build_fonts drew the navigation glyphs.
            // Clearing the texture data between the two calls would lose them.
            io.Fonts->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
            if (ui.font_texture_valid) {
                ui.render_interface->release_texture(ui.font_texture);
            }
            ui.font_texture_valid = ui.render_interface->generate_texture(ui.font_texture, pixels, uint32_t(atlas_width), uint32_t(atlas_height));
            // If the upload failed, the white texture takes its place so ImGui still has a valid
            // texture id.
            io.Fonts->SetTexID(ImGuiRenderInterface::texture_id(ui.font_texture_valid ? ui.font_texture : ImGuiRenderInterface::white_texture));
            io.Fonts->ClearTexData();
            ui.atlas_scale = scale;
        }
        ImGuiIO& io = ImGui::GetIO();
        io.FontGlobalScale = scale / ui.atlas_scale;
        io.DisplaySize = ImVec2(float(width), float(height));
        // ImGui needs a time step above zero, so a zero delta becomes 1/60. The cap turns a gap of
        // 30 seconds with no menu into a single second.
        io.DeltaTime = delta > 0.0f ? std::min(delta, 1.0f) : 1.0f / 60.0f;
        // The window may have been resized since the last frame: mouse positions are in its units.
        int window_width = 0;
        int window_height = 0;
        get_window_size(window_width, window_height);
        ui.window_size[0] = static_cast<uint32_t>(std::max(window_width, 0));
        ui.window_size[1] = static_cast<uint32_t>(std::max(window_height, 0));
        float mouse_scale[2] = {1.0f, 1.0f};
        // A 1280 x 720 window drawn into a 2560 x 1440 framebuffer gives a factor of 2 on both
        // axes. A window size of zero keeps 1.0 and avoids dividing by zero.
        if (ui.window_size[0] != 0 && ui.window_size[1] != 0) {
            mouse_scale[0] = float(width) / float(ui.window_size[0]);
            mouse_scale[1] = float(height) / float(ui.window_size[1]);
        }
        // Must come before build_frame, whose NewFrame reads the input state from io.
        ui.feed.apply(io, mouse_scale[0], mouse_scale[1]);
        ui.build_frame();
        draw_data = ImGui::GetDrawData();
    }
    ui.render_interface->render(draw_data);
    ui.render_interface->end(command_list, framebuffer);

    // The screens' events, outside the ImGui lock: they may block.
    std::vector<std::function<void()>> actions = std::move(ui.deferred);
    ui.deferred.clear();
    for (std::function<void()>& action : actions) {
        action();
    }
}

void deinit_hook() {
    std::lock_guard lock(ui_context_mutex);
    std::unique_ptr<UIContextImpl> context = std::move(ui_context);
    context.reset();
}

// Returns copies taken under the mutex that draw_hook holds, so the state is never that of a
// half-built frame. Without a context the default state is returned.
UIState get_ui_state() {
    std::lock_guard lock(ui_context_mutex);
    UIState state;
    if (ui_context == nullptr) {
        return state;
    }
    const UIContextImpl& ui = *ui_context;
    state.exists = true;
    state.shown = ui.current_menu;
    state.mouse_is_active = ui.mouse_is_active;
    state.cont_is_active = ui.cont_is_active;
    state.input_seen = ui.input_seen;
    for (const TrackedItem& item : ui.last_items) {
        if (item.id == ui.focused_id && ui.focused_id != 0) {
            state.focused = item.name;
        }
        state.items.emplace_back(item.name, item.rect);
    }
    state.focus_changes = ui.focus_changes;
    state.pointer = ui.feed.mouse_pos;
    state.atlas_scale = ui.atlas_scale;
    if (ui.imgui != nullptr) {
        ImGuiLock imgui_lock(ui.imgui);
        state.nav_highlight = ui.focused_id != 0 && !ImGui::GetCurrentContext()->NavDisableHighlight;
        // The product undoes the division in draw_hook and gives the effective scale: 1.2 times an
        // atlas at 1.0 is 1.2.
        state.font_scale = ImGui::GetIO().FontGlobalScale * ui.atlas_scale;
    }
    state.reloads = ui.reloads;
    return state;
}

} // namespace kilnui
