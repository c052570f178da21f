/*
 * Runs the launcher's actions and keeps the state its menu draws from: the game id, whether the
 * ROM is valid, and a notice text. run_launcher_action() receives each action; choosing or
 * checking a ROM goes to a single worker thread, so the menu keeps drawing, while the other
 * actions run on the caller's thread. An accepted ROM ends in rom_selected(), which makes the game
 * startable. Because the worker writes what the menu reads, the shared state is atomic or behind a
 * mutex. init_launcher() must store the id before a ROM is checked or the game started.
 */
#include "kilnui/launcher.hpp"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "hostos/game_status.hpp"
#include "hostos/zenity.hpp"
#include "kiln/game.hpp"
#include "kiln/start.hpp"
#include "kilnui/menus.hpp"
#include "kilnui/screens.hpp"

namespace {

std::mutex game_id_mutex;
std::u8string stored_game_id;
// Set on the worker thread when a ROM is accepted and read by the menu while drawing, hence
// atomic.
std::atomic<bool> vx_rom_valid{false};

// Replaceable through set_select_rom_function(); atomic because the worker loads it while another
// thread may set it.
std::atomic<kilnui::SelectRomFunction> select_rom_function{kiln::select_rom};

std::mutex notice_mutex;
std::string notice_text;

void set_notice(std::string text) {
    std::lock_guard lock(notice_mutex);
    notice_text = std::move(text);
}

// Returns a copy, so the lock is not held during the slow ROM check that uses the id.
std::u8string game_id() {
    std::lock_guard lock(game_id_mutex);
    return stored_game_id;
}

// The launcher's own thread for the work that blocks: one piece at a time, joined before the next
// and at the program's end.
class LauncherWorker {
public:
    // Destroying a std::thread that is still joinable terminates the program, so the join has to
    // happen here.
    ~LauncherWorker() { wait(); }

    // False while earlier work runs (the new work is dropped).
    bool start(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        if (busy_.load()) {
            return false;
        }
        // Work that has finished still leaves a joinable thread, and assigning over one would
        // terminate the program. The join is brief, since busy_ is already false.
        if (thread_.joinable()) {
            thread_.join();
        }
        // Set before the thread exists: set afterwards, it could overwrite the false stored by
        // very short work and leave the launcher busy for good.
        busy_.store(true);
        thread_ = std::thread([this, work = std::move(work)] {
            work();
            busy_.store(false);
        });
        return true;
    }

    bool busy() const { return busy_.load(); }

    // Holds the mutex while joining, so start() cannot replace the thread meanwhile. The work
    // itself must not call this, as a thread cannot join itself.
    void wait() {
        std::lock_guard lock(mutex_);
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> busy_{false};
};

LauncherWorker& worker() {
    static LauncherWorker instance;
    return instance;
}

// The last lines of a long text (zenity's warnings may run to many).
std::string last_lines(const std::string& text, int count) {
    // Walks back one newline per wanted line. For "a\nb\nc" and a count of 2, start goes from 5 to
    // 3 to 1, and the text after index 1 is "b\nc". A text with fewer lines comes back whole; a
    // trailing newline uses up one of the count.
    size_t start = text.size();
    while (count > 0 && start > 0) {
        const size_t newline = text.rfind('\n', start - 1);
        if (newline == std::string::npos) {
            return text;
        }
        start = newline;
        count--;
    }
    return count > 0 ? text : text.substr(start + 1);
}

} // namespace

namespace kilnui {

void init_launcher(std::u8string id) {
    // The check has to come before the id is moved from below.
    vx_rom_valid = kiln::is_rom_valid(id);
    std::lock_guard lock(game_id_mutex);
    stored_game_id = std::move(id);
}

std::u8string launcher_game_id() { return game_id(); }

bool launcher_rom_valid() { return vx_rom_valid; }

// Gives nullopt for each result without a case here, RomAccepted among them, and the caller then
// shows no message.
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
    case kiln::RomNotStored:
        return "This is the right ROM, but it could not be stored in the application folder.\n"
               "Check that the disk has room and the folder can be written to, then select it again.";
    default:
        return std::nullopt;
    }
}

// Takes HOME only if it is an absolute path, then falls back to the user database. An empty path
// means that neither gave a usable folder.
std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        // pw_dir points into the local buffer; the conversion to a path copies it before the
        // buffer is gone.
        return found->pw_dir;
    }
    return {};
}

std::vector<std::string> rom_dialog_arguments(const std::filesystem::path& home) {
    std::vector<std::string> arguments = {
        "--file-selection",
        "--title=Select ROM",
        "--file-filter=ROM images (.z64, .n64, .v64) | *.z64 *.n64 *.v64 *.Z64 *.N64 *.V64",
        "--file-filter=All files | *",
    };
    // With no home folder the argument is left out; the check also guarantees that back() has a
    // character to read.
    if (!home.empty()) {
        // A folder name ending in '/' opens the dialog in that folder with no file named.
        std::string folder = home.string();
        if (folder.back() != '/') {
            folder += '/';
        }
        arguments.push_back("--filename=" + folder);
    }
    return arguments;
}

std::string dialog_failed_message(const std::string& error) {
    return "The file dialog could not be shown:\n\n" + last_lines(error, 12) +
           "\n\nYou can drop the ROM file on this window instead.";
}

// An entry whose rom_hash is 0 counts as having no data, just like a missing entry.
bool launcher_has_game_data() {
    const std::optional<kiln::GameEntry> entry = kiln::get_game_entry(game_id());
    return entry.has_value() && entry->rom_hash != 0;
}

// Empty when the ROM is valid, even if the button is still greyed out because the worker is busy.
// Missing game data is reported first, since selecting a ROM is the advice only when the data is
// there.
std::string start_game_hint() {
    if (launcher_rom_valid()) {
        return {};
    }
    if (!launcher_has_game_data()) {
        return "Start game needs the game's data, which this build does not have (see the README).";
    }
    return "Select the game's ROM to start the game.";
}

// Runs on the worker thread. Failures are both stored as a notice, which stays in the menu, and
// shown in a message box; cancelling changes neither the notice nor the ROM's validity.
void select_rom() {
    // The dialog blocks this thread; quitting meanwhile (the window closed) ends it.
    const hostos::zenity::Answer answer =
        hostos::zenity::run(rom_dialog_arguments(home_folder()), [] { return hostos::has_exited(); });
    switch (answer.outcome) {
    case hostos::zenity::Outcome::Chosen:
        select_rom_file(answer.path);
        break;
    case hostos::zenity::Outcome::Missing:
        set_notice(zenity_missing_message);
        message_box(zenity_missing_message);
        break;
    case hostos::zenity::Outcome::Failed:
        set_notice(dialog_failed_message(answer.error));
        message_box(dialog_failed_message(answer.error).c_str());
        break;
    case hostos::zenity::Outcome::Cancelled:
        break;
    }
}

// A rejected file leaves vx_rom_valid as it was, so a ROM accepted earlier stays usable.
void select_rom_file(const std::filesystem::path& file) {
    const int result = select_rom_function.load()(file, game_id());
    if (result == kiln::RomAccepted) {
        rom_selected();
        return;
    }
    // Without game data the wrong-version text would blame the file, so the message about the
    // missing data takes its place.
    if (result == kiln::RomWrongVersion && !launcher_has_game_data()) {
        message_box(no_game_data_message);
    } else if (const std::optional<const char*> message = select_rom_message(result)) {
        message_box(*message);
    }
}

// Clears the notice as well, so an old dialog failure does not stay on screen once a ROM is
// accepted.
void rom_selected() {
    vx_rom_valid = true;
    set_notice({});
}

std::string launcher_notice() {
    std::lock_guard lock(notice_mutex);
    return notice_text;
}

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

// The id stored here is the one create_launcher_menu() reads back to check the ROM again whenever
// it builds the menu.
void install_menu_screens(std::u8string id) {
    init_launcher(std::move(id));
    set_menu_controller_factory(Menu::Launcher, create_launcher_menu);
    set_menu_controller_factory(Menu::Config, create_config_menu);
}

// A null function restores kiln::select_rom, so the stored pointer can be called without a check.
void set_select_rom_function(SelectRomFunction function) {
    select_rom_function = function != nullptr ? function : kiln::select_rom;
}


bool launcher_busy() { return worker().busy(); }

void wait_for_launcher() { worker().wait(); }

// Returns whether the action was recognised, not whether it took effect: a ROM selection or a
// start requested while the worker is busy is dropped and still gives true.
bool run_launcher_action(std::string_view action) {
    const size_t colon = action.find(':');
    const std::string_view name = action.substr(0, colon);
    if (name == "select_rom") {
        worker().start(select_rom);
    } else if (name == "rom_selected") {
        rom_selected();
    } else if (name == "start_game") {
        if (!launcher_busy()) {
            start_game();
        }
    } else if (name == "open_controls") {
        open_controls();
    } else if (name == "open_settings") {
        open_settings();
    } else if (name == "exit_game") {
        exit_game();
    } else if (name == "select_rom_file" && colon != std::string_view::npos) {
        // The path is copied into the lambda because the viewed action text may be gone before the
        // thread reads it. Only the first colon splits, so "select_rom_file:/a:b.z64" keeps
        // "/a:b.z64".
        worker().start([file = std::string(action.substr(colon + 1))] { select_rom_file(file); });
    } else {
        return false;
    }
    return true;
}


} // namespace kilnui
