// The ROM the user picks and the stored copy loaded at start: the first byte chooses the path,
// the rest is the file. An accepted pick stores exactly the expected big-endian image, which then
// loads; a refused one stores nothing. A stored copy loads only when it is the expected image and
// is deleted otherwise.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "fuzz_check.hpp"
#include "kiln/game.hpp"
#include "rom_game.hpp"

namespace fs = std::filesystem;

namespace {

const std::u8string game_id = u8"fuzz.rom";

const fs::path& folder() {
    static const fs::path path = fuzz_support::register_template_game(game_id, "sv-fuzz-roms-");
    return path;
}

void write_file(const fs::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const fs::path stored = folder() / "fuzz.rom.z64";
    const std::vector<uint8_t> expected = fuzz_support::rom_template();
    fs::remove(stored);

    if (data[0] % 2 == 0) {
        const fs::path picked = folder() / "picked.rom";
        write_file(picked, data + 1, size - 1);
        const int result = kiln::select_rom(picked, game_id);
        SV_FUZZ_CHECK(result >= kiln::RomAccepted && result <= kiln::RomNotStored && result != kiln::RomNotSupported);
        if (result == kiln::RomAccepted) {
            SV_FUZZ_CHECK(read_file(stored) == expected);
            SV_FUZZ_CHECK(kiln::load_stored_rom(game_id));
            SV_FUZZ_CHECK(std::vector<uint8_t>(kiln::get_rom().begin(), kiln::get_rom().end()) == expected);
        } else {
            SV_FUZZ_CHECK(!fs::exists(stored));
        }
    } else {
        write_file(stored, data + 1, size - 1);
        const bool loaded = kiln::load_stored_rom(game_id);
        const bool matches = std::vector<uint8_t>(data + 1, data + size) == expected;
        SV_FUZZ_CHECK(loaded == matches);
        SV_FUZZ_CHECK(loaded == fs::exists(stored));
    }
    return 0;
}
