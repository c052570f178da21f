// The process-wide Dear ImGui lock.
//
// ImGui's current context is one global of the library, shared by every context in the process
// (the menus' and the developer tools'). Every ImGui call, whatever context it works on, runs
// with this lock held and with its own context made current after taking it; nothing else is
// taken while it is held (it is the innermost lock of the program). Work that blocks (dialogs,
// message boxes, actions fired by widgets) runs after the frame is built, outside the lock.
// Draw data of a finished frame belongs to its context and is read without the lock.
#pragma once

#include <mutex>

struct ImGuiContext;

namespace kilnui {

std::mutex& imgui_mutex();

// Holds the lock and makes `context` current for its life; the previous current context is put
// back before the lock is released.
class ImGuiLock {
public:
    explicit ImGuiLock(ImGuiContext* context);
    ~ImGuiLock();
    ImGuiLock(const ImGuiLock&) = delete;
    ImGuiLock& operator=(const ImGuiLock&) = delete;

private:
    std::unique_lock<std::mutex> lock;
    ImGuiContext* previous = nullptr;
};

} // namespace kilnui
