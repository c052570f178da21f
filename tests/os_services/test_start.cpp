// kiln::start's main thread as the window sees it: the renderer's set-up may ask the main thread
// for work (the window's size and refresh rate) and wait for it, whenever the quit came.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "child_process.hpp"
#include "fake_render_context.hpp"
#include "hostos/callbacks.hpp"
#include "hostos/game_status.hpp"
#include "kiln/game.hpp"
#include "kiln/rsp.hpp"
#include "kiln/start.hpp"
#include "kiln/version.hpp"

namespace {

// The renderer's set-up result (0: it sets up; else it fails, as without a window to show in).
std::atomic<uint32_t> setup_result{0};
// One piece of work for the main thread, as the window helper queues it.
std::atomic<bool> task_queued{false};
std::atomic<bool> task_done{false};
std::atomic<int> pumps{0};

void update_gfx(void*) {
    // The first turn of the main loop finds a quit already waiting (a window closed at once, a
    // SIGTERM during the start).
    if (pumps++ == 0) {
        hostos::quit();
    }
    if (task_queued && !task_done) {
        task_done = true;
    }
}

// The renderer's set-up on the Gfx Thread: it asks the main thread for the window's attributes
// only once the quit is there, and waits until they came.
std::unique_ptr<hostos::renderer::RendererContext> create_render_context(uint8_t*, hostos::renderer::WindowHandle, bool) {
    while (!hostos::has_exited()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    task_queued = true;
    while (!task_done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::make_unique<FakeRenderContext>(setup_result);
}

kiln::rsp::MicrocodeFunction no_microcode(const OSTask*) { return nullptr; }
void queue_samples(int16_t*, size_t) {}
size_t frames_remaining() { return 0; }
void set_frequency(uint32_t) {}
void poll_input() {}
bool get_input(int, uint16_t*, float*, float*) { return false; }
void set_rumble(int, bool) {}
std::pair<uint32_t, uint32_t> device_info(int) { return {0, 0}; }
void message_box(const char* text) { std::printf("[message box] %s\n", text); }
std::string thread_name(const OSThread_t*) { return "[Game]"; }

} // namespace

// Either way the start ends: with the renderer set up and shut down, or with a renderer that
// failed to set up once the quit was there (its display lost under it), which is not reported: the
// program is ending anyway.
TEST(Start, AQuitAtTheFirstEventsStillServesTheRenderersSetUpAndEnds) {
    for (const uint32_t result_of_setup : {0u, 3u}) {
        SCOPED_TRACE("set-up result " + std::to_string(result_of_setup));
        std::string pattern = (std::filesystem::temp_directory_path() / "start-XXXXXX").string();
        const std::filesystem::path folder = mkdtemp(pattern.data());
        ChildResult result = run_in_child([&] {
            alarm(60); // a main thread that stopped serving the window never ends
            setup_result = result_of_setup;
            kiln::register_config_path(folder);
            const kiln::rsp::callbacks_t rsp{no_microcode};
            const hostos::renderer::callbacks_t renderer{create_render_context, nullptr};
            const hostos::audio_callbacks_t audio{queue_samples, frames_remaining, set_frequency};
            const hostos::input::callbacks_t input{poll_input, get_input, set_rumble, device_info};
            const hostos::gfx_callbacks_t gfx{nullptr, nullptr, update_gfx};
            const hostos::events::callbacks_t events{nullptr, nullptr};
            const hostos::error_handling::callbacks_t errors{message_box};
            const hostos::threads::callbacks_t threads{thread_name};
            kiln::Version version;
            kiln::Version::from_string("1.2.0-dev", version);
            kiln::start(version, {}, rsp, renderer, audio, input, gfx, events, errors, threads);
            std::printf("start returned, main-thread work done %d, render context shut down %d\n", task_done.load(),
                        FakeRenderContext::shut_down.load());
            std::fflush(stdout);
            std::_Exit(0);
        });
        std::filesystem::remove_all(folder);
        EXPECT_EQ(result.signal, 0) << "the program did not end: " << result.out << result.err;
        EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
        const std::string expected = std::string("start returned, main-thread work done 1, render context shut down ") +
                                     (result_of_setup == 0 ? "1" : "0") + "\n";
        EXPECT_NE(result.out.find(expected), std::string::npos) << result.out << result.err;
        EXPECT_EQ(result.out.find("[message box]"), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find("Failed to initialize the renderer"), std::string::npos) << result.err;
    }
}
