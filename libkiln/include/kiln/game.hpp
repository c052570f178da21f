// Supported games, the user's ROM image and where the runtime keeps its files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kiln/context.hpp"

namespace kiln {

// Kind of save memory a game has. Values other than these behave as None.
enum class SaveType : uint32_t {
    None = 0,
    Eep4k = 1,
    Eep16k = 2,
    Sram = 3,
    Flashram = 4,
    AllowAll = 5,
};

// The record of one supported game.
struct GameEntry {
    uint64_t rom_hash = 0;          // XXH3-64 of the expected image in big-endian byte order
    std::string internal_name;      // name in the ROM header at offset 0x20
    std::u8string game_id;          // names the stored ROM copy and the save file
    std::string mod_game_id;        // id mods declare; empty when the game takes no mods
    SaveType save_type = SaveType::None;
    bool is_enabled = false;
    std::function<std::vector<uint8_t>()> mod_rom_provider; // image for mod code loading, if set
    uint64_t entrypoint_address = 0;
    kiln_func_t entrypoint = nullptr;
    kiln_func_t thread_create_callback = nullptr; // called before every guest thread's entry
    kiln_func_t init_callback = nullptr;          // called once at boot

    // The stored ROM copy's file name: the game id followed by ".z64".
    std::u8string stored_filename() const;
};

// Largest file select_rom reads: the biggest cartridge there is (512 Mbit).
inline constexpr uint64_t max_rom_size = 64ull * 1024 * 1024;

// Results of select_rom.
enum SelectRomResult : int {
    RomAccepted = 0,       // matches (directly or after conversion) and was stored
    RomFileUnreadable = 1, // the file could not be read or is empty
    RomNotARom = 2,        // no ROM header word in any byte order, or larger than max_rom_size
    RomWrongGame = 3,      // a ROM, but its internal name differs
    RomNotSupported = 4,   // reserved: never returned
    RomWrongVersion = 5,   // the right game, but not the expected build
    RomUnknownError = 6,   // the game id is not registered
    RomNotStored = 7,      // the right image, but its copy could not be written to the configuration folder
};

// Adds a game (an id already present keeps its first entry). Always returns true.
bool register_game(const GameEntry& entry);
// Copy of the entry registered under the id, if any.
std::optional<GameEntry> get_game_entry(const std::u8string& game_id);

// The application folder: stored ROM copies, saves, mods and their configuration live in it.
void register_config_path(std::filesystem::path path);
std::filesystem::path get_config_path();

// Optional converter tried when a selected image does not match; it changes the image in place
// and reports whether it could.
void register_rom_converter(std::function<bool(std::vector<uint8_t>&)> converter);

// Checks the file the user picked for the game and stores it big-endian as
// "<game id>.z64" in the application folder. Returns a SelectRomResult.
int select_rom(const std::filesystem::path& file, const std::u8string& game_id);

// Whether the game's stored copy passed the check at start-up.
bool is_rom_valid(const std::u8string& game_id);
// Checks the stored copy of every registered game: copies that are empty or do not match are
// deleted, the games whose copies match become valid. A copy that cannot be read (permission, an
// I/O error, not a regular file) is kept, with a line on stderr naming it and the reason.
void check_all_stored_roms();

// Loads the game's stored copy as the running ROM. A copy that does not match is deleted; one
// that cannot be read is kept, as by check_all_stored_roms.
bool load_stored_rom(const std::u8string& game_id);
void set_rom_contents(std::vector<uint8_t>&& image);
// The running ROM image, big-endian.
std::span<const uint8_t> get_rom();
bool is_rom_loaded();

} // namespace kiln
