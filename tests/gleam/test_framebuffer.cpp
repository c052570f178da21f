// Framebuffer records, their tracking in RDRAM, TMEM regions, storage and the frame records.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <xxhash.h>

#include "gleam_framebuffer_manager.hpp"
#include "gleam_framebuffer_operations.hpp"
#include "gleam_framebuffer_pair.hpp"
#include "gleam_vi.hpp"
#include "gleam_workload.hpp"
#include "guest_ram.hpp"

using namespace Gleam;

TEST(Framebuffer, RowBytesRangesAndDither) {
    Framebuffer fb;
    fb.siz = 2;
    EXPECT_EQ(fb.imageRowBytes(320), 640u);
    fb.siz = 0;
    EXPECT_EQ(fb.imageRowBytes(320), 160u);

    fb.address = 0x1000;
    fb.addressEnd = 0x2000;
    EXPECT_FALSE(fb.overlaps(0x2000, 0x3000));
    EXPECT_TRUE(fb.overlaps(0x1FFF, 0x3000));
    EXPECT_TRUE(fb.contains(0x1000, 0x2000));

    fb.ditherPatterns = {5, 5, 2, 5};
    EXPECT_EQ(fb.bestDitherPattern(), 0u);
    fb.addDitherPatterns({0, 0, 4, 0});
    EXPECT_EQ(fb.bestDitherPattern(), 2u);
}

TEST(FramebufferManager, HeightIsTheMaximumUntilWidthOrSizeChanges) {
    FramebufferManager manager;
    struct Step {
        uint8_t siz;
        uint32_t width, height;
        uint32_t expectedHeight;
        bool widthChanged, sizChanged;
    };
    const Step steps[] = {
        {2, 320, 100, 100, true, true},  // a new record starts from width 0 and siz 0
        {2, 320, 60, 100, false, false}, {2, 320, 120, 120, false, false},
        {2, 640, 50, 50, true, false},   {3, 640, 40, 40, false, true},
    };
    for (const Step &step : steps) {
        Framebuffer *fb = manager.get(0x100000, step.siz, step.width, step.height);
        EXPECT_EQ(fb->height, step.expectedHeight);
        EXPECT_EQ(fb->widthChanged, step.widthChanged);
        EXPECT_EQ(fb->sizChanged, step.sizChanged);
        EXPECT_EQ(fb->addressEnd, 0x100000 + step.expectedHeight * fb->imageRowBytes(step.width));
    }
    manager.resetTracking();
    EXPECT_EQ(manager.get(0x100000, 3, 640, 10)->height, 10u);
}

TEST(FramebufferManager, LaterWriteWinsAndWritesFlagOverlappingImages) {
    FramebufferManager manager;
    Framebuffer *a = manager.get(0x100000, 2, 320, 240);
    Framebuffer *b = manager.get(0x120000, 2, 320, 240);
    Framebuffer *c = manager.get(0x200000, 2, 320, 240);
    EXPECT_EQ(manager.nextWriteTimestamp(), 1u);
    EXPECT_EQ(manager.nextWriteTimestamp(), 2u);
    a->lastWriteTimestamp = 5;
    b->lastWriteTimestamp = 3;
    // The range overlaps a and b.
    EXPECT_EQ(manager.findMostRecentContaining(0x11F000, 0x121000), a);
    b->lastWriteTimestamp = 6;
    EXPECT_EQ(manager.findMostRecentContaining(0x11F000, 0x121000), b);
    EXPECT_EQ(manager.findMostRecentContaining(0x300000, 0x300010), nullptr);

    manager.changeRAM(a, 0x100000, 0x125800);
    EXPECT_FALSE(a->ramChanged);
    EXPECT_TRUE(b->ramChanged);
    EXPECT_FALSE(c->ramChanged);
    EXPECT_EQ(manager.find(0x120000), b);
    EXPECT_EQ(manager.find(0x120002), nullptr);
}

TEST(FramebufferManager, CheckRAMHashesOnlyTheWrittenBytes) {
    GuestMemory ram;
    FramebufferManager manager;
    Framebuffer *fb = manager.get(0x100000, 2, 320, 240);
    fb->modifiedBytes = 640 * 10;
    manager.hashTracking(ram.data());
    EXPECT_EQ(fb->ramHash, XXH3_64bits(ram.data() + 0x100000, 640 * 10));

    std::vector<Framebuffer *> changed;
    manager.checkRAM(ram.data(), changed, true);
    EXPECT_TRUE(changed.empty());

    ram.writeByte(0x100000 + 640 * 10, 0x55);  // the first byte after the written rows
    manager.checkRAM(ram.data(), changed, true);
    EXPECT_TRUE(changed.empty());

    ram.writeByte(0x100000 + 640 * 10 - 1, 0x55);
    manager.checkRAM(ram.data(), changed, true);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], fb);
    EXPECT_EQ(fb->ramHash, XXH3_64bits(ram.data() + 0x100000, 640 * 10));
    manager.checkRAM(ram.data(), changed, false);
    EXPECT_TRUE(changed.empty());
}

TEST(FramebufferManager, RangesNearTheEndOfGuestMemoryStayInside) {
    GuestMemory ram;
    FramebufferManager manager;
    Framebuffer *fb = manager.get(RDRAMSize - 640, 2, 320, 240);
    fb->modifiedBytes = 640 * 240;
    std::vector<Framebuffer *> changed;
    manager.checkRAM(ram.data(), changed, true);
    EXPECT_EQ(fb->ramHash, XXH3_64bits(ram.data() + RDRAMSize - 640, 640));
    FramebufferStorage storage;
    manager.storeRAM(storage, ram.data(), 0);
    EXPECT_EQ(storage.handles.at(0).size, 640u);
    std::vector<FramebufferOperation> operations;
    std::vector<uint32_t> discards;
    manager.uploadRAM(nullptr, changed.data(), changed.size(), manager.changePool, ram.data(), false,
                      operations, discards, nullptr);
    EXPECT_EQ(fb->ramBytes.size(), 640u);
}

// The CPU rewrote a number of pixels of an image the GPU drew 10 rows of.
TEST(FramebufferManager, UploadDiscardsImagesRewrittenForAQuarter) {
    struct Case {
        uint32_t modifiedBytes;
        uint32_t changedPixels;
        bool discarded;
    };
    const Case cases[] = {
        {6400, 0, false}, {6400, 799, false}, {6400, 800, true}, {6400, 3000, true},
        // An image the GPU never wrote (only read as depth) is discarded at any change.
        {0, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.changedPixels);
        GuestMemory ram;
        FramebufferManager manager;
        FramebufferChangePool pool;
        Framebuffer *fb = manager.get(0x100000, 2, 320, 10);
        std::vector<FramebufferOperation> operations;
        std::vector<uint32_t> discards;
        // The first upload counts every pixel; it sets the comparison base.
        manager.uploadRAM(nullptr, &fb, 1, pool, ram.data(), false, operations, discards, nullptr);
        EXPECT_EQ(fb->ramChangedBytes, 6400u);
        fb->ramChangedBytes = 0;
        fb->modifiedBytes = c.modifiedBytes;
        for (uint32_t p = 0; p < c.changedPixels; p++) {
            ram.writeHalf(0x100000 + p * 2, 0xFFFF);
        }
        manager.uploadRAM(nullptr, &fb, 1, pool, ram.data(), true, operations, discards, nullptr);
        EXPECT_EQ(fb->ramChangedBytes, c.changedPixels * 2);
        if (c.discarded) {
            EXPECT_EQ(discards, std::vector<uint32_t>{0x100000});
            EXPECT_TRUE(operations.empty());
            manager.performDiscards(discards);
            EXPECT_EQ(manager.find(0x100000), nullptr);
        } else {
            ASSERT_EQ(operations.size(), 1u);
            EXPECT_EQ(operations[0].type, FramebufferOperation::Type::WriteChanges);
            EXPECT_EQ(operations[0].address, 0x100000u);
            ASSERT_NE(pool.get(operations[0].changeId), nullptr);
            EXPECT_EQ(pool.get(operations[0].changeId)->type, FramebufferChange::Type::Color);
            EXPECT_TRUE(discards.empty());
        }
    }
}

// Drawn 10 rows tall, then 4: a CPU write below the fourth row must reach the change, since the
// rows an earlier frame drew stay in the render target.
TEST(FramebufferManager, UploadCoversEveryRowTheGpuWrote) {
    GuestMemory ram;
    FramebufferManager manager;
    FramebufferChangePool pool;
    Framebuffer *fb = manager.get(0x100000, 2, 320, 10);
    fb->modifiedBytes = 640 * 10;
    std::vector<FramebufferOperation> operations;
    std::vector<uint32_t> discards;
    manager.uploadRAM(nullptr, &fb, 1, pool, ram.data(), false, operations, discards, nullptr);
    manager.resetTracking();
    manager.get(0x100000, 2, 320, 4);
    fb->ramChangedBytes = 0;
    pool.reset();
    ram.writeHalf(0x100000 + 640 * 8, 0xFFFF);
    manager.uploadRAM(nullptr, &fb, 1, pool, ram.data(), false, operations, discards, nullptr);
    EXPECT_EQ(fb->ramBytes.size(), 640u * 10);
    EXPECT_EQ(fb->ramChangedBytes, 2u);
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(pool.get(operations[0].changeId)->rows, 10u);
}

// Drawn 320 x 240, then set one pixel wide at the same address: the bytes the GPU wrote would
// be 76,800 rows of the narrow image, more than any texture holds; the change stops at the
// largest texture.
TEST(FramebufferManager, UploadRowsStopAtTheLargestTexture) {
    GuestMemory ram;
    FramebufferManager manager;
    FramebufferChangePool pool;
    Framebuffer *fb = manager.get(0x100000, 2, 320, 240);
    fb->modifiedBytes = 640 * 240;
    manager.get(0x100000, 2, 1, 4);
    std::vector<FramebufferOperation> operations;
    std::vector<uint32_t> discards;
    manager.uploadRAM(nullptr, &fb, 1, pool, ram.data(), false, operations, discards, nullptr);
    ASSERT_EQ(operations.size(), 1u);
    const FramebufferChange *change = pool.get(operations[0].changeId);
    EXPECT_EQ(change->rows, MaxTextureDimension);
    EXPECT_EQ(change->height, MaxTextureDimension);
    EXPECT_EQ(fb->ramBytes.size(), 2u * MaxTextureDimension);
}

TEST(FramebufferManager, UploadOfADepthImageTakesADepthChange) {
    GuestMemory ram;
    FramebufferManager manager;
    FramebufferChangePool pool;
    Framebuffer *fb = manager.get(0x100000, 2, 320, 10);
    fb->lastWriteFmt = DepthFormat;
    std::vector<FramebufferOperation> operations;
    std::vector<uint32_t> discards;
    manager.uploadRAM(nullptr, &fb, 1, pool, ram.data(), false, operations, discards, nullptr);
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(pool.get(operations[0].changeId)->type, FramebufferChange::Type::Depth);
}

namespace {

std::vector<std::pair<uint32_t, uint32_t>> regionRanges(const FramebufferManager &manager) {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (const auto &region : manager.regionsTMEM) {
        ranges.emplace_back(region.tmemStart, region.tmemEnd);
    }
    return ranges;
}

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

} // namespace

TEST(FramebufferManager, TMEMRegionsAreInsertedAndDiscarded) {
    FramebufferManager manager;
    std::vector<FramebufferManager::RegionList::iterator> inserted;
    manager.insertRegionsTMEM(0x1234, 500, 100, 511, false, true, &inserted);
    EXPECT_EQ(regionRanges(manager), (Ranges{{500, 600}}));
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0]->tile.address, 0x1234u);
    EXPECT_TRUE(inserted[0]->drawnOverlap);

    // A split load makes a second region in the upper half, inserted in front.
    manager.insertRegionsTMEM(0x5678, 0x110, 16, 255, true, false, &inserted);
    EXPECT_EQ(regionRanges(manager), (Ranges{{256 + 16, 256 + 32}, {16, 32}, {500, 600}}));
    EXPECT_EQ(inserted.size(), 2u);

    // A wrapping discard of 100 words from 500 discards [500, 512) and [0, 88). The part of the
    // first region past the end of TMEM was never split off; no lookup reaches it, and it goes
    // with the rest of the region.
    manager.insertRegionsTMEM(0x9000, 0, 100, 511, false, false, nullptr);
    manager.discardRegionsTMEM(500, 100, 511);
    EXPECT_EQ(regionRanges(manager), (Ranges{{256 + 16, 256 + 32}, {88, 100}}));
    // A split discard takes the same words of the upper half too.
    manager.discardRegionsTMEM(0x10, 16, 255, true);
    EXPECT_EQ(regionRanges(manager), (Ranges{{88, 100}}));
}

TEST(FramebufferManager, DiscardingInsideARegionSplitsIt) {
    FramebufferManager manager;
    manager.insertRegionsTMEM(0x1000, 0, 40, 511, false, false, nullptr);
    manager.regionsTMEM.front().tile.right = 8;
    manager.regionsTMEM.front().tileCopyId = 7;
    manager.discardRegionsTMEM(10, 10, 511);
    EXPECT_EQ(regionRanges(manager), (Ranges{{0, 10}, {20, 40}}));
    for (const auto &region : manager.regionsTMEM) {
        EXPECT_EQ(region.tile.address, 0u);  // cleared tiles
        EXPECT_EQ(region.tile.right, 0u);
        EXPECT_EQ(region.tileCopyId, 7u);
    }
    // Trimming both ends, then a discard over all that is left.
    manager.discardRegionsTMEM(5, 20, 511);
    EXPECT_EQ(regionRanges(manager), (Ranges{{0, 5}, {25, 40}}));
    manager.discardRegionsTMEM(0, 512, 511);
    EXPECT_TRUE(manager.regionsTMEM.empty());
}

namespace {

FramebufferManager::RegionTMEM &addRegion(FramebufferManager &manager, uint32_t start, uint32_t end, uint8_t siz, uint8_t fmt, uint32_t lineWidth,
                                          uint64_t id) {
    manager.insertRegionsTMEM(0x100000, start, end - start, 511, false, false, nullptr);
    FramebufferManager::RegionTMEM &region = manager.regionsTMEM.front();
    region.tile = {0x100000, siz, fmt, 0, 0, 32, 16, lineWidth, 0};
    region.tileCopyId = id;
    return region;
}

} // namespace

TEST(FramebufferManager, TileCopyReinterpretationRules) {
    struct Case {
        uint8_t regionSiz, regionFmt;
        uint32_t regionLine;
        uint8_t siz, fmt;
        uint32_t line;
        uint64_t id;
        uint32_t width;
        bool reinterpret;
    };
    const Case cases[] = {
        {2, DepthFormat, 32, 2, 0, 32, 9, 32, false},  // RGBA16 over a depth image
        {2, 0, 32, 2, 0, 32, 9, 32, false},
        {2, 3, 32, 2, 0, 32, 9, 32, true},            // IA16 over RGBA16
        {1, 4, 32, 1, 4, 32, 9, 32, true},            // an 8-bit region always
        {2, 0, 32, 1, 4, 64, 9, 64, true},            // 16-bit region read as 8-bit: twice the texels
        {1, 4, 64, 2, 0, 32, 9, 16, true},            // 8-bit region read as 16-bit: half
        {2, 0, 32, 1, 4, 48, 0, 0, false},            // lines that do not scale: no copy
        {2, 0, 32, 2, 0, 16, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.regionSiz) << "/" << int(c.regionFmt) << " read as " << int(c.siz) << "/" << int(c.fmt));
        FramebufferManager manager;
        addRegion(manager, 100, 200, c.regionSiz, c.regionFmt, c.regionLine, 9);
        const auto result = manager.checkTileCopyTMEM(150, c.line, c.siz, c.fmt, 0);
        EXPECT_EQ(result.tileCopyId, c.id);
        if (c.id != 0) {
            EXPECT_EQ(result.width, c.width);
            EXPECT_EQ(result.height, 16u);
            EXPECT_EQ(result.reinterpret, c.reinterpret);
            EXPECT_EQ(result.siz, c.regionSiz);
        }
    }
}

TEST(FramebufferManager, TileCopyLookupSkipsEmptyTilesAndNeedsTwinsForRGBA32) {
    FramebufferManager manager;
    addRegion(manager, 10, 20, 3, 0, 32, 4);
    auto &empty = addRegion(manager, 0, 64, 2, 0, 32, 5);
    empty.tile.right = 0;
    empty.drawnOverlap = true;
    // The empty region in front only contributes its overlap flag.
    auto result = manager.checkTileCopyTMEM(12, 32, 3, 0, 0);
    EXPECT_EQ(result.tileCopyId, 0u);  // no twin in the upper half yet
    EXPECT_TRUE(result.drawnOverlap);
    addRegion(manager, 266, 276, 3, 0, 32, 4);
    result = manager.checkTileCopyTMEM(256 + 12, 32, 3, 0, 0);  // the address is taken modulo 256
    EXPECT_EQ(result.tileCopyId, 4u);
    EXPECT_FALSE(result.reinterpret);
    EXPECT_EQ(manager.checkTileCopyTMEM(300, 32, 2, 0, 0).tileCopyId, 0u);
}

TEST(FramebufferManager, FramebufferTilesFromLoadRanges) {
    struct Case {
        const char *name;
        uint8_t siz;
        uint32_t width, height;
        uint32_t start, end, lineWidth, rows;
        bool made;
        uint32_t left, top, right, bottom;
    };
    const uint32_t a = 0x100000;
    const Case cases[] = {
        {"16-bit rows", 2, 320, 240, a + 640 * 2 + 20, a + 640 * 6, 16, 4, true, 10, 2, 26, 6},
        {"16-bit whole rows", 2, 320, 240, a, a + 640 * 3, 0, 0, true, 0, 0, 320, 3},
        {"start before the image moves by rows", 2, 320, 240, a - 640 - 4, a + 640 * 2, 0, 0, false, 0, 0, 0, 0},
        {"start one row before", 2, 320, 240, a - 640, a + 640 * 2, 0, 0, true, 0, 0, 320, 2},
        {"odd byte of a 16-bit image", 2, 320, 240, a + 1, a + 64, 0, 0, false, 0, 0, 0, 0},
        {"partial row spanning rows", 2, 320, 240, a + 20, a + 640 * 3, 0, 0, false, 0, 0, 0, 0},
        {"8-bit clamped to the width", 1, 64, 16, a + 32, a + 64 * 4, 100, 2, true, 32, 0, 64, 2},
        {"4-bit from the start", 0, 64, 16, a, a + 32 * 4, 64, 4, true, 0, 0, 64, 4},
        {"4-bit inside the image", 0, 64, 16, a + 8, a + 64, 16, 1, false, 0, 0, 0, 0},
        {"4-bit one pixel wide has no row bytes", 0, 1, 16, a - 8, a + 8, 0, 0, false, 0, 0, 0, 0},
        {"past the image", 2, 320, 4, a + 640 * 5, a + 640 * 6, 0, 0, false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferManager manager;
        Framebuffer *fb = manager.get(a, c.siz, c.width, c.height);
        fb->lastWriteFmt = 3;
        FramebufferTile tile;
        ASSERT_EQ(manager.makeFramebufferTile(fb, c.start, c.end, c.lineWidth, c.rows, tile, false), c.made);
        if (c.made) {
            EXPECT_EQ(tile.address, a);
            EXPECT_EQ(tile.fmt, 3);
            EXPECT_EQ(tile.left, c.left);
            EXPECT_EQ(tile.top, c.top);
            EXPECT_EQ(tile.right, c.right);
            EXPECT_EQ(tile.bottom, c.bottom);
            EXPECT_EQ(tile.lineWidth, c.lineWidth != 0 ? c.lineWidth : c.right - c.left);
        }
    }
}

TEST(FramebufferManager, TileCopyIdsAreClaimedOncePerPeriod) {
    FramebufferManager manager;
    const uint64_t first = manager.findTileCopyId(40, 20);
    const uint64_t second = manager.findTileCopyId(40, 20);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    manager.tileCopies[first].textureWidth = 64;
    manager.tileCopies[first].textureHeight = 32;
    manager.clearUsedTileCopies();
    EXPECT_EQ(manager.findTileCopyId(50, 30), first) << "a free copy with a texture of the size comes first";
    EXPECT_EQ(manager.tileCopies[first].width, 50u);
    EXPECT_EQ(manager.findTileCopyId(50, 30), second) << "one without a texture goes by the size it was claimed with";
    EXPECT_EQ(manager.findTileCopyId(50, 30), 3u);
    EXPECT_EQ(manager.findTileCopyId(50, 80), 4u);

    const FramebufferOperation copy = manager.makeTileCopyTMEM(3, {0x2000, 2, 0, 1, 2, 3, 4, 5, 0});
    EXPECT_EQ(copy.type, FramebufferOperation::Type::CopyTile);
    EXPECT_EQ(copy.address, 0x2000u);
}

TEST(FramebufferStorage, GetReturnsTheLastEligibleHandle) {
    FramebufferStorage storage;
    const uint8_t bytes[3][4] = {{1, 1, 1, 1}, {3, 3, 3, 3}, {2, 2, 2, 2}};
    storage.store(1, 0x1000, bytes[0], 4);
    storage.store(3, 0x1000, bytes[1], 4);
    storage.store(2, 0x1000, bytes[2], 4);
    const FramebufferStorage::Handle *handle = storage.get(2, 0x1000);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->pairIndex, 2u);
    EXPECT_EQ(storage.getRDRAM(*handle)[0], 2);
    EXPECT_EQ(storage.get(3, 0x1000)->pairIndex, 2u);
    EXPECT_EQ(storage.get(0, 0x1000), nullptr);
    EXPECT_EQ(storage.get(5, 0x2000), nullptr);
    EXPECT_EQ(storage.bytes.size(), 12u);
    storage.reset();
    EXPECT_EQ(storage.usedBytes, 0u);
    EXPECT_EQ(storage.bytes.size(), 12u);
    EXPECT_EQ(storage.get(5, 0x1000), nullptr);
}

TEST(FramebufferStorage, AStorePastFourGiBKeepsNoBytes) {
    // A frame that draws into a few hundred large framebuffers stores more than 4 GiB of them. The
    // offsets are 32-bit: the store that would pass 4 GiB keeps no bytes, rather than wrap its
    // offset and copy past the buffer. The counter stands in for the earlier stores.
    FramebufferStorage storage;
    storage.usedBytes = 0xFFFFFFF0u;
    const std::vector<uint8_t> image(32, 0x5A);
    storage.store(1, 0x1000, image.data(), uint32_t(image.size()));
    const FramebufferStorage::Handle *handle = storage.get(1, 0x1000);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->size, 0u);
    EXPECT_EQ(storage.usedBytes, 0xFFFFFFF0u);
    EXPECT_TRUE(storage.bytes.empty());
}

TEST(FramebufferChangePool, ChangesAreReusedBySizeClassAndType) {
    FramebufferChangePool pool;
    FramebufferChange *a = pool.use(nullptr, FramebufferChange::Type::Color, 33, 32, false);
    EXPECT_EQ(a->id, 1u);
    EXPECT_EQ(a->width, 64u);
    EXPECT_EQ(a->height, 32u);
    EXPECT_NE(pool.use(nullptr, FramebufferChange::Type::Color, 64, 32, false), a);  // a is in use
    pool.reset();
    EXPECT_EQ(pool.use(nullptr, FramebufferChange::Type::Color, 64, 32, true), a);
    FramebufferChange *depth = pool.use(nullptr, FramebufferChange::Type::Depth, 64, 32, false);
    EXPECT_EQ(depth->id, 3u);
    EXPECT_EQ(depth->pixelImage, nullptr);
    EXPECT_EQ(depth->readSet->get(), nullptr);
    pool.release(depth->id);
    pool.release(99);
    EXPECT_FALSE(depth->used);
    EXPECT_EQ(pool.get(99), nullptr);

    // Without a device the descriptor sets keep their ranges but hold no GPU set.
    const ReinterpretDescriptorSet set(nullptr);
    ASSERT_EQ(set.builder.descriptorRanges.size(), 3u);
    EXPECT_EQ(set.builder.descriptorRanges[2].type, RenderDescriptorRangeType::READ_WRITE_TEXTURE);
    EXPECT_EQ(set.destinationTexture, 2u);
}

TEST(Framebuffer, UploadKeepsTheLastBytesOfARow) {
    // A 3x3 16-bit image is 18 bytes: four whole words and two bytes of a fifth.
    GuestMemory ram;
    for (uint32_t i = 0; i < 20; i++) {
        ram.writeByte(0x1000 + i, uint8_t(0x10 + i));
    }
    Framebuffer fb;
    fb.address = 0x1000;
    fb.siz = 2;
    fb.width = 3;
    FramebufferChange change;
    EXPECT_EQ(fb.copyRAMToNativeAndChanges(nullptr, change, ram.data() + 0x1000, 0, 3, 0, false, nullptr), 9u);
    ASSERT_EQ(fb.ramBytes.size(), 18u);
    for (uint32_t i = 0; i < 18; i++) {
        EXPECT_EQ(fb.ramBytes[i], 0x10 + i) << i;  // console byte order
    }
    // A second upload with one pixel changed reports one pixel.
    ram.writeHalf(0x1000 + 16, 0xABCD);
    EXPECT_EQ(fb.copyRAMToNativeAndChanges(nullptr, change, ram.data() + 0x1000, 0, 3, 0, false, nullptr), 1u);
    EXPECT_EQ(fb.ramBytes[16], 0xAB);
    EXPECT_EQ(fb.ramBytes[17], 0xCD);
}

// The render thread loads an image from the bytes the frame stored of it. An image that ends
// inside a guest word is stored with that whole word; stored bytes cut inside a word (the end of
// guest memory) give only the rows they hold whole. Another image's bytes follow in the storage.
TEST(Framebuffer, ImagesEndingInsideAWordLoadFromTheFramesStorage) {
    struct Case {
        const char *name;
        uint8_t siz;
        uint32_t width;
        uint32_t rows;
        // 0: as the frame stores the image; else the bytes stored of it.
        uint32_t storedBytes;
        uint32_t rowsLoaded;
    };
    const Case cases[] = {
        {"8-bit, 15 bytes", 1, 15, 1, 0, 1},
        {"16-bit 3x3, 18 bytes", 2, 3, 3, 0, 3},
        {"4-bit, 1 byte", 0, 2, 1, 0, 1},
        {"whole words", 2, 4, 2, 0, 2},
        {"stored bytes cut inside the second row's last word", 2, 3, 2, 10, 1},
        {"stored bytes cut inside the only row's last word", 2, 3, 1, 7, 0},
    };
    constexpr uint32_t Address = 0x1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GuestMemory ram;
        const uint32_t rowBytes = (c.width << c.siz) >> 1;
        const uint32_t bytes = rowBytes * c.rows;
        for (uint32_t i = 0; i < bytes + 4; i++) {
            ram.writeByte(Address + i, uint8_t(0x10 + i));
        }
        FramebufferManager manager;
        Framebuffer *fb = manager.get(Address, c.siz, c.width, c.rows);
        fb->modifiedBytes = bytes;
        FramebufferStorage storage;
        if (c.storedBytes == 0) {
            manager.storeRAM(storage, ram.data(), 0);
        } else {
            storage.store(0, Address, ram.data() + Address, c.storedBytes);
        }
        const std::vector<uint8_t> other(16, 0xEE);
        storage.store(0, 0x8000, other.data(), uint32_t(other.size()));

        FramebufferChangePool pool;
        const FramebufferChange *change =
            fb->readChangeFromStorage(nullptr, storage, pool, Framebuffer::Type::Color, 0, 0, 0, c.rows, nullptr);
        EXPECT_EQ(change != nullptr, c.rowsLoaded > 0);
        ASSERT_EQ(fb->ramBytes.size(), c.rowsLoaded * rowBytes);
        for (uint32_t i = 0; i < fb->ramBytes.size(); i++) {
            EXPECT_EQ(fb->ramBytes[i], 0x10 + i) << i;  // console byte order
        }
    }
}

TEST(Framebuffer, CopyToRAMWritesOnlyTheRowsBytes) {
    struct Case {
        uint32_t width;
        uint8_t siz;
        uint32_t rows;
    };
    // 2 bytes (a 1x1 16-bit image), 6 bytes (3x1: a word and a tail) and 8 bytes.
    const Case cases[] = {{1, 2, 1}, {3, 2, 1}, {4, 2, 1}};
    for (const Case &c : cases) {
        const uint32_t n = c.width * 2 * c.rows;
        SCOPED_TRACE(n);
        GuestMemory ram;
        for (uint32_t i = 0; i < 16; i++) {
            ram.writeByte(0x2000 + i, 0xEE);
        }
        Framebuffer fb;
        fb.siz = c.siz;
        for (uint32_t i = 0; i < n; i++) {
            static_cast<CpuNativeTarget &>(*fb.nativeTarget).readBack.push_back(uint8_t(i + 1));
        }
        fb.copyNativeToRAM(ram.data() + 0x2000, c.width, 0, c.rows);
        for (uint32_t i = 0; i < 16; i++) {
            EXPECT_EQ(ram.readByte(0x2000 + i), i < n ? i + 1 : 0xEE) << i;
        }
    }
}

// A read-back of an image that reaches past the end of guest memory writes only the bytes inside
// it, in console byte order, and leaves the bytes after the image's rows untouched.
TEST(Framebuffer, CopyToRAMIsClippedAtTheEndOfGuestMemory) {
    struct Case {
        uint32_t address;
        uint32_t rows;
        uint32_t written;
    };
    // A 16-bit image 4 pixels wide: 8 bytes per row, in guest memory of 64 bytes.
    const Case cases[] = {{40, 2, 16}, {56, 2, 8}, {58, 3, 6}, {64, 1, 0}, {200, 1, 0}};
    constexpr uint32_t guestSize = 64;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        // Guard bytes after guest memory catch writes past its end.
        std::vector<uint8_t> ram(guestSize + 16, 0xEE);
        Framebuffer fb;
        fb.address = c.address;
        fb.siz = 2;
        auto &cpu = static_cast<CpuNativeTarget &>(*fb.nativeTarget);
        for (uint32_t i = 0; i < c.rows * 8; i++) {
            cpu.readBack.push_back(uint8_t(i + 1));
        }
        fb.copyNativeToRAM(ram.data(), guestSize, 4, 0, c.rows);
        for (uint32_t a = 0; a < ram.size(); a++) {
            const bool inside = a >= c.address && a < c.address + c.written;
            EXPECT_EQ(ram[a ^ 3], inside ? uint8_t(a - c.address + 1) : 0xEE) << a;
        }
    }
}

// The manager gives new records the native side its factory makes; without one they keep the CPU
// form.
TEST(FramebufferManager, NewRecordsTakeTheFactorysNativeTarget) {
    struct Marked : NativeTargetBase {
        uint32_t copyFromRAM(RenderWorker *, FramebufferChange &, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, const uint8_t *, bool,
                             const ShaderLibrary *) override {
            return 7;
        }
        void copyToNative(RenderWorker *, RenderTarget *, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t, const ShaderLibrary *) override {}
        void copyToRAM(uint32_t, uint32_t, uint32_t, uint8_t, uint8_t *) override {}
        void resetBufferHistory() override {}
    };
    struct Factory : NativeTargetFactory {
        int made = 0;
        std::unique_ptr<NativeTargetBase> create() override {
            made++;
            return std::make_unique<Marked>();
        }
    };
    FramebufferManager manager;
    Framebuffer *cpu = manager.get(0x1000, 2, 8, 8);
    EXPECT_NE(dynamic_cast<CpuNativeTarget *>(cpu->nativeTarget.get()), nullptr);
    Factory factory;
    manager.nativeTargetFactory = &factory;
    Framebuffer *gpu = manager.get(0x2000, 2, 8, 8);
    manager.get(0x2000, 2, 8, 8);
    EXPECT_EQ(factory.made, 1);
    ASSERT_NE(dynamic_cast<Marked *>(gpu->nativeTarget.get()), nullptr);
    std::vector<uint8_t> ram(8 * 8 * 2);
    FramebufferChange change;
    EXPECT_EQ(gpu->copyRAMToNativeAndChanges(nullptr, change, ram.data(), 0, 8, 0, false, nullptr), 7u);
}

TEST(FramebufferPair, ProjectionsCallsAndEarlyPresent) {
    FramebufferPair pair;
    pair.reset();
    EXPECT_TRUE(pair.isEmpty());
    EXPECT_TRUE(pair.earlyPresentCandidate());
    EXPECT_FALSE(pair.inProjection(0, Projection::Type::Rectangle));
    EXPECT_EQ(pair.changeProjection(0, Projection::Type::Rectangle), 0u);
    EXPECT_TRUE(pair.inProjection(0, Projection::Type::Rectangle));

    struct Case {
        uint32_t H, L;
        bool candidate;
    };
    const Case cases[] = {
        {0x00000000, 0x0C844000, false},  // 1-cycle, force blend, first-cycle blend
        {0x00000000, 0x0C840000, true},   // without force blend no pass remains
        {0x00100000, 0x03214000, false},  // 2-cycle, second-cycle blend
        {0x00000000, 0x03214000, true},   // 1-cycle ignores the second cycle
        {0x00300000, 0x0C844000, true},   // fill
    };
    for (const Case &c : cases) {
        FramebufferPair p;
        p.reset();
        p.changeProjection(0, Projection::Type::Rectangle);
        GameCall call;
        call.callDesc.otherMode = {c.L, c.H};
        p.addGameCall(call);
        EXPECT_EQ(p.earlyPresentCandidate(), c.candidate) << std::hex << c.H << " " << c.L;
        EXPECT_EQ(p.fillRectOnly, (c.H >> 20 & 3) == 3);
        p.addGameCall(call);
        EXPECT_TRUE(p.earlyPresentCandidate());
    }
    EXPECT_STREQ(FramebufferPair::flushReasonText(FramebufferPair::FlushReason(9)), "No valid reason provided.");
}

// Each call votes for the dither pattern its pixels were written with; copy and fill modes
// write them undithered whatever the dither field holds.
TEST(FramebufferPair, DitherVotesByCycleType) {
    struct Case {
        uint32_t H;
        uint32_t pattern;
    };
    const Case cases[] = {
        {0x00000040, 1},  // 1-cycle, Bayer
        {0x00100080, 2},  // 2-cycle, noise
        {0x00000000, 0},  // 1-cycle, magic square
        {0x00200000, 3},  // copy, magic-square field
        {0x00300080, 3},  // fill, noise field
    };
    for (const Case &c : cases) {
        FramebufferPair p;
        p.reset();
        p.changeProjection(0, Projection::Type::Rectangle);
        GameCall call;
        call.callDesc.otherMode = {0, c.H};
        p.addGameCall(call);
        std::array<uint32_t, 4> expected = {};
        expected[c.pattern] = 1;
        EXPECT_EQ(p.ditherPatterns, expected) << std::hex << c.H;
    }
}

TEST(Workload, ResetDefaultsAndPairReuse) {
    Workload workload;
    workload.drawData.triPositions.push_back(1.0f);
    workload.begin(7);
    EXPECT_EQ(workload.sequence, 7u);
    EXPECT_EQ(workload.drawData.rspViewports.size(), 1u);
    EXPECT_EQ(workload.drawData.worldTransforms.size(), 1u);
    EXPECT_EQ(workload.drawData.transformGroups.at(0).matrixId, 0xFFFFFFFFu);
    EXPECT_EQ(workload.drawData.transformGroups.at(0).ordering, 1);
    EXPECT_TRUE(workload.drawData.triPositions.empty());
    EXPECT_EQ(workload.fbPairCount, 0u);
    EXPECT_GE(workload.fbPairs.size(), 1u);
    EXPECT_EQ(workload.ditherNoiseStrength, 1.0f);
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 0u);

    EXPECT_TRUE(workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000));
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 0u);
    // Still empty: reused with the new images.
    EXPECT_FALSE(workload.addFramebufferPair(0x300000, 0, 2, 320, 0x200000));
    EXPECT_EQ(workload.fbPairCount, 1u);
    EXPECT_EQ(workload.fbPairs[0].colorAddress, 0x300000u);
    workload.fbPairs[0].startOperations.push_back({});
    EXPECT_TRUE(workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000));
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 1u);

    workload.drawData.triPositions.resize(24);
    workload.updateDrawDataRanges();
    EXPECT_EQ(workload.drawDataRanges[Workload::RangeTriPositions], (Workload::Range{0, 24}));
    workload.nextDrawDataRanges();
    EXPECT_EQ(workload.drawDataRanges[Workload::RangeTriPositions], (Workload::Range{24, 24}));

    std::vector<int> v;
    adjustVector(v, 3);
    EXPECT_EQ(v.capacity(), 6u);
    EXPECT_EQ(v.size(), 3u);
    adjustVector(v, 2);
    EXPECT_EQ(v.size(), 3u);
}

TEST(WorkloadQueue, TheRingWaitsForTheRenderThreadsBarrier) {
    auto queue = std::make_unique<WorkloadQueue>();
    EXPECT_EQ(queue->previousWriteCursor(), 3u);
    queue->advanceToNextWorkload();
    queue->advanceToNextWorkload();
    EXPECT_EQ(queue->writeCursor, 2);
    EXPECT_EQ(queue->previousWriteCursor(), 1u);
    // Slot 3 is the barrier: the next publish waits until the render thread frees a slot.
    std::atomic<bool> published{false};
    std::thread recorder([&] {
        queue->advanceToNextWorkload();
        published = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(published);
    queue->threadAdvanceBarrier();
    recorder.join();
    EXPECT_EQ(queue->writeCursor, 3);
    queue->repeatLastWorkload();
    EXPECT_EQ(queue->threadCursor, 2);
    queue->reset();
    EXPECT_EQ(queue->writeCursor, 0);
    EXPECT_EQ(queue->barrierCursor, 3);
}

TEST(VI, ImageAddressSizeAndRate) {
    VI vi;
    EXPECT_FALSE(vi.visible());
    EXPECT_EQ(vi.fbSiz(), 0u);
    vi.ORIGIN = 0x1000;
    EXPECT_EQ(vi.fbAddress(), 0x1000u);

    vi.STATUS = 2;
    vi.WIDTH = 320;
    EXPECT_EQ(vi.fbAddress(), 0xD80u);
    vi.STATUS = 2 | 0x40;
    vi.V_CURRENT = 1;
    EXPECT_EQ(vi.fbAddress(), 0x1000u - 1280);
    vi.ORIGIN = 0x100;
    EXPECT_EQ(vi.fbAddress(), 0x100u);

    VI ntsc;
    ntsc.STATUS = 3;
    ntsc.WIDTH = 320;
    ntsc.H_START = (108 << 16) | 748;
    ntsc.X_SCALE = 0x200;
    ntsc.Y_SCALE = 0x400;
    ntsc.V_START = (37 << 16) | (37 + 474);
    EXPECT_TRUE(ntsc.visible());
    EXPECT_EQ(ntsc.fbSiz(), 3u);
    EXPECT_EQ(ntsc.fbSize().width, 320u);
    EXPECT_EQ(ntsc.fbSize().height, 240u);
    ntsc.V_START = (37 << 16) | (37 + 480);
    EXPECT_EQ(ntsc.fbSize().height, 244u);

    VIHistory history;
    EXPECT_EQ(history.logicalRateFromFactors(), 0u);
    for (uint32_t f : {2, 2, 2}) {
        history.pushFactor(f);
    }
    EXPECT_EQ(history.logicalRateFromFactors(), 30u);
    history.pushFactor(3);
    EXPECT_EQ(history.logicalRateFromFactors(), 0u);
    for (uint32_t i = 1; i <= 4; i++) {
        VI v;
        v.ORIGIN = i;
        history.pushVI(v, 0);
        EXPECT_EQ(history.top().ORIGIN, i);
    }
    EXPECT_NE(history.entries[0].vi.ORIGIN, 1u);  // the fourth push overwrote the oldest
}
