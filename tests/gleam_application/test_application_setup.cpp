// The application's set-up on the Vulkan back-end in its own window, under a virtual X server.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include <SDL2/SDL.h>

#include "gleam_application.hpp"

namespace Gleam {
namespace {

struct ApplicationSetupTest : ::testing::Test {
    uint32_t miIntr = 0;
    std::unique_ptr<uint8_t[]> rdram = std::make_unique<uint8_t[]>(0x800000);

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "x11", 0);
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 0);
        setenv("VK_LAYER_SETTINGS_PATH", SV_TEST_VALIDATION_SETTINGS_DIR, 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }

    void TearDown() override { SDL_Quit(); }

    std::unique_ptr<Application> makeApplication(uint32_t hardwareThreads = 2) {
        Application::Core core;
        core.rdram = rdram.get();
        core.MI_INTR_REG = &miIntr;
        ApplicationConfiguration config;
        config.detectDataPath = false;
        config.useConfigurationFile = false;
        return std::make_unique<Application>(core, config, hardwareThreads);
    }

    // An application that reads and writes its configuration file in `folder`.
    std::unique_ptr<Application> makeApplicationWithFile(const std::filesystem::path &folder) {
        Application::Core core;
        core.rdram = rdram.get();
        core.MI_INTR_REG = &miIntr;
        ApplicationConfiguration config;
        config.detectDataPath = false;
        config.dataPath = folder;
        return std::make_unique<Application>(core, config, 2);
    }
};

std::string fileText(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// F2, F3 and F4 flip the workload debug flag, the show-RAM flag and the replacements switch once
// per key press; key releases and other keys pass on to the program.
TEST_F(ApplicationSetupTest, DeveloperKeysFlipTheirFlagOncePerPress) {
    auto app = makeApplication(2);
    ASSERT_EQ(app->setup(0), Application::Success);
    auto flags = [&] {
        return std::array<bool, 3>{app->workloadQueue->debug.load(), app->presentQueue->showRAM.load(),
                                   app->textureCache->textureMap.replacementMapEnabled.load()};
    };
    auto key = [&](Uint32 type, SDL_Scancode scancode) {
        SDL_Event event{};
        event.type = type;
        event.key.keysym.scancode = scancode;
        return app->sdlEventFilter(&event);
    };
    const std::array<bool, 3> initial = flags();
    EXPECT_EQ(initial, (std::array<bool, 3>{false, false, true}));
    const SDL_Scancode keys[3] = {SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4};
    for (int press = 1; press <= 2; press++) {
        for (int k = 0; k < 3; k++) {
            std::array<bool, 3> expected = flags();
            expected[k] = !expected[k];
            EXPECT_TRUE(key(SDL_KEYDOWN, keys[k])) << k;
            EXPECT_FALSE(key(SDL_KEYUP, keys[k])) << k;
            EXPECT_EQ(flags(), expected) << "key " << k << " press " << press;
        }
    }
    EXPECT_EQ(flags(), initial);
    EXPECT_FALSE(key(SDL_KEYDOWN, SDL_SCANCODE_F5));
    EXPECT_FALSE(key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(flags(), initial);
    app->end();
}

// SDL runs the event filter on whichever thread queues an event, so it may run while the
// application ends: it keeps away from what end() releases, and afterwards passes every event on.
TEST_F(ApplicationSetupTest, EventFilterOnAnotherThreadWhileTheApplicationEnds) {
    auto app = makeApplication(2);
    ASSERT_EQ(app->setup(0), Application::Success);
    auto pressF2 = [&] {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = SDL_SCANCODE_F2;
        return app->sdlEventFilter(&event);
    };
    std::atomic<bool> pressed = false;
    std::atomic<bool> stop = false;
    std::thread keys([&] {
        while (!stop.load()) {
            pressF2();
            pressed = true;
        }
    });
    while (!pressed.load()) std::this_thread::yield();
    app->end();
    stop = true;
    keys.join();
    EXPECT_FALSE(pressF2());
}

TEST_F(ApplicationSetupTest, UnsupportedApisFailWithTheirMessages) {
    struct Case {
        UserConfiguration::GraphicsAPI api;
        const char *message;
    };
    const Case cases[] = {
        {UserConfiguration::GraphicsAPI::D3D12, "D3D12 is not supported on this platform. Please select a different Graphics API.\n"},
        {UserConfiguration::GraphicsAPI::Metal, "Metal is not supported on this platform. Please select a different Graphics API.\n"},
        {UserConfiguration::GraphicsAPI(5), "Unknown Graphics API specified in configuration.\n"},
    };
    for (const Case &c : cases) {
        auto app = makeApplication();
        app->userConfig.graphicsAPI = c.api;
        ::testing::internal::CaptureStderr();
        const Application::SetupResult result = app->setup(0);
        const std::string output = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, Application::UnsupportedGraphicsAPI) << c.message;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_EQ(app->device, nullptr);
        // Ending and destroying a half-built application releases what exists.
        app->end();
        app.reset();
    }
}

TEST_F(ApplicationSetupTest, VulkanSetsUpAndLowersUnsupportedMultisampling) {
    auto app = makeApplication(2);
    app->userConfig.graphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
    app->userConfig.displayBuffering = UserConfiguration::DisplayBuffering::Triple;
    app->userConfig.antialiasing = UserConfiguration::Antialiasing::MSAA8X;
    ASSERT_EQ(app->setup(0), Application::Success);
    EXPECT_EQ(app->chosenGraphicsAPI, UserConfiguration::GraphicsAPI::Vulkan);
    ASSERT_NE(app->swapChain, nullptr);
    EXPECT_EQ(app->swapChain->getTextureCount(), 3u);
    // The software device has no 8-sample targets.
    EXPECT_EQ(app->userConfig.antialiasing, UserConfiguration::Antialiasing::None);
    EXPECT_EQ(app->multisampling.sampleCount, 1u);
    // The library's pipelines may still be in the making: reading one waits for it.
    ASSERT_NE(app->shaderLibrary, nullptr);
    EXPECT_NE(app->shaderLibrary->videoInterfaceLinearPipeline.get(), nullptr);
    EXPECT_EQ(static_cast<const RenderPipeline *>(app->shaderLibrary->textureResolvePipeline.get()), nullptr) << "no resolve for one sample";
    {
        std::lock_guard lock(app->sharedQueueResources->configurationMutex);
        // The swap chain takes its size at its first resize, on the present thread.
        EXPECT_EQ(app->sharedQueueResources->swapChainWidth, app->swapChain->getWidth());
        EXPECT_TRUE(app->sharedQueueResources->swapChainSizeChanged);
        EXPECT_TRUE(app->sharedQueueResources->userConfigChanged);
    }
    app->end();
}

// The configuration file is the user's: one that is there but does not read as a configuration
// is kept as it is, for the user to mend, and the set-up goes on with the defaults. Only a missing
// file is made, holding the configuration in use, and no temporary file is left beside it.
TEST_F(ApplicationSetupTest, AConfigurationFileThatDoesNotReadIsKeptAndAMissingOneMade) {
    struct Case {
        const char *name;
        const char *text; // null: no file
    };
    const Case cases[] = {
        {"missing", nullptr},
        {"comment", "// mine\n{\"configuration\": {\"resolution\": \"Manual\", \"resolutionMultiplier\": 3.0}}\n"},
        {"wrong type", "{\"configuration\": {\"antialiasing\": \"MSAA4X\", \"refreshRateTarget\": \"75\"}}\n"},
        {"cut short", "{\"configuration\": {\"aspectRatio\": \"Expand\", "},
    };
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("gleam_configuration_" + std::to_string(getpid()));
    for (const Case &c : cases) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        const std::filesystem::path file = root / "gleam.json";
        if (c.text != nullptr) {
            std::ofstream(file, std::ios::binary) << c.text;
        }
        auto app = makeApplicationWithFile(root);
        ::testing::internal::CaptureStderr();
        const Application::SetupResult result = app->setup(0);
        const std::string output = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(result, Application::Success) << c.name << ": " << output;
        EXPECT_EQ(app->userConfig, UserConfiguration()) << c.name;
        if (c.text != nullptr) {
            EXPECT_NE(output.find("JSON parsing error: "), std::string::npos) << c.name << ": " << output;
            EXPECT_EQ(fileText(file), c.text) << c.name;
        } else {
            UserConfiguration saved;
            saved.developerMode = true;
            std::istringstream stream(fileText(file));
            EXPECT_TRUE(ConfigurationJSON::read(saved, stream)) << c.name;
            EXPECT_EQ(saved, UserConfiguration()) << c.name;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), std::filesystem::directory_iterator()), 1) << c.name;
        app->end();
        app.reset();
    }
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace Gleam

// Xlib, behind SDL's window-manager header, defines macros such as None and Success.
#include <SDL2/SDL_syswm.h>

namespace Gleam {
namespace {

// A window the swap chain cannot present to (its X window gone, as when the display went away
// during the set-up): the set-up fails with its message instead of leaving the present thread a
// swap chain that does not exist, and the half-built application ends.
TEST_F(ApplicationSetupTest, AWindowWithoutASwapChainFailsTheSetUp) {
    SDL_Window *window = SDL_CreateWindow("no swap chain", 0, 0, 320, 240, SDL_WINDOW_VULKAN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    auto app = makeApplication(2);
    app->core.window.window = window;
    // An X window id nobody made: every request about it fails.
    app->core.window.xWindow = 0x7FFFFFF0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    app->core.window.display = info.info.x11.display;
    ::testing::internal::CaptureStderr();
    const Application::SetupResult result = app->setup(0);
    const std::string output = ::testing::internal::GetCapturedStderr();
    // GraphicsAPIFailed
    EXPECT_EQ(result, Application::SetupResult(3)) << output;
    EXPECT_EQ(app->swapChain, nullptr);
    EXPECT_NE(output.find("Unable to create a swap chain for the window.\n"), std::string::npos) << output;
    app->end();
    app.reset();
    SDL_DestroyWindow(window);
}

} // namespace
} // namespace Gleam
