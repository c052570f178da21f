// Whole-application runs of the frame pipeline on the Vulkan back-end with the validation layer
// (any validation error stops the process): recorded frames go through processDisplayLists and
// updateScreen to the window, the threads end while frames are in flight, and a 20 Hz game on a
// display refreshed at 60 Hz is shown three frames per game frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#include "application_game.hpp"
#include "application_window_test.hpp"
#include "gleam_render_hooks.hpp"

namespace Gleam {
namespace {

using test::ApplicationGame;

std::atomic<uint32_t> hookFrames = 0;
void countFramesHook(RenderCommandList *, RenderFramebuffer *) { hookFrames++; }

// Runs `work` on another thread; a hang fails the whole process (the bound is generous: it only
// guards against a hang, the software device may be slow). Returns the seconds it took.
double runGuarded(const char *what, const std::function<void()> &work, std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto start = std::chrono::steady_clock::now();
    std::future<void> done = std::async(std::launch::async, work);
    if (done.wait_for(bound) != std::future_status::ready) {
        ADD_FAILURE() << what << " hangs";
        std::fflush(stdout);
        std::_Exit(1);
    }
    done.get();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct ApplicationRunTest : test::ApplicationWindowTestBase {
    ApplicationGame game;

    void SetUp() override {
        ApplicationWindowTestBase::SetUp();
        hookFrames = 0;
    }

    void TearDown() override {
        if (game.app != nullptr) {
            Application *app = game.app.get();
            runGuarded("end", [app] { app->end(); });
            game.app.reset();
        }
        ApplicationWindowTestBase::TearDown();
    }

    uint32_t pixelOnceShown(int x, int y, uint32_t expected) { return ApplicationWindowTestBase::pixelOnceShown(*game.app, x, y, expected); }

    // Returns once the last published present has been shown in full (all its frames) or skipped.
    void waitUntilShown() {
        Application &app = *game.app;
        app.presentQueue->waitForPresentId(app.state->presentCounter);
        app.presentQueue->waitForIdle();
    }
};

// 300 frames at one retrace each: the window shows the last frame, the fill in the picture's
// middle and the square over it, letterboxed in the 16:9 window (picture x 3 from x = 160).
TEST_F(ApplicationRunTest, ThreeHundredFramesReachTheWindowWithoutValidationErrors) {
    ASSERT_EQ(game.make().setup(0), Application::SetupResult(0));
    for (int i = 0; i < 300; i++) {
        game.gameFrame(1);
    }
    const uint32_t last = game.frames - 1;
    EXPECT_EQ(game.app->state->workloadCounter, 300u);
    EXPECT_EQ(pixelOnceShown(640, 360, ApplicationGame::windowColorOf(last)), ApplicationGame::windowColorOf(last)) << "the fill";
    const uint32_t squareX = (last * 4) % (ApplicationGame::Width - 32) + 16;
    EXPECT_EQ(pixelOnceShown(160 + int(squareX) * 3, 24 * 3, ApplicationGame::windowColorOf(last + 1)), ApplicationGame::windowColorOf(last + 1))
        << "the square";
    EXPECT_EQ(pixelOnceShown(80, 360, 0x000000), 0x000000u) << "the letterbox bar";
    // The frames were also rendered into guest memory: each image holds the fill of the last
    // frame drawn into it (below the square's rows).
    for (uint32_t frame : {last - 1, last}) {
        uint16_t pixel = 0;
        const uint32_t address = ApplicationGame::imageOf(frame) + (100 * ApplicationGame::Width + 10) * 2;
        std::memcpy(&pixel, game.rdram.get() + (address ^ 2), 2);
        EXPECT_EQ(pixel, ApplicationGame::Colors[frame % 4]) << "frame " << frame;
    }
}

// end stops every thread, with frames still on their way to the window or after a setup that
// failed half way; ends a second time without effect.
TEST_F(ApplicationRunTest, EndReturnsWithFramesInFlightAndAfterAFailedSetup) {
    struct Case {
        const char *name;
        UserConfiguration::GraphicsAPI api;
        Application::SetupResult result;
        uint32_t framesInFlight;
    };
    const Case cases[] = {
        {"frames in flight", UserConfiguration::GraphicsAPI::Vulkan, Application::SetupResult(0), 12},
        {"an unsupported API", UserConfiguration::GraphicsAPI::Metal, Application::UnsupportedGraphicsAPI, 0},
        {"an unknown API", UserConfiguration::GraphicsAPI(5), Application::UnsupportedGraphicsAPI, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Application &app = game.make();
        app.userConfig.graphicsAPI = c.api;
        ASSERT_EQ(app.setup(0), c.result);
        for (uint32_t i = 0; i < c.framesInFlight; i++) {
            game.gameFrame(1);
        }
        const double seconds = runGuarded("end", [&app] { app.end(); });
        std::printf("[ %s ] end took %.3f s\n", c.name, seconds);
        runGuarded("a second end", [&app] { app.end(); });
        game.app.reset();
    }
}

// Manual refresh rate 60 and a game at 20 Hz (the VI shows each frame for three retraces): once
// the game's rate is known, the render thread plans three frames per game frame and the present
// thread shows each of them: the game frame's own image and the frames the render thread drew
// between. A frame that would not fit into the game frame's time is dropped by the render thread
// (the software device under load), and then the present thread shows one frame less, never a
// stale one; with time to spare every game frame is shown three times.
TEST_F(ApplicationRunTest, GameAt20HzIsShownThreeFramesPerGameFrameAt60) {
    Application &app = game.make();
    app.userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
    app.userConfig.refreshRateTarget = 60;
    ASSERT_EQ(app.setup(0), Application::SetupResult(0));
    SetRenderHooks(nullptr, countFramesHook, nullptr);
    // The rate is known after three frames of three retraces; the first frames also build the
    // pipelines, which the software device does slowly.
    for (int i = 0; i < 6; i++) {
        game.gameFrame(3);
        waitUntilShown();
    }
    SharedQueueResources &shared = *app.sharedQueueResources;
    uint32_t fullSequences = 0;
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const uint32_t before = hookFrames.load();
        game.gameFrame(3);
        waitUntilShown();
        const uint32_t shown = hookFrames.load() - before;
        // The record stays the current one until the next workload is taken.
        FrameCountRecord counts;
        {
            std::lock_guard lock(shared.interpolationMutex);
            counts = shared.currentFrameCounts();
        }
        EXPECT_EQ(counts.total, 3u) << "frames planned for the game frame";
        EXPECT_EQ(shown, 1 + counts.produced) << "the game frame's image and every frame drawn between";
        if (shown < 3) {
            EXPECT_TRUE(counts.skipped) << "fewer frames only when the render thread dropped some";
        }
        fullSequences += shown == 3 ? 1 : 0;
    }
    std::printf("%u of 6 game frames shown three times\n", fullSequences);
    EXPECT_EQ(pixelOnceShown(640, 360, ApplicationGame::windowColorOf(game.frames - 1)), ApplicationGame::windowColorOf(game.frames - 1));
}

} // namespace
} // namespace Gleam
