// The launcher's and the configuration menu's screens, drawn with Dear ImGui.
//
// A screen draws one frame into the current ImGui context; the caller holds the ImGui lock and
// runs the frame. Widgets do not act themselves: they fire the menu's actions by name (an
// argument after a ':'), which the caller runs after the frame, outside the lock, in the order
// fired. Every control is reached and changed with the navigation inputs alone (arrows or D-pad,
// accept).
#pragma once

#include <functional>
#include <string>

namespace kilnui {

using FireAction = std::function<void(const std::string& action)>;

// The launcher over the whole display: the title, the buttons of its six actions ("Start game"
// usable only when a valid ROM is stored) and the version text. Focus starts on "Start game"
// when it is usable, else on "Select ROM", and moves to "Start game" when a ROM is accepted.
void draw_launcher_screen(const FireAction& fire);

} // namespace kilnui
