/*
 * Draws the configuration menu as a centred panel of tabs with a footer, and turns clicks and keys
 * into the menu's named events. Each frame, ConfigMenu::draw first checks Escape and F, then draws
 * the open tab through its function, then the footer, and last tests for a click on the backdrop.
 * Most widgets write to the models at once, but actions that close the menu, apply graphics, warp
 * or rebuild a list are fired as events and run after the frame. What was open or active in one
 * frame is remembered to decide who owns the keys in the next.
 */
#include <SDL_scancode.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "hostos/game_status.hpp"
#include "hostos/renderer.hpp"
#include "kilnui/config_menu.hpp"
#include "kilnui/config_state.hpp"
#include "kilnui/controls_model.hpp"
#include "kilnui/debug_model.hpp"
#include "kilnui/graphics_model.hpp"
#include "kilnui/nav_help.hpp"
#include "kilnui/prompt.hpp"
#include "kilnui/screens.hpp"
#include "kilnui/ui_context.hpp"
#include "kilnui/setting_ranges.hpp"
#include "kilnui/settings_lists.hpp"
#include "vale/input_bindings.hpp"
#include "vale/option_texts.hpp"

namespace kilnui {

namespace {

// Sliders move by the arrows once accepted; accept (Return) never turns them into text fields,
// which a controller could not type into.
constexpr ImGuiSliderFlags slider_flags = ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput;

// Indexed by ConfigTab, so the order must match that enumeration, and the loop in draw must cover
// the same count.
constexpr const char* tab_names[] = {"General", "Controls", "Graphics", "Sound", "Debug"};


// A combo over option texts; returns the chosen index when it changed.
bool option_combo(const char* label, std::span<const std::string_view> texts, int& index,
                  const std::array<bool, 4>* enabled = nullptr) {
    // The texts must not be empty: a count of 0 would give the clamp below an upper bound of -1,
    // which std::clamp does not allow.
    const int count = static_cast<int>(texts.size());
    const std::string preview(label_of_option(texts[std::clamp(index, 0, count - 1)]));
    bool changed = false;
    if (ImGui::BeginCombo(label, preview.c_str())) {
        for (int i = 0; i < count; i++) {
            // The enabled array covers the first four entries only; later ones are always usable.
            const bool usable = enabled == nullptr || i >= 4 || (*enabled)[i];
            ImGui::BeginDisabled(!usable);
            const std::string text(label_of_option(texts[i]));
            // Picking the entry already chosen closes the list but does not count as a change, so
            // callers do not store the same value again.
            if (ImGui::Selectable(text.c_str(), i == index) && i != index) {
                index = i;
                changed = true;
            }
            if (i == index) {
                ImGui::SetItemDefaultFocus();
            }
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    return changed;
}

// A button under the id `id` ("###..."), showing `text` whole. ImGui ends a label's text at its
// first "##", so a text of its own making (a key's name: "#", "Keypad #") is drawn over the button
// rather than put in its label.
bool text_button(const std::string& text, const char* id, const ImVec2& size) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    // The false keeps the part after "##" in the measurement, so a text such as "Keypad #" or "##"
    // gets its full width.
    const ImVec2 text_size = ImGui::CalcTextSize(begin, end, false);
    // A size of 0 on an axis takes the text plus padding, and a negative one stretches to the
    // right or bottom edge. The binding buttons pass (-1, 0): as wide as the column, as tall as
    // the text.
    const ImVec2 button_size =
        ImGui::CalcItemSize(size, text_size.x + style.FramePadding.x * 2.0f, text_size.y + style.FramePadding.y * 2.0f);
    const bool pressed = ImGui::Button(id, button_size);
    // Reads the rectangle of the last item, so nothing may be drawn between the button and this
    // line.
    const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const ImVec2 text_min(rect.Min.x + style.FramePadding.x, rect.Min.y + style.FramePadding.y);
    const ImVec2 text_max(rect.Max.x - style.FramePadding.x, rect.Max.y - style.FramePadding.y);
    ImGui::RenderTextClippedEx(ImGui::GetWindowDrawList(), text_min, text_max, begin, end, &text_size,
                               style.ButtonTextAlign, &rect);
    // The button's own label is empty, so ImGui's text log would miss it. The real text is logged
    // here, in brackets as ImGui does for buttons.
    if (ImGui::GetCurrentContext()->LogEnabled) {
        ImGui::LogSetNextTextDecoration("[", "]");
        ImGui::LogRenderedText(&text_min, begin, end);
    }
    return pressed;
}

// Draws one widget per row, chosen by its kind. Values are read afresh each frame and the setter
// is called only when the widget reports a change, so drawing alone never writes a setting.
void setting_rows(MenuFrame& frame, std::span<const SettingRow> rows) {
    for (const SettingRow& row : rows) {
        const std::string label = label_of_setting(row.name);
        switch (row.kind) {
        case SettingRow::Kind::Integer: {
            int value = row.get();
            if (ImGui::SliderInt(label.c_str(), &value, row.min, row.max, "%d", slider_flags)) {
                row.set(value);
            }
            break;
        }
        case SettingRow::Kind::Option: {
            int index = row.get();
            // A value outside the texts is shown as the first entry, and is not overwritten merely
            // by being shown.
            if (index < 0 || index >= static_cast<int>(row.texts.size())) {
                index = 0;
            }
            if (option_combo(label.c_str(), row.texts, index)) {
                row.set(index);
            }
            break;
        }
        case SettingRow::Kind::Toggle: {
            bool on = row.get() != 0;
            if (ImGui::Checkbox(label.c_str(), &on)) {
                row.set(on ? 1 : 0);
            }
            break;
        }
        }
        // Comes right after the widget it names, giving ids such as "config__main_volume".
        frame.track("config__" + std::string(row.name));
    }
}

template <typename E> bool enum_combo(const char* label, E& value, const std::array<bool, 4>* enabled = nullptr) {
    const std::span<const std::string_view> texts = vale::option_texts(E{}).all();
    // The enumerator is used as the index into the texts and cast back afterwards, so the
    // enumeration must count from 0 in the order of its texts.
    int index = static_cast<int>(value);
    if (option_combo(label, texts, index, enabled)) {
        value = static_cast<E>(index);
        return true;
    }
    return false;
}

// Draws a row for each input with two binding slots, a Clear and a Reset button. Bindings are read
// for the shown device each frame, so a toggle or a finished capture appears without any refresh
// step.
void controls_tab(MenuFrame& frame) {
    const bool keyboard = input_device_is_keyboard();
    // Buttons whose text changes take their id from the part after "###" alone, so that they keep
    // the focus when pressed.
    const char* device_label = keyboard ? "Showing: keyboard (switch to controller)###device"
                                        : "Showing: controller (switch to keyboard)###device";
    if (ImGui::Button(device_label)) {
        toggle_input_device();
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset all to defaults")) {
        reset_input_bindings_to_defaults();
    }
    // The slot is -1 while no capture runs, so the prompt disappears once a capture is finished or
    // its cancel has been drained.
    if (active_binding_slot() >= 0) {
        // Slots count from 0 in the code and from 1 on the screen. The view is copied to a string
        // because %s needs a terminating null.
        ImGui::Text("Press the new binding for %s (slot %d)", std::string(active_binding_input()).c_str(),
                    active_binding_slot() + 1);
    }
    if (ImGui::BeginTable("controls", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        for (int i = 0; i < static_cast<int>(kiln::get_num_inputs()); i++) {
            const auto input = static_cast<kiln::GameInput>(i);
            // Each row reuses the ids "###slot0", "###slot1", "Clear" and "Reset"; the pushed
            // index keeps them apart.
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(kiln::get_input_name(input).c_str());
            for (int slot = 0; slot < 2; slot++) {
                ImGui::TableNextColumn();
                const std::string text = input_binding_text(input, static_cast<size_t>(slot));
                const std::string id = "###slot" + std::to_string(slot);
                // An empty binding is drawn as "-", so that the slot still shows something to
                // press.
                if (text_button(text.empty() ? std::string("-") : text, id.c_str(), ImVec2(-1.0f, 0.0f))) {
                    start_input_binding(input, slot);
                }
                frame.track("config__binding-" + kiln::get_input_enum_name(input) + "-" + std::to_string(slot));
                // IsItemFocused refers to the last item drawn, so this must follow the slot's
                // button. Focus on Clear or Reset does not change the recorded row.
                if (ImGui::IsItemFocused()) {
                    set_input_row_focus(i);
                }
            }
            ImGui::TableNextColumn();
            if (ImGui::Button("Clear")) {
                clear_input_bindings(input);
            }
            ImGui::TableNextColumn();
            if (ImGui::Button("Reset")) {
                reset_single_input_binding_to_default(input);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
}

void graphics_tab(MenuFrame& frame) {
    namespace renderer = hostos::renderer;
    // A reference to the edit copy: the widgets below change it directly, and the renderer keeps
    // its settings until the copy is applied.
    GraphicsConfig& options = new_options();
    enum_combo("Resolution", options.res_option);
    enum_combo("Window mode", options.wm_option);
    enum_combo("Aspect ratio", options.ar_option);
    enum_combo("HUD ratio", options.hr_option);
    const SupportedOptions& supported = supported_options();
    // Entry 0 stays usable on any device; the others follow in the order of the antialiasing
    // texts.
    const std::array<bool, 4> msaa_enabled{true, supported.msaa2x, supported.msaa4x, supported.msaa8x};
    enum_combo("Antialiasing", options.msaa_option, &msaa_enabled);
    enum_combo("Refresh rate", options.rr_option);
    if (options.rr_option == renderer::RefreshRate::Manual) {
        // Every rate the settings files keep, so that the slider never moves a stored rate into a
        // narrower range of its own.
        constexpr SettingRange rates = setting_range("rr_manual_value");
        ImGui::SliderInt("Manual refresh rate", &options.rr_manual_value, rates.low, rates.high, "%d Hz", slider_flags);
        frame.track("config__rr_manual_value");
    }
    // A rate of 0 stands for a display that reports none.
    if (const unsigned rate = display_refresh_rate(); rate != 0) {
        ImGui::Text("Display refresh rate: %u Hz", rate);
    } else {
        ImGui::TextUnformatted("Display refresh rate: not reported by the display");
    }

    // The usual factors, and the one in use when the settings files hold another (they keep any
    // factor of their range), so that the drop-down shows what is used and every choice in it
    // takes effect.
    const bool auto_resolution = options.res_option == renderer::Resolution::Auto;
    const int shown = shown_ds_option();
    std::vector<int> ds_values = {1, 2, 4};
    // A factor of 3 turns the list into 1, 2, 3, 4, since upper_bound finds the place that keeps
    // it sorted. At auto resolution the shown factor is 1, so the list stays 1, 2, 4.
    if (std::find(ds_values.begin(), ds_values.end(), shown) == ds_values.end()) {
        ds_values.insert(std::upper_bound(ds_values.begin(), ds_values.end(), shown), shown);
    }
    std::vector<std::string> ds_strings;
    for (const int value : ds_values) {
        ds_strings.push_back(std::to_string(value));
    }
    // These views point into ds_strings, so it must be complete before they are made and must
    // outlive the combo. Adding a string later could move the others and leave the views dangling.
    const std::vector<std::string_view> ds_texts(ds_strings.begin(), ds_strings.end());
    // The search cannot fail, because a missing factor was inserted above.
    int ds_index = static_cast<int>(std::find(ds_values.begin(), ds_values.end(), shown) - ds_values.begin());
    ImGui::BeginDisabled(auto_resolution);
    if (option_combo("Downsampling", ds_texts, ds_index)) {
        // The combo yields a position, not a factor: position 2 in 1, 2, 4 stores 4.
        options.ds_option = ds_values[static_cast<size_t>(ds_index)];
    }
    ImGui::EndDisabled();
    const std::string info(ds_info());
    if (!info.empty()) {
        ImGui::TextUnformatted(info.c_str());
    }

    ImGui::Spacing();
    // Compared after the widgets above, so an edit enables Apply in the same frame, and setting
    // the value back disables it again.
    const bool changed = options_changed();
    ImGui::BeginDisabled(!changed);
    if (ImGui::Button("Apply")) {
        frame.fire("apply_options");
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (!changed) {
        // The key hint is empty when a controller is active and has no binding for applying; the
        // shorter text is then used.
        ImGui::TextUnformatted("No changes");
    } else if (const std::string keys = gfx_help_apply(); !keys.empty()) {
        ImGui::Text("Changes not applied yet: Apply or %s applies them", keys.c_str());
    } else {
        ImGui::TextUnformatted("Changes not applied yet");
    }
}

void debug_tab(MenuFrame& frame) {
    DebugContext& debug = debug_context();
    bool enabled = debug.debug_enabled();
    if (ImGui::Checkbox("Debug mode", &enabled)) {
        debug.set_debug_enabled(enabled);
    }
    // Fires the choice as an event, such as "scene_index_changed:3", instead of changing the
    // context here. A new area or scene rebuilds the name lists, which must not happen while this
    // loop is reading them.
    auto name_combo = [&](const char* label, const std::vector<std::string>& names, int index, const char* action) {
        const char* preview = index >= 0 && index < static_cast<int>(names.size()) ? names[index].c_str() : "";
        if (ImGui::BeginCombo(label, preview)) {
            for (int i = 0; i < static_cast<int>(names.size()); i++) {
                // Ids come from the position, so two entries with the same name stay separate.
                ImGui::PushID(i);
                if (ImGui::Selectable(names[i].c_str(), i == index)) {
                    frame.fire(std::string(action) + ":" + std::to_string(i));
                }
                if (i == index) {
                    ImGui::SetItemDefaultFocus();
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    };
    name_combo("Area", debug.area_names(), debug.area_index(), "area_index_changed");
    name_combo("Scene", debug.scene_names(), debug.scene_index(), "scene_index_changed");
    const std::vector<std::string>& entrances = debug.entrance_names();
    int entrance = debug.entrance_index();
    const char* preview =
        entrance >= 0 && entrance < static_cast<int>(entrances.size()) ? entrances[entrance].c_str() : "";
    if (ImGui::BeginCombo("Entrance", preview)) {
        for (int i = 0; i < static_cast<int>(entrances.size()); i++) {
            ImGui::PushID(i);
            if (ImGui::Selectable(entrances[i].c_str(), i == entrance)) {
                // Set directly, unlike the area and scene, because choosing an entrance rebuilds
                // no list.
                debug.set_entrance_index(i);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::Button("Warp")) {
        frame.fire("do_warp");
    }
    // The sliders edit the context's fields in place, and the game's time changes only when the
    // button's event runs. The limits also keep each value within the byte that set_time casts it
    // to.
    ImGui::SliderInt("Day", &debug.debug_time_day, 0, 255, "%d", slider_flags);
    ImGui::SliderInt("Hour", &debug.debug_time_hour, 0, 23, "%d", slider_flags);
    ImGui::SliderInt("Minute", &debug.debug_time_minute, 0, 59, "%d", slider_flags);
    if (ImGui::Button("Set time")) {
        frame.fire("set_time");
    }
}

// The menu's controller. Its members carry state from one frame to the next: the tab asked for,
// and whether a prompt, a popup or an active widget was there when the last frame ended.
class ConfigMenu final : public MenuController {
public:
    void register_events(UiEventListenerInstancer& instancer) override {
        for (const char* name : config_events) {
            // Every name shares one handler, which passes the fired text to run_config_action to
            // tell the events apart.
            register_event(instancer, name, run_event);
        }
    }

    // Only records the request; draw selects the tab and then clears it.
    void select_tab(int tab) override { pending_tab_ = tab; }

    void update(bool changed) override {
        if (changed) {
            show_connected_input_device();
        }
        // The result is not needed here, as the graphics tab reads the rate itself in every frame
        // it is drawn.
        update_rml_display_refresh_rate();
    }

    void draw(MenuFrame& frame) override {
        const PromptContext& prompt = *get_prompt_context();
        const ImGuiIO& io = ImGui::GetIO();

        // Keys the menu answers itself, unless what the previous frame left open has them: a
        // prompt, a popup (Escape closes it) or a widget being edited (Escape ends the edit).
        const bool keys_free = !prompt.open && !prompt_was_open_ && !popup_was_open_ && !item_was_active_ && !io.WantTextInput;
        // The false turns key repeat off, so holding Escape fires once. Example: Escape on an open
        // drop-down finds popup_was_open_ set and leaves the menu open; a second press, after a
        // frame without a popup, closes the menu.
        if (keys_free && ImGui::IsKeyPressed(SDL_SCANCODE_ESCAPE, false)) {
            frame.fire("config_keydown:Escape");
        } else if (keys_free && ImGui::IsKeyPressed(SDL_SCANCODE_F, false)) {
            frame.fire("config_keydown:F");
        }

        const ImVec2 display = io.DisplaySize;
        // The menu takes 80% of each side and is centred: on a 1920 by 1080 display it is 1536 by
        // 864, placed at (192, 108).
        const ImVec2 size(display.x * 0.8f, display.y * 0.8f);
        ImGui::SetCursorPos(ImVec2((display.x - size.x) * 0.5f, (display.y - size.y) * 0.5f));
        // NavFlattened lets the arrows move across the child window's border, so the panel and the
        // footer can be reached without entering or leaving a window.
        ImGui::BeginChild("config__menu", size, true, ImGuiWindowFlags_NavFlattened);
        // Room for two rows of widget height and one more gap. The panel below takes it as a
        // negative height, which leaves that much free under it for the separator, the help line
        // and the buttons.
        const float footer_height = ImGui::GetFrameHeightWithSpacing() * 2.0f + ImGui::GetStyle().ItemSpacing.y;
        if (ImGui::BeginTabBar("config_tabset")) {
            for (int tab = 0; tab < 5; tab++) {
                // The debug tab is for those who turned the debug flag on.
                if (tab == Debug && !debug_context().debug_enabled()) {
                    continue;
                }
                const std::string tab_id = std::string("config__tab-") + tab_names[tab];
                // The flag is set for one frame only. Were it passed every frame, the user could
                // not switch to another tab.
                const ImGuiTabItemFlags tab_flags = tab == pending_tab_ ? ImGuiTabItemFlags_SetSelected : 0;
                if (tab == pending_tab_) {
                    frame.focus(tab_id);
                }
                const bool open = ImGui::BeginTabItem(tab_names[tab], nullptr, tab_flags);
                // The open tab is marked Autofocus, so the mark moves as the user changes tabs.
                frame.track(tab_id, TrackFlag::Tab | (open ? TrackFlag::Autofocus : TrackFlag::None));
                // EndTabItem may be called only after BeginTabItem has returned true, so a closed
                // tab leaves the loop body here.
                if (!open) {
                    continue;
                }
                ImGui::BeginChild("panel", ImVec2(0.0f, -footer_height), false, ImGuiWindowFlags_NavFlattened);
                switch (tab) {
                case General:
                    setting_rows(frame, general_settings());
                    break;
                case Controls:
                    controls_tab(frame);
                    break;
                case Graphics:
                    graphics_tab(frame);
                    break;
                case Sound:
                    setting_rows(frame, sound_settings());
                    break;
                case Debug:
                    debug_tab(frame);
                    break;
                }
                // Unlike EndTabItem, EndChild must be called whatever BeginChild returned, which
                // is why that result is not tested.
                ImGui::EndChild();
                ImGui::EndTabItem();
            }
            // Cleared after the loop, even if the tab asked for was the hidden debug tab. A frame
            // in which the tab bar is not drawn keeps the request.
            pending_tab_ = -1;
            ImGui::EndTabBar();
        }
        ImGui::Separator();
        ImGui::Text("Navigate %s   Accept %s   Back %s", nav_help_navigate().c_str(), nav_help_accept().c_str(),
                    nav_help_exit().c_str());
        if (frame.button("config__close-menu-button", "Close", ButtonVariant::Tertiary)) {
            frame.fire("close_config_menu");
        }
        ImGui::SameLine();
        // Before a game runs there is no game to quit: the button ends the program.
        const char* quit_label = hostos::is_game_started() ? "Quit game" : "Exit";
        if (frame.button("config__quit-game-button", quit_label, ButtonVariant::Error)) {
            frame.fire("open_quit_game_prompt");
        }
        // Taken after the tabs and the footer are drawn, so popups opened in this frame count.
        // With these two flags ImGui ignores the id and looks for any popup at any level.
        popup_was_open_ = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
        item_was_active_ = ImGui::IsAnyItemActive();
        ImGui::EndChild();

        // The backdrop: a click on the full-display window itself, outside the menu and every
        // popup, closes the menu like its close button.
        if (!prompt.open && !popup_was_open_ && ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            frame.fire("close_config_menu_backdrop");
        }
        // Stored last, because the key check at the top of draw needs the previous frame's value.
        // The key press that answers a prompt is thus not taken for the menu's own.
        prompt_was_open_ = prompt.open;
    }

private:
    // The event's value holds the whole fired text, such as "config_keydown:Escape", and
    // run_config_action splits it at the first ':'.
    static void run_event(const std::string& argument, UiEvent& event) { run_config_action(event.value); }

    // A tab asked for, selected in the next drawn frame; -1 for none.
    int pending_tab_ = -1;
    bool popup_was_open_ = false;
    bool item_was_active_ = false;
    bool prompt_was_open_ = false;
};

} // namespace

std::unique_ptr<MenuController> create_config_menu() { return std::make_unique<ConfigMenu>(); }

} // namespace kilnui
