// The reinterpretation pass on the Vulkan driver with the validation layer: a copy of a 16-bit
// colour image read back as 4-, 8- and 32-bit texels holds the same bytes the console would read.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "gleam_framebuffer_changes.hpp"
#include "gleam_framebuffer_operations.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"
#include "library_gpu_suite.hpp"
#include "vulkan_test_support.hpp"

using namespace Gleam;

namespace {

using Rgba = std::array<uint8_t, 4>;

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
    static std::vector<Rgba> reinterpret(const std::vector<Rgba> &source, uint32_t width, uint32_t height, uint8_t srcSiz, uint8_t dstSiz, uint8_t dstFmt) {
        const ReinterpretGeometry g = reinterpretGeometry(width, height, srcSiz, dstSiz);
        std::unique_ptr<RenderTexture> input = texture(width, height, RenderTextureFlag::NONE);
        // No palette: four bytes, like the manager's dummy palette.
        RenderTextureDesc paletteDesc;
        paletteDesc.dimension = RenderTextureDimension::TEXTURE_1D;
        paletteDesc.width = 4;
        paletteDesc.height = 1;
        paletteDesc.format = RenderFormat::R8_UINT;
        std::unique_ptr<RenderTexture> palette = device->createTexture(paletteDesc);
        std::unique_ptr<RenderTexture> output = texture(g.width, g.height, RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS);
        const uint64_t sourceBytes = uint64_t(width) * height * 4;
        const uint64_t outputBytes = uint64_t(g.width) * g.height * 4;
        std::unique_ptr<RenderBuffer> upload = buffer(sourceBytes + 16, RenderHeapType::UPLOAD);
        auto *mapped = static_cast<uint8_t *>(upload->map());
        std::memcpy(mapped, source.data(), sourceBytes);
        std::memset(mapped + sourceBytes, 0, 16);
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
        {
            RenderWorkerExecution execution(worker);
            RenderCommandList *list = worker->commandList.get();
            const RenderTextureBarrier toCopy[] = {{input.get(), RenderTextureLayout::COPY_DEST}, {palette.get(), RenderTextureLayout::COPY_DEST}};
            list->barriers(RenderBarrierStage::COPY, nullptr, 0, toCopy, 2);
            list->copyTextureRegion(RenderTextureCopyLocation::Subresource(input.get()),
                                    RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1, width));
            list->copyTextureRegion(RenderTextureCopyLocation::Subresource(palette.get()),
                                    RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8_UINT, 4, 1, 1, 4, sourceBytes));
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
