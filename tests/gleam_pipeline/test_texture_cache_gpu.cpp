// The texture cache's upload thread on the Vulkan driver with the validation layer: TMEM uploads
// with and without bytes and with the decode pass, read back from the textures in the map.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "gleam_texture_cache.hpp"
#include "vulkan_test_support.hpp"

using namespace Gleam;

namespace {

using Rgba = std::array<uint8_t, 4>;

// The interface, device and shader library are created once for the suite and shared through
// static raw pointers, while each test gets its own workers and cache. Validation is switched on
// before the interface exists, so it covers everything created after it.
struct TextureCacheGpuTest : ::testing::Test {
    static void SetUpTestSuite() {
        test::enableValidation();
        renderInterface = CreateVulkanInterface().release();
        device = renderInterface->createDevice().release();
        library = new ShaderLibrary(false, false);
        library->setupCommonShaders(renderInterface, device);
    }

    static void TearDownTestSuite() {
        // Teardown runs in the reverse order of creation, so the library goes before its device
        // and the device before the interface that made it.
        delete library;
        delete device;
        delete renderInterface;
    }

    void SetUp() override {
        directWorker = std::make_unique<RenderWorker>(device, "Texture Direct", RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<RenderWorker>(device, "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(directWorker.get(), copyWorker.get(), 1, library, false);
    }

    void TearDown() override {
        // The cache goes first because it was built on raw pointers to both workers.
        cache.reset();
        copyWorker.reset();
        directWorker.reset();
    }

    // The texels of a decoded texture, row by row.
    std::vector<Rgba> readBack(const Texture &texture) {
        // Rows in the buffer are padded to multiples of 64 texels, which is 256 bytes at four
        // bytes each. A width of 13 gives (13 + 63) / 64 * 64 = 64.
        const uint32_t rowWidth = (texture.width + 63) / 64 * 64;
        RenderBufferDesc desc;
        desc.size = uint64_t(rowWidth) * texture.height * 4;
        desc.heapType = RenderHeapType::READBACK;
        std::unique_ptr<RenderBuffer> readback = device->createBuffer(desc);
        {
            // The copy is recorded inside this scope, and the buffer is mapped only after the
            // execution object has been destroyed.
            RenderWorkerExecution execution(directWorker.get());
            RenderCommandList *list = directWorker->commandList.get();
            const RenderTextureBarrier toSource = {texture.texture.get(), RenderTextureLayout::COPY_SOURCE};
            list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
            list->copyTextureRegion(
                RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, texture.width, texture.height, 1, rowWidth),
                RenderTextureCopyLocation::Subresource(texture.texture.get()));
            // The texture still belongs to the cache, so it goes back to the layout that shaders
            // read from.
            const RenderTextureBarrier toRead = {texture.texture.get(), RenderTextureLayout::SHADER_READ};
            list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
        }
        std::vector<Rgba> texels(uint64_t(texture.width) * texture.height);
        const auto *data = static_cast<const uint8_t *>(readback->map());
        // Drops the padding: for width 13, row 1 starts at byte 256 of the buffer and its 52 bytes
        // land at texel 13.
        for (uint32_t y = 0; y < texture.height; y++) std::memcpy(&texels[y * texture.width], data + uint64_t(y) * rowWidth * 4, texture.width * 4);
        readback->unmap();
        return texels;
    }

    // Gives null when the lookup fails, so that a test can assert on it. The texture stays the
    // cache's.
    Texture *textureOf(uint64_t hash) {
        uint32_t index = 0;
        if (!cache->useTexture(hash, 1, index)) return nullptr;
        return cache->getTexture(index);
    }

    static inline RenderInterface *renderInterface = nullptr;
    static inline RenderDevice *device = nullptr;
    static inline ShaderLibrary *library = nullptr;
    std::unique_ptr<RenderWorker> directWorker, copyWorker;
    std::unique_ptr<TextureCache> cache;
};

std::string show(const Rgba &c) { return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," + std::to_string(c[3]); }

} // namespace

TEST_F(TextureCacheGpuTest, UploadsOfEveryKindReachTheMapAndDecodeLikeTheCPU) {
    // A row holds 13 x 2 = 26 bytes and the stride rounds that up to whole 8-byte words. The fixed
    // seed keeps the pixels the same from run to run.
    constexpr uint32_t Width = 13, Height = 7, Address = 256, Stride = 32;
    std::mt19937 random(5);

    // An RGBA16 image laid out as a tile load leaves it: rows of line x 8 bytes, the 32-bit
    // words of odd rows swapped.
    std::vector<uint8_t> tmem(4096);
    std::vector<uint16_t> pixels(Width * Height);
    for (uint16_t &p : pixels) p = uint16_t(random());
    for (uint32_t y = 0; y < Height; y++) {
        for (uint32_t x = 0; x < Width; x++) {
            for (uint32_t b = 0; b < 2; b++) {
                const uint32_t offset = x * 2 + b;
                // Flipping bit 2 of the offset swaps the two 32-bit words of each 8 bytes. In row
                // 1, texel 0 lands at 256 + 32 + 4 = 292 and texel 2 at 288.
                const uint32_t swapped = (y & 1) ? (offset ^ 4) : offset;
                // The high byte of a pixel comes first, and the mask keeps the address within the
                // 4096 bytes.
                tmem[(Address + y * Stride + swapped) & 4095] = uint8_t(b == 0 ? pixels[y * Width + x] >> 8 : pixels[y * Width + x]);
            }
        }
    }
    LoadTile rgba16;
    rgba16.fmt = 0;
    rgba16.siz = 2;
    // Both tile fields count 8-byte words, so address 256 becomes 32 and stride 32 becomes 4.
    rgba16.tmem = Address / 8;
    rgba16.line = Stride / 8;

    // I4 texel 9 in the high nibble of the first byte.
    std::vector<uint8_t> i4(4096, 0);
    // The low nibble holds texel 1 with the value 5. A nibble widens to eight bits by repeating
    // itself: 9 * 17 = 153 and 5 * 17 = 85.
    i4[0] = 0x95;
    LoadTile i4Tile;
    i4Tile.fmt = 4;
    i4Tile.siz = 0;
    i4Tile.line = 1;

    // The last argument asks for the decode pass. The same bytes go in once with it and once
    // without, and hash 3 has no bytes at all. The wait must come before the lookups, because the
    // upload thread fills the map.
    cache->queueGPUUploadTMEM(0x1, 1, tmem.data(), int(tmem.size()), Width, Height, 0, rgba16, true);
    cache->queueGPUUploadTMEM(0x2, 1, tmem.data(), int(tmem.size()), Width, Height, 0, rgba16, false);
    cache->queueGPUUploadTMEM(0x3, 1, nullptr, 0, 0, 0, 0, LoadTile(), false);
    cache->queueGPUUploadTMEM(0x4, 1, i4.data(), int(i4.size()), 2, 1, 0, i4Tile, true);
    cache->waitForGPUUploads();

    Texture *decoded = textureOf(0x1);
    Texture *raw = textureOf(0x2);
    Texture *empty = textureOf(0x3);
    Texture *intensity = textureOf(0x4);
    ASSERT_NE(decoded, nullptr);
    ASSERT_NE(raw, nullptr);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(intensity, nullptr);
    EXPECT_NE(raw->tmem, nullptr);
    EXPECT_EQ(raw->texture, nullptr);
    EXPECT_NE(empty->tmem, nullptr);

    const std::vector<Rgba> texels = readBack(*decoded);
    // Repeats the top bits below the value so that the full range is reached: 31 gives 248 | 7 =
    // 255, and 16 gives 128 | 4 = 132.
    auto widen = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
    for (uint32_t i = 0; i < Width * Height; i++) {
        const uint16_t v = pixels[i];
        const Rgba expected = {widen(v >> 11), widen((v >> 6) & 31), widen((v >> 1) & 31), uint8_t((v & 1) ? 255 : 0)};
        ASSERT_EQ(show(texels[i]), show(expected)) << "texel " << i;
    }
    const std::vector<Rgba> intensityTexels = readBack(*intensity);
    EXPECT_EQ(show(intensityTexels[0]), "153,153,153,153");
    EXPECT_EQ(show(intensityTexels[1]), "85,85,85,85");
}

// Several batches reuse their upload buffers and decode sets.
TEST_F(TextureCacheGpuTest, BatchesReuseTheirResources) {
    std::vector<uint8_t> tmem(4096, 0xF8);
    LoadTile tile;
    tile.siz = 2;
    tile.line = 2;
    for (uint64_t batch = 0; batch < 3; batch++) {
        // The hashes are 1 to 4, 17 to 20 and 33 to 36, so no upload repeats an earlier one.
        // Waiting after each batch leaves its resources free for the next.
        for (uint64_t i = 0; i < 4; i++) cache->queueGPUUploadTMEM(batch * 16 + i + 1, batch, tmem.data(), int(tmem.size()), 8, 8, 0, tile, true);
        cache->waitForGPUUploads();
    }
    EXPECT_EQ(cache->uploadResources.size(), cache->decodeDescriptorSets.size());
    // Twelve uploads go through in groups of four, so this bound holds only if later batches take
    // over the resources of earlier ones.
    EXPECT_LE(cache->uploadResources.size(), 4u);
    for (uint64_t batch = 0; batch < 3; batch++) EXPECT_NE(textureOf(batch * 16 + 1), nullptr);
}
