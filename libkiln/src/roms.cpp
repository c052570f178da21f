#include "kiln/game.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "file_io.hpp"
#include "hostos/input_file.hpp"
#include "kiln/mods.hpp"

namespace fs = std::filesystem;

namespace {

std::mutex game_roms_mutex;
std::map<std::u8string, kiln::GameEntry> game_roms;
std::set<std::u8string> valid_stored_roms;
// Never destroyed: a mod's code may still ask for the mods folder as the process exits.
fs::path& config_path = *new fs::path();
std::function<bool(std::vector<uint8_t>&)> rom_converter;
// Never destroyed: guest threads are not joined when the program ends, and one may still be
// reading the ROM (a PI DMA) while the process exits.
std::vector<uint8_t>& loaded_rom = *new std::vector<uint8_t>();

bool check_hash(const std::vector<uint8_t>& image, uint64_t expected) {
    return XXH3_64bits(image.data(), image.size()) == expected;
}

// The first word of a ROM image in each byte order it is found in.
constexpr std::array<uint8_t, 4> header_big_endian = {0x80, 0x37, 0x12, 0x40};
constexpr std::array<uint8_t, 4> header_byteswapped = {0x37, 0x80, 0x40, 0x12};
constexpr std::array<uint8_t, 4> header_little_endian = {0x40, 0x12, 0x37, 0x80};

bool starts_with(const std::vector<uint8_t>& image, const std::array<uint8_t, 4>& word) {
    return image.size() >= 4 && std::memcmp(image.data(), word.data(), 4) == 0;
}

// Moves byte k of every 4-byte group to position k ^ pattern: 3 reverses words, 1 swaps the
// bytes of halfwords. The image size must be a multiple of 4.
void byteswap_data(std::vector<uint8_t>& image, size_t pattern) {
    for (size_t group = 0; group < image.size(); group += 4) {
        uint8_t bytes[4];
        std::memcpy(bytes, &image[group], 4);
        for (size_t k = 0; k < 4; k++) {
            image[group + (k ^ pattern)] = bytes[k];
        }
    }
}

// Brings an image into big-endian order. False when it is not a ROM image in any order.
bool make_big_endian(std::vector<uint8_t>& image) {
    if (starts_with(image, header_big_endian)) {
        return true;
    }
    if (starts_with(image, header_byteswapped)) {
        byteswap_data(image, 1);
        return true;
    }
    if (starts_with(image, header_little_endian)) {
        byteswap_data(image, 3);
        return true;
    }
    return false;
}

bool internal_name_matches(const std::vector<uint8_t>& image, const std::string& name) {
    constexpr size_t name_offset = 0x20;
    return image.size() >= name_offset + name.size() &&
           std::memcmp(image.data() + name_offset, name.data(), name.size()) == 0;
}

fs::path stored_rom_path(const kiln::GameEntry& entry) {
    return config_path / entry.stored_filename();
}

// Reads the game's stored copy. A copy that is missing, empty, larger than any ROM or does not
// match the game's digest is deleted and nothing is returned. One that cannot be read for another
// reason (permission, an I/O error, not a regular file) is kept, with a line saying why: it may be
// the right copy, and the person can mend what keeps it from being read.
std::optional<std::vector<uint8_t>> read_checked_stored_rom(const kiln::GameEntry& entry) {
    fs::path path = stored_rom_path(entry);
    hostos::FileBytes contents = hostos::read_whole_file(path, kiln::max_rom_size);
    if (!contents.ok() && !contents.missing && !contents.too_large) {
        std::fprintf(stderr, "%s; the stored ROM is kept\n", contents.error.c_str());
        return std::nullopt;
    }
    if (contents.ok() && check_hash(contents.bytes, entry.rom_hash)) {
        return std::move(contents.bytes);
    }
    std::error_code ec;
    fs::remove(path, ec);
    return std::nullopt;
}

// Entries are never removed or changed once registered, so the pointer stays valid.
const kiln::GameEntry* find_game(const std::u8string& game_id) {
    std::lock_guard lock(game_roms_mutex);
    auto it = game_roms.find(game_id);
    return it == game_roms.end() ? nullptr : &it->second;
}

} // namespace

std::u8string kiln::GameEntry::stored_filename() const {
    return game_id + u8".z64";
}

bool kiln::register_game(const GameEntry& entry) {
    {
        std::lock_guard lock(game_roms_mutex);
        game_roms.emplace(entry.game_id, entry);
    }
    if (!entry.mod_game_id.empty()) {
        std::lock_guard lock(mods::mod_context_mutex());
        mods::mod_registry().register_game(entry.mod_game_id);
    }
    return true;
}

std::optional<kiln::GameEntry> kiln::get_game_entry(const std::u8string& game_id) {
    const GameEntry* entry = find_game(game_id);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return *entry;
}

void kiln::register_config_path(fs::path path) {
    config_path = std::move(path);
}

fs::path kiln::get_config_path() {
    return config_path;
}

void kiln::register_rom_converter(std::function<bool(std::vector<uint8_t>&)> converter) {
    rom_converter = std::move(converter);
}

int kiln::select_rom(const fs::path& file, const std::u8string& game_id) {
    const GameEntry* entry = find_game(game_id);
    if (entry == nullptr) {
        return RomUnknownError;
    }

    // Whatever the person picked, and whatever it became since: a FIFO or a device is refused
    // without waiting on it.
    hostos::FileBytes contents = hostos::read_whole_file(file, max_rom_size);
    if (contents.too_large) {
        return RomNotARom;
    }
    std::vector<uint8_t> image = std::move(contents.bytes);
    if (image.empty()) {
        return RomFileUnreadable;
    }
    image.resize((image.size() + 3) & ~size_t{3}, 0);
    if (!make_big_endian(image)) {
        return RomNotARom;
    }

    bool matches = check_hash(image, entry->rom_hash);
    if (!matches && rom_converter) {
        std::vector<uint8_t> converted = image;
        if (rom_converter(converted) && check_hash(converted, entry->rom_hash)) {
            image = std::move(converted);
            matches = true;
        }
    }
    if (matches) {
        return write_file_atomically(stored_rom_path(*entry), image) ? RomAccepted : RomNotStored;
    }
    return internal_name_matches(image, entry->internal_name) ? RomWrongVersion : RomWrongGame;
}

bool kiln::is_rom_valid(const std::u8string& game_id) {
    std::lock_guard lock(game_roms_mutex);
    return valid_stored_roms.contains(game_id);
}

void kiln::check_all_stored_roms() {
    std::lock_guard lock(game_roms_mutex);
    for (const auto& [game_id, entry] : game_roms) {
        if (read_checked_stored_rom(entry)) {
            valid_stored_roms.insert(game_id);
        }
    }
}

bool kiln::load_stored_rom(const std::u8string& game_id) {
    const GameEntry* entry = find_game(game_id);
    if (entry == nullptr) {
        return false;
    }
    std::optional<std::vector<uint8_t>> image = read_checked_stored_rom(*entry);
    if (!image) {
        return false;
    }
    set_rom_contents(std::move(*image));
    return true;
}

void kiln::set_rom_contents(std::vector<uint8_t>&& image) {
    loaded_rom = std::move(image);
}

std::span<const uint8_t> kiln::get_rom() {
    return loaded_rom;
}

bool kiln::is_rom_loaded() {
    return !loaded_rom.empty();
}
