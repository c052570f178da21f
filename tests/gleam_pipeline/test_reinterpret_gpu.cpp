// The reinterpretation pass on the Vulkan driver with the validation layer: a copy of a 16-bit
// colour image read back as 4-, 8- and 32-bit texels holds the same bytes the console would read,
// and every texel format and size decodes as the texture unit decodes those bytes from texture
// memory (the RDP model's decode).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>

#include "gleam_framebuffer_changes.hpp"
#include "gleam_framebuffer_operations.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"
#include "library_gpu_suite.hpp"
#include "rdp_model.hpp"
#include "vulkan_test_support.hpp"

using namespace Gleam;

namespace {

using Rgba = std::array<uint8_t, 4>;

// The palette a reinterpretation reads: the other-mode H palette mode in place (0 for none), the
// tile's palette number and the TMEM bytes from the palette's first entry on.
struct PaletteInput {
    uint32_t mode = 0;
    uint32_t tilePalette = 0;
    std::vector<uint8_t> bytes;
};

struct ReinterpretGpuTest : test::LibraryGpuSuite<ReinterpretGpuTest> {
    static void SetUpTestSuite() { setUpSuite("Reinterpret", false); }

    static std::unique_ptr<RenderTexture> texture(uint32_t width, uint32_t height, RenderTextureFlags flags) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = width;
        desc.height = height;
        desc.format = RenderFormat::R8G8B8A8_UNORM;
        desc.flags = flags;
        return device->createTexture(desc);
    }

    static std::unique_ptr<RenderBuffer> buffer(uint64_t size, RenderHeapType heap) {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = heap;
        return device->createBuffer(desc);
    }

    // Runs the pass over the source texels and returns the destination texels in rows.
    static std::vector<Rgba> reinterpret(const std::vector<Rgba> &source, uint32_t width, uint32_t height, uint8_t srcSiz, uint8_t dstSiz, uint8_t dstFmt,
                                         const PaletteInput &paletteInput = {}) {
        const ReinterpretGeometry g = reinterpretGeometry(width, height, srcSiz, dstSiz);
        std::unique_ptr<RenderTexture> input = texture(width, height, RenderTextureFlag::NONE);
        // No palette: four zero bytes, like the manager's dummy palette.
        std::vector<uint8_t> paletteBytes = paletteInput.bytes;
        paletteBytes.resize(std::max<size_t>(paletteBytes.size(), 4), 0);
        const uint32_t paletteWidth = uint32_t(paletteBytes.size());
        RenderTextureDesc paletteDesc;
        paletteDesc.dimension = RenderTextureDimension::TEXTURE_1D;
        paletteDesc.width = paletteWidth;
        paletteDesc.height = 1;
        paletteDesc.format = RenderFormat::R8_UINT;
        std::unique_ptr<RenderTexture> palette = device->createTexture(paletteDesc);
        std::unique_ptr<RenderTexture> output = texture(g.width, g.height, RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS);
        const uint64_t sourceBytes = uint64_t(width) * height * 4;
        const uint64_t outputBytes = uint64_t(g.width) * g.height * 4;
        std::unique_ptr<RenderBuffer> upload = buffer(sourceBytes + paletteWidth, RenderHeapType::UPLOAD);
        auto *mapped = static_cast<uint8_t *>(upload->map());
        std::memcpy(mapped, source.data(), sourceBytes);
        std::memcpy(mapped + sourceBytes, paletteBytes.data(), paletteWidth);
        upload->unmap();
        std::unique_ptr<RenderBuffer> readback = buffer(outputBytes, RenderHeapType::READBACK);

        ReinterpretDescriptorSet set(device);
        set.get()->setTexture(set.sourceTexture, input.get(), RenderTextureLayout::SHADER_READ);
        set.get()->setTexture(set.paletteTexture, palette.get(), RenderTextureLayout::SHADER_READ);
        set.get()->setTexture(set.destinationTexture, output.get(), RenderTextureLayout::GENERAL);
        FbReinterpretCB constants = {};
        constants.resolution[0] = g.width;
        constants.resolution[1] = g.height;
        constants.sampleScale = g.texelScale;
        constants.srcSiz = srcSiz;
        constants.srcFmt = 0;
        constants.dstSiz = dstSiz;
        constants.dstFmt = dstFmt;
        constants.tlutFormat = paletteInput.mode != 0 ? paletteInput.mode + 1 : 0;
        constants.tilePalette = paletteInput.tilePalette;
        {
            RenderWorkerExecution execution(worker);
            RenderCommandList *list = worker->commandList.get();
            const RenderTextureBarrier toCopy[] = {{input.get(), RenderTextureLayout::COPY_DEST}, {palette.get(), RenderTextureLayout::COPY_DEST}};
            list->barriers(RenderBarrierStage::COPY, nullptr, 0, toCopy, 2);
            list->copyTextureRegion(RenderTextureCopyLocation::Subresource(input.get()),
                                    RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1, width));
            list->copyTextureRegion(RenderTextureCopyLocation::Subresource(palette.get()),
                                    RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8_UINT, paletteWidth, 1, 1, paletteWidth, sourceBytes));
            const RenderTextureBarrier toPass[] = {{input.get(), RenderTextureLayout::SHADER_READ},
                                                   {palette.get(), RenderTextureLayout::SHADER_READ},
                                                   {output.get(), RenderTextureLayout::GENERAL}};
            list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, toPass, 3);
            list->setPipeline(library->fbReinterpretPipeline.get());
            list->setComputePipelineLayout(library->fbReinterpretLayout.get());
            list->setComputeDescriptorSet(set.get(), 0);
            list->setComputePushConstants(0, &constants);
            list->dispatch((g.width + 7) / 8, (g.height + 7) / 8, 1);
            const RenderTextureBarrier toRead = {output.get(), RenderTextureLayout::COPY_SOURCE};
            list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toRead, 1);
            list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, g.width, g.height, 1, g.width),
                                    RenderTextureCopyLocation::Subresource(output.get()));
        }
        std::vector<Rgba> texels(uint64_t(g.width) * g.height);
        std::memcpy(texels.data(), readback->map(), outputBytes);
        readback->unmap();
        return texels;
    }

};

// The colour a 16-bit RGBA pixel stands for, as the copy pass leaves it in an 8-bit target.
Rgba colorOf5551(uint16_t p) {
    auto expand = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
    return {expand(p >> 11), expand((p >> 6) & 31), expand((p >> 1) & 31), uint8_t((p & 1) != 0 ? 255 : 0)};
}

} // namespace

TEST_F(ReinterpretGpuTest, SixteenBitColourReadAsOtherSizes) {
    constexpr uint32_t I = 4, RGBA = 0, IA = 3;
    const std::array<uint16_t, 4> pixels = {0x1234, 0xFEDC, 0x8001, 0x7FFE};
    std::vector<Rgba> source;
    for (int row = 0; row < 2; row++) {
        for (uint16_t p : pixels) {
            source.push_back(colorOf5551(row == 0 ? p : uint16_t(~p)));
        }
    }
    auto pixel = [&](uint32_t x, uint32_t row) { return row == 0 ? pixels[x] : uint16_t(~pixels[x]); };

    // 8-bit intensity: each byte of a pixel, high byte first.
    std::vector<Rgba> out = reinterpret(source, 4, 2, 2, 1, I);
    ASSERT_EQ(out.size(), 16u);
    for (uint32_t row = 0; row < 2; row++) {
        for (uint32_t x = 0; x < 8; x++) {
            const uint8_t expected = x % 2 == 0 ? uint8_t(pixel(x / 2, row) >> 8) : uint8_t(pixel(x / 2, row));
            EXPECT_EQ(out[row * 8 + x][0], expected) << "8-bit texel " << x << " row " << row;
        }
    }

    // 4-bit intensity: nibbles from the top.
    out = reinterpret(source, 4, 2, 2, 0, I);
    ASSERT_EQ(out.size(), 32u);
    for (uint32_t x = 0; x < 16; x++) {
        const uint32_t nibble = (pixel(x / 4, 0) >> (12 - 4 * (x % 4))) & 15;
        EXPECT_EQ(out[x][0], uint8_t(nibble * 17)) << "4-bit texel " << x;
    }

    // 8-bit IA: intensity in the high nibble, alpha in the low one.
    out = reinterpret(source, 4, 2, 2, 1, IA);
    EXPECT_EQ(out[0][0], uint8_t(0x1 * 17));
    EXPECT_EQ(out[0][3], uint8_t(0x2 * 17));

    // 32-bit RGBA: two pixels joined, the first in the high half.
    out = reinterpret(source, 4, 2, 2, 3, RGBA);
    ASSERT_EQ(out.size(), 4u);
    for (uint32_t x = 0; x < 2; x++) {
        const uint32_t word = (uint32_t(pixel(2 * x, 0)) << 16) | pixel(2 * x + 1, 0);
        EXPECT_EQ(out[x], (Rgba{uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)})) << "32-bit texel " << x;
    }
}

// A copy read as every texel format (the five and the three that name none) and size, without a
// palette and with each palette mode, gives the texels the texture unit decodes from the same
// bytes in texture memory: a framebuffer read through a copy or through TMEM looks the same.
TEST_F(ReinterpretGpuTest, EveryFormatAndSizeDecodesAsFromTextureMemory) {
    // Two rows of four 32-bit pixels, R, G, B, A from the high byte down: nibbles and bytes of
    // every kind, odd and even palette indices.
    const std::array<std::array<uint8_t, 16>, 2> rows = {{
        {0x12, 0x34, 0xFE, 0xDC, 0x80, 0x01, 0x7F, 0xFE, 0x00, 0xFF, 0x5A, 0xA5, 0x3C, 0xC3, 0x96, 0x69},
        {0xE1, 0x0F, 0x47, 0xB8, 0x2D, 0xD2, 0x01, 0x80, 0xFF, 0x00, 0x6B, 0x94, 0xC7, 0x38, 0xA9, 0x56},
    }};
    std::vector<Rgba> source;
    std::vector<uint8_t> image;
    for (const auto &row : rows) {
        for (uint32_t p = 0; p < 4; p++) {
            source.push_back({row[4 * p], row[4 * p + 1], row[4 * p + 2], row[4 * p + 3]});
        }
        image.insert(image.end(), row.begin(), row.end());
    }
    // Entries that differ in both bytes and in the 5551 alpha bit.
    std::vector<uint16_t> entries(256);
    for (uint32_t k = 0; k < 256; k++) {
        entries[k] = uint16_t(((255 - k) << 8) | ((k * 37 + 11) & 0xFF));
    }
    constexpr uint32_t TilePalette = 5;

    for (uint32_t fmt = 0; fmt < 8; fmt++) {
        for (uint32_t siz = 0; siz < 4; siz++) {
            for (uint32_t mode : {0u, 0x4000u, 0x8000u, 0xC000u}) {
                // The same bytes loaded into texture memory as a tile at 0, with the palette.
                rdpmodel::Tile tile;
                tile.fmt = fmt;
                tile.siz = siz;
                tile.palette = TilePalette;
                const bool rgba32 = fmt == 0 && siz == 3;
                tile.stride = rgba32 ? 8 : 16;
                std::array<uint8_t, 4096> tmem = {};
                if (mode != 0) {
                    rdpmodel::loadTLUT(tmem, entries, 0);
                }
                rdpmodel::loadTile(tmem, image, 16, 2, 0, tile.stride, rgba32);
                // The palette as full sync uploads it: a 4-bit tile's own 16 entries on, else all.
                PaletteInput palette;
                palette.mode = mode;
                palette.tilePalette = TilePalette;
                if (mode != 0) {
                    palette.bytes.assign(tmem.begin() + 2048 + (siz == 0 ? TilePalette * 128 : 0), tmem.end());
                }
                const std::vector<Rgba> out = reinterpret(source, 4, 2, 3, uint8_t(siz), uint8_t(fmt), palette);
                const uint32_t texels = 128 >> (siz + 2);
                ASSERT_EQ(out.size(), size_t(2 * texels));
                std::ostringstream wrong;
                for (int t = 0; t < 2; t++) {
                    for (int s = 0; s < int(texels); s++) {
                        const rdpmodel::Color c = rdpmodel::fetchTexel(tmem, tile, s, t, mode);
                        const Rgba expected = {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), uint8_t(c.a)};
                        const Rgba &got = out[size_t(t) * texels + size_t(s)];
                        if (got != expected) {
                            wrong << " (" << s << "," << t << ") " << int(got[0]) << " " << int(got[1]) << " " << int(got[2]) << " " << int(got[3]) << " for "
                                  << c.r << " " << c.g << " " << c.b << " " << c.a << ";";
                        }
                    }
                }
                EXPECT_TRUE(wrong.str().empty()) << "format " << fmt << " size " << siz << " palette mode 0x" << std::hex << mode << std::dec << ":"
                                                 << wrong.str();
            }
        }
    }
}
