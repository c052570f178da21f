// Whole-application runs of the frame pipeline on the Vulkan back-end with the validation layer
// (any validation error stops the process): recorded frames go through processDisplayLists and
// updateScreen to the window, the threads end while frames are in flight, and a 20 Hz game on a
// display refreshed at 60 Hz is shown three frames per game frame, a moving object at its
// in-between places.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#include <nlohmann/json.hpp>

#include "../gleam/picture_frames.hpp"
#include "application_game.hpp"
#include "application_window_test.hpp"
#include "gleam_raster_shader.hpp"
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

// One row through the middle of every shown frame's image, copied on the present thread into a
// host-readable buffer in the order the frames are shown.
struct ShownRows {
    static constexpr uint32_t MaxWidth = 4096;
    static constexpr uint32_t MaxPixelBytes = 8;
    static constexpr uint32_t Slots = 16;

    struct Frame {
        bool black = true;
        RenderFormat format = RenderFormat::UNKNOWN;
        uint32_t width = 0;
        uint32_t slot = 0;
    };

    std::mutex mutex;
    // Null before start and after stop: frames are counted, nothing is copied.
    std::unique_ptr<RenderBuffer> buffer;
    std::vector<Frame> frames;
    uint32_t nextSlot = 0;

    void start(RenderDevice &device) {
        RenderBufferDesc desc;
        desc.size = uint64_t(MaxWidth) * MaxPixelBytes * Slots;
        desc.heapType = RenderHeapType::READBACK;
        std::lock_guard lock(mutex);
        buffer = device.createBuffer(desc);
    }

    // Once no frame is drawn any more; before the device goes.
    void stop() {
        std::lock_guard lock(mutex);
        buffer.reset();
    }

    static uint32_t pixelBytes(RenderFormat format) { return format == RenderFormat::R16G16B16A16_UNORM ? 8 : 4; }

    void observe(const ShownImage &image) {
        std::lock_guard lock(mutex);
        Frame frame;
        frame.black = image.texture == nullptr || image.width == 0 || image.height == 0 || image.width > MaxWidth;
        frame.format = image.format;
        frame.width = image.width;
        frame.slot = nextSlot;
        nextSlot = (nextSlot + 1) % Slots;
        frames.push_back(frame);
        if (frame.black || buffer == nullptr) {
            return;
        }
        RenderCommandList *list = image.commandList;
        const RenderTextureBarrier toCopy = {image.texture, RenderTextureLayout::COPY_SOURCE};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        RenderBox row;
        row.top = int32_t(image.height / 2);
        row.right = int32_t(image.width);
        row.bottom = row.top + 1;
        row.back = 1;
        const uint64_t offset = uint64_t(frame.slot) * MaxWidth * MaxPixelBytes;
        list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(buffer.get(), image.format, image.width, 1, 1, image.width, offset),
                                RenderTextureCopyLocation::Subresource(image.texture), 0, 0, 0, &row);
        const RenderBufferBarrier toHost = {buffer.get(), RenderBufferAccess::READ};
        list->barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
        const RenderTextureBarrier toRead = {image.texture, RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    }

    // The frames shown since the last call.
    std::vector<Frame> take() {
        std::lock_guard lock(mutex);
        std::vector<Frame> taken;
        taken.swap(frames);
        return taken;
    }

    // The red channel of each pixel of a frame's row, 0 to 1.
    std::vector<float> reds(const Frame &frame) {
        std::vector<float> values(frame.width);
        const uint8_t *bytes = static_cast<const uint8_t *>(buffer->map()) + uint64_t(frame.slot) * MaxWidth * MaxPixelBytes;
        const uint32_t stride = pixelBytes(frame.format);
        for (uint32_t x = 0; x < frame.width; x++) {
            if (stride == 8) {
                uint16_t red;
                std::memcpy(&red, bytes + x * stride, 2);
                values[x] = float(red) / 65535.0f;
            } else {
                values[x] = float(bytes[x * stride]) / 255.0f;
            }
        }
        buffer->unmap();
        return values;
    }
};

// A game drawing through its 3D microcode: the image filled blue, then a white quad of
// QuadWidth x 120 units under an orthographic projection where a unit is a pixel of the 320 x 240
// image. Its model-view matrix, always at the same address, moves it by Step units to the right
// every game frame.
struct MovingQuadGame {
    static constexpr uint32_t ListAddress = ApplicationGame::TaskAddress;
    static constexpr uint32_t ViewportAddress = 0x310000;
    static constexpr uint32_t ProjectionAddress = 0x310040;
    static constexpr uint32_t ModelViewAddress = 0x310080;
    static constexpr uint32_t VerticesAddress = 0x310100;
    static constexpr float QuadWidth = 8.0f;
    static constexpr float Start = 40.0f;
    static constexpr float Step = 30.0f;
    static constexpr uint16_t Background = 0x003F;

    ApplicationGame &game;

    static float placeOf(uint32_t frame) { return Start + Step * float(frame); }

    void writeMatrix(uint32_t address, const std::array<std::array<float, 4>, 4> &rows) {
        for (uint32_t r = 0; r < 4; r++) {
            for (uint32_t c = 0; c < 4; c++) {
                const uint32_t v = uint32_t(int32_t(std::lround(double(rows[r][c]) * 65536.0)));
                game.writeHalf(address + 2 * (r * 4 + c), uint16_t(v >> 16));
                game.writeHalf(address + 32 + 2 * (r * 4 + c), uint16_t(v));
            }
        }
    }

    void writeScene(uint32_t frame) {
        // The whole image (two fraction bits), depth 0 to 1023.
        for (uint32_t part : {0u, 8u}) {
            game.writeWord(ViewportAddress + part, (ApplicationGame::Width * 2) << 16 | (ApplicationGame::Height * 2));
            game.writeWord(ViewportAddress + part + 4, 511u << 16);
        }
        // Rows are multiplied from the left: x 0..320 becomes -1..1, y -120..120 becomes -1..1.
        writeMatrix(ProjectionAddress, {{{1.0f / 160.0f, 0, 0, 0}, {0, 1.0f / 120.0f, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, 1}}});
        writeMatrix(ModelViewAddress, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {placeOf(frame), 0, 0, 1}}});
        const int16_t corners[4][2] = {{0, -60}, {int16_t(QuadWidth), -60}, {int16_t(QuadWidth), 60}, {0, 60}};
        for (uint32_t i = 0; i < 4; i++) {
            const uint32_t v = VerticesAddress + 16 * i;
            game.writeWord(v, uint32_t(uint16_t(corners[i][0])) << 16 | uint16_t(corners[i][1]));
            game.writeWord(v + 4, 0);
            game.writeWord(v + 8, 0);
            game.writeWord(v + 12, 0xFFFFFFFF);
        }
    }

    std::vector<uint32_t> list(uint32_t frame) const {
        using namespace cmd;
        const uint32_t image = ApplicationGame::imageOf(frame);
        return join({{0xE7000000u, 0}, colorImage(0, 2, ApplicationGame::Width, image),
                     scissor(0, 0, ApplicationGame::Width << 2, ApplicationGame::Height << 2),
                     // Fill cycle, no render mode: the background.
                     {0xBA001402u, 0x00300000u}, {0xB900031Du, 0}, fillColor(uint32_t(Background) << 16 | Background),
                     fillRect(0, 0, (ApplicationGame::Width - 1) << 2, (ApplicationGame::Height - 1) << 2), {0xE7000000u, 0},
                     // One cycle, opaque surface, the shade colour, no texture.
                     {0xBA001402u, 0}, {0xB900031Du, 0x0F0A4000u}, {0xFCFFFFFFu, 0xFFFE793Cu}, {0xBB000000u, 0},
                     {0x03800010u, ViewportAddress}, {0x01030040u, ProjectionAddress}, {0x01020040u, ModelViewAddress},
                     // No culling or depth; shaded smoothly from the vertex colours.
                     {0xB6000000u, 0xFFFFFFFFu}, {0xB7000000u, 0x00000204u}, {0x04000000u | (3u << 20) | (4u * 16u), VerticesAddress},
                     {0xBF000000u, (0u << 16) | (10u << 8) | 20u}, {0xBF000000u, (0u << 16) | (20u << 8) | 30u}, fullSync(), {0xB8000000u, 0}});
    }

    // Records the next game frame as a task of the game's microcode and shows it for three
    // retraces (20 Hz).
    void frame() {
        Application &app = *game.app;
        const uint32_t frame = game.frames;
        writeScene(frame);
        const std::vector<uint32_t> words = list(frame);
        for (uint32_t i = 0; i < words.size(); i++) {
            game.writeWord(ListAddress + 4 * i, words[i]);
        }
        if (GBIResetFunction reset = app.interpreter->currentGBI->resetFromTask; reset != nullptr) {
            reset(app.state.get());
        }
        app.processDisplayLists(game.rdram.get(), ListAddress, 0, true);
        game.show(3);
    }
};

// The quad's left edge in units (pixels of the 320-wide image) in a shown row, or -1 when the row
// holds no single quad of its width.
float quadLeftEdge(const std::vector<float> &reds, float scale) {
    int32_t first = -1, last = -1;
    for (uint32_t x = 0; x < reds.size(); x++) {
        if (reds[x] > 0.5f) {
            if (first < 0) first = int32_t(x);
            last = int32_t(x);
        }
    }
    if (first < 0 || std::fabs(float(last - first + 1) / scale - MovingQuadGame::QuadWidth) > 1.5f) {
        return -1.0f;
    }
    return float(first) / scale;
}

// Manual refresh rate 60, a game at 20 Hz whose one object moves 30 units each game frame through
// a model-view matrix that the render thread matches from frame to frame: each game frame is
// shown as three presented frames, with the object 10, 20 and 30 units past its place in the
// game frame before, in that order. The presented images are read where the VI pass takes them.
// The render thread draws every planned frame here: a loaded software device would otherwise
// drop in-between frames that come late (which the frame counts of the test above allow).
TEST_F(ApplicationRunTest, GameAt20HzShowsAMovingObjectAtItsInBetweenPlacesAt60) {
    Application &app = game.make();
    app.userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
    app.userConfig.refreshRateTarget = 60;
    app.userConfig.resolution = UserConfiguration::Resolution::Original;
    app.dropLateFrames = false;
    const auto rows = std::make_shared<ShownRows>();
    app.shownImageObserver = [rows](const ShownImage &image) { rows->observe(image); };
    ASSERT_EQ(app.setup(0), Application::SetupResult(0));
    rows->start(*app.device);
    // However the test ends, the buffer goes before the device, after the last frame drawn.
    struct Stop {
        ApplicationRunTest &test;
        ShownRows &rows;
        ~Stop() {
            test.waitUntilShown();
            rows.stop();
        }
    } stop{*this, *rows};
    app.interpreter->bindGBIForTesting(GBIUCode::F3DBRASSEL);
    ASSERT_NE(app.interpreter->currentGBI, nullptr);

    MovingQuadGame quad{game};
    // Game frame 1 carries the first motion, frame 2 the first with a known speed; the game's
    // rate (three equal retrace counts) is known from frame 4 on.
    for (int i = 0; i < 4; i++) {
        quad.frame();
        waitUntilShown();
    }
    float scale = 1.0f;
    {
        std::lock_guard lock(app.sharedQueueResources->configurationMutex);
        scale = app.sharedQueueResources->resolutionScale[0];
    }
    rows->take();
    for (int i = 0; i < 3; i++) {
        const uint32_t frame = game.frames;
        SCOPED_TRACE(::testing::Message() << "game frame " << frame);
        quad.frame();
        waitUntilShown();
        const std::vector<ShownRows::Frame> shown = rows->take();
        ASSERT_EQ(shown.size(), 3u) << "presented frames";
        const float before = MovingQuadGame::placeOf(frame - 1);
        for (uint32_t k = 0; k < 3; k++) {
            ASSERT_FALSE(shown[k].black) << "frame " << k;
            const float expected = before + MovingQuadGame::Step * float(k + 1) / 3.0f;
            // Triangles are drawn half a pixel to the right: the first pixel centre past the edge.
            EXPECT_NEAR(quadLeftEdge(rows->reds(shown[k]), scale), expected + 0.5f, 1.0f) << "frame " << k;
        }
    }
}

// An edit of the user configuration (the inspector raises the save request) is written to the
// configuration file only once the render thread has applied it; until then the request waits.
TEST_F(ApplicationRunTest, AnEditedConfigurationIsSavedOnceTheRenderThreadAppliedIt) {
    struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() / ("gleam-config-" + std::to_string(getpid()));
        ~Folder() { std::filesystem::remove_all(path); }
    } folder;
    Application &app = game.make();
    app.appConfig.useConfigurationFile = true;
    app.userPaths.setupPaths(folder.path);
    ASSERT_EQ(app.setup(0), Application::SetupResult(0));
    const std::filesystem::path file = app.userPaths.configurationPath;
    auto savedMultiplier = [&file] {
        std::ifstream stream(file);
        const nlohmann::json json = nlohmann::json::parse(stream, nullptr, false);
        return json.is_object() && json.contains("configuration") ? json["configuration"].value("resolutionMultiplier", -1.0) : -1.0;
    };
    ASSERT_EQ(savedMultiplier(), 2.0) << "the defaults, written by setup";
    game.gameFrame(1);
    waitUntilShown();

    app.userConfig.resolutionMultiplier = 3.0;
    app.updateUserConfig(true);
    app.state->userConfigurationChanged = true;
    // A task that hands nothing to the render thread: the edit is not applied yet.
    app.processDisplayLists(game.rdram.get(), ApplicationGame::TaskAddress, ApplicationGame::TaskAddress, false);
    EXPECT_TRUE(app.state->userConfigurationChanged);
    EXPECT_EQ(savedMultiplier(), 2.0);
    // The next frame's workload applies it; the task after that saves it.
    game.gameFrame(1);
    waitUntilShown();
    app.processDisplayLists(game.rdram.get(), ApplicationGame::TaskAddress, ApplicationGame::TaskAddress, false);
    EXPECT_FALSE(app.state->userConfigurationChanged);
    EXPECT_EQ(savedMultiplier(), 3.0);
}

// An environment variable set for one test.
struct ScopedEnvironment {
    const char *name;
    ScopedEnvironment(const char *name, const char *value) : name(name) { setenv(name, value, 1); }
    ~ScopedEnvironment() { unsetenv(name); }
};

// The synthetic game's picture (tests/gamecode/synthetic_game/picture.c): a lit, textured quad and
// triangle turning over a fill, built into guest memory as the game builds it and run as the
// game's graphics task with its own microcode, recognised by its hashes (registered for as long as
// the object lives). The picture's framebuffer is the guest's image A, which the VI then shows.
struct PictureGame {
    static constexpr uint32_t Block = 0x200000;
    static constexpr uint32_t Text = 0x380000, Data = 0x381000;
    // The fill as the window shows it: RGBA5551 0x1121 widened to 8 bits a channel.
    static constexpr uint32_t FillWindowColor = 0x102184;

    ApplicationGame &game;

    explicit PictureGame(ApplicationGame &game) : game(game) {
        for (uint32_t i = 0; i < PICTURE_UCODE_WORDS; i++) {
            game.writeWord(Text + 4 * i, picture_ucode_text[i]);
            game.writeWord(Data + 4 * i, picture_ucode_data[i]);
        }
        test::PictureFrames::addMicrocodeSegments();
    }
    ~PictureGame() { GBIManager::restoreSegmentsForTesting(); }
    PictureGame(const PictureGame &) = delete;
    PictureGame &operator=(const PictureGame &) = delete;

    // The next game frame as the game's task, shown for one retrace.
    void frame() {
        std::vector<picture_u32> block(PICTURE_BLOCK_SIZE / 4);
        picture_build_frame(block.data(), 0x80000000u | Block, 0x80000000u | ApplicationGame::ImageA, game.frames, 1);
        for (uint32_t i = 0; i < block.size(); i++) {
            game.writeWord(Block + 4 * i, block[i]);
        }
        Application &app = *game.app;
        app.state->rsp->reset();
        app.interpreter->loadUCodeGBI(0x80000000u | Text, 0x80000000u | Data, true);
        app.processDisplayLists(game.rdram.get(), Block, 0, true);
        game.viOrigin = ApplicationGame::ImageA + ApplicationGame::Width * 2;
        app.updateScreen();
        game.frames++;
    }
};

// The sample-count code in bits 30-31 of the description of every game call still in the ring.
std::vector<uint32_t> ringSampleCodes(const WorkloadQueue &queue) {
    std::vector<uint32_t> codes;
    for (const Workload &w : queue.workloads) {
        for (uint32_t p = 0; p < w.fbPairCount; p++) {
            const FramebufferPair &pair = w.fbPairs[p];
            for (uint32_t j = 0; j < pair.projectionCount; j++) {
                const Projection &projection = pair.projections[j];
                for (uint32_t k = 0; k < projection.gameCallCount; k++) {
                    codes.push_back(projection.gameCalls[k].shaderDescription.flags >> 30);
                }
            }
        }
    }
    return codes;
}

// Multisampling switched from 1 to 4 samples and back while the picture runs (the software device
// has no programmable sample locations: the back-end's test switch makes it multisample at the
// standard ones). Each switch rebuilds the sample-count objects once, after which the frames keep
// coming with descriptions, compiled shaders and render targets of the new count, and the
// validation layer stays silent throughout.
TEST_F(ApplicationRunTest, MultisamplingSwitchedWhileThePictureRunsKeepsDrawing) {
    const ScopedEnvironment locations("SV_TEST_STANDARD_SAMPLE_LOCATIONS", "1");
    PictureGame picture{game};
    Application &app = game.make();
    app.userConfig.antialiasing = UserConfiguration::Antialiasing::None;
    ASSERT_EQ(app.setup(0), Application::SetupResult(0));
    ASSERT_TRUE(app.device->getCapabilities().sampleLocations);
    SetRenderHooks(nullptr, countFramesHook, nullptr);

    struct Step {
        UserConfiguration::Antialiasing antialiasing;
        uint32_t samples;
        uint32_t code;
    };
    const Step steps[] = {
        {UserConfiguration::Antialiasing::None, 1, 0},
        {UserConfiguration::Antialiasing::MSAA4X, 4, 2},
        {UserConfiguration::Antialiasing::None, 1, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(::testing::Message() << step.samples << " samples");
        if (step.antialiasing != app.userConfig.antialiasing) {
            app.userConfig.antialiasing = step.antialiasing;
            app.updateUserConfig(true);
            const double seconds = runGuarded("updateMultisampling", [&app] { app.updateMultisampling(); });
            std::printf("[ %u samples ] updateMultisampling took %.3f s\n", step.samples, seconds);
        }
        EXPECT_EQ(app.multisampling.sampleCount, step.samples);
        EXPECT_EQ(app.rasterShaderCache->multisampling.sampleCount, step.samples);
        EXPECT_EQ(app.frameServices->sampleCount(), step.samples);
        EXPECT_EQ(app.state->renderFlagSampleCount, step.code);
        const RasterShaderUber *uber = app.rasterShaderCache->getGPUShaderUber();
        const uint32_t shownBefore = hookFrames.load();
        // More frames than the ring holds: every workload in it was recorded after the switch.
        for (int i = 0; i < 6; i++) {
            picture.frame();
        }
        waitUntilShown();
        EXPECT_GT(hookFrames.load(), shownBefore) << "frames keep coming";
        EXPECT_EQ(app.rasterShaderCache->getGPUShaderUber(), uber) << "rebuilt once, at the switch";
        const std::vector<uint32_t> codes = ringSampleCodes(*app.workloadQueue);
        EXPECT_FALSE(codes.empty());
        for (uint32_t code : codes) {
            EXPECT_EQ(code, step.code) << "a description's sample-count bits";
        }
        app.rasterShaderCache->waitForAll();
        {
            std::lock_guard lock(app.rasterShaderCache->shaderMapMutex);
            for (const auto &[hash, shader] : app.rasterShaderCache->shaderMap) {
                EXPECT_EQ(shader->desc.flags >> 30, step.code) << "a compiled shader";
            }
        }
        {
            std::lock_guard lock(app.sharedQueueResources->renderTargetMutex);
            EXPECT_FALSE(app.sharedQueueResources->renderTargetManager.targets.empty());
            for (const auto &[key, target] : app.sharedQueueResources->renderTargetManager.targets) {
                EXPECT_EQ(target->multisampling.sampleCount, step.samples) << "a render target";
            }
        }
        // The fill around the picture reaches the window (a corner of the letterboxed image).
        EXPECT_EQ(pixelOnceShown(160 + 12, 12, PictureGame::FillWindowColor), PictureGame::FillWindowColor);
    }

    // Dropping the shader cache: no shader is left, and the next frames compile theirs again.
    runGuarded("destroyShaderCache", [&app] { app.destroyShaderCache(); });
    EXPECT_EQ(app.rasterShaderCache->shaderCount(), 0u);
    const uint32_t shownBefore = hookFrames.load();
    for (int i = 0; i < 2; i++) {
        picture.frame();
    }
    waitUntilShown();
    EXPECT_GT(hookFrames.load(), shownBefore);
    EXPECT_EQ(pixelOnceShown(160 + 12, 12, PictureGame::FillWindowColor), PictureGame::FillWindowColor);
}

// Multisampling switched while the picture runs to sample counts the software device lacks (it
// has 1 and 4): such a count is taken as no antialiasing, as setup takes it, and the frames keep
// coming from one-sample targets with the validation layer silent; 4 samples still take effect.
TEST_F(ApplicationRunTest, MultisamplingSwitchedToACountTheDeviceLacksFallsBackToNone) {
    const ScopedEnvironment locations("SV_TEST_STANDARD_SAMPLE_LOCATIONS", "1");
    PictureGame picture{game};
    Application &app = game.make();
    app.userConfig.antialiasing = UserConfiguration::Antialiasing::None;
    ASSERT_EQ(app.setup(0), Application::SetupResult(0));
    ASSERT_TRUE(app.device->getCapabilities().sampleLocations);
    ASSERT_EQ(app.device->getSampleCountsSupported(RenderTarget::depthBufferFormat()) & 0xA, 0u) << "2 and 8 samples are lacking";
    SetRenderHooks(nullptr, countFramesHook, nullptr);

    struct Step {
        UserConfiguration::Antialiasing asked;
        UserConfiguration::Antialiasing taken;
        uint32_t samples;
    };
    const Step steps[] = {
        {UserConfiguration::Antialiasing::MSAA4X, UserConfiguration::Antialiasing::MSAA4X, 4},
        {UserConfiguration::Antialiasing::MSAA2X, UserConfiguration::Antialiasing::None, 1},
        {UserConfiguration::Antialiasing::MSAA4X, UserConfiguration::Antialiasing::MSAA4X, 4},
        {UserConfiguration::Antialiasing::MSAA8X, UserConfiguration::Antialiasing::None, 1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(::testing::Message() << "asked for antialiasing " << int(step.asked));
        app.userConfig.antialiasing = step.asked;
        app.updateUserConfig(true);
        runGuarded("updateMultisampling", [&app] { app.updateMultisampling(); });
        EXPECT_EQ(app.userConfig.antialiasing, step.taken);
        EXPECT_EQ(app.multisampling.sampleCount, step.samples);
        EXPECT_EQ(app.frameServices->sampleCount(), step.samples);
        const uint32_t shownBefore = hookFrames.load();
        for (int i = 0; i < 6; i++) {
            picture.frame();
        }
        waitUntilShown();
        EXPECT_GT(hookFrames.load(), shownBefore) << "frames keep coming";
        {
            std::lock_guard lock(app.sharedQueueResources->renderTargetMutex);
            EXPECT_FALSE(app.sharedQueueResources->renderTargetManager.targets.empty());
            for (const auto &[key, target] : app.sharedQueueResources->renderTargetManager.targets) {
                EXPECT_EQ(target->multisampling.sampleCount, step.samples) << "a render target";
            }
        }
        EXPECT_EQ(pixelOnceShown(160 + 12, 12, PictureGame::FillWindowColor), PictureGame::FillWindowColor);
    }
}

// A resolution past the device's largest image (lowered to 512 by the back-end's test switch):
// the render targets stop at 512 in each direction, texture creation never fails and the
// validation layer stays silent while the picture is drawn at 4x (1280 x 960 would be wanted).
TEST_F(ApplicationRunTest, RenderTargetsStopAtTheDevicesLargestImage) {
    const ScopedEnvironment largest("SV_TEST_MAX_TEXTURE_SIZE", "512");
    PictureGame picture{game};
    Application &app = game.make();
    app.userConfig.resolution = UserConfiguration::Resolution::Manual;
    app.userConfig.resolutionMultiplier = 4.0;
    ASSERT_EQ(app.setup(0), Application::SetupResult(0));
    ASSERT_EQ(app.device->getCapabilities().maxTextureSize, 512u);
    SetRenderHooks(nullptr, countFramesHook, nullptr);
    for (int i = 0; i < 6; i++) {
        picture.frame();
    }
    waitUntilShown();
    EXPECT_GT(hookFrames.load(), 0u);
    std::lock_guard lock(app.sharedQueueResources->renderTargetMutex);
    uint32_t capped = 0;
    for (const auto &[key, target] : app.sharedQueueResources->renderTargetManager.targets) {
        EXPECT_LE(target->width, 512u);
        EXPECT_LE(target->height, 512u);
        EXPECT_NE(target->texture, nullptr);
        capped += target->width == 512 && target->height == 512 ? 1 : 0;
    }
    EXPECT_GT(capped, 0u) << "targets at the cap";
}

} // namespace
} // namespace Gleam
