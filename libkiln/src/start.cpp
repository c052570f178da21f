#include "kiln/start.hpp"

#include <atomic>

#include "hostos/error_handling.hpp"
#include "hostos/game_status.hpp"
#include "kiln/context.hpp"
#include "kiln/functions.hpp"
#include "kiln/game.hpp"

namespace {

// The started game's callback run before every guest thread's entry. Kept from the start on,
// so that threads starting while a quit clears the current game still find it.
std::atomic<kiln_func_t> thread_create_callback = nullptr;

} // namespace

namespace kiln {

void start_game(std::u8string game_id) {
    std::optional<GameEntry> entry = get_game_entry(game_id);
    thread_create_callback.store(entry ? entry->thread_create_callback : nullptr);
    hostos::set_current_game(std::move(game_id));
    hostos::set_game_status(hostos::GameStatus::Running);
}

std::u8string current_game_id() {
    std::optional<std::u8string> game = hostos::get_current_game();
    if (!game) {
        hostos::error_handling::fatal_error("The current game id was asked for while no game is running\n");
    }
    return *game;
}

} // namespace kiln

void run_thread_function(uint8_t* rdram, uint64_t entry, uint64_t sp, uint64_t arg) {
    kiln_context ctx{};
    ctx.r29 = sp;
    ctx.r4 = arg;
    kiln::set_float_mode(&ctx, false);
    if (kiln_func_t callback = thread_create_callback.load()) {
        callback(rdram, &ctx);
    }
    get_function(static_cast<int32_t>(entry))(rdram, &ctx);
}
