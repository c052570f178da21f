#include <imgui.h>
#include <imgui_internal.h>

#include "kilnui/launcher.hpp"
#include "kilnui/screens.hpp"

namespace kilnui {

namespace {
bool was_valid = false;
} // namespace

void draw_launcher_screen(const FireAction& fire) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("launcher", nullptr, flags);
    const bool appearing = ImGui::IsWindowAppearing();
    const bool valid = launcher_rom_valid();
    const bool became_valid = valid && !was_valid && !appearing;
    was_valid = valid;

    const float width = viewport->Size.x;
    const float button_width = width * 0.25f;
    const ImVec2 button_size(button_width, 0.0f);
    ImGui::SetCursorPosY(viewport->Size.y * 0.25f);
    const char* title = "Starwatch Native";
    ImGui::SetCursorPosX((width - ImGui::CalcTextSize(title).x) * 0.5f);
    ImGui::TextUnformatted(title);
    ImGui::Spacing();

    auto button = [&](const char* label, const char* action) {
        ImGui::SetCursorPosX((width - button_width) * 0.5f);
        if (ImGui::Button(label, button_size)) {
            fire(action);
        }
    };

    // The default button takes the focus whenever nothing has it (the screen appears, or the
    // focused button went away), so that keys alone always have a button to work on.
    const bool focus_default = appearing || ImGui::GetFocusID() == 0;
    if (became_valid || (focus_default && valid)) {
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::BeginDisabled(!valid);
    button("Start game", "start_game");
    ImGui::EndDisabled();
    if (focus_default && !valid) {
        ImGui::SetKeyboardFocusHere();
    }
    button("Select ROM", "select_rom");
    button("Controls", "open_controls");
    button("Settings", "open_settings");
    button("Exit", "exit_game");

    const ImVec2 version_size = ImGui::CalcTextSize(version_number);
    ImGui::SetCursorPos(ImVec2(width - version_size.x - ImGui::GetStyle().WindowPadding.x,
                               viewport->Size.y - version_size.y - ImGui::GetStyle().WindowPadding.y));
    ImGui::TextUnformatted(version_number);
    ImGui::End();
}

} // namespace kilnui
