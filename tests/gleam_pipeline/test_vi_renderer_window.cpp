// The VI pass presenting into a window under an X server, checked on a screenshot of the screen.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "gleam_render_window.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_vi_renderer.hpp"
#include "vulkan_test_support.hpp"

// After the renderer's headers: Xlib defines macros such as None.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Gleam;

namespace {

// The pixel positions written out in the tests, such as 160, 640, 1120 and 360, follow from this
// window size and must change with it.
constexpr int WindowWidth = 1280;
constexpr int WindowHeight = 720;

using Rgb = uint32_t; // 0xRRGGBB

// Holds a window, a Vulkan device and a swap chain for each test. A test makes a texture with
// makeTexture, draws it with present and reads the result back with screenshot, so what is checked
// is what the X server shows and not an image read back from the device.
struct VIRendererWindowTest : ::testing::Test {
    void SetUp() override {
        // The final 0 keeps a driver already set in the environment. It has to come before
        // SDL_Init, which picks the driver, and the code below reads the X11 members of the window
        // information.
        setenv("SDL_VIDEODRIVER", "x11", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // Placed at 0,0 without a border, so that window coordinates are also screen coordinates
        // and the root window can be captured directly.
        window = SDL_CreateWindow("VI test", 0, 0, WindowWidth, WindowHeight, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_SysWMinfo info;
        // SDL requires the version to be filled in before SDL_GetWindowWMInfo is called, and the
        // call fails without it.
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
        renderWindow.window = window;
        renderWindow.display = info.info.x11.display;
        renderWindow.xWindow = info.info.x11.window;
        // A connection of the test's own for reading the screen, apart from the one SDL opened for
        // the window.
        screen = XOpenDisplay(nullptr);
        ASSERT_NE(screen, nullptr);

        test::enableValidation();
        renderInterface = CreateVulkanInterface();
        device = renderInterface->createDevice();
        worker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", RenderCommandListType::DIRECT);
        library = std::make_unique<ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        swapChain = worker->commandQueue->createSwapChain(renderWindow, 2, RenderFormat::B8G8R8A8_UNORM);
        ASSERT_NE(swapChain, nullptr);
        ASSERT_TRUE(swapChain->resize());
        ASSERT_EQ(swapChain->getWidth(), uint32_t(WindowWidth));
        // The count is asked of the swap chain and not assumed to be the 2 requested. Framebuffers
        // and draw semaphores are stored in image order, so the index from acquireTexture selects
        // all three.
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const RenderTexture *attachments[] = {swapChain->getTexture(i)};
            RenderFramebufferDesc desc;
            desc.colorAttachments = attachments;
            desc.colorAttachmentsCount = 1;
            framebuffers.push_back(device->createFramebuffer(desc));
            drawSemaphores.push_back(device->createCommandSemaphore());
        }
        // One is enough, because present waits for the fence of the work that consumes it before
        // the next acquire.
        acquireSemaphore = device->createCommandSemaphore();
    }

    // gtest runs this even when SetUp stopped at a failed ASSERT, so anything may still be null.
    // Objects are released before what they were made from: the resources before the device, the
    // device before the interface, and the swap chain before its window.
    void TearDown() override {
        if (worker != nullptr) {
            // Retires the presents queued before it.
            worker->commandList->begin();
            worker->commandList->end();
            worker->execute();
            worker->wait();
        }
        viRenderer.reset();
        framebuffers.clear();
        drawSemaphores.clear();
        acquireSemaphore.reset();
        swapChain.reset();
        library.reset();
        worker.reset();
        device.reset();
        renderInterface.reset();
        if (screen != nullptr) XCloseDisplay(screen);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // A texture of the size whose pixels come from colorAt(x, y) as 0xRRGGBB.
    std::unique_ptr<RenderTexture> makeTexture(uint32_t width, uint32_t height, const std::function<Rgb(uint32_t, uint32_t)> &colorAt) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = width;
        desc.height = height;
        desc.format = RenderFormat::R8G8B8A8_UNORM;
        std::unique_ptr<RenderTexture> texture = device->createTexture(desc);
        RenderBufferDesc bufferDesc;
        // Rows are packed with no padding, which has to agree with the row width passed to
        // PlacedFootprint below.
        bufferDesc.size = uint64_t(width) * height * 4;
        bufferDesc.heapType = RenderHeapType::UPLOAD;
        std::unique_ptr<RenderBuffer> upload = device->createBuffer(bufferDesc);
        auto *bytes = static_cast<uint8_t *>(upload->map());
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                const Rgb c = colorAt(x, y);
                uint8_t *p = bytes + 4 * (uint64_t(y) * width + x);
                // R8G8B8A8 stores red in the first byte, so 0xFF0000 is written as FF 00 00 FF.
                p[0] = uint8_t(c >> 16);
                p[1] = uint8_t(c >> 8);
                p[2] = uint8_t(c);
                p[3] = 255;
            }
        }
        upload->unmap();
        // Declared after the upload buffer and so destroyed before it: whatever its destructor
        // does with the recorded list happens while the source of the copy still exists.
        RenderWorkerExecution execution(worker.get());
        const RenderTextureBarrier toCopy = {texture.get(), RenderTextureLayout::COPY_DEST};
        worker->commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        worker->commandList->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                               RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1, width));
        // The VI pass samples the texture, so it leaves the copy layout for the shader one in the
        // same list.
        const RenderTextureBarrier toRead = {texture.get(), RenderTextureLayout::SHADER_READ};
        worker->commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        return texture;
    }

    // Clears the window's image to black, draws the VI pass over it and presents.
    void present(const RenderTexture *texture, uint32_t textureWidth, uint32_t textureHeight, float scale, const VI &vi,
                 UserConfiguration::Filtering filtering) {
        uint32_t index = 0;
        // A failed ASSERT returns from this helper only; the calling test carries on and fails
        // again at its screenshot checks.
        ASSERT_TRUE(swapChain->acquireTexture(acquireSemaphore.get(), &index));
        RenderTexture *image = swapChain->getTexture(index);
        RenderCommandList *list = worker->commandList.get();
        list->begin();
        const RenderTextureBarrier toColor = {image, RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        // Must match the acquired image, as the swap chain need not hand out its images in a fixed
        // order.
        list->setFramebuffer(framebuffers[index].get());
        list->clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
        VIRenderer::RenderParams params;
        params.device = device.get();
        params.commandList = list;
        params.texture = texture;
        params.swapChain = swapChain.get();
        params.shaderLibrary = library.get();
        // Scale and texture size have to be passed as a pair: the registers always describe
        // 320x240, so a 640x480 texture comes with a scale of 2.
        params.resolutionScale = float2(scale, scale);
        params.downsampleMultiplier = 1;
        params.textureSize[0] = textureWidth;
        params.textureSize[1] = textureHeight;
        params.filtering = filtering;
        params.vi = &vi;
        viRenderer->render(params);
        // The image must be in the present layout before the list ends, since presentation happens
        // outside of it.
        const RenderTextureBarrier toPresent = {image, RenderTextureLayout::PRESENT};
        list->barriers(RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
        list->end();
        const RenderCommandList *lists[] = {list};
        // The chain is acquire, draw, present: the draw waits until the image is available, and
        // the present waits on the semaphore the draw signals.
        RenderCommandSemaphore *waits[] = {acquireSemaphore.get()};
        RenderCommandSemaphore *signals[] = {drawSemaphores[index].get()};
        worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker->commandFence.get());
        // Waiting here lets the next call record into the same command list and reuse the acquire
        // semaphore, and lets the caller free the texture.
        worker->commandQueue->waitForCommandFence(worker->commandFence.get());
        EXPECT_TRUE(swapChain->present(index, signals, 1));
    }

    // The screen as 0xRRGGBB pixels once the probe pixel shows the expected colour. The X server
    // shows a present at a time of its own; the limit matters only on a failure.
    std::vector<Rgb> screenshot(int probeX, int probeY, Rgb expected) {
        // Running out of time raises no failure here: the screen is captured as it is, and the
        // caller's comparisons report the difference.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit) {
            XImage *probe = XGetImage(screen, DefaultRootWindow(screen), probeX, probeY, 1, 1, AllPlanes, ZPixmap);
            // The mask drops bits above the 24 colour bits. A failed capture counts as black,
            // which cannot end the wait early as long as callers expect a colour other than black.
            const Rgb pixel = probe != nullptr ? Rgb(XGetPixel(probe, 0, 0) & 0xFFFFFF) : 0;
            if (probe != nullptr) XDestroyImage(probe);
            if (pixel == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Taken only after the probe matched, in a single request, so all the pixels come from one
        // moment.
        XImage *image = XGetImage(screen, DefaultRootWindow(screen), 0, 0, WindowWidth, WindowHeight, AllPlanes, ZPixmap);
        std::vector<Rgb> pixels(size_t(WindowWidth) * WindowHeight);
        for (int y = 0; y < WindowHeight; y++) {
            for (int x = 0; x < WindowWidth; x++) pixels[size_t(y) * WindowWidth + x] = Rgb(XGetPixel(image, x, y) & 0xFFFFFF);
        }
        XDestroyImage(image);
        return pixels;
    }

    // The two raw pointers are released by hand in TearDown and start as null so that it can tell
    // whether SetUp got that far.
    SDL_Window *window = nullptr;
    Display *screen = nullptr;
    RenderWindow renderWindow;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::unique_ptr<RenderCommandSemaphore> acquireSemaphore;
    std::vector<std::unique_ptr<RenderCommandSemaphore>> drawSemaphores;
    std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
    // Made anew with the fixture for each test, so a descriptor set from one test is never seen by
    // the next.
    std::unique_ptr<VIRenderer> viRenderer = std::make_unique<VIRenderer>();
};

// Registers of a 320 x 240 16-bit picture.
VI picture320x240() {
    // Each START register packs the start in its high half and the end in its low half.
    // Horizontally that is 748 - 108 = 640 units, and the X scale of 0x200, half of 0x400, brings
    // them to 320 texels.
    VI vi;
    vi.STATUS = 2;
    vi.WIDTH = 320;
    vi.H_START = (108 << 16) | 748;
    vi.V_START = (37 << 16) | (37 + 474);
    vi.X_SCALE = 0x200;
    vi.Y_SCALE = 0x400;
    return vi;
}

// Ordered top left, top right, bottom left, bottom right, so the index is 2 for the lower half
// plus 1 for the right half. Four different colours expose a flip or a swap of the axes, and none
// is the black of the bars.
constexpr Rgb Quadrants[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

} // namespace

// A 4:3 picture in a 16:9 window: black bars of 160 pixels, each quadrant in its 480 x 360 block,
// whether the texture holds the picture at 1x or at 2x.
TEST_F(VIRendererWindowTest, PictureIsLetterboxedWithNearestTexels) {
    for (const uint32_t scale : {1u, 2u}) {
        SCOPED_TRACE(scale);
        const uint32_t w = 320 * scale, h = 240 * scale;
        std::unique_ptr<RenderTexture> texture =
            makeTexture(w, h, [&](uint32_t x, uint32_t y) { return Quadrants[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)]; });
        for (int round = 0; round < 3; round++) present(texture.get(), w, h, float(scale), picture320x240(), UserConfiguration::Filtering::Nearest);
        // The probe lies well inside the bottom right block, which spans 640 to 1119 across and
        // 360 to 719 down.
        const std::vector<Rgb> pixels = screenshot(1000, 600, Quadrants[3]);
        uint32_t wrong = 0;
        for (int y = 0; y < WindowHeight; y++) {
            for (int x = 0; x < WindowWidth; x++) {
                Rgb expected = 0;
                // The height of 720 allows a width of 720 * 4 / 3 = 960, which leaves 320 to share
                // between the bars: the picture runs from 160 to 1119 with its middle at 640.
                if (x >= 160 && x < 1120) expected = Quadrants[(y >= 360 ? 2 : 0) + (x >= 640 ? 1 : 0)];
                const Rgb actual = pixels[size_t(y) * WindowWidth + x];
                // The counter moves only for a wrong pixel, because && skips it otherwise. The
                // first five are printed and the rest just counted, so a wholly wrong picture does
                // not print 921600 failures.
                if (actual != expected && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << actual << " instead of " << expected;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// The VI's gamma bit raises mid-grey 128 to about 186; without it the grey stays.
TEST_F(VIRendererWindowTest, GammaBitBrightensMidGrey) {
    std::unique_ptr<RenderTexture> texture = makeTexture(320, 240, [](uint32_t, uint32_t) { return Rgb(0x808080); });
    VI vi = picture320x240();
    present(texture.get(), 320, 240, 1.0f, vi, UserConfiguration::Filtering::Nearest);
    // Sets the baseline with the gamma bit clear: 128 must come through unchanged, so the later
    // brightening can only come from the bit.
    EXPECT_EQ(screenshot(640, 360, 0x808080)[360 * WindowWidth + 640], 0x808080u);
    vi.STATUS |= 0x8;
    for (int round = 0; round < 3; round++) present(texture.get(), 320, 240, 1.0f, vi, UserConfiguration::Filtering::Nearest);
    // The probe waits for the brightened colour, or the plain grey of the earlier present could
    // still be on screen when the capture is taken.
    const Rgb pixel = screenshot(640, 360, 0xBABABA)[360 * WindowWidth + 640];
    // An exponent of 1 / 2.2 gives 255 * (128 / 255)^(1 / 2.2), about 186.4, hence a tolerance of
    // 1 per channel. A shade off by one never matches the probe, so the wait then runs to its
    // limit before this check accepts it.
    for (int shift : {0, 8, 16}) EXPECT_NEAR(int((pixel >> shift) & 0xFF), 186, 1);
}

// The descriptor set depends on the sampler only: linear and pixel scaling share one.
TEST_F(VIRendererWindowTest, FilteringSwitchesRebuildTheSetOnlyForAnotherSampler) {
    std::unique_ptr<RenderTexture> texture = makeTexture(320, 240, [](uint32_t x, uint32_t) { return x < 160 ? Rgb(0xFF0000) : Rgb(0x0000FF); });
    const VI vi = picture320x240();
    present(texture.get(), 320, 240, 1.0f, vi, UserConfiguration::Filtering::Linear);
    // Kept only to compare addresses: the same pointer after the next present means the set was
    // not rebuilt.
    const VideoInterfaceDescriptorSet *linearSet = viRenderer->descriptorSet.get();
    ASSERT_NE(linearSet, nullptr);
    EXPECT_EQ(viRenderer->descriptorSetSampler, library->samplerLibrary.linear.borderBorder.get());
    present(texture.get(), 320, 240, 1.0f, vi, UserConfiguration::Filtering::AntiAliasedPixelScaling);
    EXPECT_EQ(viRenderer->descriptorSet.get(), linearSet);
    present(texture.get(), 320, 240, 1.0f, vi, UserConfiguration::Filtering::Nearest);
    // The sampler is compared from here on instead of the address, as a newly made set could be
    // placed where a released one was.
    EXPECT_EQ(viRenderer->descriptorSetSampler, library->samplerLibrary.nearest.borderBorder.get());
    // Pixel scaling keeps texel interiors exact: the picture's left half is red.
    present(texture.get(), 320, 240, 1.0f, vi, UserConfiguration::Filtering::AntiAliasedPixelScaling);
    EXPECT_EQ(viRenderer->descriptorSetSampler, library->samplerLibrary.linear.borderBorder.get());
    const std::vector<Rgb> pixels = screenshot(400, 360, 0xFF0000);
    // The picture is drawn at 3 window pixels per texel from x = 160, so x = 400 falls in texel 80
    // and x = 900 in texel 246, both far from the colour edge at texel 160. The last check, x =
    // 100, lies in the left bar.
    EXPECT_EQ(pixels[360 * WindowWidth + 400], 0xFF0000u);
    EXPECT_EQ(pixels[360 * WindowWidth + 900], 0x0000FFu);
    EXPECT_EQ(pixels[360 * WindowWidth + 100], 0x000000u);
}
