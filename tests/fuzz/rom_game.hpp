// The game of the ROM fuzz targets: registered with the template image's digest and name, its
// application folder a scratch folder.
#pragma once

#include <string>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "kiln/game.hpp"
#include "rom_template.hpp"
#include "scratch_folder.hpp"

namespace fuzz_support {

inline std::filesystem::path register_template_game(const std::u8string& game_id, const std::string& folder_prefix) {
    const std::filesystem::path folder = make_scratch_folder(folder_prefix);
    const std::vector<uint8_t> image = rom_template();
    kiln::GameEntry entry;
    entry.rom_hash = XXH3_64bits(image.data(), image.size());
    entry.internal_name = rom_internal_name;
    entry.game_id = game_id;
    entry.is_enabled = true;
    kiln::register_game(entry);
    kiln::register_config_path(folder);
    return folder;
}

} // namespace fuzz_support
