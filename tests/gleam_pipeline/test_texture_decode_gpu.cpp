// The TMEM decode pass on the Vulkan driver with the validation layer: texels of every layout
// read from texture memory contents built here, as the RDP's loads leave them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "gleam_descriptor_sets.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"
#include "library_gpu_suite.hpp"
#include "vulkan_test_support.hpp"

using namespace Gleam;

namespace {

using Tmem = std::array<uint8_t, 4096>;
using Rgba = std::array<uint8_t, 4>;

// A device, a worker and a library shared by the suite; each decode makes its own textures.
struct TextureDecodeGpuTest : test::LibraryGpuSuite<TextureDecodeGpuTest> {
    static void SetUpTestSuite() { setUpSuite("Texture Direct", false); }

    static std::unique_ptr<RenderBuffer> buffer(uint64_t size, RenderHeapType heap) {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = heap;
        return device->createBuffer(desc);
    }

    // Decodes the tile into a texture of the given size that starts filled with a marker colour,
    // and returns the texture's texels in rows.
    static std::vector<Rgba> decode(const Tmem &tmem, const TextureDecodeCB &constants, uint32_t width, uint32_t height,
                                    Rgba marker = {1, 2, 3, 4}) {
        RenderTextureDesc tmemDesc;
        tmemDesc.dimension = RenderTextureDimension::TEXTURE_1D;
        tmemDesc.width = 4096;
        tmemDesc.height = 1;
        tmemDesc.format = RenderFormat::R8_UINT;
        std::unique_ptr<RenderTexture> tmemTexture = device->createTexture(tmemDesc);

        RenderTextureDesc outputDesc;
        outputDesc.dimension = RenderTextureDimension::TEXTURE_2D;
        outputDesc.width = width;
        outputDesc.height = height;
        outputDesc.format = RenderFormat::R8G8B8A8_UNORM;
        outputDesc.flags = RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS;
        std::unique_ptr<RenderTexture> output = device->createTexture(outputDesc);

        const uint64_t outputBytes = uint64_t(width) * height * 4;
        std::unique_ptr<RenderBuffer> upload = buffer(4096 + outputBytes, RenderHeapType::UPLOAD);
        auto *mapped = static_cast<uint8_t *>(upload->map());
        std::memcpy(mapped, tmem.data(), tmem.size());
        for (uint64_t i = 0; i < outputBytes; i += 4) std::memcpy(mapped + 4096 + i, marker.data(), 4);
        upload->unmap();
        std::unique_ptr<RenderBuffer> readback = buffer(outputBytes, RenderHeapType::READBACK);

        TextureDecodeDescriptorSet set(device);
        set.get()->setTexture(set.TMEM, tmemTexture.get(), RenderTextureLayout::SHADER_READ);
        set.get()->setTexture(set.RGBA32, output.get(), RenderTextureLayout::GENERAL);
        {
            RenderWorkerExecution execution(worker);
            RenderCommandList *list = worker->commandList.get();
            const RenderTextureBarrier toCopy[] = {{tmemTexture.get(), RenderTextureLayout::COPY_DEST}, {output.get(), RenderTextureLayout::COPY_DEST}};
            list->barriers(RenderBarrierStage::COPY, nullptr, 0, toCopy, 2);
            list->copyTextureRegion(RenderTextureCopyLocation::Subresource(tmemTexture.get()),
                                    RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8_UINT, 4096, 1, 1, 4096));
            list->copyTextureRegion(RenderTextureCopyLocation::Subresource(output.get()),
                                    RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1, width, 4096));
            const RenderTextureBarrier toDecode[] = {{tmemTexture.get(), RenderTextureLayout::SHADER_READ}, {output.get(), RenderTextureLayout::GENERAL}};
            list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, toDecode, 2);
            list->setPipeline(library->textureDecodePipeline.get());
            list->setComputePipelineLayout(library->textureDecodeLayout.get());
            list->setComputeDescriptorSet(set.get(), 0);
            list->setComputePushConstants(0, &constants);
            list->dispatch((constants.Resolution[0] + 7) / 8, (constants.Resolution[1] + 7) / 8, 1);
            const RenderTextureBarrier toRead = {output.get(), RenderTextureLayout::COPY_SOURCE};
            list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toRead, 1);
            list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1, width),
                                    RenderTextureCopyLocation::Subresource(output.get()));
        }
        std::vector<Rgba> texels(uint64_t(width) * height);
        std::memcpy(texels.data(), readback->map(), outputBytes);
        readback->unmap();
        return texels;
    }

    static TextureDecodeCB tile(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t height, uint32_t address, uint32_t stride, uint32_t tlut = 0,
                                uint32_t palette = 0) {
        return {{width, height}, fmt, siz, address, stride, tlut, palette};
    }

};

constexpr uint32_t RGBA = 0, YUV = 1, CI = 2, IA = 3, I = 4;

void put16(Tmem &tmem, uint32_t at, uint16_t value) {
    tmem[at] = uint8_t(value >> 8);
    tmem[at + 1] = uint8_t(value);
}

std::string show(const Rgba &c) { return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," + std::to_string(c[3]); }

} // namespace

// Single texels with known answers; the rest of TMEM holds other values, so that a texel read
// from a wrong byte shows.
TEST_F(TextureDecodeGpuTest, TexelsOfEachLayout) {
    struct Case {
        const char *name;
        TextureDecodeCB tile;
        std::vector<std::pair<uint32_t, uint16_t>> words; // big-endian 16-bit values at byte addresses
        uint32_t x, y;
        Rgba expected;
    };
    const Case cases[] = {
        {"RGBA16 red", tile(RGBA, 2, 1, 1, 0, 8), {{0, 0xF801}}, 0, 0, {255, 0, 0, 255}},
        {"RGBA16 translucent", tile(RGBA, 2, 2, 1, 0, 8), {{2, 0x07C0}}, 1, 0, {0, 255, 0, 0}},
        {"IA8", tile(IA, 1, 1, 1, 0, 8), {{0, 0xF000}}, 0, 0, {255, 255, 255, 0}},
        {"I4 high nibble", tile(I, 0, 2, 1, 0, 8), {{0, 0x9500}}, 0, 0, {153, 153, 153, 153}},
        {"I4 low nibble", tile(I, 0, 2, 1, 0, 8), {{0, 0x9500}}, 1, 0, {85, 85, 85, 85}},
        {"IA4", tile(IA, 0, 2, 1, 0, 8), {{0, 0xE300}}, 0, 0, {255, 255, 255, 0}},
        {"IA16", tile(IA, 2, 1, 1, 8, 8), {{8, 0x80C0}}, 0, 0, {128, 128, 128, 192}},
        {"CI4 without palette", tile(CI, 0, 2, 1, 0, 8, 0, 2), {{0, 0x0700}}, 1, 0, {39, 39, 39, 39}},
        {"CI4 with RGBA16 palette 3, texel 5", tile(CI, 0, 1, 1, 0, 8, 0x8000, 3), {{0, 0x5000}, {2472, 0xF801}}, 0, 0, {255, 0, 0, 255}},
        {"CI8 with IA16 palette", tile(CI, 1, 1, 1, 0, 8, 0xC000), {{0, 0x2100}, {2312, 0x8040}}, 0, 0, {128, 128, 128, 64}},
        {"unknown palette mode", tile(CI, 1, 1, 1, 0, 8, 0x4000), {{0, 0x2100}, {2312, 0x8040}}, 0, 0, {0, 0, 0, 255}},
        {"RGBA32 from both halves", tile(RGBA, 3, 2, 1, 16, 16), {{16, 0x0A14}, {2064, 0x1E28}, {18, 0x3C46}, {2066, 0x5064}}, 0, 0, {10, 20, 30, 40}},
        {"RGBA32 second texel", tile(RGBA, 3, 2, 1, 16, 16), {{16, 0x0A14}, {2064, 0x1E28}, {18, 0x3C46}, {2066, 0x5064}}, 1, 0, {60, 70, 80, 100}},
        {"YUV", tile(YUV, 2, 1, 1, 0, 8), {{0, 0xFFFF}}, 0, 0, {0, 0, 0, 255}},
        // Odd rows: the row's byte 0 sits at row start + 4, its byte 4 at row start.
        {"odd row, texel 0", tile(RGBA, 2, 4, 2, 32, 16), {{32 + 16 + 4, 0xF801}, {32 + 16, 0x07C1}}, 0, 1, {255, 0, 0, 255}},
        {"odd row, texel 2", tile(RGBA, 2, 4, 2, 32, 16), {{32 + 16 + 4, 0xF801}, {32 + 16, 0x07C1}}, 2, 1, {0, 255, 0, 255}},
        // A tile of line 0: every row starts at 0, odd rows swapped within it.
        {"stride 0, even row", tile(RGBA, 2, 2, 2, 0, 0), {{0, 0x07C1}, {4, 0xF801}}, 0, 0, {0, 255, 0, 255}},
        {"stride 0, odd row", tile(RGBA, 2, 2, 2, 0, 0), {{0, 0x07C1}, {4, 0xF801}}, 0, 1, {255, 0, 0, 255}},
    };
    for (const Case &c : cases) {
        Tmem tmem;
        // Everything else a dim grey-blue, palette entries included.
        for (uint32_t i = 0; i < 4096; i += 2) put16(tmem, i, 0x2109);
        for (const auto &[address, value] : c.words) put16(tmem, address, value);
        const std::vector<Rgba> texels = decode(tmem, c.tile, c.tile.Resolution[0], c.tile.Resolution[1]);
        EXPECT_EQ(show(texels[c.y * c.tile.Resolution[0] + c.x]), show(c.expected)) << c.name;
    }
}

TEST_F(TextureDecodeGpuTest, TexelsBeyondTheResolutionAreNotWritten) {
    Tmem tmem{};
    for (uint32_t i = 0; i < 4096; i += 2) put16(tmem, i, 0xF801);
    const Rgba marker = {1, 2, 3, 4};
    // Two groups each way over a 16x16 texture, of which 10x9 texels are the tile's.
    const std::vector<Rgba> texels = decode(tmem, tile(RGBA, 2, 10, 9, 0, 24), 16, 16, marker);
    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            const bool inside = x < 10 && y < 9;
            EXPECT_EQ(show(texels[y * 16 + x]), show(inside ? Rgba{255, 0, 0, 255} : marker)) << x << "," << y;
        }
    }
}

// Images laid out in TMEM as a tile load leaves them (rows of line x 8 bytes, the 32-bit words of
// odd rows swapped, 32-bit texels split between the halves) decode back to their pixels.
TEST_F(TextureDecodeGpuTest, ImagesLaidOutAsLoadsLeaveThemDecodeBack) {
    std::mt19937 random(21);
    constexpr uint32_t Width = 13, Height = 7, Address = 256;

    // Byte b of row y of a tile with the given stride, as a load stores it.
    auto store = [](Tmem &tmem, uint32_t stride, uint32_t y, uint32_t b, uint8_t value, uint32_t half) {
        const uint32_t swapped = (y & 1) ? (b ^ 4) : b;
        tmem[((Address + y * stride + swapped) & 2047) | half] = value;
    };

    {
        // RGBA16: 26 bytes per row, line 4.
        Tmem tmem{};
        std::vector<uint16_t> pixels(Width * Height);
        for (uint16_t &p : pixels) p = uint16_t(random());
        const uint32_t stride = 32;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                store(tmem, stride, y, x * 2, uint8_t(pixels[y * Width + x] >> 8), 0);
                store(tmem, stride, y, x * 2 + 1, uint8_t(pixels[y * Width + x]), 0);
            }
        }
        const std::vector<Rgba> texels = decode(tmem, tile(RGBA, 2, Width, Height, Address, stride), Width, Height);
        for (uint32_t i = 0; i < Width * Height; i++) {
            const uint16_t v = pixels[i];
            auto widen = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
            const Rgba expected = {widen(v >> 11), widen((v >> 6) & 31), widen((v >> 1) & 31), uint8_t((v & 1) ? 255 : 0)};
            ASSERT_EQ(show(texels[i]), show(expected)) << "RGBA16 texel " << i;
        }
    }
    {
        // RGBA32: red and green in the low half, blue and alpha in the high half, line 4.
        Tmem tmem{};
        std::vector<Rgba> pixels(Width * Height);
        for (Rgba &p : pixels) p = {uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random())};
        const uint32_t stride = 32;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const Rgba &p = pixels[y * Width + x];
                store(tmem, stride, y, x * 2, p[0], 0);
                store(tmem, stride, y, x * 2 + 1, p[1], 0);
                store(tmem, stride, y, x * 2, p[2], 2048);
                store(tmem, stride, y, x * 2 + 1, p[3], 2048);
            }
        }
        const std::vector<Rgba> texels = decode(tmem, tile(RGBA, 3, Width, Height, Address, stride), Width, Height);
        for (uint32_t i = 0; i < Width * Height; i++) ASSERT_EQ(show(texels[i]), show(pixels[i])) << "RGBA32 texel " << i;
    }
    {
        // I8: 13 bytes per row, line 2.
        Tmem tmem{};
        std::vector<uint8_t> pixels(Width * Height);
        for (uint8_t &p : pixels) p = uint8_t(random());
        const uint32_t stride = 16;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) store(tmem, stride, y, x, pixels[y * Width + x], 0);
        }
        const std::vector<Rgba> texels = decode(tmem, tile(I, 1, Width, Height, Address, stride), Width, Height);
        for (uint32_t i = 0; i < Width * Height; i++) {
            const uint8_t p = pixels[i];
            ASSERT_EQ(show(texels[i]), show({p, p, p, p})) << "I8 texel " << i;
        }
    }
}
