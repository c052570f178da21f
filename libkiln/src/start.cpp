#include "kiln/start.hpp"

#include "hostos/error_handling.hpp"
#include "hostos/game_status.hpp"
#include "kiln/context.hpp"
#include "kiln/functions.hpp"

namespace kiln {

void start_game(std::u8string game_id) {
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
    get_function(static_cast<int32_t>(entry))(rdram, &ctx);
}
