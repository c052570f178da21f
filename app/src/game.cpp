// The game this program runs: its record and, without the game's symbol context, the absence of
// its patch code.
#include "gamecode/game_tables.hpp"
#include "gamecode/live_build.hpp"
#include "vale/program.hpp"

#include "hostos/error_handling.hpp"

namespace {

#ifdef SV_HAS_GAME_CONTEXT
extern "C" void kiln_entrypoint(uint8_t* rdram, kiln_context* ctx);
#else
// Without the game's symbol context the build has no game code to enter.
void kiln_entrypoint(uint8_t*, kiln_context*) {
    hostos::error_handling::fatal_error("This build has no game code: it was configured without the game's symbol "
                                        "context (SV_GAME_CONTEXT).\n");
}
#endif

// XXH3-64 of the converted ROM image the game's code is built from. It comes with the game's
// data; until the build has it, no image is accepted as the game.
constexpr uint64_t converted_rom_digest = 0;

kiln::GameEntry starwatch() {
    kiln::GameEntry entry;
    entry.rom_hash = converted_rom_digest;
    entry.internal_name = "STARWATCH";
    entry.game_id = u8"svnat.us";
    entry.save_type = kiln::SaveType::Eep4k;
    entry.is_enabled = true;
    entry.entrypoint_address = get_entrypoint_address();
    entry.entrypoint = kiln_entrypoint;
    return entry;
}

} // namespace

std::vector<kiln::GameEntry> supported_games = {starwatch()};

#ifndef SV_HAS_GAME_PATCHES
// Without the game's symbol context there is no patch image to register.
void vale::register_patches() {}
#endif

void vale::prepare_start(ProgramCallbacks&) {}
