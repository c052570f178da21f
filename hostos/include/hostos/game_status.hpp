// The game status, the exit flag and the current game, watched by every thread of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hostos {

enum class GameStatus : uint32_t {
    None = 0,    // the launcher is shown, no game
    Running = 1, // a game was started
    Quit = 2,    // the program quit with no game running
};

GameStatus get_game_status();
// Stores a status and wakes every waiter; None after a quit is stored as Quit (nothing goes back
// to the launcher once the program quits), and Quit stays (nothing starts once it has quit).
void set_game_status(GameStatus status);
// Blocks while the status equals the given one; returns the new status.
GameStatus wait_for_game_status_change(GameStatus current);

// True once the program quits.
bool has_exited();
// Sets the exit flag, moves the status from None to Quit (a running game keeps Running), wakes
// every waiter and clears the current game.
void quit();
// True when the status is not None (also after a quit before any game ran).
bool is_game_started();

// The id of the game the launcher started; empty before a start and after quit (a game set after
// the quit is not kept).
void set_current_game(std::u8string game_id);
std::optional<std::u8string> get_current_game();

} // namespace hostos
