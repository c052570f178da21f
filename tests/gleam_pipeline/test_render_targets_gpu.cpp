// Render targets and native targets on the Vulkan driver with the validation layer: native
// images through upload, change drawing, conversion and read-back; colour and depth
// conversions, clears, resolves and the box filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "gleam_framebuffer_changes.hpp"
#include "gleam_native_target_gpu.hpp"
#include "gleam_render_target_manager.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"
#include "library_gpu_suite.hpp"
#include "vulkan_test_support.hpp"

using namespace Gleam;

namespace {

using Rgba = std::array<uint8_t, 4>;

constexpr uint32_t Width = 320;
constexpr uint32_t Height = 240;

struct RenderTargetGpuTest : test::LibraryGpuSuite<RenderTargetGpuTest> {
    static void SetUpTestSuite() { setUpSuite("Framebuffer Graphics", true); }

    void TearDown() override { useSamples(1); }

    // The library's multisampling passes for a sample count.
    static void useSamples(uint32_t count) {
        if (sampleCount == count) return;
        RenderMultisampling multisampling;
        multisampling.sampleCount = count;
        library->setupMultisamplingShaders(renderInterface, device, multisampling);
        sampleCount = count;
    }

    static std::unique_ptr<RenderBuffer> buffer(uint64_t size, RenderHeapType heap) {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = heap;
        return device->createBuffer(desc);
    }

    // The texels of a single-sample texture, row after row.
    template <typename Texel> static std::vector<Texel> read(RenderTexture *texture, RenderFormat format, uint32_t width, uint32_t height) {
        const uint64_t bytes = uint64_t(width) * height * sizeof(Texel);
        std::unique_ptr<RenderBuffer> readback = buffer(bytes, RenderHeapType::READBACK);
        record([&](RenderWorker *w) {
            const RenderTextureBarrier toCopy = {texture, RenderTextureLayout::COPY_SOURCE};
            w->commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            w->commandList->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, width, height, 1, width),
                                              RenderTextureCopyLocation::Subresource(texture));
        });
        std::vector<Texel> texels(uint64_t(width) * height);
        std::memcpy(texels.data(), readback->map(), bytes);
        readback->unmap();
        return texels;
    }

    static std::vector<Rgba> readColor(RenderTexture *texture, uint32_t width, uint32_t height) {
        return read<Rgba>(texture, RenderFormat::R8G8B8A8_UNORM, width, height);
    }

    static std::vector<float> readDepth(RenderTexture *texture, uint32_t width, uint32_t height) {
        return read<float>(texture, RenderFormat::D32_FLOAT, width, height);
    }

    // A target of the native size at the scale, cleared.
    static std::unique_ptr<RenderTarget> makeTarget(Framebuffer::Type type, uint32_t width, uint32_t height, float scale, uint32_t samples = 1) {
        RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        auto target = std::make_unique<RenderTarget>(0x100000, type, multisampling, false);
        uint32_t scaledWidth = 0, scaledHeight = 0, misalign = 0;
        RenderTarget::computeScaledSize(width, height, float2(scale, scale), scaledWidth, scaledHeight, misalign);
        record([&](RenderWorker *w) {
            EXPECT_TRUE(target->resize(w, scaledWidth, scaledHeight));
            target->resolutionScale = float2(scale, scale);
            if (type == Framebuffer::Type::Depth) {
                target->clearDepthTarget(w);
            } else {
                target->clearColorTarget(w);
            }
        });
        return target;
    }

    // Uploads a native image into a change of the pool and draws it into the target.
    static uint32_t upload(NativeTarget &native, FramebufferChangePool &pool, RenderTarget &target, const std::vector<uint8_t> &bytes, uint32_t width,
                           uint32_t height, uint8_t siz, uint8_t fmt, bool fullCopy) {
        const auto type = fmt == DepthFormat ? FramebufferChange::Type::Depth : FramebufferChange::Type::Color;
        FramebufferChange *change = pool.use(worker, type, width, height, false);
        uint32_t changed = 0;
        record([&](RenderWorker *w) {
            changed = native.copyFromRAM(w, *change, width, height, siz, fmt, bytes.data(), fullCopy, library);
            target.copyFromChanges(w, *change, width, height, 0, library);
        });
        pool.release(change->id);
        return changed;
    }

    static std::vector<uint8_t> readBack(NativeTarget &native, RenderTarget &target, uint32_t width, uint32_t rowStart, uint32_t rowEnd, uint8_t siz,
                                         uint8_t fmt, uint32_t ditherPattern = 3) {
        const uint32_t rowBytes = (width << siz) >> 1;
        record([&](RenderWorker *w) { native.copyToNative(w, &target, width, rowStart, rowEnd, siz, fmt, ditherPattern, 0, library); });
        std::vector<uint8_t> bytes(size_t(rowEnd - rowStart) * rowBytes, 0xEE);
        native.copyToRAM(rowStart, rowEnd, width, siz, bytes.data());
        return bytes;
    }

    static inline uint32_t sampleCount = 1;
};

// Native bytes of a pseudo-random image; depth pixels keep their two dz bits 0, which the GPU
// does not store.
std::vector<uint8_t> nativeImage(uint32_t width, uint32_t height, uint8_t siz, bool depth, uint32_t seed) {
    std::vector<uint8_t> bytes(NativeTarget::getNativeSize(width, height, siz));
    uint32_t state = seed * 2654435761u + 7;
    for (size_t i = 0; i < bytes.size(); i++) {
        state = state * 1103515245u + 12345u;
        bytes[i] = uint8_t(state >> 23);
        if (depth && (i & 1) == 1) bytes[i] &= 0xFC;
    }
    return bytes;
}

void put16(std::vector<uint8_t> &bytes, uint32_t pixel, uint16_t value) {
    bytes[2 * pixel] = uint8_t(value >> 8);
    bytes[2 * pixel + 1] = uint8_t(value);
}

uint16_t get16(const std::vector<uint8_t> &bytes, uint32_t pixel) { return uint16_t((bytes[2 * pixel] << 8) | bytes[2 * pixel + 1]); }

} // namespace

// RAM → change → target → native → RAM gives back the bytes, for each pixel format and scale.
TEST_F(RenderTargetGpuTest, NativeImagesComeBackUnchanged) {
    struct Case {
        const char *name;
        uint8_t siz, fmt;
        float scale;
    };
    const Case cases[] = {
        {"RGBA16 at 1x", 2, 0, 1.0f}, {"RGBA16 at 2x", 2, 0, 2.0f}, {"RGBA32 at 1x", 3, 0, 1.0f},
        {"RGBA32 at 2x", 3, 0, 2.0f}, {"depth at 1x", 2, DepthFormat, 1.0f}, {"depth at 2x", 2, DepthFormat, 2.0f},
        {"I8 at 1x", 1, 4, 1.0f},     {"I4 at 2x", 0, 4, 2.0f},
    };
    uint32_t seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool depth = c.fmt == DepthFormat;
        std::unique_ptr<RenderTarget> target = makeTarget(depth ? Framebuffer::Type::Depth : Framebuffer::Type::Color, Width, Height, c.scale);
        NativeTarget native;
        FramebufferChangePool pool;
        const std::vector<uint8_t> image = nativeImage(Width, Height, c.siz, depth, seed++);
        EXPECT_EQ(upload(native, pool, *target, image, Width, Height, c.siz, c.fmt, true), Width * Height);
        const std::vector<uint8_t> back = readBack(native, *target, Width, 0, Height, c.siz, c.fmt);
        ASSERT_EQ(back.size(), image.size());
        size_t firstDifference = 0;
        while (firstDifference < image.size() && back[firstDifference] == image[firstDifference]) firstDifference++;
        EXPECT_EQ(firstDifference, image.size()) << "first differing byte";
    }
}

// The first byte of a 16-bit pixel is its high byte: 0xF8 0x01 is opaque red.
TEST_F(RenderTargetGpuTest, SixteenBitPixelsAreBigEndian) {
    std::unique_ptr<RenderTarget> target = makeTarget(Framebuffer::Type::Color, 32, 8, 1.0f);
    NativeTarget native;
    FramebufferChangePool pool;
    std::vector<uint8_t> image(NativeTarget::getNativeSize(32, 8, 2), 0);
    put16(image, 0, 0xF801);
    put16(image, 1, 0x07C1);
    upload(native, pool, *target, image, 32, 8, 2, 0, true);
    const std::vector<Rgba> texels = readColor(target->texture.get(), 32, 8);
    EXPECT_EQ(texels[0], (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(texels[1], (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(texels[2], (Rgba{0, 0, 0, 0}));
}

// A second upload counts and draws only the pixels that changed; the rest of the target keeps
// what was drawn there meanwhile.
TEST_F(RenderTargetGpuTest, CountedUploadDrawsOnlyChangedPixels) {
    std::unique_ptr<RenderTarget> target = makeTarget(Framebuffer::Type::Color, Width, Height, 1.0f);
    NativeTarget native;
    FramebufferChangePool pool;
    std::vector<uint8_t> image = nativeImage(Width, Height, 2, false, 40);
    EXPECT_EQ(upload(native, pool, *target, image, Width, Height, 2, 0, false), Width * Height);
    record([&](RenderWorker *w) { target->clearColorTarget(w); });

    std::vector<uint32_t> changed;
    for (uint32_t i = 0; i < 17; i++) changed.push_back((i * 4513 + 11) % (Width * Height));
    for (uint32_t pixel : changed) put16(image, pixel, uint16_t(get16(image, pixel) ^ 0x0842) | 1);
    EXPECT_EQ(upload(native, pool, *target, image, Width, Height, 2, 0, false), 17u);

    const std::vector<Rgba> texels = readColor(target->texture.get(), Width, Height);
    uint32_t drawn = 0;
    for (uint32_t pixel = 0; pixel < Width * Height; pixel++) {
        const bool isChanged = std::find(changed.begin(), changed.end(), pixel) != changed.end();
        if (isChanged) {
            const uint16_t v = get16(image, pixel);
            auto widen = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
            EXPECT_EQ(texels[pixel], (Rgba{widen(v >> 11), widen((v >> 6) & 31), widen((v >> 1) & 31), 255})) << pixel;
        }
        if (texels[pixel] != Rgba{0, 0, 0, 255}) drawn++;
    }
    EXPECT_EQ(drawn, 17u);
}

// The first upload of a frame compares with the newest image of the frame before, however many
// buffers an earlier frame used.
TEST_F(RenderTargetGpuTest, UploadsCompareWithTheLastImageOfThePreviousFrame) {
    constexpr uint32_t W = 64, H = 16;
    std::unique_ptr<RenderTarget> target = makeTarget(Framebuffer::Type::Color, W, H, 1.0f);
    NativeTarget native;
    FramebufferChangePool pool;
    for (uint32_t i = 0; i < 4; i++) {
        upload(native, pool, *target, nativeImage(W, H, 2, false, 100 + i), W, H, 2, 0, false);
    }
    native.resetBufferHistory();
    const std::vector<uint8_t> next = nativeImage(W, H, 2, false, 200);
    EXPECT_GT(upload(native, pool, *target, next, W, H, 2, 0, false), 0u);
    native.resetBufferHistory();
    EXPECT_EQ(upload(native, pool, *target, next, W, H, 2, 0, false), 0u);
}

// A read buffer first made for an odd number of 8-bit pixels serves a later frame's upload of
// 16- or 32-bit pixels of fewer bytes: its views of the wider texels cover the whole buffer.
TEST_F(RenderTargetGpuTest, ReadBufferOfAnOddSizeServesWiderPixels) {
    struct Case {
        const char *name;
        uint8_t siz;
        uint32_t width;
    };
    // 6 x 6 pixels of 2 bytes and 3 x 6 of 4 bytes: 72 bytes, below the 8-bit image's 75.
    const Case cases[] = {{"RGBA16", 2, 6}, {"RGBA32", 3, 3}};
    constexpr uint32_t H = 6;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RenderTarget> target = makeTarget(Framebuffer::Type::Color, 16, 8, 1.0f);
        NativeTarget native;
        FramebufferChangePool pool;
        upload(native, pool, *target, nativeImage(15, 5, 1, false, 3), 15, 5, 1, 4, true);
        const std::vector<uint8_t> first = nativeImage(c.width, H, c.siz, false, 4);
        upload(native, pool, *target, first, c.width, H, c.siz, 0, true);
        // The next frame's upload takes the 8-bit image's buffer and compares with the first.
        native.resetBufferHistory();
        std::vector<uint8_t> next = first;
        const uint32_t pixelBytes = (1u << c.siz) >> 1;
        for (uint32_t pixel : {1u, 7u, 16u}) {
            for (uint32_t k = 0; k < pixelBytes; k++) next[pixel * pixelBytes + k] ^= 0x5A;
        }
        EXPECT_EQ(upload(native, pool, *target, next, c.width, H, c.siz, 0, false), 3u);
        EXPECT_EQ(readBack(native, *target, c.width, 0, H, c.siz, 0), next);
    }
}

// A change of far more rows than the target holds (the bytes of a wide image read as a narrow
// one) at twice the native size: the rows inside the target are drawn in their places, the rest
// are left out (drawn whole, they would span more than the device's largest viewport).
TEST_F(RenderTargetGpuTest, ChangeTallerThanTheTargetDrawsTheRowsInside) {
    constexpr uint32_t W = 8, H = 8, ChangeRows = 16384;
    std::unique_ptr<RenderTarget> target = makeTarget(Framebuffer::Type::Color, W, H, 2.0f);
    NativeTarget native;
    FramebufferChangePool pool;
    const std::vector<uint8_t> image = nativeImage(W, ChangeRows, 2, false, 11);
    upload(native, pool, *target, image, W, ChangeRows, 2, 0, true);
    const std::vector<uint8_t> rows(image.begin(), image.begin() + NativeTarget::getNativeSize(W, H, 2));
    EXPECT_EQ(readBack(native, *target, W, 0, H, 2, 0), rows);
}

// Depth read as colour is the 16-bit colour with the depth pixel's bits, and back.

// A row of 9 four-bit pixels is 4 bytes: its last pixel has no byte. The upload leaves that
// column of the target as it was (it read the next row's first byte, or past the image), and a
// read-back of row 0 writes no byte of row 1, so uploading the same image again finds nothing
// changed.
TEST_F(RenderTargetGpuTest, FourBitRowsOfAnOddWidthEndAtTheirLastByte) {
    constexpr uint32_t W = 9, H = 2;
    std::unique_ptr<RenderTarget> target = makeTarget(Framebuffer::Type::Color, W, H, 1.0f);
    NativeTarget native;
    FramebufferChangePool pool;
    const std::vector<uint8_t> image = {0x12, 0x34, 0x56, 0x78, 0xF9, 0xAB, 0xCD, 0xEF};
    ASSERT_EQ(image.size(), NativeTarget::getNativeSize(W, H, 0));
    EXPECT_EQ(upload(native, pool, *target, image, W, H, 0, 4, true), W * H);
    const std::vector<Rgba> texels = readColor(target->texture.get(), W, H);
    EXPECT_EQ(texels[W - 1], (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(texels[2 * W - 1], (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(texels[W], (Rgba{255, 255, 255, 255}));

    EXPECT_EQ(readBack(native, *target, W, 0, 1, 0, 4), std::vector<uint8_t>(image.begin(), image.begin() + 4));
    EXPECT_EQ(upload(native, pool, *target, image, W, H, 0, 4, false), 0u);
}
TEST_F(RenderTargetGpuTest, DepthThroughColourKeepsItsValues) {
    constexpr uint32_t W = 64, H = 32;
    std::vector<uint8_t> ramp(NativeTarget::getNativeSize(W, H, 2));
    for (uint32_t i = 0; i < W * H; i++) put16(ramp, i, uint16_t((i * 32) & 0xFFFC));
    std::unique_ptr<RenderTarget> depth = makeTarget(Framebuffer::Type::Depth, W, H, 1.0f);
    std::unique_ptr<RenderTarget> color = makeTarget(Framebuffer::Type::Color, W, H, 1.0f);
    std::unique_ptr<RenderTarget> depthAgain = makeTarget(Framebuffer::Type::Depth, W, H, 1.0f);
    NativeTarget native;
    FramebufferChangePool pool;
    upload(native, pool, *depth, ramp, W, H, 2, DepthFormat, true);
    record([&](RenderWorker *w) {
        color->copyFromTarget(w, depth.get(), 0, 0, W, H, library);
        depthAgain->copyFromTarget(w, color.get(), 0, 0, W, H, library);
    });
    EXPECT_EQ(readDepth(depthAgain->texture.get(), W, H), readDepth(depth->texture.get(), W, H));
    EXPECT_EQ(readBack(native, *depthAgain, W, 0, H, 2, DepthFormat), ramp);
    EXPECT_EQ(readBack(native, *color, W, 0, H, 2, 0), ramp);
}

// The rectangle of a conversion comes from the game's draws: it is kept on both images, so the
// colour image beyond a smaller depth image keeps its pixels, and a rectangle past the device's
// largest viewport draws what fits.
TEST_F(RenderTargetGpuTest, ConversionRectangleIsKeptOnBothImages) {
    constexpr uint32_t W = 32, H = 16, DW = 16, DH = 8;
    const uint32_t sizes[][2] = {{W, H}, {20000, 20000}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(size[0]);
        std::vector<uint8_t> ramp(NativeTarget::getNativeSize(DW, DH, 2));
        for (uint32_t i = 0; i < DW * DH; i++) put16(ramp, i, uint16_t((i * 500 + 4) & 0xFFFC));
        const std::vector<uint8_t> picture = nativeImage(W, H, 2, false, 9);
        std::unique_ptr<RenderTarget> depth = makeTarget(Framebuffer::Type::Depth, DW, DH, 1.0f);
        std::unique_ptr<RenderTarget> color = makeTarget(Framebuffer::Type::Color, W, H, 1.0f);
        NativeTarget depthNative, colorNative;
        FramebufferChangePool pool;
        upload(depthNative, pool, *depth, ramp, DW, DH, 2, DepthFormat, true);
        upload(colorNative, pool, *color, picture, W, H, 2, 0, true);
        record([&](RenderWorker *w) { color->copyFromTarget(w, depth.get(), 0, 0, size[0], size[1], library); });
        std::vector<uint8_t> expected = picture;
        for (uint32_t y = 0; y < DH; y++) {
            for (uint32_t x = 0; x < DW; x++) put16(expected, y * W + x, get16(ramp, y * DW + x));
        }
        EXPECT_EQ(readBack(colorNative, *color, W, 0, H, 2, 0), expected);
    }
}

// The same at 4 samples: per-sample conversions, the multisampled depth read-back, and the
// colour path through the resolve.
TEST_F(RenderTargetGpuTest, MultisampledDepthThroughColourKeepsItsValues) {
    useSamples(4);
    constexpr uint32_t W = 32, H = 16;
    std::vector<uint8_t> ramp(NativeTarget::getNativeSize(W, H, 2));
    for (uint32_t i = 0; i < W * H; i++) put16(ramp, i, uint16_t((i * 124 + 3000) & 0xFFFC));
    std::unique_ptr<RenderTarget> depth = makeTarget(Framebuffer::Type::Depth, W, H, 1.0f, 4);
    std::unique_ptr<RenderTarget> color = makeTarget(Framebuffer::Type::Color, W, H, 1.0f, 4);
    std::unique_ptr<RenderTarget> depthAgain = makeTarget(Framebuffer::Type::Depth, W, H, 1.0f, 4);
    NativeTarget native;
    FramebufferChangePool pool;
    upload(native, pool, *depth, ramp, W, H, 2, DepthFormat, true);
    record([&](RenderWorker *w) {
        color->copyFromTarget(w, depth.get(), 0, 0, W, H, library);
        depthAgain->copyFromTarget(w, color.get(), 0, 0, W, H, library);
    });
    EXPECT_EQ(readBack(native, *depthAgain, W, 0, H, 2, DepthFormat), ramp);
    EXPECT_EQ(readBack(native, *color, W, 0, H, 2, 0), ramp);
}

// A colour image the game set up with the depth format is uploaded as depths and read back as
// depths; with multisampling its read-back converts the resolved single-sample image.
TEST_F(RenderTargetGpuTest, ColourImageOfTheDepthFormatReadsBackAtAnySampleCount) {
    constexpr uint32_t W = 16, H = 8;
    std::vector<uint8_t> image(NativeTarget::getNativeSize(W, H, 2));
    for (uint32_t i = 0; i < W * H; i++) put16(image, i, (i % 3) == 0 ? 0xFFFC : 0x0000);
    for (uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(samples);
        useSamples(samples);
        std::unique_ptr<RenderTarget> color = makeTarget(Framebuffer::Type::Color, W, H, 1.0f, samples);
        NativeTarget native;
        FramebufferChangePool pool;
        upload(native, pool, *color, image, W, H, 2, DepthFormat, true);
        EXPECT_EQ(readBack(native, *color, W, 0, H, 2, DepthFormat), image);
    }
}

TEST_F(RenderTargetGpuTest, ClearsGiveOpaqueBlackAndFarDepth) {
    std::unique_ptr<RenderTarget> color = makeTarget(Framebuffer::Type::Color, 16, 8, 1.0f);
    std::unique_ptr<RenderTarget> depth = makeTarget(Framebuffer::Type::Depth, 16, 8, 1.0f);
    for (const Rgba &texel : readColor(color->texture.get(), 16, 8)) ASSERT_EQ(texel, (Rgba{0, 0, 0, 255}));
    for (float value : readDepth(depth->texture.get(), 16, 8)) ASSERT_EQ(value, 1.0f);
    EXPECT_TRUE(color->markedForResolve);
    EXPECT_TRUE(depth->markedForResolve);
}

// A 4-sample pixel partly covered by white over black resolves to the average of its samples,
// by the resolve pass and by the device's resolve alike.
TEST_F(RenderTargetGpuTest, MultisampledTargetsResolveToTheAverage) {
    useSamples(4);
    std::vector<Rgba> resolved[2];
    for (const bool hardware : {false, true}) {
        library->usesHardwareResolve = hardware;
        std::unique_ptr<RenderTarget> target = makeTarget(Framebuffer::Type::Color, 4, 4, 1.0f, 4);
        ASSERT_TRUE(target->usesResolve());
        // A 2 x 2 white change drawn at scale 0.875 covers pixel 0 and part of pixel 1.
        target->resolutionScale = float2(0.875f, 0.875f);
        NativeTarget native;
        FramebufferChangePool pool;
        upload(native, pool, *target, std::vector<uint8_t>(NativeTarget::getNativeSize(2, 2, 2), 0xFF), 2, 2, 2, 0, true);
        record([&](RenderWorker *w) { target->resolveTarget(w, library); });
        EXPECT_FALSE(target->markedForResolve);
        resolved[hardware] = readColor(target->resolvedTexture.get(), 4, 4);
    }
    library->usesHardwareResolve = false;
    for (const std::vector<Rgba> &texels : resolved) {
        EXPECT_EQ(texels[0], (Rgba{255, 255, 255, 255}));
        // Some samples of pixel 1 are covered, which ones depends on the device's sample
        // positions: the average is a whole number of quarters strictly between black and white.
        const int quarters = int(std::lround(texels[1][0] * 4 / 255.0));
        EXPECT_GT(quarters, 0);
        EXPECT_LT(quarters, 4);
        EXPECT_NEAR(texels[1][0], quarters * 255 / 4.0, 1.0);
        EXPECT_EQ(texels[1][3], 255);
        EXPECT_EQ(texels[3], (Rgba{0, 0, 0, 255}));
    }
    for (size_t i = 0; i < resolved[0].size(); i++) {
        for (int c = 0; c < 4; c++) EXPECT_NEAR(resolved[0][i][c], resolved[1][i][c], 1) << i;
    }
}

// Downsampling by 2 averages 2 x 2 blocks; a multiplier larger than a side leaves a side of 1;
// a multiplier of 0 counts as 1.
TEST_F(RenderTargetGpuTest, BoxFilterAveragesBlocks) {
    constexpr uint32_t W = 8, H = 4;
    std::vector<uint8_t> image(NativeTarget::getNativeSize(W, H, 3));
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            const bool dark = ((x + y) & 1) != 0;
            const uint8_t v = uint8_t(dark ? 10 + x : 200 + y);
            std::memcpy(&image[4 * (y * W + x)], (Rgba{v, uint8_t(255 - v), uint8_t(x * 16), 255}).data(), 4);
        }
    }
    auto texel = [&](int x, int y) {
        x = std::clamp(x, 0, int(W) - 1);
        y = std::clamp(y, 0, int(H) - 1);
        return &image[4 * (y * W + x)];
    };
    for (const uint32_t multiplier : {2u, 5u, 0u}) {
        SCOPED_TRACE(multiplier);
        const uint32_t m = std::max(multiplier, 1u);
        std::unique_ptr<RenderTarget> target = makeTarget(Framebuffer::Type::Color, W, H, 1.0f);
        NativeTarget native;
        FramebufferChangePool pool;
        upload(native, pool, *target, image, W, H, 3, 0, true);
        target->downsampleMultiplier = multiplier;
        record([&](RenderWorker *w) { target->downsampleTarget(w, library); });
        const uint32_t w = W < m ? 1 : W / m, h = H < m ? 1 : H / m;
        EXPECT_EQ(target->downsampledMultiplier, m);
        const std::vector<Rgba> texels = readColor(target->downsampledTexture.get(), w, h);
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                for (int c = 0; c < 4; c++) {
                    float sum = 0;
                    for (uint32_t j = 0; j < m; j++)
                        for (uint32_t i = 0; i < m; i++) sum += texel(int(x * m + i), int(y * m + j))[c];
                    EXPECT_NEAR(texels[y * w + x][c], sum / float(m * m), 1.0f) << x << "," << y << " channel " << c;
                }
            }
        }
    }
}

TEST_F(RenderTargetGpuTest, ResizeGrowsOnlyAndFramebuffersFollowTheTargets) {
    RenderTarget target(0x200, Framebuffer::Type::Color, RenderMultisampling(), false);
    record([&](RenderWorker *w) {
        EXPECT_TRUE(target.resize(w, 64, 32));
        const uint64_t revision = target.textureRevision;
        EXPECT_FALSE(target.resize(w, 32, 16));
        EXPECT_EQ(target.textureRevision, revision);
        EXPECT_TRUE(target.resize(w, 96, 8));
        EXPECT_EQ(target.width, 96u);
        EXPECT_EQ(target.height, 32u);
        EXPECT_EQ(target.textureRevision, revision + 1);
    });

    // A height above the device's largest image: made once at the largest, and the same request
    // again keeps the texture (and what it holds).
    RenderTarget tall(0x400, Framebuffer::Type::Color, RenderMultisampling(), false);
    const uint32_t largest = uint32_t(device->getCapabilities().maxTextureSize);
    ASSERT_GT(largest, 0u);
    record([&](RenderWorker *w) {
        EXPECT_TRUE(tall.resize(w, 8, largest + 100));
        EXPECT_EQ(tall.height, largest);
        const uint64_t revision = tall.textureRevision;
        const RenderTexture *texture = tall.texture.get();
        EXPECT_FALSE(tall.resize(w, 8, largest + 100));
        EXPECT_FALSE(tall.resize(w, 4, largest + 1));
        EXPECT_EQ(tall.textureRevision, revision);
        EXPECT_EQ(tall.texture.get(), texture);
    });

    RenderTargetManager targets;
    RenderFramebufferManager framebuffers(device);
    RenderTarget *color = targets.get(RenderTargetKey(0x1000, 32, 2, Framebuffer::Type::Color));
    RenderTarget *depth = targets.get(RenderTargetKey(0x8000, 32, 2, Framebuffer::Type::Depth));
    record([&](RenderWorker *w) {
        color->resize(w, 32, 32);
        depth->resize(w, 32, 32);
    });
    RenderFramebufferKey depthOnlyKey;
    depthOnlyKey.depthTargetKey = RenderTargetKey(0x8000, 32, 2, Framebuffer::Type::Depth);
    RenderFramebufferStorage &depthOnly = framebuffers.get(depthOnlyKey, nullptr, depth);
    EXPECT_NE(depthOnly.framebuffer, nullptr);
    EXPECT_NE(depthOnly.readOnlyDepthFramebuffer, nullptr);
    EXPECT_EQ(depthOnly.colorTargetRevision, 0u);
    EXPECT_EQ(depthOnly.depthTargetRevision, depth->textureRevision);

    RenderFramebufferKey pairKey;
    pairKey.colorTargetKey = RenderTargetKey(0x1000, 32, 2, Framebuffer::Type::Color);
    RenderFramebufferStorage &colorOnly = framebuffers.get(pairKey, color, nullptr);
    EXPECT_NE(colorOnly.framebuffer, nullptr);
    EXPECT_EQ(colorOnly.readOnlyDepthFramebuffer, nullptr);
    // An existing storage is returned as it is.
    EXPECT_EQ(&framebuffers.get(pairKey, color, depth), &colorOnly);
    EXPECT_EQ(colorOnly.depthTarget, nullptr);
    framebuffers.destroyAllWithRenderTarget(depth);
    EXPECT_EQ(framebuffers.storages.size(), 1u);
    framebuffers.destroyAll();
    EXPECT_TRUE(framebuffers.storages.empty());
}

// A target grown by someone who does not know the storages over it (the present thread growing
// the shown image's target to the size of the image read from RAM) makes its textures anew: the
// next lookup of a storage over it builds the framebuffers over the new ones, the colour and
// the depth side alike, and a storage whose targets kept their textures stays as it is.
TEST_F(RenderTargetGpuTest, StorageOverATargetMadeAnewGetsNewFramebuffers) {
    RenderTargetManager targets;
    RenderFramebufferManager framebuffers(device);
    const RenderTargetKey colorKey(0x1000, 32, 2, Framebuffer::Type::Color);
    const RenderTargetKey depthKey(0x8000, 32, 2, Framebuffer::Type::Depth);
    RenderTarget *color = targets.get(colorKey);
    RenderTarget *depth = targets.get(depthKey);
    record([&](RenderWorker *w) {
        color->resize(w, 32, 16);
        depth->resize(w, 32, 48);
    });
    RenderFramebufferKey pairKey;
    pairKey.colorTargetKey = colorKey;
    pairKey.depthTargetKey = depthKey;
    RenderFramebufferKey depthOnlyKey;
    depthOnlyKey.depthTargetKey = depthKey;

    struct Case {
        const char *name;
        RenderFramebufferKey key;
        RenderTarget *color;
        // Grown to 32 x `height`.
        RenderTarget *grown;
        uint32_t height;
    };
    for (const Case &c : {Case{"colour of a pair", pairKey, color, color, 24}, Case{"depth alone", depthOnlyKey, nullptr, depth, 64}}) {
        SCOPED_TRACE(c.name);
        RenderFramebufferStorage &storage = framebuffers.get(c.key, c.color, depth);
        ASSERT_NE(storage.framebuffer, nullptr);
        const RenderFramebuffer *kept = storage.framebuffer.get();
        EXPECT_EQ(framebuffers.get(c.key, c.color, depth).framebuffer.get(), kept);

        record([&](RenderWorker *w) { ASSERT_TRUE(c.grown->resize(w, 32, c.height)); });
        RenderFramebufferStorage &again = framebuffers.get(c.key, c.color, depth);
        EXPECT_EQ(&again, &storage);
        ASSERT_NE(again.framebuffer, nullptr);
        ASSERT_NE(again.readOnlyDepthFramebuffer, nullptr);
        EXPECT_EQ(again.colorTargetRevision, c.color != nullptr ? c.color->textureRevision : 0u);
        EXPECT_EQ(again.depthTargetRevision, depth->textureRevision);
        EXPECT_EQ(again.framebuffer->getHeight(), c.height);
        EXPECT_EQ(again.readOnlyDepthFramebuffer->getHeight(), c.height);
    }
}

// Rows outside a conversion keep their place: a later conversion of more rows copies the earlier
// image into the larger buffer first.
TEST_F(RenderTargetGpuTest, PartialRowsAndDegenerateRanges) {
    constexpr uint32_t W = 32, H = 16;
    std::unique_ptr<RenderTarget> target = makeTarget(Framebuffer::Type::Color, W, H, 1.0f);
    NativeTarget native;
    FramebufferChangePool pool;
    const std::vector<uint8_t> image = nativeImage(W, H, 2, false, 9);
    upload(native, pool, *target, image, W, H, 2, 0, true);
    const uint32_t rowBytes = W * 2;
    const std::vector<uint8_t> rows = readBack(native, *target, W, 4, 10, 2, 0);
    EXPECT_EQ(rows, std::vector<uint8_t>(image.begin() + 4 * rowBytes, image.begin() + 10 * rowBytes));

    // An empty range or width records nothing and takes no read-back buffer.
    const uint32_t before = native.writeBufferCount;
    record([&](RenderWorker *w) {
        native.copyToNative(w, target.get(), W, 8, 8, 2, 0, 3, 0, library);
        native.copyToNative(w, target.get(), W, 9, 2, 2, 0, 3, 0, library);
        native.copyToNative(w, target.get(), 0, 0, H, 2, 0, 3, 0, library);
    });
    EXPECT_EQ(native.writeBufferCount, before);
    FramebufferChange *change = pool.use(worker, FramebufferChange::Type::Color, W, H, false);
    record([&](RenderWorker *w) {
        EXPECT_EQ(native.copyFromRAM(w, *change, 0, H, 2, 0, image.data(), true, library), 0u);
        EXPECT_EQ(native.copyFromRAM(w, *change, W, 0, 2, 0, image.data(), true, library), 0u);
    });
}

// A target of a size the device cannot make (on the software driver one allocation takes at most
// 2 GiB, and these take 4) stays empty instead of ending the program: the failure is told in one
// line, the same size is not asked for again, every pass recorded on the empty target records
// nothing, and a smaller size is made afterwards.
TEST_F(RenderTargetGpuTest, TargetTheDeviceCannotMakeStaysEmpty) {
    struct Case {
        const char *name;
        Framebuffer::Type type;
        bool usesHDR;
        uint32_t width, height;
        const char *told;
    };
    const Case cases[] = {
        {"colour", Framebuffer::Type::Color, false, 16384, 16384, "Render target 0x2468A0 of 16384x16384 with 4 samples could not be created"},
        {"HDR colour", Framebuffer::Type::Color, true, 16384, 16384, "Render target 0x2468A0 of 16384x16384 with 4 samples could not be created"},
        {"depth", Framebuffer::Type::Depth, false, 16384, 16384, "Render target 0x2468A0 of 16384x16384 with 4 samples could not be created"},
    };
    useSamples(4);
    RenderMultisampling multisampling;
    multisampling.sampleCount = 4;
    uint32_t made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool depth = c.type == Framebuffer::Type::Depth;
        RenderTarget target(0x2468A0, c.type, multisampling, c.usesHDR);
        testing::internal::CaptureStderr();
        bool changed = true;
        record([&](RenderWorker *w) { changed = target.resize(w, c.width, c.height); });
        const std::string told = testing::internal::GetCapturedStderr();
        if (!target.isEmpty()) {
            // This device makes the textures: there is no failure to look at.
            made++;
            continue;
        }
        EXPECT_FALSE(changed);
        EXPECT_EQ(target.width, 0u);
        EXPECT_EQ(target.height, 0u);
        EXPECT_EQ(target.dummyTexture, nullptr);
        EXPECT_EQ(target.resolvedTexture, nullptr);
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
        EXPECT_EQ(told.find("could not be created"), told.rfind("could not be created")) << told;

        // Every pass on the empty target, as the frame records them: the validation layer stops
        // the process at anything recorded wrong.
        std::unique_ptr<RenderTarget> other = makeTarget(depth ? Framebuffer::Type::Color : Framebuffer::Type::Depth, 32, 16, 1.0f, 4);
        std::unique_ptr<RenderTarget> single = makeTarget(Framebuffer::Type::Color, 32, 16, 1.0f);
        NativeTarget native;
        FramebufferChangePool pool;
        upload(native, pool, target, nativeImage(32, 16, 2, depth, 5), 32, 16, 2, depth ? DepthFormat : 0, true);
        record([&](RenderWorker *w) {
            if (depth) {
                target.clearDepthTarget(w);
            } else {
                target.clearColorTarget(w);
            }
            target.copyFromTarget(w, other.get(), 0, 0, 32, 16, library);
            other->copyFromTarget(w, &target, 0, 0, 32, 16, library);
            single->resolveFromTarget(w, &target, library);
            target.resolveFromTarget(w, single.get(), library);
            target.markForResolve();
            target.resolveTarget(w, library);
            target.downsampleMultiplier = 2;
            target.downsampleTarget(w, library);
        });
        EXPECT_TRUE(target.isEmpty());
        EXPECT_EQ(target.framebuffer, nullptr);
        EXPECT_EQ(target.resolveFramebuffer, nullptr);
        EXPECT_EQ(target.downsampledTexture, nullptr);
        EXPECT_EQ(target.targetCopyDescriptorSet, nullptr);
        EXPECT_EQ(target.textureCopyDescriptorSet, nullptr);
        EXPECT_EQ(target.boxFilterDescriptorSet, nullptr);
        // A pair naming the empty target gets no framebuffer to draw with.
        RenderFramebufferManager framebuffers(device);
        RenderFramebufferKey key;
        key.colorTargetKey = RenderTargetKey(0x2468A0, 32, 2, Framebuffer::Type::Color);
        key.depthTargetKey = RenderTargetKey(0x2468A0, 32, 2, Framebuffer::Type::Depth);
        RenderFramebufferStorage &storage = depth ? framebuffers.get(key, other.get(), &target) : framebuffers.get(key, &target, other.get());
        EXPECT_EQ(storage.framebuffer, nullptr);
        EXPECT_EQ(storage.readOnlyDepthFramebuffer, nullptr);
        framebuffers.destroyAll();

        // The size that failed is not tried again (the device would fail and say so every frame).
        testing::internal::CaptureStderr();
        record([&](RenderWorker *w) { EXPECT_FALSE(target.resize(w, c.width, c.height)); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(target.isEmpty());

        // A size the device can make is made whole, and drawn into.
        record([&](RenderWorker *w) {
            EXPECT_TRUE(target.resize(w, 64, 32));
            if (depth) {
                target.clearDepthTarget(w);
            } else {
                target.clearColorTarget(w);
            }
        });
        ASSERT_FALSE(target.isEmpty());
        EXPECT_EQ(target.width, 64u);
        EXPECT_EQ(target.height, 32u);
        EXPECT_NE(target.framebuffer, nullptr);
        EXPECT_EQ(target.dummyTexture != nullptr, depth);
        EXPECT_EQ(target.resolvedTexture != nullptr, !depth);
    }
    if (made == std::size(cases)) {
        GTEST_SKIP() << "the device makes render targets of every size asked for";
    }
}

// A depth image the device makes whose colour attachment (4 GiB in HDR, twice the software
// driver's largest allocation) it cannot: the target keeps its depth image for the pairs that draw
// into it, the clears and copies into it record nothing, and the failure is told once.
TEST_F(RenderTargetGpuTest, DepthTargetWhoseColourAttachmentCannotBeMadeKeepsItsImage) {
    useSamples(4);
    RenderMultisampling multisampling;
    multisampling.sampleCount = 4;
    RenderTarget target(0x13570, Framebuffer::Type::Depth, multisampling, true);
    record([&](RenderWorker *w) { target.resize(w, 16384, 8192); });
    if (target.isEmpty()) {
        GTEST_SKIP() << "the device cannot make the depth image either";
    }
    std::unique_ptr<RenderTarget> color = makeTarget(Framebuffer::Type::Color, 32, 16, 1.0f, 4);
    testing::internal::CaptureStderr();
    record([&](RenderWorker *w) {
        target.clearDepthTarget(w);
        target.copyFromTarget(w, color.get(), 0, 0, 32, 16, library);
        target.clearDepthTarget(w);
    });
    const std::string told = testing::internal::GetCapturedStderr();
    if (target.dummyTexture != nullptr) {
        GTEST_SKIP() << "the device makes the colour attachment";
    }
    EXPECT_NE(told.find("The colour attachment of depth target 0x13570 of 16384x8192 with 4 samples could not be created"), std::string::npos)
        << told;
    EXPECT_EQ(told.find("could not be created"), told.rfind("could not be created")) << told;
    EXPECT_FALSE(target.isEmpty());
    EXPECT_EQ(target.framebuffer, nullptr);
    // A pair drawing into it with a colour target of its own still gets its framebuffer.
    RenderFramebufferManager framebuffers(device);
    RenderFramebufferKey key;
    key.colorTargetKey = RenderTargetKey(0x2468A0, 32, 2, Framebuffer::Type::Color);
    key.depthTargetKey = RenderTargetKey(0x13570, 32, 2, Framebuffer::Type::Depth);
    EXPECT_NE(framebuffers.get(key, color.get(), &target).framebuffer, nullptr);
    framebuffers.destroyAll();
}
