// Starting the runtime and a game, and entering guest threads' game code.
//
// kiln::start runs on the process's main thread: it installs the callback records, reserves
// guest memory, starts the Game Start Thread and pumps host events until the program quits.
// The Game Start Thread waits until the launcher starts a game and boots it: stored ROM, code
// sections, boot words, mods, heap and saves, then the game's entry point.
#pragma once

#include <cstdint>
#include <string>

#include "hostos/callbacks.hpp"
#include "kiln/context.hpp"
#include "kiln/rsp.hpp"
#include "kiln/version.hpp"

namespace kiln {

// Returns only when the program quits (or at once when guest memory cannot be reserved).
void start(const Version& version, hostos::renderer::WindowHandle window, const rsp::callbacks_t& rsp,
           const hostos::renderer::callbacks_t& renderer, const hostos::audio_callbacks_t& audio,
           const hostos::input::callbacks_t& input, const hostos::gfx_callbacks_t& gfx,
           const hostos::events::callbacks_t& events, const hostos::error_handling::callbacks_t& error_handling,
           const hostos::threads::callbacks_t& threads);

// Records the game the launcher started (and its entry for the guest threads to come) and sets
// the game status to running.
void start_game(std::u8string game_id);

// The id of the started game. Calling it while no game runs ends the process.
std::u8string current_game_id();
// The mod game id of the started game's entry; empty when it has none or no game runs.
std::string current_mod_game_id();

} // namespace kiln

// Runs one guest thread's game code: a fresh zeroed register context with sp = `sp`,
// a0 = `arg` and the FR=0 float view, the started game's thread-create callback when it has
// one, then the function at `entry`.
void run_thread_function(uint8_t* rdram, uint64_t entry, uint64_t sp, uint64_t arg);

// Game function: v0 = the guest memory size, 8 MiB.
extern "C" void osGetMemSize_kiln(uint8_t* rdram, kiln_context* ctx);
