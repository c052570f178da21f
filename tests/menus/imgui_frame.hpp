// Headless Dear ImGui frames for the tests: a context of its own with the built-in font, no ini
// file, a display of the given size; each frame runs under the process's ImGui lock.
#pragma once

#include <functional>

#include <imgui.h>

#include "kilnui/imgui_lock.hpp"

namespace kilnui::test {

struct HeadlessImGui {
    ImGuiContext* context = nullptr;

    explicit HeadlessImGui(float width = 1920.0f, float height = 1080.0f) {
        ImGuiLock lock(nullptr);
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(nullptr);
    }
    ~HeadlessImGui() {
        ImGuiLock lock(context);
        ImGui::DestroyContext(context);
    }
    // One frame; the draw data stays valid until the next frame.
    ImDrawData* frame(const std::function<void()>& build) {
        ImGuiLock lock(context);
        ImGui::NewFrame();
        build();
        ImGui::Render();
        return ImGui::GetDrawData();
    }
};

} // namespace kilnui::test
