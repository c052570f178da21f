#include "kilnui/nav_help.hpp"

#include "vale/input_bindings.hpp"

namespace {

bool cont_active = true;

std::string controller_text(kiln::GameInput input, size_t slot) {
    return kiln::get_input_binding(input, slot, kiln::InputDevice::Controller).to_string();
}

std::string both_controller_texts(kiln::GameInput input) {
    return controller_text(input, 0) + controller_text(input, 1);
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
    if (!cont_active) {
        return " \uFF26";
    }
    std::string out;
    for (size_t slot = 0; slot < 2; slot++) {
        std::string text = controller_text(kiln::GameInput::APPLY_MENU, slot);
        if (!text.empty()) {
            out += " " + text;
        }
    }
    return out;
}
