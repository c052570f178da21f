// The synthetic game's record with the runtime, as the headless boot and the program's test build
// register it: its id, its name, the digest of its ROM (SYNTHETIC_ROM, the build's image) and its
// entry point. Callers that time or watch the entry hand in their own.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <xxhash.h>

#include "gamecode/game_tables.hpp"
#include "kiln/game.hpp"

extern "C" void kiln_entrypoint(uint8_t* rdram, kiln_context* ctx);

namespace synthetic_game {

inline const std::u8string game_id = u8"svnat.synthetic";

inline kiln::GameEntry entry(kiln_func_t entrypoint = kiln_entrypoint) {
    std::ifstream in(std::filesystem::path(SYNTHETIC_ROM), std::ios::binary);
    const std::vector<char> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    kiln::GameEntry game;
    game.rom_hash = XXH3_64bits(rom.data(), rom.size());
    game.internal_name = "SYNTHETIC GAME";
    game.game_id = game_id;
    game.save_type = kiln::SaveType::Eep4k;
    game.is_enabled = true;
    game.entrypoint_address = get_entrypoint_address();
    game.entrypoint = entrypoint;
    return game;
}

} // namespace synthetic_game
