// The screen update of the application on the Vulkan back-end: an image in guest memory reaches
// the window through the present thread, read back from the virtual X server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>
#include <imgui.h>
#include <unistd.h>

#include "application_guest.hpp"
#include "application_window_test.hpp"
#include "gleam_application.hpp"
#include "gleam_file_dialog.hpp"
#include "gleam_inspector.hpp"
#include "gleam_native_target_gpu.hpp"
#include "gleam_render_hooks.hpp"
#include "gleam_render_target.hpp"
#include "gleam_render_target_manager.hpp"
#include "kilnui/imgui_lock.hpp"

namespace Gleam {
namespace {

constexpr uint32_t ImageAddress = test::ApplicationGuest::ImageA;

// Clears the window's top-left 64 x 64 pixels to green over the picture.
void clearCornerHook(RenderCommandList *commandList, RenderFramebuffer *) {
    const RenderRect corner = {0, 0, 64, 64};
    commandList->clearColor(0, RenderColor{0.0f, 1.0f, 0.0f, 1.0f}, &corner, 1);
}

struct ApplicationPresentTest : test::ApplicationWindowTestBase {
    test::ApplicationGuest guest;

    std::unique_ptr<Application> makeApplication() { return guest.makeApplication(); }

    // Fills the picture with one 16-bit colour; guest memory holds words in host order.
    void fillImage(uint16_t color) {
        const uint32_t word = (uint32_t(color) << 16) | color;
        for (uint32_t i = 0; i < 320 * 240 * 2; i += 4) std::memcpy(guest.rdram.get() + ImageAddress + i, &word, 4);
    }
};

// Nothing draws into the image at the VI's origin, so the present shows the copy of guest memory,
// letterboxed in the 16:9 window; the draw hook's corner is drawn over it while it is set. The
// present thread stops within a second and the application ends.
TEST_F(ApplicationPresentTest, ImageInGuestMemoryReachesTheWindow) {
    auto app = makeApplication();
    // Xlib defines Success as a macro.
    ASSERT_EQ(app->setup(0), Application::SetupResult(0));
    SetRenderHooks(nullptr, clearCornerHook, nullptr);
    fillImage(0xF83F); // Red and blue at full, alpha 1.
    app->updateScreen();
    EXPECT_EQ(pixelOnceShown(*app, 640, 360, 0xFF00FF), 0xFF00FFu);
    EXPECT_EQ(pixelOnceShown(*app, 32, 32, 0x00FF00), 0x00FF00u) << "the draw hook's corner";
    EXPECT_EQ(pixelOnceShown(*app, 80, 360, 0x000000), 0x000000u) << "the letterbox bar";
    EXPECT_EQ(pixelOnceShown(*app, 1200, 360, 0x000000), 0x000000u);

    // Another colour in guest memory makes a new present, now without the hook.
    SetRenderHooks(nullptr, nullptr, nullptr);
    fillImage(0x07C1); // Green at full.
    app->updateScreen();
    EXPECT_EQ(pixelOnceShown(*app, 640, 360, 0x00FF00), 0x00FF00u);
    EXPECT_EQ(pixelOnceShown(*app, 32, 32, 0x000000), 0x000000u) << "the corner is gone with the hook";

    // The present thread stops and is joined within a second; ending the rest (the shader
    // cache finishes the pipelines it is building) takes longer on the software device.
    Application *raw = app.get();
    std::future<void> stopped = std::async(std::launch::async, [raw] { raw->presentThread->stop(); });
    if (stopped.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
        ADD_FAILURE() << "the present thread did not stop within a second";
        std::_Exit(1);
    }
    stopped.get();
    std::future<void> ended = std::async(std::launch::async, [raw] { raw->end(); });
    if (ended.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "end hangs";
        std::_Exit(1);
    }
    ended.get();
}

// A framebuffer the renderer drew is shown from its render target, not from guest memory, until
// the developer switch asks for guest memory.
TEST_F(ApplicationPresentTest, RenderedFramebufferIsShownFromItsTarget) {
    auto app = makeApplication();
    ASSERT_EQ(app->setup(0), Application::SetupResult(0));
    SharedQueueResources &shared = *app->sharedQueueResources;
    RenderWorker *worker = app->framebufferGraphicsWorker.get();
    {
        // Released before the device, once the recording below has run.
        NativeTarget native;
        FramebufferChangePool pool;
        std::lock_guard framebufferLock(shared.framebufferMutex);
        std::lock_guard targetLock(shared.renderTargetMutex);
        shared.framebufferManager.get(ImageAddress, 2, 320, 240);
        RenderTarget *target = shared.renderTargetManager.get(RenderTargetKey(ImageAddress, 320, 2, Framebuffer::Type::Color));
        // Blue at full, alpha 1, in console byte order.
        std::vector<uint8_t> blue(320 * 240 * 2);
        for (size_t i = 0; i < blue.size(); i += 2) {
            blue[i] = 0x00;
            blue[i + 1] = 0x3F;
        }
        FramebufferChange *change = pool.use(worker, FramebufferChange::Type::Color, 320, 240, false);
        RenderWorkerExecution execution(worker);
        target->resize(worker, 320, 240);
        target->clearColorTarget(worker);
        ASSERT_GT(native.copyFromRAM(worker, *change, 320, 240, 2, 0, blue.data(), true, app->shaderLibrary.get()), 0u);
        target->copyFromChanges(worker, *change, 320, 240, 0, app->shaderLibrary.get());
    }
    fillImage(0xF801); // Red at full.
    app->updateScreen();
    EXPECT_EQ(pixelOnceShown(*app, 640, 360, 0x0000FF), 0x0000FFu);

    app->presentQueue->showRAM = true;
    fillImage(0xF83F); // Red and blue.
    app->updateScreen();
    EXPECT_EQ(pixelOnceShown(*app, 640, 360, 0xFF00FF), 0xFF00FFu);
    app->end();
}

} // namespace
} // namespace Gleam

namespace Gleam {
namespace {

// F1 in developer mode opens the inspector, whose "Game editor" window is drawn over the game image
// at every present while the picture elsewhere keeps its colour; F1 again closes it and saves the
// window placement; without developer mode F1 only prints its message.
TEST_F(ApplicationPresentTest, F1OpensTheOverlayOverTheGameImage) {
    auto app = makeApplication();
    app->userConfig.developerMode = true;
    const std::filesystem::path data = std::filesystem::temp_directory_path() / ("inspector-app-" + std::to_string(getpid()));
    std::filesystem::create_directories(data);
    app->userPaths.setupPaths(data);
    ASSERT_EQ(app->setup(0), Application::SetupResult(0));
    auto key = [&](SDL_Scancode scancode) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = scancode;
        return app->sdlEventFilter(&event);
    };
    fillImage(0xF83F);
    app->updateScreen();
    ASSERT_EQ(pixelOnceShown(*app, 300, 400, 0xFF00FF), 0xFF00FFu);

    EXPECT_TRUE(key(SDL_SCANCODE_F1));
    {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        ASSERT_NE(app->presentQueue->inspector, nullptr);
    }
    EXPECT_TRUE(app->inspectorOpened.load());

    // While a file dialog is on screen nothing is fed to the overlay; text is fed and still
    // reaches the host otherwise.
    auto queuedText = [&] {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        kilnui::ImGuiLock imgui(static_cast<Inspector *>(app->presentQueue->inspector.get())->context());
        return ImGui::GetIO().InputQueueCharacters.Size;
    };
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    typed.text.text[0] = 'a';
    FileDialog::openCount++;
    EXPECT_FALSE(app->sdlEventFilter(&typed));
    EXPECT_EQ(queuedText(), 0);
    FileDialog::openCount--;
    EXPECT_FALSE(app->sdlEventFilter(&typed));
    EXPECT_EQ(queuedText(), 1);

    app->state->inspect();
    EXPECT_FALSE(app->inspectorOpened.load());
    // A new picture makes a new present (red at full, alpha 1).
    fillImage(0xF801);
    app->updateScreen();
    EXPECT_EQ(pixelOnceShown(*app, 1000, 360, 0xFF0000), 0xFF0000u) << "the picture beside the overlay";
    // The dark, nearly opaque window background over it.
    const uint32_t overlay = pixelOnceChanged(*app, 300, 400, 0xFF0000);
    EXPECT_LT((overlay >> 16) & 0xFF, 0x40u) << std::hex << overlay;
    EXPECT_LT((overlay >> 8) & 0xFF, 0x40u) << std::hex << overlay;

    EXPECT_TRUE(key(SDL_SCANCODE_F1));
    {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        EXPECT_EQ(app->presentQueue->inspector, nullptr);
    }
    EXPECT_TRUE(std::filesystem::exists(data / "gleam-imgui.ini"));
    // A third F1 opens a new one (its placement comes from that file).
    EXPECT_TRUE(key(SDL_SCANCODE_F1));
    EXPECT_NE(app->presentQueue->inspector, nullptr);
    EXPECT_TRUE(key(SDL_SCANCODE_F1));
    fillImage(0xF83F);
    app->updateScreen();
    EXPECT_EQ(pixelOnceShown(*app, 300, 400, 0xFF00FF), 0xFF00FFu) << "closed";

    app->userConfig.developerMode = false;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(key(SDL_SCANCODE_F1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Inspector is not available: developer mode is not enabled in the configuration.\n");
    EXPECT_EQ(app->presentQueue->inspector, nullptr);
    app->end();
    std::filesystem::remove_all(data);
}

} // namespace
} // namespace Gleam
