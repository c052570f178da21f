// Menu input: the queue of events from the main thread, their routing in the draw hook, the keys
// made from controller input, the primary input and the repair of keyboard focus.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <new>

#include <SDL.h>
#include <imgui_internal.h>

#include "hostos/game_status.hpp"
#include "kilnui/imgui_renderer.hpp"
#include "ui_internal.hpp"
#include "vale/input_bindings.hpp"
#include "vale/input_devices.hpp"

namespace kilnui {

namespace {

// One queue in the order events were queued, whichever thread queued them (a queue per producing
// thread would keep only each thread's own order); the lock is held for a push or a pop.
std::mutex ui_event_mutex;
// Events are stored as shallow copies: a drop event still points to a name allocated by SDL, and
// whoever takes it from the queue has to free that name. route_event does so for the events it
// gets.
std::deque<SDL_Event> ui_event_queue;
// Raised by activate_mouse and taken by take_mouse_activated.
std::atomic<bool> mouse_activation_pending{false};

constexpr int32_t key_return = SDLK_RETURN;
constexpr int32_t key_escape = SDLK_ESCAPE;
constexpr int32_t key_f = SDLK_f;

// Looks through both binding slots of the input. A type of 0 marks an unbound slot and must be
// tested, since 0 is also the id of SDL's A button: an empty slot would otherwise match A.
bool matches_binding(kiln::GameInput input, int32_t button) {
    for (size_t slot = 0; slot < 2; slot++) {
        const kiln::InputField field = kiln::get_input_binding(input, slot, kiln::InputDevice::Controller);
        if (field.input_type != 0 && field.input_id == button) {
            return true;
        }
    }
    return false;
}

// ImGui's index of an SDL mouse button; -1 for the others.
int mouse_button_index(uint8_t button) {
    return button == SDL_BUTTON_LEFT ? 0 : button == SDL_BUTTON_RIGHT ? 1 : button == SDL_BUTTON_MIDDLE ? 2 : -1;
}

bool is_drop(const SDL_Event& event) {
    return event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT;
}

} // namespace

bool queue_event(const SDL_Event& event) {
    try {
        // The guard lets go of the lock even when push_back throws; the event is then not queued
        // and the caller gets false.
        std::lock_guard lock(ui_event_mutex);
        ui_event_queue.push_back(event);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool try_deque_event(SDL_Event& event) {
    std::lock_guard lock(ui_event_mutex);
    if (ui_event_queue.empty()) {
        return false;
    }
    event = ui_event_queue.front();
    ui_event_queue.pop_front();
    return true;
}

// The test and the pop share one lock, so the event that was tested is the one removed. Only the
// front is looked at; skipping past it would change the order of input.
bool try_deque_event_for(const InputFeed& feed, SDL_Event& event) {
    std::lock_guard lock(ui_event_mutex);
    if (ui_event_queue.empty() || !feed.takes_now(ui_event_queue.front())) {
        return false;
    }
    event = ui_event_queue.front();
    ui_event_queue.pop_front();
    return true;
}

// Copying and clearing under one lock means that an event queued meanwhile lands either in the
// result or in the emptied queue, never in neither.
std::vector<SDL_Event> drain_events() {
    std::lock_guard lock(ui_event_mutex);
    std::vector<SDL_Event> events(ui_event_queue.begin(), ui_event_queue.end());
    ui_event_queue.clear();
    return events;
}

void activate_mouse() { mouse_activation_pending.store(true); }
// The exchange reads and clears in one step, so a request made at the same moment is not lost.
// Several requests before a call count as one.
bool take_mouse_activated() { return mouse_activation_pending.exchange(false); }

// The keycode a controller button stands for; 0 for none.
int32_t cont_button_to_key(const SDL_ControllerButtonEvent& button) {
    // Bindings come before the fixed d-pad keys, so a d-pad button bound to accept gives Return
    // and no arrow. If one button has several of these bindings, accept wins over apply, and apply
    // over toggle.
    if (matches_binding(kiln::GameInput::ACCEPT_MENU, button.button)) {
        return key_return;
    }
    if (matches_binding(kiln::GameInput::APPLY_MENU, button.button)) {
        return key_f;
    }
    if (matches_binding(kiln::GameInput::TOGGLE_MENU, button.button)) {
        return key_escape;
    }
    switch (button.button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return SDLK_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return SDLK_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return SDLK_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return SDLK_RIGHT;
    default:
        return 0;
    }
}

// SDL's vertical axis grows downwards: -0.6 on the left stick's Y axis gives Up. The sign alone
// decides, so the caller has to check first that the stick is far enough out.
int32_t cont_axis_to_key(const SDL_ControllerAxisEvent& axis, float value) {
    switch (axis.axis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
        return value >= 0.0f ? SDLK_RIGHT : SDLK_LEFT;
    case SDL_CONTROLLER_AXIS_LEFTY:
        return value < 0.0f ? SDLK_UP : SDLK_DOWN;
    default:
        return 0;
    }
}

// The feed

void InputFeed::begin_frame() {
    // Taken before the due releases below. A Return pulsed in frame 1 is let go at the start of
    // frame 2 but still counts as was_down there, so another Return press from the keyboard waits
    // for frame 3, once ImGui has seen the key up.
    was_down = keys;
    mouse_was_down = mouse;
    for (int i = 0; i < key_count; i++) {
        if (release_next[i]) {
            keys[i] = false;
        }
    }
    for (size_t i = 0; i < mouse.size(); i++) {
        if (mouse_release_next[i]) {
            mouse[i] = false;
        }
    }
    release_next.fill(false);
    pressed.fill(false);
    mouse_release_next.fill(false);
    mouse_pressed.fill(false);
}

void InputFeed::key(int scancode, bool down) {
    if (scancode < 0 || scancode >= key_count) {
        return;
    }
    if (down) {
        keys[scancode] = true;
        pressed[scancode] = true;
        // A new press cancels a release that is still due: down, up, down within one frame leaves
        // the key held.
        release_next[scancode] = false;
    } else if (pressed[scancode]) {
        // Let go in the frame of its press: the key stays down until the next begin_frame, or
        // ImGui would never see it.
        release_next[scancode] = true;
    } else {
        keys[scancode] = false;
    }
}

void InputFeed::pulse(int scancode) {
    key(scancode, true);
    if (scancode >= 0 && scancode < key_count) {
        // Has to follow the call to key, which clears this mark on a press.
        release_next[scancode] = true;
    }
}

void InputFeed::mouse_button(int button, bool down) {
    // The -1 that mouse_button_index gives for buttons it doesn't map ends here.
    if (button < 0 || button >= int(mouse.size())) {
        return;
    }
    if (down) {
        mouse[button] = true;
        mouse_pressed[button] = true;
        mouse_release_next[button] = false;
    } else if (mouse_pressed[button]) {
        mouse_release_next[button] = true;
    } else {
        mouse[button] = false;
    }
}

bool InputFeed::takes_now(const SDL_Event& event) const {
    // One press of either kind fills the frame: a click waits behind a key press and the other way
    // round.
    const bool holds_press = std::find(pressed.begin(), pressed.end(), true) != pressed.end() ||
                             std::find(mouse_pressed.begin(), mouse_pressed.end(), true) != mouse_pressed.end();
    switch (event.type) {
    case SDL_KEYDOWN: {
        const int scancode = event.key.keysym.scancode;
        const bool was = scancode >= 0 && scancode < key_count && was_down[size_t(scancode)];
        // Repeats of a held key are no new presses, so they pass even when the frame already has
        // one.
        return event.key.repeat != 0 || (!holds_press && !was);
    }
    case SDL_MOUSEBUTTONDOWN: {
        const int button = mouse_button_index(event.button.button);
        // An unmapped button has no entry in mouse_was_down, so the index is checked before the
        // lookup.
        return !holds_press && (button < 0 || !mouse_was_down[size_t(button)]);
    }
    case SDL_CONTROLLERBUTTONDOWN:
        return !holds_press;
    default:
        return true;
    }
}

// Starting over from a default feed also drops unsent text, wheel steps and modifiers, and puts
// the pointer back to -FLT_MAX, which ImGui reads as no mouse.
void InputFeed::clear() { *this = InputFeed(); }

void InputFeed::apply(ImGuiIO& io, float mouse_scale_x, float mouse_scale_y) {
    for (int i = 0; i < key_count; i++) {
        io.KeysDown[i] = keys[i];
    }
    io.KeyCtrl = (mods & KMOD_CTRL) != 0;
    io.KeyShift = (mods & KMOD_SHIFT) != 0;
    io.KeyAlt = (mods & KMOD_ALT) != 0;
    io.KeySuper = (mods & KMOD_GUI) != 0;
    for (size_t i = 0; i < mouse.size(); i++) {
        io.MouseDown[i] = mouse[i];
    }
    // The no-mouse position must stay exact, as scaling would turn it into another number. Other
    // positions are scaled: with a factor of 2, x = 100 in the window becomes 200 in the frame.
    io.MousePos = mouse_pos.x == -FLT_MAX ? mouse_pos : ImVec2(mouse_pos.x * mouse_scale_x, mouse_pos.y * mouse_scale_y);
    io.MouseWheel = wheel;
    io.MouseWheelH = wheel_h;
    // The feed adds up wheel steps between frames; without this reset one notch would keep
    // scrolling in the following frames.
    wheel = 0.0f;
    wheel_h = 0.0f;
    if (!text.empty()) {
        io.AddInputCharactersUTF8(text.c_str());
        text.clear();
    }
    // Accepting with Return activates the focused widget, as Space does.
    if (keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER]) {
        io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    }
}

// Routing

namespace {

// The feed is indexed by scancode, while controller input is translated to keycodes. The two must
// not be mixed: the keycode of Return is 13, which as a scancode is J, and the arrow keycodes lie
// far beyond key_count.
SDL_Scancode menu_scancode(int32_t keycode) {
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    switch (keycode) {
    case key_return:
        scancode = SDL_SCANCODE_RETURN;
        break;
    case key_escape:
        scancode = SDL_SCANCODE_ESCAPE;
        break;
    case key_f:
        scancode = SDL_SCANCODE_F;
        break;
    case SDLK_UP:
        scancode = SDL_SCANCODE_UP;
        break;
    case SDLK_DOWN:
        scancode = SDL_SCANCODE_DOWN;
        break;
    case SDLK_LEFT:
        scancode = SDL_SCANCODE_LEFT;
        break;
    case SDLK_RIGHT:
        scancode = SDL_SCANCODE_RIGHT;
        break;
    default:
        break;
    }
    return scancode;
}

// Tells the keys that are held until released from those that are pulsed for one frame.
bool is_arrow(int32_t keycode) {
    return keycode == SDLK_UP || keycode == SDLK_DOWN || keycode == SDLK_LEFT || keycode == SDLK_RIGHT;
}

} // namespace

void UIContextImpl::process_key_down(int32_t keycode) {
    if (const SDL_Scancode scancode = menu_scancode(keycode); scancode != SDL_SCANCODE_UNKNOWN) {
        // A pulse ends by itself, which these keys need: a controller button's release is passed
        // on for arrows only.
        feed.pulse(scancode);
    }
}

void UIContextImpl::hold_arrow(int32_t keycode, bool down) {
    // A keycode of 0, as axis_key has when its stick pressed no arrow, maps to no scancode and is
    // ignored here.
    if (const SDL_Scancode scancode = menu_scancode(keycode); scancode != SDL_SCANCODE_UNKNOWN) {
        feed.key(scancode, down);
    }
}

// Turns SDL events into feed state. Controller events change nothing here, because route_event has
// already made keys of them.
void UIContextImpl::feed_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        feed.key(event.key.keysym.scancode, event.type == SDL_KEYDOWN);
        feed.mods = event.key.keysym.mod;
        break;
    case SDL_TEXTINPUT:
        feed.text += event.text.text;
        break;
    case SDL_MOUSEMOTION:
        feed.mouse_pos = ImVec2(float(event.motion.x), float(event.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // A click brings its own position, so it lands in the right place even without a motion
        // event before it.
        feed.mouse_pos = ImVec2(float(event.button.x), float(event.button.y));
        const int button = mouse_button_index(event.button.button);
        feed.mouse_button(button, event.type == SDL_MOUSEBUTTONDOWN);
        break;
    }
    case SDL_MOUSEWHEEL:
        // Added rather than assigned, as several wheel events can arrive before the next apply.
        feed.wheel += float(event.wheel.y);
        feed.wheel_h += float(event.wheel.x);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
            // Takes the pointer off the screen, so that no widget stays hovered after it has left
            // the window.
            feed.mouse_pos = ImVec2(-FLT_MAX, -FLT_MAX);
        }
        break;
    case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
            // The name is copied because route_event frees SDL's string when it returns.
            dropped_files.emplace_back(event.drop.file);
        }
        break;
    default:
        break;
    }
}

void UIContextImpl::route_event(SDL_Event& event, Menu& menu, FrameInput& input) {
    // SDL hands a dropped name over to whoever takes the event: freed here once, however the
    // event went.
    struct DropName {
        // A reference to the caller's event, so clearing the pointer after the free also keeps the
        // caller from holding a dangling one. The destructor covers every return below.
        SDL_Event& event;
        ~DropName() {
            if (is_drop(event)) {
                SDL_free(event.drop.file);
                event.drop.file = nullptr;
            }
        }
    } drop_name{event};

    const bool shown = menu != Menu::None;
    // The stick that ended a controller capture (whether or not the capture has ended by now): held
    // from here on, so that pushing it further is no new press; let go below 0.15 as usual.
    if (event.type == SDL_USEREVENT) {
        const int axis = event.user.code;
        if (axis == SDL_CONTROLLER_AXIS_LEFTX || axis == SDL_CONTROLLER_AXIS_LEFTY) {
            axis_held[size_t(axis)] = true;
            // No arrow was pressed for this push, so letting the stick go must not release one.
            axis_key[size_t(axis)] = 0;
        }
        return;
    }
    // A capture takes every press; a shown menu still gets the releases, so that a key, button or
    // stick held when the capture started is not left held after it.
    if (kiln::all_input_disabled() && !(shown && kiln::is_release(event))) {
        if (shown) {
            return;
        }
    } else {
        switch (event.type) {
        case SDL_KEYDOWN:
            // A repeat of a key the shown menu never saw pressed (the Escape that opened it, held
            // on): no press of the menu's, or the held Escape would close the menu it opened.
            if (shown && event.key.repeat != 0 && !feed.holds(event.key.keysym.scancode)) {
                return;
            }
            input.keyboard = true;
            // Stands for any input but the mouse; update_primary_input lets it win when a frame
            // has both.
            input.other = true;
            break;
        case SDL_MOUSEMOTION: {
            if (!mouse_pos_known) {
                mouse_pos_known = true;
                last_mouse_pos[0] = event.motion.x;
                last_mouse_pos[1] = event.motion.y;
                break;
            }
            const float dx = float(event.motion.x - last_mouse_pos[0]);
            const float dy = float(event.motion.y - last_mouse_pos[1]);
            // While the mouse is inactive, the anchor stays put until the pointer is 100 pixels
            // away, so small moves add up: 60 and then 50 pixels in the same direction make 110
            // and count. Once the mouse is active, any motion does.
            if (mouse_is_active || std::sqrt(dx * dx + dy * dy) >= 100.0f) {
                last_mouse_pos[0] = event.motion.x;
                last_mouse_pos[1] = event.motion.y;
                // With the controller active, moving the pointer doesn't make the mouse the
                // primary input; a click still does.
                if (!cont_is_active) {
                    input.mouse = true;
                }
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            input.mouse = true;
            break;
        case SDL_CONTROLLERAXISMOTION: {
            const int axis = event.caxis.axis;
            // Besides picking the left stick, this keeps the index within axis_held and axis_key,
            // which have two entries for SDL's axes 0 and 1.
            if (axis != SDL_CONTROLLER_AXIS_LEFTX && axis != SDL_CONTROLLER_AXIS_LEFTY) {
                break;
            }
            // Brings SDL's range to -1 up to just under 1: a value of 20000 becomes about 0.61,
            // past the half that counts as a push.
            const float x = event.caxis.value / 32768.0f;
            if (std::fabs(x) > 0.5f) {
                input.controller = true;
                input.other = true;
                // One push gives one press, however many motion events follow. The mark is also
                // set with no menu shown, so a stick already pushed when a menu opens moves
                // nothing in it until it has been let go.
                if (!axis_held[axis]) {
                    axis_held[axis] = true;
                    if (shown) {
                        axis_key[axis] = cont_axis_to_key(event.caxis, x);
                        hold_arrow(axis_key[axis], true);
                        feed_event(event);
                        return;
                    }
                }
            } else if (std::fabs(x) < 0.15f && axis_held[axis]) {
                // Between 0.15 and 0.5 nothing changes, which keeps a stick resting near one limit
                // from pressing again and again: after a push, 0.4 still holds the arrow and 0.1
                // releases it.
                axis_held[axis] = false;
                hold_arrow(axis_key[axis], false);
                axis_key[axis] = 0;
            }
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN: {
            const int32_t key = cont_button_to_key(event.cbutton);
            input.controller = true;
            input.other = true;
            if (shown && key != 0) {
                // Arrows stay down until the button is released, so that they repeat; accept,
                // apply and toggle act once per press.
                if (is_arrow(key)) {
                    hold_arrow(key, true);
                } else {
                    process_key_down(key);
                }
                feed_event(event);
                return;
            }
            break;
        }
        case SDL_CONTROLLERBUTTONUP: {
            const int32_t key = cont_button_to_key(event.cbutton);
            if (is_arrow(key)) {
                hold_arrow(key, false);
            }
            break;
        }
        default:
            break;
        }
        if (shown) {
            feed_event(event);
            return;
        }
    }

    // No menu shown: during a game, Escape or the menu-toggle binding opens the configuration menu.
    if (!hostos::is_game_started()) {
        return;
    }
    // The controller button is looked up in the bindings, but Escape is fixed and opens the menu
    // whatever is bound.
    const bool opens = (event.type == SDL_CONTROLLERBUTTONDOWN && matches_binding(kiln::GameInput::TOGGLE_MENU, event.cbutton.button)) ||
                       (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE);
    if (opens) {
        set_current_menu(Menu::Config);
        swap_document(Menu::Config);
        // Updates the caller's menu as well, so that further events routed with it go to the menu
        // just opened.
        menu = Menu::Config;
    }
}

// Primary input and focus

void UIContextImpl::update_primary_input(bool mouse, bool other) {
    primary_input_changed = false;
    if (other) {
        if (mouse_is_active) {
            mouse_is_active = false;
            primary_input_changed = true;
        }
        input_seen = true;
        set_cursor_visible(mouse_is_active);
    } else if (mouse) {
        if (!mouse_is_active) {
            mouse_is_active = true;
            primary_input_changed = true;
        }
        input_seen = true;
        set_cursor_visible(mouse_is_active);
    } else if (input_seen) {
        set_cursor_visible(mouse_is_active);
    }
}

// Needs update_primary_input to have run first, since it reads primary_input_changed.
void UIContextImpl::update_focus(bool mouse, bool other) {
    if (current == nullptr) {
        return;
    }
    if (other) {
        // A widget ImGui saw focused in the last frame stays; otherwise the screen's default one
        // is focused when it is next drawn (none marked: focus stays as it is).
        if (focused_id == 0) {
            focus_autofocus_request = true;
        }
    } else if (cont_is_active) {
    } else if (mouse_is_active && primary_input_changed) {
        // Asked for only on the change to the mouse; doing it on every mouse input would take the
        // focus away from a widget the player has just clicked.
        blur_request = true;
    }
}

// What screens see

bool MenuFrame::track(std::string_view name, uint32_t flags) {
    // Reads ImGui's record of the last item, so track has to be called right after the widget it
    // is meant for, before another one is drawn.
    const ImRect& rect = ImGui::GetCurrentContext()->LastItemData.Rect;
    TrackedItem item{std::string(name), ImGui::GetItemID(), ImGui::GetCurrentWindow(), flags, ImVec4(rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y)};
    // Items without an id, such as plain text, can't take the focus and are not recorded.
    if (item.id == 0) {
        return false;
    }
    // Comes before the focus test, so that a focus change made here already shows in the result.
    context.apply_focus_request(item);
    const bool focused = ImGui::GetFocusID() == item.id;
    context.items.push_back(std::move(item));
    return focused;
}

bool MenuFrame::button(std::string_view name, const char* label, ButtonVariant variant, uint32_t flags, const ImVec2& size) {
    // The clamp keeps an unexpected variant inside the table. The three colours are for the
    // normal, hovered and pressed button.
    const auto& colors = context.theme.buttons[std::clamp(static_cast<int>(variant), 0, 5)];
    ImGui::PushStyleColor(ImGuiCol_Button, colors[0]);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colors[1]);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colors[2]);
    // The name goes into the ImGui id, so two buttons with the same label stay distinct as long as
    // their names differ.
    ImGui::PushID(std::string(name).c_str());
    const bool pressed = ImGui::Button(label, size);
    track(name, flags);
    ImGui::PopID();
    ImGui::PopStyleColor(3);
    return pressed;
}

void MenuFrame::fire(const std::string& value) {
    UiEventListener* listener = context.event_listener_instancer.instance_event_listener(value);
    if (listener == nullptr) {
        return;
    }
    // The listener is looked up now but called later, when the deferred actions run. The value is
    // copied into the action; the listener is held as a bare pointer and has to live until then.
    context.deferred.push_back([listener, value] {
        UiEvent event{value};
        listener->callback(listener->argument, event);
    });
}

void MenuFrame::defer(std::function<void()> action) { context.deferred.push_back(std::move(action)); }
// There is room for one request: a second call before it is used replaces the first.
void MenuFrame::focus(std::string_view name) { context.focus_request = std::string(name); }
bool MenuFrame::mouse_active() const { return context.mouse_is_active; }
bool MenuFrame::cont_active() const { return context.cont_is_active; }
const std::vector<std::string>& MenuFrame::dropped_files() const { return context.dropped_files; }
const Theme& MenuFrame::theme() const { return context.theme; }

ImFont* MenuFrame::font(FontFace face) const {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int index = static_cast<int>(face);
    // A face with no font in the atlas falls back to ImGui's current font.
    return index >= 0 && index < atlas->Fonts.Size ? atlas->Fonts[index] : ImGui::GetFont();
}

ImTextureID MenuFrame::image(const std::string& path, ImVec2* size) {
    auto found = context.images.find(path);
    if (found == context.images.end()) {
        uint64_t handle = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        if (!context.render_interface->load_texture(handle, width, height, "assets/" + path)) {
            // All bits set marks a failed load. It is cached like a real handle, so a missing
            // image is tried once and not again in every frame.
            handle = ~uint64_t(0);
        }
        found = context.images.emplace(path, std::make_pair(handle, ImVec2(float(width), float(height)))).first;
    }
    if (found->second.first == ~uint64_t(0)) {
        // Leaves size untouched, so the caller has to check the result before using it.
        return nullptr;
    }
    if (size != nullptr) {
        *size = found->second.second;
    }
    return ImGuiRenderInterface::texture_id(found->second.first);
}

} // namespace kilnui
