// Headless ImGui frames for the menu screens: a test-owned context with the built-in font and
// keyboard navigation, fed keys as the menus feed them (Return onto the Activate navigation input),
// the text of each frame's first window and the actions its widgets fired. A window takes the
// navigation focus in its second frame, so a test lets it show for two frames before it presses.
#pragma once

#include <SDL_scancode.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "kilnui/screens.hpp"

namespace menu_test {

class HeadlessMenu {
public:
    HeadlessMenu() {
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1920.0f, 1080.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
        io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
        io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
        io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
        io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
        io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
        io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
        io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessMenu() { ImGui::DestroyContext(context); }
    HeadlessMenu(const HeadlessMenu&) = delete;
    HeadlessMenu& operator=(const HeadlessMenu&) = delete;

    // One frame with these keys held (by scancode), drawn by `draw`; returns the actions fired.
    template <typename Draw> std::vector<std::string> frame(Draw draw, std::initializer_list<SDL_Scancode> keys = {}) {
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        for (bool& down : io.KeysDown) {
            down = false;
        }
        io.NavInputs[ImGuiNavInput_Activate] = 0.0f;
        for (SDL_Scancode key : keys) {
            io.KeysDown[key] = true;
            if (key == SDL_SCANCODE_RETURN) {
                io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
            }
        }
        std::vector<std::string> fired;
        ImGui::NewFrame();
        // ImGui ends a log at the end of the first window; a log to a file is closed then, so the
        // text of that window is kept in a memory stream.
        char* log = nullptr;
        size_t log_size = 0;
        ImGui::LogBegin(ImGuiLogType_File, -1);
        ImGui::GetCurrentContext()->LogFile = open_memstream(&log, &log_size);
        draw([&](const std::string& action) { fired.push_back(action); });
        ImGui::LogFinish();
        text.assign(log, log_size);
        std::free(log);
        ImGui::Render();
        return fired;
    }

    // A key pressed and released: one frame down, one frame up; the actions of both frames.
    template <typename Draw> std::vector<std::string> press(Draw draw, SDL_Scancode key) {
        std::vector<std::string> fired = frame(draw, {key});
        for (std::string& action : frame(draw)) {
            fired.push_back(action);
        }
        return fired;
    }

    // The text the last frame drew.
    std::string text;
    ImGuiContext* context = nullptr;
};

} // namespace menu_test
