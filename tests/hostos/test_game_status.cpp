// The game status, the exit flag and the current game.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "child_process.hpp"
#include "hostos/game_status.hpp"
#include "kiln/functions.hpp"
#include "kiln/game.hpp"
#include "kiln/start.hpp"

using hostos::GameStatus;

namespace {

void print_state() {
    std::optional<std::u8string> game = hostos::get_current_game();
    std::printf("status %u started %d exited %d game '%s'\n", static_cast<unsigned>(hostos::get_game_status()),
                hostos::is_game_started(), hostos::has_exited(),
                game ? reinterpret_cast<const char*>(game->c_str()) : "none");
}

} // namespace

TEST(GameStatus, QuitBeforeAnyGameRan) {
    ChildResult result = run_in_child([] {
        print_state();
        hostos::quit();
        print_state();
    });
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "status 0 started 0 exited 0 game 'none'\n"
                          "status 2 started 1 exited 1 game 'none'\n");
}

TEST(GameStatus, QuitWhileAGameRunsKeepsItRunning) {
    ChildResult result = run_in_child([] {
        // The boot waits for a game to be started.
        std::thread boot([] {
            GameStatus status = hostos::wait_for_game_status_change(GameStatus::None);
            std::printf("boot woke with status %u\n", static_cast<unsigned>(status));
        });
        kiln::start_game(u8"svnat.us");
        boot.join();
        std::printf("current game %s\n", reinterpret_cast<const char*>(kiln::current_game_id().c_str()));
        print_state();
        hostos::quit();
        print_state();
    });
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "boot woke with status 1\n"
                          "current game svnat.us\n"
                          "status 1 started 1 exited 0 game 'svnat.us'\n"
                          "status 1 started 1 exited 1 game 'none'\n");
}

// A boot that fails (its stored ROM unreadable) sends the program back to the launcher with None;
// a quit that came while the game was starting found it Running and left it so. The boot then
// waits for a status other than None: after the quit it must get Quit, or the program never ends.
TEST(GameStatus, ABootFailingAfterTheQuitEndsInQuitNotBackOnTheLauncher) {
    ChildResult result = run_in_child([] {
        kiln::start_game(u8"svnat.us");
        hostos::quit();
        hostos::set_game_status(GameStatus::None);
        print_state();
    });
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "status 2 started 1 exited 1 game 'none'\n");
}

// The launcher's start that comes just after the window closed: the boot, woken by the quit,
// must find Quit and end, not boot the game while the program ends.
TEST(GameStatus, AStartAfterTheQuitStartsNothing) {
    ChildResult result = run_in_child([] {
        hostos::quit();
        kiln::start_game(u8"svnat.us");
        print_state();
    });
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "status 2 started 1 exited 1 game 'none'\n");
}

// The window closed as the game was started: the boot and the saving thread still ask for the
// started game's id after the quit cleared the current game.
TEST(GameStatus, TheStartedGamesIdOutlivesTheQuit) {
    ChildResult result = run_in_child([] {
        kiln::start_game(u8"svnat.us");
        hostos::quit();
        std::printf("game %s\n", reinterpret_cast<const char*>(kiln::current_game_id().c_str()));
    });
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "game svnat.us\n");
}

TEST(GameStatus, AskingForTheGameIdWithoutAGameIsFatal) {
    ChildResult result = run_in_child([] { kiln::current_game_id(); });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.err.starts_with("The current game id was asked for while no game is running\n")) << result.err;
}

namespace {

void thread_create_callback(uint8_t*, kiln_context* ctx) {
    std::printf("callback sees sp %llx, a0 %llx\n", static_cast<unsigned long long>(ctx->r29),
                static_cast<unsigned long long>(ctx->r4));
    ctx->r5 = 7;
}

void thread_entry(uint8_t*, kiln_context* ctx) {
    std::printf("entry sees a1 %llu\n", static_cast<unsigned long long>(ctx->r5));
}

} // namespace

TEST(GameStatus, GuestThreadsRunTheStartedGamesCallbackAlsoAfterQuit) {
    ChildResult result = run_in_child([] {
        kiln::GameEntry entry;
        entry.game_id = u8"svnat.us";
        entry.thread_create_callback = thread_create_callback;
        kiln::register_game(entry);
        kiln::overlays::add_loaded_function(static_cast<int32_t>(0x80000500u), thread_entry);

        run_thread_function(nullptr, 0xFFFFFFFF80000500ull, 0x10, 0x20); // no game started: no callback
        kiln::start_game(u8"svnat.us");
        run_thread_function(nullptr, 0xFFFFFFFF80000500ull, 0x10, 0x20);
        hostos::quit();
        run_thread_function(nullptr, 0xFFFFFFFF80000500ull, 0x30, 0x40);
    });
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "entry sees a1 0\n"
                          "callback sees sp 10, a0 20\n"
                          "entry sees a1 7\n"
                          "callback sees sp 30, a0 40\n"
                          "entry sees a1 7\n");
}
