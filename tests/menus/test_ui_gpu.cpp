// The menus drawn by the Vulkan device (lavapipe here) with the validation layer on: a frame of
// ImGui shapes and text over a target cleared to blue, read back.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <imgui.h>

#include "kilnui/menus.hpp"
#include "kilnui/ui_context.hpp"
#include "vulkan_test_support.hpp"

namespace kilnui {
namespace {

using namespace Gleam;

// A screen without widgets or events: it draws at fixed pixel positions, which the test below
// samples, so a shape moved here must be moved there too.
struct ShapesScreen : MenuController {
    void register_events(UiEventListenerInstancer&) override {}
    void draw(MenuFrame&) override {
        ImDrawList* draw = ImGui::GetForegroundDrawList();
        draw->AddRectFilled({100, 100}, {300, 300}, IM_COL32(255, 0, 0, 255));
        draw->AddRectFilled({400, 100}, {600, 300}, IM_COL32(0, 255, 0, 128));
        // The clip keeps x from 700 to 800 of a rectangle from 650 to 850, leaving 50 pixels to be
        // cut on each side. Without the matching pop, the text at x = 100 would be clipped away as
        // well.
        draw->PushClipRect({700, 100}, {800, 300});
        draw->AddRectFilled({650, 100}, {850, 300}, IM_COL32(255, 0, 0, 255));
        draw->PopClipRect();
        draw->AddText(nullptr, 40.0f, {100, 400}, IM_COL32_WHITE, "Starwatch");
    }
};

// Both helpers record into the fixture's one command list, and each begins it and waits for it to
// finish, so one must not be called while the other is recording.
class InterfaceGpu : public test::VulkanTest {
protected:
    static constexpr uint32_t width = 1920;
    static constexpr uint32_t height = 1080;

    // The target's pixels as B, G, R, A.
    std::vector<uint8_t> readBack(RenderTexture* texture) {
        std::unique_ptr<RenderBuffer> readback = createBuffer(uint64_t(width) * height * 4, RenderHeapType::READBACK);
        commandList->begin();
        const RenderTextureBarrier toCopy = {texture, RenderTextureLayout::COPY_SOURCE};
        commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        // The row length equals the width, so rows are packed without padding; the single copy
        // below and the test's pixel offsets depend on that.
        commandList->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::B8G8R8A8_UNORM, width, height, 1, width),
                                       RenderTextureCopyLocation::Subresource(texture));
        const RenderBufferBarrier toHost = {readback.get(), RenderBufferAccess::READ};
        commandList->barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
        // The buffer may be mapped only after the device has finished the copy into it.
        submitAndWait();
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        std::memcpy(pixels.data(), readback->map(), pixels.size());
        readback->unmap();
        return pixels;
    }

    // One frame as the present thread draws it: the picture (here a blue clear), then the menus.
    void drawFrame(RenderTexture* target, RenderFramebuffer* framebuffer) {
        commandList->begin();
        const RenderTextureBarrier toColor = {target, RenderTextureLayout::COLOR_WRITE};
        commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        commandList->setFramebuffer(framebuffer);
        // The clear wipes the previous frame, so each frame's half-transparent shape blends with
        // plain blue and not with its own earlier result.
        commandList->clearColor(0, RenderColor{0.0f, 0.0f, 1.0f, 1.0f});
        draw_hook(commandList.get(), framebuffer);
        submitAndWait();
    }
};

TEST_F(InterfaceGpu, ShapesBlendsClipsAndTextOverTheFrame) {
    // The font setting, the screen and the window size are all in place before the interface is
    // set up and draws.
    setenv("SV_MENUS_BUILTIN_FONT", "1", 1);
    set_menu_controller_factory(Menu::Launcher, [] { return std::unique_ptr<MenuController>(new ShapesScreen); });
    set_current_menu(Menu::Launcher);
    set_window_size(int(width), int(height));
    init_hook(renderInterface.get(), device.get());

    std::unique_ptr<RenderTexture> target = device->createTexture(texture2D(width, height, RenderFormat::B8G8R8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
    ASSERT_NE(target, nullptr);
    // The description only points at this array, so it must live until the framebuffer is created.
    const RenderTexture* attachments[] = {target.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    std::unique_ptr<RenderFramebuffer> framebuffer = device->createFramebuffer(framebufferDesc);
    ASSERT_NE(framebuffer, nullptr);

    drawFrame(target.get(), framebuffer.get());
    drawFrame(target.get(), framebuffer.get());
    std::vector<uint8_t> pixels = readBack(target.get());
    auto at = [&](int x, int y) {
        const uint8_t* p = &pixels[4 * (size_t(y) * width + x)];
        // Bytes are stored B, G, R, A and returned as R, G, B. Pixel (200, 200) starts at byte 4 x
        // (200 x 1920 + 200) = 1,536,800.
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    EXPECT_EQ(at(200, 200), (std::array<int, 3>{255, 0, 0})) << "inside the filled rectangle";
    EXPECT_EQ(at(50, 50), (std::array<int, 3>{0, 0, 255})) << "outside";
    // Green gives 255 x 128/255 = 128 and the blue beneath keeps 255 x 127/255 = 127; the margin
    // of 2 allows for rounding.
    const std::array<int, 3> blend = at(500, 200);
    EXPECT_NEAR(blend[0], 0, 2);
    EXPECT_NEAR(blend[1], 128, 2) << "green at 128/255 over blue";
    EXPECT_NEAR(blend[2], 127, 2);
    EXPECT_EQ(at(750, 200), (std::array<int, 3>{255, 0, 0})) << "inside the clip rectangle";
    EXPECT_EQ(at(680, 200), (std::array<int, 3>{0, 0, 255})) << "past the clip's left edge";
    EXPECT_EQ(at(820, 200), (std::array<int, 3>{0, 0, 255})) << "past the clip's right edge";
    int text = 0;
    for (int y = 400; y < 450; y++) {
        for (int x = 100; x < 400; x++) {
            // The blue background has no red and the red shapes end at y = 300, so strong red in
            // this box can only be the white text.
            text += at(x, y)[0] > 128;
        }
    }
    EXPECT_GT(text, 100) << "the text's pixels";

    // Without a menu the hook records nothing: the picture stays as drawn.
    set_current_menu(Menu::None);
    drawFrame(target.get(), framebuffer.get());
    pixels = readBack(target.get());
    // This point was red in the earlier frames, so blue shows that the clear ran and no shape
    // followed it.
    EXPECT_EQ(at(200, 200), (std::array<int, 3>{0, 0, 255}));

    // Every object of the interface goes before the device: the validation layer reports any left.
    deinit_hook();
    // The framebuffer refers to the target, so it goes first.
    framebuffer.reset();
    target.reset();
    // The factory is shared beyond this test; clearing it keeps this screen out of later ones.
    set_menu_controller_factory(Menu::Launcher, nullptr);
}

} // namespace
} // namespace kilnui
