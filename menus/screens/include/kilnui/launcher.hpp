// The launcher: the first screen. It has the user pick the game's ROM (by the file dialog or by
// dropping the file on the window), has the runtime check and store it, starts the game once a
// valid copy is stored, opens the configuration menu on its settings or controls tab, and exits.
//
// The launcher's screen fires its actions on the renderer's present thread, after its frame is
// built. Picking and checking a ROM blocks (the dialog, the check, a message box): run_launcher_action
// hands that work to a thread of the launcher's own, one piece at a time, so the window keeps
// presenting frames meanwhile; the other actions run at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sv_version.hpp"

namespace kilnui {

// The version text the launcher shows: the program's, from the build.
inline constexpr const char* version_number = "v" SV_VERSION_TEXT;

// The launcher's events, by the names its screen fires them under; "select_rom_file" takes a
// dropped file's path after a ':'.
inline constexpr const char* launcher_events[] = {"select_rom",    "rom_selected",  "start_game",
                                                  "open_controls", "open_settings", "exit_game",
                                                  "select_rom_file"};

// Makes the launcher work for the game with this id; a copy accepted in an earlier run makes the
// ROM valid at once.
void init_launcher(std::u8string game_id);
std::u8string launcher_game_id();
// Whether a valid ROM is stored for the game: the game can be started.
bool launcher_rom_valid();

// The text shown for a result of kiln::select_rom; none for 0 (accepted) and for codes outside
// 1-6.
std::optional<const char*> select_rom_message(int result);

// Whether the build holds the game's data (the digest of the image it runs): without it no ROM
// can be accepted, and the refusal and the launcher say so.
bool launcher_has_game_data();
// The refusal of the game's own ROM by a build without the game's data.
inline constexpr const char* no_game_data_message =
    "This ROM looks like the game, but this build has no game data, so it cannot accept any ROM.\n"
    "It was built without the game's symbol context, patch image and ROM digest: the README's section "
    "\"The game's symbol context\" explains how to build with them.";
// Why "Start game" cannot be used yet; empty once it can.
std::string start_game_hint();

// The file dialog ("Select ROM", ROM images or all files, opened in the home folder), then the
// check of the chosen file. A cancelled dialog changes nothing and shows nothing; a dialog open
// when the program quits is ended and counts as cancelled. Without zenity a message box says so
// and offers the other way in (dropping the file on the window); a failed dialog shows its reason
// and zenity's own error output in a message box.
void select_rom();
// The zenity arguments of the ROM dialog, started in `home` (none when it is empty).
std::vector<std::string> rom_dialog_arguments(const std::filesystem::path& home);
// The user's home folder: $HOME when it is an absolute path, else the account's; empty when
// neither is known.
std::filesystem::path home_folder();
// The message boxes of a dialog that could not be shown.
inline constexpr const char* zenity_missing_message =
    "The file dialog needs the program \"zenity\", which is not installed.\n"
    "Install it (on Debian: sudo apt install zenity), or drop the ROM file on this window instead.";
std::string dialog_failed_message(const std::string& error);
// Checks and stores the file, as chosen in the dialog or dropped on the window: accepted -> the
// ROM is valid; refused -> the message of its result in a message box (kilnui::message_box; the
// game's ROM refused as the wrong version by a build without game data gets
// no_game_data_message), validity unchanged.
void select_rom_file(const std::filesystem::path& file);

// Why the dialog could not be shown, as the launcher shows it in its window under the buttons
// (the message box may not show where the system has no way to draw one); empty once a ROM is
// accepted, and before any failure.
std::string launcher_notice();

// The launcher's actions, as the event table names them.
void rom_selected();  // the ROM is valid
void start_game();    // starts the game; no menu is shown from the next frame
void open_controls(); // configuration menu, controls tab, from the next frame
void open_settings(); // configuration menu, general tab, from the next frame
void exit_game();     // the program quits


// Tests: the function that checks and stores a file (kiln::select_rom when null). The refusal
// messages reach kilnui::message_box, whose sink tests set.
using SelectRomFunction = int (*)(const std::filesystem::path& file, const std::u8string& game_id);
void set_select_rom_function(SelectRomFunction function);

// Runs one of the launcher's events as its screen fires it (the argument after the first ':').
// False for a name that is not the launcher's. "select_rom" and "select_rom_file" start on the
// launcher's thread and return at once; while that work runs, these two and "start_game" are
// ignored.
bool run_launcher_action(std::string_view action);
// Whether the launcher's thread is picking or checking a ROM.
bool launcher_busy();
// Waits until the launcher's thread is done (tests; the program's end).
void wait_for_launcher();

} // namespace kilnui
