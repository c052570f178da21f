// Starting a game and entering guest threads' game code.
#pragma once

#include <cstdint>
#include <string>

namespace kiln {

// Records the game the launcher started (and its entry for the guest threads to come) and sets
// the game status to running.
void start_game(std::u8string game_id);

// The id of the started game. Calling it while no game runs ends the process.
std::u8string current_game_id();

} // namespace kiln

// Runs one guest thread's game code: a fresh zeroed register context with sp = `sp`,
// a0 = `arg` and the FR=0 float view, the started game's thread-create callback when it has
// one, then the function at `entry`.
void run_thread_function(uint8_t* rdram, uint64_t entry, uint64_t sp, uint64_t arg);
