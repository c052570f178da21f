#include "hostos/game_status.hpp"

#include <atomic>
#include <mutex>

namespace {

std::atomic<hostos::GameStatus> game_status{hostos::GameStatus::None};
std::atomic<bool> exited{false};

// Orders a status change against a quit: a change to None after the quit (a boot that failed
// while the quit found the game Running) becomes Quit, so that the boot waiting for a status
// other than None wakes and the program ends; and nothing leaves Quit (a start that came after
// the quit would boot the game while the program ends).
std::mutex status_mutex;

std::mutex current_game_mutex;
std::optional<std::u8string> current_game;

} // namespace

namespace hostos {

GameStatus get_game_status() {
    return game_status.load();
}

void set_game_status(GameStatus status) {
    {
        std::lock_guard lock(status_mutex);
        if (game_status.load() == GameStatus::Quit || (status == GameStatus::None && exited.load())) {
            status = GameStatus::Quit;
        }
        game_status.store(status);
    }
    game_status.notify_all();
}

GameStatus wait_for_game_status_change(GameStatus current) {
    game_status.wait(current);
    return game_status.load();
}

bool has_exited() {
    return exited.load(std::memory_order_acquire);
}

void quit() {
    {
        std::lock_guard lock(status_mutex);
        exited.store(true, std::memory_order_release);
        GameStatus expected = GameStatus::None;
        game_status.compare_exchange_strong(expected, GameStatus::Quit);
    }
    game_status.notify_all();
    std::lock_guard lock{current_game_mutex};
    current_game.reset();
}

bool is_game_started() {
    return game_status.load() != GameStatus::None;
}

void set_current_game(std::u8string game_id) {
    std::lock_guard lock{current_game_mutex};
    // The quit sets the flag before it clears the game under this lock: a game set after the
    // quit's clear would stay for good.
    if (!exited.load()) {
        current_game = std::move(game_id);
    }
}

std::optional<std::u8string> get_current_game() {
    std::lock_guard lock{current_game_mutex};
    return current_game;
}

} // namespace hostos
