#include <string>
#include <string_view>

#include <imgui.h>

#include "kilnui/launcher.hpp"
#include "kilnui/screens.hpp"

namespace kilnui {

namespace {

class LauncherMenu final : public MenuController {
public:
    LauncherMenu() : was_valid_(launcher_rom_valid()) {}

    void register_events(UiEventListenerInstancer& instancer) override {
        for (const char* name : launcher_events) {
            register_event(instancer, name, run_event);
        }
    }

    void draw(MenuFrame& frame) override {
        // Start is offered once the launcher's thread is done as well: it ignores Start while that
        // work runs, and the ROM turns valid a moment before the work ends.
        const bool valid = launcher_rom_valid() && !launcher_busy();
        if (valid && !was_valid_) {
            frame.focus("launcher__start-button");
        } else if (!return_to_.empty()) {
            // Back from the configuration menu: the focus returns to the button that opened it.
            frame.focus(return_to_);
        }
        return_to_.clear();
        was_valid_ = valid;

        const ImVec2 display = ImGui::GetIO().DisplaySize;
        const float button_width = display.x * 0.25f;
        const ImVec2 button_size(button_width, 0.0f);
        ImGui::SetCursorPosY(display.y * 0.25f);
        const char* title = "Starwatch Native";
        ImGui::SetCursorPosX((display.x - ImGui::CalcTextSize(title).x) * 0.5f);
        ImGui::TextUnformatted(title);
        ImGui::Spacing();

        auto button = [&](const char* name, const char* label, const char* event, ButtonVariant variant, bool autofocus) {
            ImGui::SetCursorPosX((display.x - button_width) * 0.5f);
            if (frame.button(name, label, variant, autofocus ? TrackFlag::Autofocus : TrackFlag::None, button_size)) {
                frame.fire(event);
                if (std::string_view(event) == "open_controls" || std::string_view(event) == "open_settings") {
                    return_to_ = name;
                }
            }
        };
        ImGui::BeginDisabled(!valid);
        button("launcher__start-button", "Start game", "start_game", ButtonVariant::Primary, valid);
        ImGui::EndDisabled();
        button("launcher__select-rom-button", "Select ROM", "select_rom", ButtonVariant::Secondary, !valid);
        button("launcher__controls-button", "Controls", "open_controls", ButtonVariant::Tertiary, false);
        button("launcher__settings-button", "Settings", "open_settings", ButtonVariant::Tertiary, false);
        button("launcher__exit-button", "Exit", "exit_game", ButtonVariant::Tertiary, false);

        // Why "Start game" is greyed out, within the buttons' column.
        if (const std::string hint = start_game_hint(); !hint.empty()) {
            const float left = (display.x - button_width) * 0.5f;
            ImGui::Spacing();
            ImGui::SetCursorPosX(left);
            ImGui::PushTextWrapPos(left + button_width);
            ImGui::TextUnformatted(hint.c_str());
            ImGui::PopTextWrapPos();
        }

        // Why the file dialog could not be shown, and the other way in.
        if (const std::string notice = launcher_notice(); !notice.empty()) {
            ImGui::Spacing();
            ImGui::SetCursorPosX(display.x * 0.3f);
            ImGui::PushTextWrapPos(display.x * 0.7f);
            ImGui::TextUnformatted(notice.c_str());
            ImGui::PopTextWrapPos();
        }

        const ImVec2 version_size = ImGui::CalcTextSize(version_number);
        const ImVec2 padding = ImGui::GetStyle().WindowPadding;
        ImGui::SetCursorPos(ImVec2(display.x - version_size.x - padding.x, display.y - version_size.y - padding.y));
        ImGui::TextUnformatted(version_number);

        // A file dropped on the window answers in place of the dialog.
        if (!frame.dropped_files().empty()) {
            frame.fire("select_rom_file:" + frame.dropped_files().front());
        }
    }

private:
    static void run_event(const std::string& argument, UiEvent& event) { run_launcher_action(event.value); }

    bool was_valid_;
    // The button that opened the configuration menu, focused when the launcher is drawn again.
    std::string return_to_;
};

} // namespace

std::unique_ptr<MenuController> create_launcher_menu() {
    init_launcher(launcher_game_id());
    return std::make_unique<LauncherMenu>();
}

} // namespace kilnui
