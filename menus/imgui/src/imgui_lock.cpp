/*
 * Guards ImGui's current context with one mutex created at first use.
 */
#include "kilnui/imgui_lock.hpp"

#include <imgui.h>

namespace kilnui {

std::mutex& imgui_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Members initialize in declaration order, so the previous context is read with the mutex already
// held.
ImGuiLock::ImGuiLock(ImGuiContext* context) : lock(imgui_mutex()), previous(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
}

ImGuiLock::~ImGuiLock() { ImGui::SetCurrentContext(previous); }

} // namespace kilnui
