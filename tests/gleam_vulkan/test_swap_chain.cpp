// Swap-chain tests: they present to a window of the X server the test runs under.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "gleam_linux_window.hpp"
#include "vulkan_test_support.hpp"

// X11's headers define macros (None, Bool, ...) that must come after every C++ header.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Gleam {
namespace {

class VulkanSwapChainWindowTest : public test::VulkanTest {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "x11", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("Swap chain test", 0, 0, 320, 240, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
        renderWindow.window = window;
        renderWindow.display = info.info.x11.display;
        renderWindow.xWindow = info.info.x11.window;
        screen = XOpenDisplay(nullptr);
        ASSERT_NE(screen, nullptr);

        test::VulkanTest::SetUp();
        acquireSemaphore = device->createCommandSemaphore();
    }

    void TearDown() override {
        if (swapChain != nullptr) finishPresents();
        framebuffers.clear();
        drawSemaphores.clear();
        swapChain.reset();
        acquireSemaphore.reset();
        test::VulkanTest::TearDown();
        if (screen != nullptr) XCloseDisplay(screen);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // As the present thread does before it resizes: an empty submission that retires the
    // presents queued before it.
    void finishPresents() {
        commandList->begin();
        submitAndWait();
    }

    // After a resize the framebuffers and the per-image semaphores are made again.
    void rebuildFramebuffers() {
        finishPresents();
        framebuffers.clear();
        drawSemaphores.clear();
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const RenderTexture *attachments[] = {swapChain->getTexture(i)};
            RenderFramebufferDesc desc;
            desc.colorAttachments = attachments;
            desc.colorAttachmentsCount = 1;
            framebuffers.push_back(device->createFramebuffer(desc));
            ASSERT_NE(framebuffers.back(), nullptr);
            drawSemaphores.push_back(device->createCommandSemaphore());
        }
    }

    void presentClear(RenderColor color) {
        uint32_t index = 0;
        ASSERT_TRUE(swapChain->acquireTexture(acquireSemaphore.get(), &index));
        RenderTexture *texture = swapChain->getTexture(index);
        commandList->begin();
        const RenderTextureBarrier toColor = {texture, RenderTextureLayout::COLOR_WRITE};
        commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        commandList->setFramebuffer(framebuffers[index].get());
        commandList->clearColor(0, color);
        const RenderTextureBarrier toPresent = {texture, RenderTextureLayout::PRESENT};
        commandList->barriers(RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
        commandList->end();
        const RenderCommandList *lists[] = {commandList.get()};
        RenderCommandSemaphore *waits[] = {acquireSemaphore.get()};
        RenderCommandSemaphore *signals[] = {drawSemaphores[index].get()};
        queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
        queue->waitForCommandFence(fence.get());
        EXPECT_TRUE(swapChain->present(index, signals, 1));
    }

    // The screen's pixel at (x, y) as 0xRRGGBB, once it shows the expected value. The server shows
    // a present at a time of its own, which nothing here can wait for; the generous limit only
    // matters on a failure or on a heavily loaded machine.
    unsigned long screenPixel(int x, int y, unsigned long expected) {
        unsigned long pixel = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit) {
            XImage *image = XGetImage(screen, DefaultRootWindow(screen), x, y, 1, 1, AllPlanes, ZPixmap);
            if (image != nullptr) {
                pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
                XDestroyImage(image);
            }
            if (pixel == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pixel;
    }

    SDL_Window *window = nullptr;
    Display *screen = nullptr;
    RenderWindow renderWindow;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::unique_ptr<RenderCommandSemaphore> acquireSemaphore;
    std::vector<std::unique_ptr<RenderCommandSemaphore>> drawSemaphores;
    std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
};

TEST_F(VulkanSwapChainWindowTest, PresentsClearsAndFollowsTheWindowsSize) {
    swapChain = queue->createSwapChain(renderWindow, 2, RenderFormat::B8G8R8A8_UNORM);
    ASSERT_NE(swapChain, nullptr);
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWidth(), 320u);
    EXPECT_EQ(swapChain->getHeight(), 240u);
    EXPECT_GE(swapChain->getTextureCount(), 2u);
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    rebuildFramebuffers();

    for (int round = 0; round < 10; round++) presentClear(RenderColor{0.0f, 0.5f, 0.25f, 1.0f});
    EXPECT_EQ(screenPixel(160, 120, 0x008040), 0x008040u);

    SDL_SetWindowSize(window, 400, 300);
    SDL_PumpEvents();
    XSync(renderWindow.display, False);
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getWidth(), 400u);
    EXPECT_EQ(swapChain->getHeight(), 300u);
    EXPECT_EQ(static_cast<VulkanTexture *>(swapChain->getTexture(0))->desc.width, 400u);
    rebuildFramebuffers();
    for (int round = 0; round < 3; round++) presentClear(RenderColor{0.25f, 0.0f, 0.5f, 1.0f});
    EXPECT_EQ(screenPixel(380, 280, 0x400080), 0x400080u);
}

// A window wider or taller than the device makes images gets no swap chain of its size (that would
// be one outside the device's limits): the images stay as they are until it is made smaller.
TEST_F(VulkanSwapChainWindowTest, AWindowLargerThanTheDeviceMakesImagesKeepsTheImagesItHad) {
    swapChain = queue->createSwapChain(renderWindow, 2, RenderFormat::B8G8R8A8_UNORM);
    ASSERT_NE(swapChain, nullptr);
    ASSERT_TRUE(swapChain->resize());
    const uint32_t largest = static_cast<VulkanCommandQueue *>(queue.get())->device->physicalDeviceProperties.limits.maxImageDimension2D;
    const std::pair<int, int> tooLarge[] = {{int(largest) + 16, 200}, {200, int(largest) + 16}};
    for (auto [w, h] : tooLarge) {
        SDL_SetWindowSize(window, w, h);
        SDL_PumpEvents();
        XSync(renderWindow.display, False);
        int shownW = 0, shownH = 0;
        SDL_GetWindowSize(window, &shownW, &shownH);
        if (uint32_t(std::max(shownW, shownH)) <= largest) {
            GTEST_SKIP() << "the X server does not make windows larger than " << largest << " pixels";
        }
        EXPECT_FALSE(swapChain->resize()) << w << " x " << h;
        EXPECT_EQ(static_cast<VulkanTexture *>(swapChain->getTexture(0))->desc.width, 320u);
    }
    SDL_SetWindowSize(window, 400, 300);
    SDL_PumpEvents();
    XSync(renderWindow.display, False);
    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getWidth(), 400u);
    rebuildFramebuffers();
    presentClear(RenderColor{0.25f, 0.0f, 0.5f, 1.0f});
}

TEST_F(VulkanSwapChainWindowTest, VsyncChangesWaitForTheNextResize) {
    swapChain = queue->createSwapChain(renderWindow, 3, RenderFormat::B8G8R8A8_UNORM);
    ASSERT_NE(swapChain, nullptr);
    ASSERT_TRUE(swapChain->resize());
    ASSERT_TRUE(static_cast<VulkanSwapChain *>(swapChain.get())->immediatePresentModeSupported);
    swapChain->setVsyncEnabled(false);
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isVsyncEnabled());
    EXPECT_FALSE(swapChain->needsResize());
    rebuildFramebuffers();
    presentClear(RenderColor{1.0f, 1.0f, 1.0f, 1.0f});
}

// Images whose views could not be made are not handed out as a usable swap chain: the resize
// fails, and the next one makes them again.
TEST_F(VulkanSwapChainWindowTest, AResizeWhoseImageViewsFailIsNoSuccess) {
    swapChain = queue->createSwapChain(renderWindow, 2, RenderFormat::B8G8R8A8_UNORM);
    ASSERT_NE(swapChain, nullptr);
    {
        test::ScopedVulkanFunction refuse(vkCreateImageView, [](VkDevice, const VkImageViewCreateInfo *, const VkAllocationCallbacks *, VkImageView *) {
            return VK_ERROR_OUT_OF_HOST_MEMORY;
        });
        testing::internal::CaptureStderr();
        EXPECT_FALSE(swapChain->resize());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("vkCreateImageView failed with error code 0xFFFFFFFF.\n"), std::string::npos);
        EXPECT_TRUE(swapChain->isEmpty());
        EXPECT_TRUE(swapChain->needsResize());
    }
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    rebuildFramebuffers();
    presentClear(RenderColor{0.0f, 0.5f, 0.25f, 1.0f});
}

// With display timing the refresh rate is the swap chain's: before it has one (no resize yet, or
// none that succeeded) the rate is unknown, and the driver is not asked about a swap chain that
// does not exist.
TEST_F(VulkanSwapChainWindowTest, TheDisplayTimingRateNeedsASwapChain) {
    static VkSwapchainKHR asked;
    asked = VK_NULL_HANDLE;
    static int calls;
    calls = 0;
    test::ScopedVulkanFunction timing(vkGetRefreshCycleDurationGOOGLE, [](VkDevice, VkSwapchainKHR swapChain, VkRefreshCycleDurationGOOGLE *duration) {
        calls++;
        asked = swapChain;
        duration->refreshDuration = 16666667; // 60 Hz
        return VK_SUCCESS;
    });
    static_cast<VulkanCommandQueue *>(queue.get())->device->capabilities.displayTiming = true;
    swapChain = queue->createSwapChain(renderWindow, 2, RenderFormat::B8G8R8A8_UNORM);
    ASSERT_NE(swapChain, nullptr);
    EXPECT_EQ(swapChain->getRefreshRate(), 0u);
    EXPECT_EQ(calls, 0);

    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getRefreshRate(), 60u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(asked, static_cast<VulkanSwapChain *>(swapChain.get())->vk);
}

// The wait before a present is for the present before it on the same swap chain: one remade by a
// resize has shown nothing of what the old one was given, so its first present waits for nothing
// (a wait for an earlier one could only run out its time).
TEST_F(VulkanSwapChainWindowTest, TheWaitAfterAResizeIsForPresentsOfTheNewImages) {
    // The software device has no present ids: they are taken off the presents, and the waits
    // only noted.
    static std::vector<std::pair<VkSwapchainKHR, uint64_t>> waits;
    static PFN_vkQueuePresentKHR queuePresent;
    waits.clear();
    queuePresent = vkQueuePresentKHR;
    test::ScopedVulkanFunction present(vkQueuePresentKHR, [](VkQueue queue, const VkPresentInfoKHR *info) {
        VkPresentInfoKHR withoutIds = *info;
        withoutIds.pNext = nullptr;
        return queuePresent(queue, &withoutIds);
    });
    test::ScopedVulkanFunction wait(vkWaitForPresentKHR, [](VkDevice, VkSwapchainKHR swapChain, uint64_t presentId, uint64_t) {
        waits.emplace_back(swapChain, presentId);
        return VK_SUCCESS;
    });
    static_cast<VulkanCommandQueue *>(queue.get())->device->capabilities.presentWait = true;
    swapChain = queue->createSwapChain(renderWindow, 2, RenderFormat::B8G8R8A8_UNORM);
    ASSERT_NE(swapChain, nullptr);
    VulkanSwapChain *vulkanSwapChain = static_cast<VulkanSwapChain *>(swapChain.get());
    auto presentRounds = [&](int rounds) {
        for (int round = 0; round < rounds; round++) {
            swapChain->wait();
            presentClear(RenderColor{0.0f, 0.5f, 0.25f, 1.0f});
        }
    };

    ASSERT_TRUE(swapChain->resize());
    rebuildFramebuffers();
    presentRounds(3);
    // Each present waits for the one two before it: the third for the first.
    const std::vector<std::pair<VkSwapchainKHR, uint64_t>> first = {{vulkanSwapChain->vk, 1}};
    EXPECT_EQ(waits, first);

    waits.clear();
    SDL_SetWindowSize(window, 400, 300);
    SDL_PumpEvents();
    XSync(renderWindow.display, False);
    ASSERT_TRUE(swapChain->resize());
    rebuildFramebuffers();
    presentRounds(3);
    // Presents 4 to 6 go to the new swap chain: 4 and 5 wait for nothing, 6 for 4.
    const std::vector<std::pair<VkSwapchainKHR, uint64_t>> second = {{vulkanSwapChain->vk, 4}};
    EXPECT_EQ(waits, second);
}

TEST_F(VulkanSwapChainWindowTest, AWindowWithoutACompatibleFormatGetsNoSwapChain) {
    testing::internal::CaptureStderr();
    swapChain = queue->createSwapChain(renderWindow, 2, RenderFormat::R32G32B32A32_FLOAT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No compatible surface formats were found.\n");
    EXPECT_EQ(swapChain, nullptr);
}

// A window with no X11 connection behind it (as SDL's Wayland windows have) gets no swap chain and
// one line saying why; no surface is made over a null display.
TEST_F(VulkanSwapChainWindowTest, AWindowWithoutAnX11DisplayGetsNoSwapChain) {
    RenderWindow withoutDisplay;
    testing::internal::CaptureStderr();
    swapChain = queue->createSwapChain(withoutDisplay, 2, RenderFormat::B8G8R8A8_UNORM);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The window has no X11 display to present to.\n");
    EXPECT_EQ(swapChain, nullptr);
}

TEST(LinuxWindowTest, WorkerThreadsReadTheCacheAndQueueUpdates) {
    setenv("SDL_VIDEODRIVER", "x11", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window *window = SDL_CreateWindow("Window helper test", 10, 20, 320, 240, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr);

    // Made on a worker while the main thread keeps running the queued tasks.
    std::unique_ptr<LinuxWindow> helper;
    std::atomic<bool> made = false;
    std::thread worker([&] {
        helper = std::make_unique<LinuxWindow>(window);
        made = true;
    });
    while (!made) LinuxWindow::runMainThreadTasks();
    worker.join();
    LinuxWindowAttributes attributes;
    std::thread([&] { helper->getWindowAttributes(&attributes); }).join();
    EXPECT_EQ(attributes.width, 320);
    EXPECT_EQ(attributes.height, 240);

    // A worker sees a change only after the main thread ran the update its read queued.
    SDL_SetWindowSize(window, 200, 100);
    std::thread([&] { helper->getWindowAttributes(&attributes); }).join();
    EXPECT_EQ(attributes.width, 320);
    LinuxWindow::runMainThreadTasks();
    std::thread([&] { helper->getWindowAttributes(&attributes); }).join();
    EXPECT_EQ(attributes.width, 200);
    EXPECT_EQ(attributes.height, 100);

    // The full-screen toggle runs on the main thread too.
    std::thread([&] { helper->toggleFullscreen(); }).join();
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    LinuxWindow::runMainThreadTasks();
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP));
    helper->toggleFullscreen();
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);

    // Updates still queued when the helper goes away are dropped.
    std::thread([&] { helper->updateWindowAttributesInternal(false); }).join();
    helper.reset();
    LinuxWindow::runMainThreadTasks();
    SDL_DestroyWindow(window);
    SDL_Quit();
}

} // namespace
} // namespace Gleam
