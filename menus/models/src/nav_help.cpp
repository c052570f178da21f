/*
 * Builds the key hints shown in the menu's footer and beside its Apply button. A flag set by
 * config_menu_set_cont_or_kb picks between controller and keyboard hints. Controller hints for
 * accept, exit and apply are read from the bindings at each call, so they follow a rebinding,
 * while the others are fixed texts.
 */
#include "kilnui/nav_help.hpp"

#include <string_view>

#include "vale/input_bindings.hpp"

namespace {

bool cont_active = true;

std::string controller_text(kiln::GameInput input, size_t slot) {
    return kiln::get_input_binding(input, slot, kiln::InputDevice::Controller).to_string();
}

// The texts of both slots of an input's controller binding, as "A" or "Start/Back".
std::string both_controller_texts(kiln::GameInput input, std::string_view separator = "/") {
    std::string out;
    for (size_t slot = 0; slot < 2; slot++) {
        const std::string text = controller_text(input, slot);
        if (!text.empty()) {
            // The separator goes in only after a first text, so a lone binding in slot 1 gives "B"
            // and not "/B". With both slots empty the result is empty.
            out += (out.empty() ? "" : std::string(separator)) + text;
        }
    }
    return out;
}

} // namespace

void kiln::config_menu_set_cont_or_kb(bool active) { cont_active = active; }

std::string kilnui::nav_help_navigate() { return cont_active ? "\u21CE" : "\u2424\u242B"; }

std::string kilnui::nav_help_accept() {
    return cont_active ? both_controller_texts(kiln::GameInput::ACCEPT_MENU) : "\u242E";
}

std::string kilnui::nav_help_exit() {
    return cont_active ? both_controller_texts(kiln::GameInput::TOGGLE_MENU) : "\u242F";
}

std::string kilnui::gfx_help_apply() {
    return cont_active ? both_controller_texts(kiln::GameInput::APPLY_MENU, " or ") : "F";
}
