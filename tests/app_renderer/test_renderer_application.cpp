// The render context on the renderer application: it sets up on the Vulkan back-end in the
// host's SDL window and runs the synthetic game's graphics task through the renderer core.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include <SDL2/SDL.h>
#include <xxhash.h>

#include "gleam_gbi_database.hpp"
#include "hostos/renderer.hpp"
#include "picture.h"
#include "vale/gleam_renderer_application.hpp"
#include "vale/render_capabilities.hpp"
#include "vale/render_context.hpp"

namespace {

namespace os = hostos::renderer;
using vale::renderer::GleamContext;

constexpr uint32_t GuestSize = 0x800000;
constexpr uint32_t Block = 0x200000;
constexpr uint32_t Framebuffer = 0x100000;
constexpr uint32_t Text = 0x180000, Data = 0x181000;

struct RendererApplicationTest : ::testing::Test {
    uint8_t *rdram = nullptr;
    SDL_Window *window = nullptr;

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "x11", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("render context", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                                  SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        void *memory = mmap(nullptr, GuestSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        rdram = static_cast<uint8_t *>(memory);
        vale::renderer::register_gleam_application();
    }

    void TearDown() override {
        vale::renderer::set_application_factory(nullptr);
        Gleam::GBIManager::restoreSegmentsForTesting();
        if (rdram != nullptr) munmap(rdram, GuestSize);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    void writeWord(uint32_t address, uint32_t value) { *reinterpret_cast<uint32_t *>(rdram + address) = value; }

    // The game's microcode in guest memory, its hashes registered as the game's.
    void loadMicrocode() {
        for (uint32_t i = 0; i < PICTURE_UCODE_WORDS; i++) {
            writeWord(Text + 4 * i, picture_ucode_text[i]);
            writeWord(Data + 4 * i, picture_ucode_data[i]);
        }
        const uint32_t size = PICTURE_UCODE_WORDS * 4;
        Gleam::GBIManager::addSegmentForTesting(true, Gleam::GBISegment{size, XXH3_64bits(rdram + Text, size), {&Gleam::F3D_BRASSEL}});
        Gleam::GBIManager::addSegmentForTesting(false, Gleam::GBISegment{size, XXH3_64bits(rdram + Data, size), {&Gleam::F3D_BRASSEL}});
    }

    // The RGBA 5551 values in the middle of the picture's framebuffer in guest memory.
    std::set<uint16_t> middleColours() const {
        std::set<uint16_t> colours;
        for (uint32_t y = 112; y <= 128; y += 2) {
            for (uint32_t x = 156; x <= 164; x += 2) {
                const uint32_t address = Framebuffer + 2 * (y * PICTURE_WIDTH + x);
                colours.insert(reinterpret_cast<const uint16_t *>(rdram)[(address >> 1) ^ 1]);
            }
        }
        return colours;
    }

    OSTask frameTask(uint32_t frame) {
        std::vector<picture_u32> block(PICTURE_BLOCK_SIZE / 4);
        picture_build_frame(block.data(), 0x80000000u | Block, 0x80000000u | Framebuffer, frame, 1);
        for (uint32_t i = 0; i < block.size(); i++) {
            writeWord(Block + 4 * i, block[i]);
        }
        OSTask task{};
        task.type = 1;
        task.ucode = 0x80000000u | Text;
        task.ucode_data = 0x80000000u | Data;
        task.data_ptr = 0x80000000u | Block;
        task.data_size = PICTURE_LIST_WORDS * 4;
        return task;
    }
};

TEST_F(RendererApplicationTest, TheContextSetsUpOnVulkanAndRecordsATask) {
    os::set_graphics_config(os::GraphicsConfig{});
    auto context = vale::renderer::create_render_context(rdram, os::WindowHandle{window, nullptr}, false);
    ASSERT_TRUE(context->valid());
    EXPECT_EQ(context->get_setup_result(), 0u);
    EXPECT_EQ(context->get_chosen_api(), os::GraphicsApi::Vulkan);
    // The software device has no programmable sample locations: no MSAA is offered.
    EXPECT_FALSE(vale::renderer::GleamSamplePositionsSupported());
    EXPECT_EQ(vale::renderer::GleamMaxMSAA(), 0);
    EXPECT_GE(context->get_resolution_scale(), 1.0f);

    loadMicrocode();
    auto *gleam = static_cast<GleamContext *>(context.get());
    const OSTask first = frameTask(0);
    context->send_dl(&first);
    // The list ran to its full sync (the RDP's interrupt) and the task ended (the RSP's).
    EXPECT_EQ(gleam->registers()[0] & 0x21u, 0x21u);
    // Facing the viewer, the quad's middle is lit to the full texels (ambient + the warm light
    // saturate): the red and the yellow of the checkerboard, nothing else.
    EXPECT_EQ(middleColours(), (std::set<uint16_t>{0xF801, 0xFFC1}));
    // The next frame draws into the other framebuffer's place just the same.
    const OSTask second = frameTask(1);
    context->send_dl(&second);
    // Turned 112.5 degrees the front faces away from the light: the ambient quarter only.
    const OSTask away = frameTask(20);
    context->send_dl(&away);
    EXPECT_EQ(middleColours(), (std::set<uint16_t>{0x4001, 0x4201}));
    context->shutdown();
    context.reset();
}

TEST_F(RendererApplicationTest, AContextWithoutTheRegisteredRendererIsInvalid) {
    vale::renderer::set_application_factory(nullptr);
    auto context = vale::renderer::create_render_context(rdram, os::WindowHandle{window, nullptr}, false);
    EXPECT_FALSE(context->valid());
    EXPECT_EQ(context->get_setup_result(), 1u);
}

} // namespace
