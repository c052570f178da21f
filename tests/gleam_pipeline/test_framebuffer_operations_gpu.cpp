// Framebuffer operations on the Vulkan driver with the validation layer (which stops the process at
// the first error): RAM writes drawn into a render target, tile copies of a region of it and their
// reinterpretation, and images whose native side runs on the GPU through the manager's factory.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "gleam_framebuffer_operations_gpu.hpp"
#include "gleam_native_target_gpu.hpp"
#include "gleam_render_target_manager.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_texture.hpp"
#include "gleam_texture_cache.hpp"
#include "library_gpu_suite.hpp"
#include "vulkan_test_support.hpp"

using namespace Gleam;

namespace {

using Rgba = std::array<uint8_t, 4>;

constexpr uint32_t ImageAddress = 0x1000;
constexpr uint32_t ImageWidth = 16;
constexpr uint32_t ImageHeight = 16;
constexpr uint8_t Siz16 = 2;
constexpr uint8_t FmtRGBA = 0;
constexpr uint8_t FmtI = 4;

// Channels of 0 or 31 survive the trip through an 8-bit target and back under any dither.
uint16_t patternPixel(uint32_t x, uint32_t y) {
    const uint32_t c = (x + 3 * y) % 8;
    return uint16_t(((c & 1) ? 31u << 11 : 0) | ((c & 2) ? 31u << 6 : 0) | ((c & 4) ? 31u << 1 : 0) | 1u);
}

Rgba colorOf5551(uint16_t p) {
    auto expand = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
    return {expand(p >> 11), expand((p >> 6) & 31), expand((p >> 1) & 31), uint8_t((p & 1) != 0 ? 255 : 0)};
}

// Guest memory in host word order: guest byte a is host byte a ^ 3.
void writeHalf(std::vector<uint8_t> &ram, uint32_t address, uint16_t value) {
    ram[address ^ 3] = uint8_t(value >> 8);
    ram[(address + 1) ^ 3] = uint8_t(value);
}

uint16_t readHalf(const std::vector<uint8_t> &ram, uint32_t address) { return uint16_t((ram[address ^ 3] << 8) | ram[(address + 1) ^ 3]); }

struct FramebufferOperationsGpuTest : test::LibraryGpuSuite<FramebufferOperationsGpuTest> {
    static void SetUpTestSuite() { setUpSuite("Framebuffer Graphics", true); }

    static std::vector<Rgba> readColor(RenderTexture *texture, uint32_t width, uint32_t height) {
        const uint64_t bytes = uint64_t(width) * height * 4;
        RenderBufferDesc desc;
        desc.size = bytes;
        desc.heapType = RenderHeapType::READBACK;
        std::unique_ptr<RenderBuffer> readback = device->createBuffer(desc);
        record([&](RenderWorker *w) {
            const RenderTextureBarrier toCopy = {texture, RenderTextureLayout::COPY_SOURCE};
            w->commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            w->commandList->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1, width),
                                              RenderTextureCopyLocation::Subresource(texture));
            const RenderTextureBarrier back = {texture, RenderTextureLayout::SHADER_READ};
            w->commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &back, 1);
        });
        std::vector<Rgba> texels(uint64_t(width) * height);
        std::memcpy(texels.data(), readback->map(), bytes);
        readback->unmap();
        return texels;
    }

    // Gives the image's colour target its size at scale 1, cleared, so that the operations below
    // do not make it anew.
    static RenderTarget *prepareColorTarget(RenderTargetManager &targets, const Framebuffer &image) {
        RenderTarget *target = targets.get(RenderTargetKey(image.address, image.width, image.siz, Framebuffer::Type::Color));
        record([&](RenderWorker *w) {
            target->resize(w, image.width, image.height);
            target->resolutionScale = float2(1.0f, 1.0f);
            target->clearColorTarget(w);
        });
        return target;
    }

};

// A 16 x 16 16-bit image made with the GPU native side, its colour target at scale 1 and guest
// memory holding the pattern in the image's rows.
struct PatternImage {
    FramebufferManager manager;
    GpuNativeTargetFactory factory;
    RenderTargetManager targets;
    Framebuffer *image = nullptr;
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x2000);

    PatternImage() {
        manager.nativeTargetFactory = &factory;
        image = manager.get(ImageAddress, Siz16, ImageWidth, ImageHeight);
        image->lastWriteType = Framebuffer::Type::Color;
        FramebufferOperationsGpuTest::prepareColorTarget(targets, *image);
        for (uint32_t y = 0; y < ImageHeight; y++) {
            for (uint32_t x = 0; x < ImageWidth; x++) {
                writeHalf(ram, ImageAddress + 2 * (y * ImageWidth + x), patternPixel(x, y));
            }
        }
    }

    // The RAM write of the whole image, recorded from its guest bytes; empty when no change was read.
    std::optional<FramebufferOperation> writeOperation(RenderWorker *w) {
        FramebufferChange *change = image->readChangeFromBytes(w, manager.changePool, Framebuffer::Type::Color, FmtRGBA, ram.data() + ImageAddress, 0,
                                                               ImageHeight, FramebufferOperationsGpuTest::library);
        if (change == nullptr) {
            return std::nullopt;
        }
        FramebufferOperation write;
        write.type = FramebufferOperation::Type::WriteChanges;
        write.address = ImageAddress;
        write.changeId = change->id;
        return write;
    }
};

FramebufferOperation copyOperation(uint64_t id, uint32_t address, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    FramebufferOperation op;
    op.type = FramebufferOperation::Type::CopyTile;
    op.address = address;
    op.tileCopyId = id;
    op.tile.address = address;
    op.tile.siz = Siz16;
    op.tile.left = left;
    op.tile.top = top;
    op.tile.right = right;
    op.tile.bottom = bottom;
    op.tile.lineWidth = right - left;
    return op;
}

} // namespace

// One list holding a tile copy, its reinterpretation as 8-bit intensity and, last, the RAM write
// that draws the image: the write is recorded first, then the copy, then the reinterpretation, so
// both copies hold the drawn pixels.
TEST_F(FramebufferOperationsGpuTest, RamWriteThenTileCopyThenReinterpretation) {
    PatternImage scene;
    FramebufferManager &manager = scene.manager;

    FramebufferOperation reinterpret;
    reinterpret.type = FramebufferOperation::Type::ReinterpretTile;
    reinterpret.sourceId = 5;
    reinterpret.sourceSiz = Siz16;
    reinterpret.sourceFmt = FmtRGBA;
    reinterpret.destinationId = 6;
    reinterpret.destinationSiz = 1;
    reinterpret.destinationFmt = FmtI;
    reinterpret.scaleS = reinterpret.scaleT = true;
    reinterpret.sMask[0] = reinterpret.sMask[1] = 0xFFFFFFFF;
    RenderTargetSet resized;
    for (int frame = 0; frame < 2; frame++) {
        SCOPED_TRACE(frame);
        // The second frame reuses the set with a palette the (absent) texture cache does not
        // know: the dummy palette is bound in its place.
        reinterpret.paletteHash = frame == 0 ? 0 : 0x1234;
        record([&](RenderWorker *w) {
            const std::optional<FramebufferOperation> write = scene.writeOperation(w);
            ASSERT_TRUE(write.has_value());
            const std::vector<FramebufferOperation> ops = {copyOperation(5, ImageAddress, 4, 2, 12, 10), reinterpret, *write};
            performOperations(manager, w, &manager.changePool, nullptr, library, nullptr, ops, scene.targets, float2(1.0f, 1.0f), 0, 1, &resized);
        });
        manager.changePool.reset();
        EXPECT_TRUE(resized.empty());
        // Reused every frame: one reinterpretation set.
        EXPECT_EQ(manager.reinterpretSets.size(), 1u);

        const FramebufferManager::TileCopy &copy = manager.tileCopies.at(5);
        ASSERT_EQ(copy.width, 8u);
        ASSERT_EQ(copy.height, 8u);
        ASSERT_EQ(copy.textureWidth, 32u);
        const std::vector<Rgba> copied = readColor(copy.texture.get(), copy.textureWidth, copy.textureHeight);
        for (uint32_t y = 0; y < 8; y++) {
            for (uint32_t x = 0; x < 8; x++) {
                ASSERT_EQ(copied[y * 32 + x], colorOf5551(patternPixel(4 + x, 2 + y))) << x << "," << y;
            }
        }

        // A 16-bit pixel read as 8-bit intensity: its high byte, then its low byte.
        const FramebufferManager::TileCopy &read = manager.tileCopies.at(6);
        ASSERT_EQ(read.width, 16u);
        ASSERT_EQ(read.height, 8u);
        EXPECT_EQ(read.texelScale, 0.5f);
        if (reinterpret.paletteHash != 0) {
            continue;
        }
        const std::vector<Rgba> texels = readColor(read.texture.get(), read.textureWidth, read.textureHeight);
        for (uint32_t y = 0; y < 8; y++) {
            for (uint32_t x = 0; x < 16; x++) {
                const uint16_t p = patternPixel(4 + x / 2, 2 + y);
                ASSERT_EQ(texels[y * read.textureWidth + x][0], x % 2 == 0 ? uint8_t(p >> 8) : uint8_t(p)) << x << "," << y;
            }
        }
    }
}

// Copy sizes at a scale, copies reaching past the target's edge, and copies of images that are
// gone.
TEST_F(FramebufferOperationsGpuTest, CopySizesClippingAndMissingImages) {
    struct Case {
        float scale;
        uint32_t left, top, right, bottom;
        uint32_t width, height, textureSide;
        // The size the copy pass draws, clipped to the target.
        uint32_t drawnWidth, drawnHeight;
    };
    const Case cases[] = {
        {2.0f, 0, 0, 10, 8, 20, 16, 32, 20, 16},
        {2.5f, 0, 0, 10, 8, 25, 20, 32, 25, 20},
        // The image is 16x16: a copy from (12, 14) to (20, 22) keeps 4x2 native pixels.
        {1.0f, 12, 14, 20, 22, 8, 8, 32, 4, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        FramebufferManager manager;
        RenderTargetManager targets;
        Framebuffer *image = manager.get(ImageAddress, Siz16, ImageWidth, ImageHeight);
        image->lastWriteType = Framebuffer::Type::Color;
        RenderTargetSet resized;
        const std::vector<FramebufferOperation> ops = {copyOperation(1, ImageAddress, c.left, c.top, c.right, c.bottom),
                                                       copyOperation(2, 0x7000, 0, 0, 4, 4)};
        record([&](RenderWorker *w) {
            performOperations(manager, w, &manager.changePool, nullptr, library, nullptr, ops, targets, float2(c.scale, c.scale), 0, 1, &resized);
        });
        const FramebufferManager::TileCopy &copy = manager.tileCopies.at(1);
        EXPECT_EQ(copy.width, c.width);
        EXPECT_EQ(copy.height, c.height);
        EXPECT_EQ(copy.textureWidth, c.textureSide);
        EXPECT_EQ(copy.textureHeight, c.textureSide);
        EXPECT_TRUE(copy.colorTargetResized);
        RenderTarget *target = targets.get(RenderTargetKey(ImageAddress, ImageWidth, Siz16, Framebuffer::Type::Color));
        EXPECT_EQ(resized.count(target), 1u);
        // The target was made anew and cleared: the copied part is opaque black.
        const std::vector<Rgba> texels = readColor(copy.texture.get(), copy.textureWidth, copy.textureHeight);
        EXPECT_EQ(texels[0], (Rgba{0, 0, 0, 255}));
        EXPECT_EQ(texels[(c.drawnHeight - 1) * c.textureSide + c.drawnWidth - 1], (Rgba{0, 0, 0, 255}));
        EXPECT_TRUE(manager.tileCopies.at(2).skip);
        EXPECT_EQ(manager.tileCopies.at(2).texture, nullptr);
    }
}

// A copy reused in a later frame for a region that runs past the target's right edge draws only
// the columns inside the target: the copy's columns beyond the edge keep what the earlier frame
// put there.
TEST_F(FramebufferOperationsGpuTest, CopyPastTheRightEdgeLeavesTheColumnsBeyondItUntouched) {
    PatternImage scene;
    FramebufferManager &manager = scene.manager;
    RenderTargetSet resized;
    // The first frame copies columns 4-11, the second 12-19 of the 16-column image.
    const uint32_t lefts[2] = {4, 12};
    for (uint32_t left : lefts) {
        record([&](RenderWorker *w) {
            const std::optional<FramebufferOperation> write = scene.writeOperation(w);
            ASSERT_TRUE(write.has_value());
            const std::vector<FramebufferOperation> ops = {*write, copyOperation(3, ImageAddress, left, 2, left + 8, 10)};
            performOperations(manager, w, &manager.changePool, nullptr, library, nullptr, ops, scene.targets, float2(1.0f, 1.0f), 0, 1, &resized);
        });
        manager.changePool.reset();
    }
    const FramebufferManager::TileCopy &copy = manager.tileCopies.at(3);
    ASSERT_EQ(copy.width, 8u);
    const std::vector<Rgba> copied = readColor(copy.texture.get(), copy.textureWidth, copy.textureHeight);
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            // Columns 0-3 come from the second frame (image columns 12-15); 4-7 lie beyond the
            // target's edge and still hold the first frame's image columns 8-11.
            const uint32_t column = x < 4 ? 12 + x : 4 + x;
            ASSERT_EQ(copied[y * copy.textureWidth + x], colorOf5551(patternPixel(column, 2 + y))) << x << "," << y;
        }
    }
}

// The frame stored fewer rows of an image than it now has (it grew taller since its bytes were
// stored): the rows missing from the stored bytes are not drawn from what a pooled change held,
// when the rows are loaded into the image's target and when a tile copy refills a target it grew.
TEST_F(FramebufferOperationsGpuTest, RowsMissingFromTheStoredBytesAreNotDrawn) {
    for (const bool refill : {false, true}) {
        SCOPED_TRACE(refill ? "a tile copy refills its grown target" : "rows loaded into the target");
        PatternImage scene;
        RenderTarget *target = scene.targets.get(RenderTargetKey(ImageAddress, ImageWidth, Siz16, Framebuffer::Type::Color));
        FramebufferChangePool &pool = scene.manager.changePool;
        record([&](RenderWorker *w) {
            ASSERT_NE(scene.image->readChangeFromBytes(w, pool, Framebuffer::Type::Color, FmtRGBA, scene.ram.data() + ImageAddress, 0, ImageHeight,
                                                       library),
                      nullptr);
        });
        pool.reset();

        constexpr uint32_t StoredRows = 8;
        const std::vector<uint8_t> white(StoredRows * ImageWidth * 2, 0xFF);
        FramebufferStorage storage;
        storage.store(0, ImageAddress, white.data(), uint32_t(white.size()));
        const float scale = refill ? 2.0f : 1.0f;
        RenderTargetSet resized;
        record([&](RenderWorker *w) {
            if (refill) {
                const std::vector<FramebufferOperation> ops = {copyOperation(3, ImageAddress, 0, 0, 4, 4)};
                performOperations(scene.manager, w, &pool, &storage, library, nullptr, ops, scene.targets, float2(scale, scale), 0, 1, &resized);
            } else {
                scene.image->loadedRows = 0;
                EXPECT_TRUE(loadFramebufferRows(w, *scene.image, *target, Framebuffer::Type::Color, FmtRGBA, storage, pool, 0, library));
            }
        });
        EXPECT_EQ(resized.size(), refill ? 1u : 0u);
        const uint32_t width = uint32_t(ImageWidth * scale);
        const uint32_t height = uint32_t(ImageHeight * scale);
        ASSERT_EQ(target->width, width);
        const std::vector<Rgba> texels = readColor(target->texture.get(), width, height);
        const Rgba opaqueWhite = {255, 255, 255, 255};
        const Rgba opaqueBlack = {0, 0, 0, 255};
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                ASSERT_EQ(texels[y * width + x], y < StoredRows * scale ? opaqueWhite : opaqueBlack) << x << "," << y;
            }
        }
    }
}

// An image made while the manager has the GPU factory uploads, draws, converts and reads back on
// the GPU; the read-back stops at the end of guest memory.
TEST_F(FramebufferOperationsGpuTest, GpuNativeTargetRoundTripIsClippedAtGuestMemoryEnd) {
    constexpr uint32_t GuestSize = 0x1000;
    constexpr uint32_t Width = 8;
    constexpr uint32_t RowBytes = Width * 2;
    // Four rows, of which two and a half lie inside guest memory.
    constexpr uint32_t Address = GuestSize - 40;
    FramebufferManager manager;
    GpuNativeTargetFactory factory;
    manager.nativeTargetFactory = &factory;
    RenderTargetManager targets;
    Framebuffer *image = manager.get(Address, Siz16, Width, 4);
    ASSERT_NE(dynamic_cast<GpuNativeTarget *>(image->nativeTarget.get()), nullptr);
    image->lastWriteType = Framebuffer::Type::Color;
    RenderTarget *target = prepareColorTarget(targets, *image);

    // Guard bytes after guest memory.
    std::vector<uint8_t> ram(GuestSize + 16, 0xEE);
    for (uint32_t i = 0; i < 2 * Width; i++) {
        writeHalf(ram, Address + 2 * i, patternPixel(i % Width, i / Width));
    }
    record([&](RenderWorker *w) {
        image->nativeTarget->resetBufferHistory();
        FramebufferChange *change =
            image->readChangeFromBytes(w, manager.changePool, Framebuffer::Type::Color, FmtRGBA, ram.data() + Address, 0, 2, library);
        ASSERT_NE(change, nullptr);
        target->copyFromChanges(w, *change, Width, 2, 0, library);
        image->copyRenderTargetToNative(w, target, Width, 0, 4, FmtRGBA, 0, library);
    });
    // Overwrite what the upload read, so that the read-back has to bring it back.
    for (uint32_t a = Address; a < GuestSize; a++) {
        ram[a ^ 3] = 0x55;
    }
    image->copyNativeToRAM(ram.data(), GuestSize, Width, 0, 4);
    for (uint32_t i = 0; i < 2 * Width; i++) {
        EXPECT_EQ(readHalf(ram, Address + 2 * i), patternPixel(i % Width, i / Width)) << i;
    }
    // The third row is the cleared target (opaque black) as far as guest memory reaches.
    for (uint32_t a = Address + 2 * RowBytes; a < GuestSize; a += 2) {
        EXPECT_EQ(readHalf(ram, a), 0x0001) << a;
    }
    for (uint32_t a = GuestSize; a < ram.size(); a++) {
        EXPECT_EQ(ram[a], 0xEE) << a;
    }
}

// A copy of an image last written as depth converts the depth target into the colour target over
// the last-write rectangle (kept on the targets however large the game drew it) and forgets the
// last write.
TEST_F(FramebufferOperationsGpuTest, CopyOfADepthImageConvertsItFirst) {
    FramebufferManager manager;
    RenderTargetManager targets;
    Framebuffer *image = manager.get(ImageAddress, Siz16, ImageWidth, ImageHeight);
    image->usedAsDepth = true;
    image->lastWriteType = Framebuffer::Type::Depth;
    image->lastWriteFmt = DepthFormat;
    image->lastWriteRect = FixedRect(0, 0, 4 * 40, 4 * 40);
    RenderTargetSet resized;
    const std::vector<FramebufferOperation> ops = {copyOperation(1, ImageAddress, 0, 0, 8, 8)};
    record([&](RenderWorker *w) {
        performOperations(manager, w, &manager.changePool, nullptr, library, nullptr, ops, targets, float2(1.0f, 1.0f), 0, 1, &resized);
    });
    const FramebufferManager::TileCopy &copy = manager.tileCopies.at(1);
    EXPECT_TRUE(copy.colorTargetResized);
    EXPECT_TRUE(copy.depthTargetResized);
    EXPECT_EQ(resized.size(), 2u);
    EXPECT_EQ(image->lastWriteType, Framebuffer::Type::None);
    EXPECT_TRUE(image->lastWriteRect.isNull());
    RenderTarget *depth = targets.get(RenderTargetKey(ImageAddress, ImageWidth, Siz16, Framebuffer::Type::Depth));
    EXPECT_FALSE(depth->isEmpty());
}

// A reinterpretation through a palette of the texture cache reads its colours. The palette is
// there as the renderer uploads it: the TMEM bytes of its 256 RGBA16 entries, each repeated over
// 8 bytes, undecoded. When the cache has since deleted the palette, the reused descriptor set gets
// the dummy palette instead of keeping the deleted texture (the validation layer stops the process
// on such a use).
TEST_F(FramebufferOperationsGpuTest, PaletteFromTheCacheAndAfterItsEviction) {
    constexpr uint64_t PaletteHash = 0x77;
    constexpr uint32_t RGBA16Palette = 0x8000;
    RenderWorker direct(device, "Texture Direct", RenderCommandListType::DIRECT);
    RenderWorker copyWorker(device, "Texture Copy", RenderCommandListType::COPY);
    TextureCache cache(&direct, &copyWorker, 1, library, false);
    std::vector<uint8_t> palette(2048);
    auto entry = [](uint32_t i) { return patternPixel(i, i / 8); };
    for (uint32_t i = 0; i < 256; i++) {
        for (uint32_t k = 0; k < 8; k += 2) {
            palette[8 * i + k] = uint8_t(entry(i) >> 8);
            palette[8 * i + k + 1] = uint8_t(entry(i));
        }
    }
    cache.queueGPUUploadTMEM(PaletteHash, 1, palette.data(), int(palette.size()), 0, 0, 0, LoadTile{}, false);
    cache.waitForGPUUploads();
    PatternImage scene;
    FramebufferManager &manager = scene.manager;
    FramebufferOperation reinterpret;
    reinterpret.type = FramebufferOperation::Type::ReinterpretTile;
    reinterpret.sourceId = 1;
    reinterpret.sourceSiz = Siz16;
    reinterpret.destinationId = 2;
    reinterpret.destinationSiz = 1;
    reinterpret.destinationFmt = 2;
    reinterpret.paletteHash = PaletteHash;
    reinterpret.paletteMode = RGBA16Palette;
    reinterpret.sMask[0] = reinterpret.sMask[1] = 0xFFFFFFFF;
    auto frame = [&](uint64_t frameIndex) {
        record([&](RenderWorker *w) {
            const std::optional<FramebufferOperation> write = scene.writeOperation(w);
            ASSERT_TRUE(write.has_value());
            const std::vector<FramebufferOperation> ops = {*write, copyOperation(1, ImageAddress, 0, 0, 4, 4), reinterpret};
            performOperations(manager, w, &manager.changePool, nullptr, library, &cache, ops, scene.targets, float2(1.0f, 1.0f), 0, frameIndex, nullptr);
        });
        manager.changePool.reset();
    };

    frame(2);
    const FramebufferManager::TileCopy &read = manager.tileCopies.at(2);
    ASSERT_EQ(read.width, 8u);
    const std::vector<Rgba> texels = readColor(read.texture.get(), read.textureWidth, read.textureHeight);
    for (uint32_t y = 0; y < 4; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            const uint16_t p = patternPixel(x / 2, y);
            const uint8_t index = x % 2 == 0 ? uint8_t(p >> 8) : uint8_t(p);
            ASSERT_EQ(texels[y * read.textureWidth + x], colorOf5551(entry(index))) << x << "," << y;
        }
    }

    std::vector<uint64_t> evicted;
    cache.incrementLock();
    ASSERT_TRUE(cache.evict(1000000, evicted));
    cache.decrementLock();
    ASSERT_EQ(evicted, std::vector<uint64_t>{PaletteHash});
    frame(1000001);
    EXPECT_EQ(manager.reinterpretSets.size(), 1u);
}
