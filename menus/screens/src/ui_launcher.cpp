#include "kilnui/launcher.hpp"

#include <atomic>
#include <mutex>

#include "hostos/game_status.hpp"
#include "hostos/zenity.hpp"
#include "kiln/game.hpp"
#include "kiln/start.hpp"
#include "kilnui/menus.hpp"
#include "kilnui/screens.hpp"

namespace {

std::mutex game_id_mutex;
std::u8string stored_game_id;
std::atomic<bool> vx_rom_valid{false};

std::atomic<kilnui::SelectRomFunction> select_rom_function{kiln::select_rom};

std::u8string game_id() {
    std::lock_guard lock(game_id_mutex);
    return stored_game_id;
}

} // namespace

namespace kilnui {

void init_launcher(std::u8string id) {
    vx_rom_valid = kiln::is_rom_valid(id);
    std::lock_guard lock(game_id_mutex);
    stored_game_id = std::move(id);
}

std::u8string launcher_game_id() { return game_id(); }

bool launcher_rom_valid() { return vx_rom_valid; }

std::optional<const char*> select_rom_message(int result) {
    switch (result) {
    case kiln::RomFileUnreadable:
        return "Failed to open ROM file.";
    case kiln::RomNotARom:
        return "This is not a valid ROM file.";
    case kiln::RomWrongGame:
        return "This ROM is not the correct game.";
    case kiln::RomNotSupported:
        return "This game isn't supported yet.";
    case kiln::RomWrongVersion:
        return "This ROM is the correct game, but the wrong version.\n"
               "This project requires the NTSC-U N64 version of the game.";
    case kiln::RomUnknownError:
        return "An unknown error has occurred.";
    default:
        return std::nullopt;
    }
}

bool launcher_has_game_data() {
    const std::optional<kiln::GameEntry> entry = kiln::get_game_entry(game_id());
    return entry.has_value() && entry->rom_hash != 0;
}

std::string start_game_hint() {
    if (launcher_rom_valid()) {
        return {};
    }
    if (!launcher_has_game_data()) {
        return "Start game needs the game's data, which this build does not have (see the README).";
    }
    return "Select the game's ROM to start the game.";
}

void select_rom() {
    // The dialog blocks this thread; quitting meanwhile (the window closed) ends it.
    const hostos::zenity::Answer answer = hostos::zenity::choose_file([] { return hostos::has_exited(); });
    if (answer.outcome != hostos::zenity::Outcome::Chosen) {
        return;
    }
    select_rom_file(answer.path);
}

void select_rom_file(const std::filesystem::path& file) {
    const int result = select_rom_function.load()(file, game_id());
    if (result == kiln::RomAccepted) {
        rom_selected();
        return;
    }
    if (result == kiln::RomWrongVersion && !launcher_has_game_data()) {
        message_box(no_game_data_message);
    } else if (const std::optional<const char*> message = select_rom_message(result)) {
        message_box(*message);
    }
}

void rom_selected() { vx_rom_valid = true; }

void start_game() {
    kiln::start_game(game_id());
    set_current_menu(Menu::None);
}

void open_controls() {
    set_current_menu(Menu::Config);
    set_config_submenu(ConfigTab::Controls);
}

void open_settings() {
    set_current_menu(Menu::Config);
    set_config_submenu(ConfigTab::General);
}

void exit_game() { hostos::quit(); }

void install_menu_screens(std::u8string id) {
    init_launcher(std::move(id));
    set_menu_controller_factory(Menu::Launcher, create_launcher_menu);
    set_menu_controller_factory(Menu::Config, create_config_menu);
}

void set_select_rom_function(SelectRomFunction function) {
    select_rom_function = function != nullptr ? function : kiln::select_rom;
}


bool run_launcher_action(std::string_view action) {
    const size_t colon = action.find(':');
    const std::string_view name = action.substr(0, colon);
    if (name == "select_rom") {
        select_rom();
    } else if (name == "rom_selected") {
        rom_selected();
    } else if (name == "start_game") {
        start_game();
    } else if (name == "open_controls") {
        open_controls();
    } else if (name == "open_settings") {
        open_settings();
    } else if (name == "exit_game") {
        exit_game();
    } else if (name == "select_rom_file" && colon != std::string_view::npos) {
        select_rom_file(std::string(action.substr(colon + 1)));
    } else {
        return false;
    }
    return true;
}


} // namespace kilnui
