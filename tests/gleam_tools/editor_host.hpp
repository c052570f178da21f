// Hosts preset editors in headless ImGui frames for the tests: each frame draws into one window of
// the given title and keeps the frame's text (ImGui's log). Widgets are pressed and typed into
// through ImGui's own activation by item ID, the way keyboard navigation reaches them; the IDs are
// built from the window, child and ID-scope names the editors use.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "imgui_frame.hpp"
#include "kilnui/imgui_lock.hpp"

namespace preset_test {

// An ID scope: a window's (seeded by its name) and the scopes pushed inside it.
struct Scope {
    ImGuiID seed;
    std::string windowName;

    static Scope window(const std::string &name) { return {ImHashStr(name.c_str()), name}; }
    ImGuiID id(const std::string &label) const { return ImHashStr(label.c_str(), 0, seed); }
    Scope push(const std::string &name) const { return {id(name), windowName}; }
    // A child region opened with BeginChild(childId) in this scope.
    Scope child(const std::string &childId) const {
        char name[512];
        std::snprintf(name, sizeof(name), "%s/%s_%08X", windowName.c_str(), childId.c_str(), id(childId));
        return window(name);
    }
};

class EditorHost {
public:
    kilnui::test::HeadlessImGui imgui{1600.0f, 1000.0f};
    // The text of the last frame.
    std::string text;

    explicit EditorHost(std::string title) : title_(std::move(title)) {
        kilnui::ImGuiLock lock(imgui.context);
        ImGuiIO &io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Enter] = enterKey;
        io.KeyMap[ImGuiKey_Backspace] = backspaceKey;
        // The log goes to the "clipboard" when it ends: at the end of the window or of the first
        // popup the window opens (ending a popup ends ImGui's log), so a frame with an open popup
        // holds the text up to the popup's end.
        io.ClipboardUserData = this;
        io.SetClipboardTextFn = [](void *host, const char *logged) { static_cast<EditorHost *>(host)->text += logged; };
    }

    Scope window() const { return Scope::window(title_); }

    void frame(const std::function<void()> &draw) {
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Once);
            ImGui::SetNextWindowSize(ImVec2(1500.0f, 950.0f), ImGuiCond_Once);
            text.clear();
            if (ImGui::Begin(title_.c_str())) {
                ImGui::LogToClipboard();
                draw();
                ImGui::LogFinish();
            }
            ImGui::End();
        });
    }

    // Presses a button, box, selectable or header in the next frame drawn with `draw`.
    void press(ImGuiID id, const std::function<void()> &draw) {
        activate(id, ImGuiActivateFlags_None);
        frame(draw);
    }

    // Replaces the text of a text field (or a drag's typed value) and confirms it with Enter.
    void type(ImGuiID id, const std::string &chars, const std::function<void()> &draw) {
        activate(id, ImGuiActivateFlags_PreferInput);
        frame(draw);
        // The whole text is selected: Backspace empties the field.
        key(backspaceKey, draw);
        withIo([&](ImGuiIO &io) { io.AddInputCharactersUTF8(chars.c_str()); });
        frame(draw);
        key(enterKey, draw);
    }

    // Whether the popup window of this name is open.
    bool popupOpen(const char *name) {
        kilnui::ImGuiLock lock(imgui.context);
        ImGuiWindow *window = ImGui::FindWindowByName(name);
        return window != nullptr && window->Active;
    }

    bool shows(const std::string &part) const { return text.find(part) != std::string::npos; }

    void withIo(const std::function<void(ImGuiIO &)> &change) {
        kilnui::ImGuiLock lock(imgui.context);
        change(ImGui::GetIO());
    }

private:
    static constexpr int enterKey = 13;
    static constexpr int backspaceKey = 8;

    void key(int index, const std::function<void()> &draw) {
        withIo([&](ImGuiIO &io) { io.KeysDown[index] = true; });
        frame(draw);
        withIo([&](ImGuiIO &io) { io.KeysDown[index] = false; });
        frame(draw);
    }

    void activate(ImGuiID id, ImGuiActivateFlags flags) {
        kilnui::ImGuiLock lock(imgui.context);
        GImGui->NavNextActivateId = id;
        GImGui->NavNextActivateFlags = flags;
    }

    std::string title_;
};

} // namespace preset_test
