// A recorded frame's full sync on the Vulkan driver with the validation layer: the frame
// pipeline's services upload its draw data and make the textures its calls sample, so that the
// render thread finds them in the texture cache.
#include <gtest/gtest.h>

#include <cstring>

#include "../gleam/recorder_fixture.hpp"
#include "gleam_buffer_uploader.hpp"
#include "gleam_frame_gpu_services.hpp"
#include "gleam_texture_cache.hpp"
#include "vulkan_test_support.hpp"

using namespace Gleam;
using namespace cmd;

namespace {

constexpr uint32_t TextureAddress = 0x200000;
constexpr uint32_t ColorAddress = 0x100000;

std::vector<uint32_t> texturedFrame() {
    const std::vector<uint32_t> textureImage = {0xFD000000u | (0u << 21) | (2u << 19) | (16 - 1), TextureAddress};
    const std::vector<uint32_t> loadTile = {0xF5000000u | (0u << 21) | (2u << 19), 7u << 24};
    const std::vector<uint32_t> loadBlock = {0xF3000000u, (7u << 24) | (255u << 12) | 0x800};
    const std::vector<uint32_t> renderTile = {0xF5000000u | (0u << 21) | (2u << 19) | (4u << 9), 0};
    const std::vector<uint32_t> tileSize = {0xF2000000u, ((15u << 2) << 12) | (15u << 2)};
    return join({colorImage(0, 2, 320, ColorAddress), scissor(0, 0, 320 << 2, 240 << 2), otherMode(Copy, 0), textureImage, loadTile, loadBlock,
                 renderTile, tileSize, texRect(0, 0, 15 << 2, 15 << 2, 0, 0, 0, 4 << 10, 1 << 10), fullSync()});
}

struct FullSyncGpuTest : ::testing::Test {
    static inline RenderInterface *renderInterface = nullptr;
    static inline RenderDevice *device = nullptr;
    static inline ShaderLibrary *library = nullptr;

    static void SetUpTestSuite() {
        test::enableValidation();
        renderInterface = CreateVulkanInterface().release();
        device = renderInterface->createDevice().release();
        library = new ShaderLibrary(false, false);
        library->setupCommonShaders(renderInterface, device);
    }

    static void TearDownTestSuite() {
        delete library;
        delete device;
        delete renderInterface;
    }

    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<RenderWorker> textureWorker;
    std::unique_ptr<RenderWorker> copyWorker;
    std::unique_ptr<BufferUploader> drawDataUploader;
    std::unique_ptr<BufferUploader> transformsUploader;
    std::unique_ptr<TextureCache> cache;
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<FrameGPUServices> services;

    void SetUp() override {
        worker = std::make_unique<RenderWorker>(device, "Framebuffer Graphics", RenderCommandListType::DIRECT);
        textureWorker = std::make_unique<RenderWorker>(device, "Texture Direct", RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<RenderWorker>(device, "Texture Copy", RenderCommandListType::COPY);
        drawDataUploader = std::make_unique<BufferUploader>(device);
        transformsUploader = std::make_unique<BufferUploader>(device);
        cache = std::make_unique<TextureCache>(textureWorker.get(), copyWorker.get(), 1, library, false);
        recorder = std::make_unique<Recorder>();
        for (uint32_t k = 0; k < 16 * 16 * 2; k++) {
            recorder->ram.writeByte(TextureAddress + k, uint8_t(k * 5 + 3));
        }
        State::External ext = recorder->state->ext;
        ext.device = device;
        ext.framebufferGraphicsWorker = worker.get();
        ext.shaderLibrary = library;
        ext.drawDataUploader = drawDataUploader.get();
        ext.transformsUploader = transformsUploader.get();
        ext.textureCache = cache.get();
        services = std::make_unique<FrameGPUServices>(ext);
        ext.frameServices = services.get();
        recorder->state->setup(ext);
    }

    void TearDown() override {
        recorder.reset();
        services.reset();
        cache.reset();
        transformsUploader.reset();
        drawDataUploader.reset();
        copyWorker.reset();
        textureWorker.reset();
        worker.reset();
    }

    std::vector<uint8_t> readBack(const BufferPair &pair, uint64_t size) {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = RenderHeapType::READBACK;
        std::unique_ptr<RenderBuffer> readback = device->createBuffer(desc);
        {
            RenderWorkerExecution execution(worker.get());
            const RenderBufferBarrier barrier = {pair.defaultBuffer.get(), RenderBufferAccess::READ};
            worker->commandList->barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
            worker->commandList->copyBufferRegion({readback.get(), 0}, {pair.defaultBuffer.get(), 0}, size);
        }
        std::vector<uint8_t> bytes(size);
        std::memcpy(bytes.data(), readback->map(), size);
        readback->unmap();
        return bytes;
    }
};

} // namespace

TEST_F(FullSyncGpuTest, TexturedCallLeavesItsTextureInTheCache) {
    recorder->emulatorConfig.framebufferRenderToRAM = false;
    recorder->raw(0x300000, texturedFrame());
    const Workload &w = recorder->handedOver();
    ASSERT_EQ(w.drawData.callTiles.size(), 1u);
    const uint64_t key = w.drawData.callTiles[0].tmemHash;
    ASSERT_NE(key, 0u);

    uint32_t index = 0;
    ASSERT_TRUE(cache->useTexture(key, recorder->state->frameCounter, index));
    const Texture *texture = cache->getTexture(index);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 16u);
    EXPECT_EQ(texture->height, 16u);

    // The rectangle's vertices reached the device before the workload was handed over.
    const std::vector<float> &positions = w.drawData.triPositions;
    ASSERT_FALSE(positions.empty());
    const BufferPair &pair = w.drawBuffers[DrawBuffers::TriPositionsBuffer];
    ASSERT_NE(pair.defaultBuffer, nullptr);
    const std::vector<uint8_t> device = readBack(pair, positions.size() * sizeof(float));
    EXPECT_EQ(std::memcmp(device.data(), positions.data(), device.size()), 0);
    EXPECT_EQ(services->skippedFrames, 0u);
}

TEST_F(FullSyncGpuTest, FramesInARowKeepTheTextureAndRenderToRAMStillMakesIt) {
    // Rendering to RAM without a renderer falls back to making the textures.
    recorder->emulatorConfig.framebufferRenderToRAM = true;
    recorder->playsRenderThread = true;
    for (int frame = 0; frame < 5; frame++) {
        recorder->raw(0x300000, texturedFrame());
    }
    const uint64_t key = recorder->handedOver().drawData.callTiles[0].tmemHash;
    uint32_t index = 0;
    EXPECT_TRUE(cache->useTexture(key, recorder->state->frameCounter, index));
    EXPECT_EQ(services->skippedFrames, 0u);
}
