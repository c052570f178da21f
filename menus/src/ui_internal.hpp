// The interface context's inner record, shared by the menus' sources.
#pragma once

#include <array>
#include <cfloat>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <SDL_events.h>
#include <imgui.h>

#include "kilnui/imgui_renderer.hpp"
#include "kilnui/ui_context.hpp"

struct ImGuiWindow;

namespace kilnui {

// Keys and mouse buttons as ImGui's frame sees them. A key pressed and released between two
// frames is held for one frame, so that ImGui sees the press; keys made from controller input are
// pressed for one frame.
struct InputFeed {
    static constexpr int key_count = 512;
    std::array<bool, key_count> keys{};
    std::array<bool, key_count> pressed{};
    std::array<bool, key_count> release_next{};
    std::array<bool, key_count> was_down{}; // as the last frame had them
    std::array<bool, 5> mouse_was_down{};
    std::array<bool, 5> mouse{};
    std::array<bool, 5> mouse_pressed{};
    std::array<bool, 5> mouse_release_next{};
    ImVec2 mouse_pos{-FLT_MAX, -FLT_MAX};
    float wheel = 0.0f;
    float wheel_h = 0.0f;
    uint16_t mods = 0;
    std::string text;

    void begin_frame();
    void key(int scancode, bool down);
    void pulse(int scancode);
    // Whether the key is down in the feed (pressed since the menu was shown, not let go).
    bool holds(int scancode) const { return scancode >= 0 && scancode < key_count && keys[size_t(scancode)]; }
    void mouse_button(int button, bool down);
    // Whether the event can go into this frame: a new key or button press waits for the next
    // frame while this one already has a press (two presses in one frame reach ImGui as one, or at
    // once) or while ImGui's last frame saw that key or button down (it would see no new press).
    bool takes_now(const SDL_Event& event) const;
    void clear();
    // Copies the state into ImGui's input, mouse positions scaled from the window to the frame,
    // and takes the text and the wheel; Return and the keypad's Enter also activate.
    void apply(ImGuiIO& io, float mouse_scale_x, float mouse_scale_y);
};

struct TrackedItem {
    std::string name;
    ImGuiID id = 0;
    ImGuiWindow* window = nullptr;
    uint32_t flags = 0;
    ImVec4 rect;
};

class UIContextImpl {
public:
    UIRenderContext render_context;

    // Screens and their events.
    std::unordered_map<Menu, std::unique_ptr<MenuController>> controllers;
    MenuController* current = nullptr;
    Menu current_menu = Menu::None;
    UiEventListenerInstancer event_listener_instancer;

    // Input and focus.
    bool primary_input_changed = false;
    bool input_seen = false;
    bool mouse_is_active = false;
    bool cont_is_active = false;
    std::array<bool, 2> axis_held{};
    // The arrow each held stick axis keeps down (an SDL scancode, 0 for none).
    std::array<int, 2> axis_key{};
    int last_mouse_pos[2] = {0, 0};
    // Whether a pointer position was seen yet: the first one (SDL reports where the pointer rests
    // when the window opens under it) only sets the anchor the 100 pixels are measured from.
    bool mouse_pos_known = false;
    InputFeed feed;
    std::vector<std::string> dropped_files;
    // Tracked widgets of the frame being drawn and of the last drawn one, in drawing order.
    std::vector<TrackedItem> items;
    std::vector<TrackedItem> last_items;
    // The focus after the last drawn frame: ImGui's focused id when that widget was drawn.
    ImGuiID focused_id = 0;
    std::string focus_request;
    bool focus_autofocus_request = false;
    bool blur_request = false;
    bool was_showing_prompt = false;
    ImGuiID prompt_popup_id = 0;

    // Drawing.
    std::unique_ptr<ImGuiRenderInterface> render_interface;
    ImGuiContext* imgui = nullptr;
    Theme theme;
    float style_scale = 0.0f;
    float atlas_scale = 0.0f;
    uint64_t font_texture = 0;
    bool font_texture_valid = false;
    bool builtin_fonts_only = false;
    std::unordered_map<std::string, std::pair<uint64_t, ImVec2>> images;
    std::vector<std::function<void()>> deferred;
    uint32_t window_size[2] = {0, 0};
    int reloads = 0;
    int focus_changes = 0;

    UIContextImpl();
    ~UIContextImpl();

    // Reloads the look: the style from the colour table, the fonts at the next frame.
    void load_documents();
    void swap_document(Menu menu);
    void swap_config_menu(int tab);
    void update_config_menu_loop(bool changed);
    void update_prompt_loop();
    void update_primary_input(bool mouse, bool other);
    void update_focus(bool mouse, bool other);

    // Routes one dequeued event (the draw hook's step 8); `menu` is the frame's menu, changed to
    // Config when the event opens the configuration menu.
    struct FrameInput {
        bool keyboard = false;
        bool controller = false;
        bool mouse = false;
        bool other = false;
    };
    void route_event(SDL_Event& event, Menu& menu, FrameInput& input);
    // Hands an event to the shown menu.
    void feed_event(const SDL_Event& event);
    void process_key_down(int32_t keycode);
    // An arrow held from the controller (a d-pad button or a stick past half): down until
    // released, so that it repeats as a held key does.
    void hold_arrow(int32_t keycode, bool down);

    // The ImGui frame (lock held): the shown screen and the prompt.
    void build_frame();
    void draw_prompt(MenuFrame& frame);
    void apply_focus_request(const TrackedItem& item);
    const TrackedItem* last_item(std::string_view name) const;
};

// Takes the oldest queued event when the feed takes it in this frame; false when the queue is
// empty or its oldest event waits for a later frame (the events behind it wait with it).
bool try_deque_event_for(const InputFeed& feed, SDL_Event& event);

} // namespace kilnui
