/*
 * Carries out the configuration menu's actions, which arrive as text, either a bare name or a name
 * and an argument joined by a colon. run_config_action() splits the text and passes it on to the
 * graphics, input, debug or quit code. Close requests from the button, the backdrop and Escape
 * meet in close_config_menu(), which leaves at once or first asks what to do with changed graphics
 * options. Either way the settings are saved before the menu is left.
 */
#include "kilnui/config_menu.hpp"

#include <charconv>
#include <string>

#include "hostos/game_status.hpp"
#include "kilnui/controls_model.hpp"
#include "kilnui/debug_model.hpp"
#include "kilnui/graphics_model.hpp"
#include "kilnui/menus.hpp"
#include "kilnui/screens.hpp"
#include "kilnui/prompt.hpp"
#include "vale/settings_files.hpp"

namespace {

// Empty, non-numeric or overflowing text gives 0, because from_chars leaves the value untouched
// when it fails.
int integer_argument(std::string_view argument) {
    int value = 0;
    std::from_chars(argument.data(), argument.data() + argument.size(), value);
    return value;
}

// Before the game has started the launcher comes back, as there is no game to return to.
void leave_menu() { kilnui::set_current_menu(hostos::is_game_started() ? kilnui::Menu::None : kilnui::Menu::Launcher); }

void apply_options() { kilnui::apply_graphics_config(); }

void config_keydown(std::string_view key) {
    // Keys are ignored while a prompt is open, so a second Escape cannot open another prompt over
    // the unanswered one.
    if (kilnui::get_prompt_context()->open) {
        return;
    }
    if (key == "F") {
        apply_options();
    } else if (key == "Escape") {
        kilnui::close_config_menu();
    }
}

} // namespace

namespace kilnui {

void close_config_menu_impl() {
    vale::save_config();
    leave_menu();
}

void close_config_menu() {
    if (!options_changed()) {
        close_config_menu_impl();
        return;
    }
    // Leaving the menu is left to the two callbacks, and each settles the changed options before
    // it saves and leaves.
    get_prompt_context()->open_prompt(
        "Graphics options have changed", "Would you like to apply or discard the changes?", "Apply", "Discard",
        [] {
            apply_graphics_config();
            vale::save_config();
            leave_menu();
        },
        [] {
            reset_new_options();
            vale::save_config();
            leave_menu();
        },
        ButtonVariant::Success, ButtonVariant::Error, true, "config__close-menu-button");
}

bool run_config_action(std::string_view action) {
    const size_t colon = action.find(':');
    const std::string_view name = action.substr(0, colon);
    // Without the npos test, colon + 1 would wrap to 0 and the whole action would become its own
    // argument. "area_index_changed:3" gives the argument "3".
    const std::string_view argument = colon == std::string_view::npos ? std::string_view{} : action.substr(colon + 1);
    if (name == "apply_options") {
        apply_options();
    } else if (name == "config_keydown") {
        config_keydown(argument);
    } else if (name == "close_config_menu_backdrop" || name == "close_config_menu") {
        close_config_menu();
    } else if (name == "open_quit_game_prompt") {
        // The quit button's event quits at once, with no prompt, in a running game too (the
        // prompt of vale::open_quit_game_prompt is not offered), keeping what the menu holds as
        // every other way out of it does.
        vale::save_config();
        hostos::quit();
    } else if (name == "toggle_input_device") {
        toggle_input_device();
    } else if (name == "area_index_changed") {
        debug_context().area_index_changed(integer_argument(argument));
    } else if (name == "scene_index_changed") {
        debug_context().scene_index_changed(integer_argument(argument));
    } else if (name == "do_warp") {
        debug_context().do_warp();
    } else if (name == "set_time") {
        debug_context().set_time();
    } else {
        return false;
    }
    return true;
}

} // namespace kilnui

void vale::open_quit_game_prompt() {
    kilnui::get_prompt_context()->open_prompt(
        "Are you sure you want to quit?", "Any progress since your last save will be lost.", "Quit", "Cancel",
        [] { hostos::quit(); }, [] {}, kilnui::ButtonVariant::Error, kilnui::ButtonVariant::Tertiary, true,
        "config__quit-game-button");
}
