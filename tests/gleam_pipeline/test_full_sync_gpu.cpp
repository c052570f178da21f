// A recorded frame's full sync on the Vulkan driver with the validation layer: the frame
// pipeline's services upload its draw data and make the textures its calls sample, so that the
// render thread finds them in the texture cache.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <random>

#include "../gleam/f3d_fixture.hpp"
#include "../gleam/fuzz/display_list_input.hpp"
#include "full_sync_gpu_fixture.hpp"
#include "pipeline_test_support.hpp"

using namespace Gleam;
using namespace cmd;

namespace {

constexpr uint32_t TextureAddress = 0x200000;
constexpr uint32_t ColorAddress = 0x100000;

std::vector<uint32_t> texturedFrame() {
    const std::vector<uint32_t> textureImage = {0xFD000000u | (0u << 21) | (2u << 19) | (16 - 1), TextureAddress};
    const std::vector<uint32_t> loadTile = {0xF5000000u | (0u << 21) | (2u << 19), 7u << 24};
    // A line of 16 16-bit texels is four 64-bit words: dxt = 0x800 / 4.
    const std::vector<uint32_t> loadBlock = {0xF3000000u, (7u << 24) | (255u << 12) | 0x200};
    const std::vector<uint32_t> renderTile = {0xF5000000u | (0u << 21) | (2u << 19) | (4u << 9), 0};
    const std::vector<uint32_t> tileSize = {0xF2000000u, ((15u << 2) << 12) | (15u << 2)};
    return join({colorImage(0, 2, 320, ColorAddress), scissor(0, 0, 320 << 2, 240 << 2), otherMode(Copy, 0), textureImage, loadTile, loadBlock,
                 renderTile, tileSize, texRect(0, 0, 15 << 2, 15 << 2, 0, 0, 0, 4 << 10, 1 << 10), fullSync()});
}

struct FullSyncGpuTest : test::FullSyncGpuFixture {
    TextureCache *cache = nullptr;
    FrameGPUServices *services = nullptr;

    void SetUp() override {
        FullSyncGpuFixture::SetUp();
        cache = harness->cache.get();
        services = harness->services.get();
        for (uint32_t k = 0; k < 16 * 16 * 2; k++) {
            recorder->ram.writeByte(TextureAddress + k, uint8_t(k * 5 + 3));
        }
        harness->setup();
    }

    std::vector<uint8_t> readBack(const BufferPair &pair, uint64_t size) { return test::readDeviceBuffer(*gpu->device, *harness->worker, pair, size); }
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

// A texture drawn again after frames without it: the render thread, which marks what it draws as
// used, draws the frame after its full sync, so that full sync's eviction must not free a texture
// the frame it hands over samples. Gaps of one frame less than the grace period of 8 are the ones
// the eviction reaches first.
TEST_F(FullSyncGpuTest, TextureDrawnAgainAfterAGapStaysForTheFrameThatDrawsIt) {
    recorder->emulatorConfig.framebufferRenderToRAM = false;
    recorder->playsRenderThread = true;
    const std::vector<uint32_t> untexturedFrame = join({colorImage(0, 2, 320, ColorAddress), scissor(0, 0, 320 << 2, 240 << 2), otherMode(Fill, 0),
                                                        fillColor(0x12341234), fillRect(0, 0, 16 << 2, 16 << 2), fullSync()});
    for (uint32_t gap = 1; gap <= 7; gap++) {
        recorder->raw(0x300000, texturedFrame());
        const Workload &first = recorder->handedOver();
        const uint64_t key = first.drawData.callTiles[0].tmemHash;
        uint32_t index = 0;
        // The render thread draws the frame.
        ASSERT_TRUE(cache->useTexture(key, first.sequence, index)) << gap;
        for (uint32_t k = 1; k < gap; k++) recorder->raw(0x300000, untexturedFrame);
        recorder->raw(0x300000, texturedFrame());
        const Workload &again = recorder->handedOver();
        ASSERT_EQ(again.drawData.callTiles[0].tmemHash, key) << gap;
        EXPECT_TRUE(cache->useTexture(key, again.sequence, index)) << "gap " << gap;
        // Enough frames without it for the texture to go before the next gap.
        for (uint32_t k = 0; k < 10; k++) recorder->raw(0x300000, untexturedFrame);
    }
}

namespace {

// Guest bytes around an image, so that untouched ones can be told apart.
uint8_t background(uint32_t address) { return uint8_t(0xA5 ^ (address * 13) ^ (address >> 7)); }

void paintBackground(Recorder &r, uint32_t from, uint32_t to) {
    for (uint32_t a = from; a < to; a++) r.ram.writeByte(a, background(a));
}

} // namespace

TEST_F(FullSyncGpuTest, RenderToRAMFillWritesTheFillColourOverItsRowsOnly) {
    struct Case {
        const char *name;
        uint32_t siz;
        uint32_t fillWord;
    };
    // Channels 0 or 31 (0 or 255): dithering cannot change them.
    const Case cases[] = {
        {"16-bit", 2, 0xF83FF83F},
        {"32-bit", 3, 0xFF0000FF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        recorder->emulatorConfig.framebufferRenderToRAM = true;
        const uint32_t bytesPerPixel = c.siz == 3 ? 4 : 2;
        const uint32_t imageBytes = 320 * 240 * bytesPerPixel;
        paintBackground(*recorder, ColorAddress, ColorAddress + imageBytes + 256);
        recorder->raw(0x300000, join({colorImage(0, c.siz, 320, ColorAddress), scissor(0, 0, 320 << 2, 240 << 2), otherMode(Fill, 0), fillColor(c.fillWord),
                                      fillRect(0, 0, 319 << 2, 119 << 2), fullSync()}));
        EXPECT_EQ(services->skippedFrames, 0u);
        uint32_t wrongFilled = 0;
        uint32_t wrongKept = 0;
        for (uint32_t a = ColorAddress; a < ColorAddress + imageBytes + 256; a += bytesPerPixel) {
            const uint32_t offset = a - ColorAddress;
            const bool filled = offset < 320 * 120 * bytesPerPixel;
            for (uint32_t b = 0; b < bytesPerPixel; b++) {
                const uint8_t expected = filled ? uint8_t(c.fillWord >> (8 * (3 - ((a + b) & 3)))) : background(a + b);
                if (recorder->ram.readByte(a + b) != expected) (filled ? wrongFilled : wrongKept)++;
            }
        }
        EXPECT_EQ(wrongFilled, 0u);
        EXPECT_EQ(wrongKept, 0u);
        TearDown();
    }
    SetUp();
}

namespace {

constexpr uint32_t ImageA = 0x100000, ImageB = 0x180000, ImageWidth = 32, ImageHeight = 16;

// Pair 1 draws four bands whose colour channels are 0 or 31 into image A; pair 2 loads A through
// TMEM and copies it 1:1 with a copy-mode texture rectangle into image B.
std::vector<uint32_t> readbackFrame() {
    const uint32_t colours[4] = {0xF801F801, 0x07C107C1, 0x003F003F, 0xFFFFFFFF};
    std::vector<uint32_t> words = join({colorImage(0, 2, ImageWidth, ImageA), scissor(0, 0, ImageWidth << 2, ImageHeight << 2), otherMode(Fill, 0)});
    for (uint32_t band = 0; band < 4; band++) {
        const std::vector<uint32_t> fill = join({fillColor(colours[band]), fillRect(band * 8 << 2, 0, (band * 8 + 7) << 2, (ImageHeight - 1) << 2)});
        words.insert(words.end(), fill.begin(), fill.end());
    }
    const std::vector<uint32_t> textureImage = {0xFD000000u | (0u << 21) | (2u << 19) | (ImageWidth - 1), ImageA};
    const std::vector<uint32_t> renderTile = {0xF5000000u | (0u << 21) | (2u << 19) | ((ImageWidth * 2 / 8) << 9), 0};
    const std::vector<uint32_t> loadTile = {0xF4000000u, ((ImageWidth - 1) << 2 << 12) | ((ImageHeight - 1) << 2)};
    const std::vector<uint32_t> tileSize = {0xF2000000u, ((ImageWidth - 1) << 2 << 12) | ((ImageHeight - 1) << 2)};
    const std::vector<uint32_t> pair2 = join({colorImage(0, 2, ImageWidth, ImageB), otherMode(Copy, 0), textureImage, renderTile, loadTile, tileSize,
                                              texRect(0, 0, (ImageWidth - 1) << 2, (ImageHeight - 1) << 2, 0, 0, 0, 4 << 10, 1 << 10), fullSync()});
    words.insert(words.end(), pair2.begin(), pair2.end());
    return words;
}

} // namespace

TEST_F(FullSyncGpuTest, ReadbackBetweenPairsRendersTheFirstPairBeforeTheSecondCopiesIt) {
    recorder->emulatorConfig.framebufferRenderToRAM = true;
    paintBackground(*recorder, ImageA, ImageA + ImageWidth * ImageHeight * 2 + 64);
    recorder->raw(0x300000, readbackFrame());
    const Workload &w = recorder->handedOver();
    ASSERT_EQ(w.fbPairCount, 2u);
    bool tileCopy = false;
    for (const FramebufferOperation &op : w.fbPairs[1].startOperations) tileCopy |= op.type == FramebufferOperation::Type::CopyTile;
    EXPECT_TRUE(tileCopy);
    EXPECT_EQ(services->skippedFrames, 0u);
    // Pair 1 reached guest memory: image A holds its bands, and the bytes after it are untouched.
    const uint8_t firstBytes[4][2] = {{0xF8, 0x01}, {0x07, 0xC1}, {0x00, 0x3F}, {0xFF, 0xFF}};
    for (uint32_t row = 0; row < ImageHeight; row++) {
        for (uint32_t x = 0; x < ImageWidth; x++) {
            const uint32_t a = ImageA + (row * ImageWidth + x) * 2;
            ASSERT_EQ(recorder->ram.readByte(a), firstBytes[x / 8][0]) << row << "," << x;
            ASSERT_EQ(recorder->ram.readByte(a + 1), firstBytes[x / 8][1]) << row << "," << x;
        }
    }
    EXPECT_EQ(recorder->ram.readByte(ImageA + ImageWidth * ImageHeight * 2), background(ImageA + ImageWidth * ImageHeight * 2));
}

// Pair 2's copy-mode rectangle lands A's pixels in image B, byte for byte.
TEST_F(FullSyncGpuTest, ReadbackBetweenPairsCopiesTheFirstImageIntoTheSecond) {
    recorder->emulatorConfig.framebufferRenderToRAM = true;
    paintBackground(*recorder, ImageB, ImageB + ImageWidth * ImageHeight * 2 + 64);
    recorder->raw(0x300000, readbackFrame());
    uint32_t differing = 0;
    for (uint32_t k = 0; k < ImageWidth * ImageHeight * 2; k++) {
        differing += recorder->ram.readByte(ImageA + k) != recorder->ram.readByte(ImageB + k);
    }
    EXPECT_EQ(differing, 0u);
}

// A copy-mode rectangle of a plain texture writes its texels into the image's rows.
TEST_F(FullSyncGpuTest, CopyModeRectangleLandsTheTextureInRAM) {
    recorder->emulatorConfig.framebufferRenderToRAM = true;
    recorder->raw(0x300000, texturedFrame());
    uint32_t differing = 0;
    for (uint32_t row = 0; row < 16; row++) {
        for (uint32_t k = 0; k < 32; k++) {
            differing += recorder->ram.readByte(ColorAddress + row * 640 + k) != recorder->ram.readByte(TextureAddress + row * 32 + k);
        }
    }
    EXPECT_EQ(differing, 0u);
}

// The next frame draws the same rectangle lower down without changing any draw state: its call
// samples the tile again, recorded in the new workload (it once read the tiles of the frame
// before through indices past the new workload's buffers).
TEST_F(FullSyncGpuTest, NextFrameWithUnchangedStateLandsTheSameTexture) {
    recorder->emulatorConfig.framebufferRenderToRAM = true;
    recorder->playsRenderThread = true;
    recorder->raw(0x300000, texturedFrame());
    recorder->raw(0x300000, join({texRect(0, 32 << 2, 15 << 2, 47 << 2, 0, 0, 0, 4 << 10, 1 << 10), fullSync()}));
    EXPECT_EQ(services->skippedFrames, 0u);
    uint32_t differing = 0;
    for (uint32_t row = 0; row < 16; row++) {
        for (uint32_t k = 0; k < 32; k++) {
            differing += recorder->ram.readByte(ColorAddress + (32 + row) * 640 + k) != recorder->ram.readByte(TextureAddress + row * 32 + k);
        }
    }
    EXPECT_EQ(differing, 0u);
}

namespace {

// One frame of fill rectangles into image A, each {colour word, left, right, bottom} (inclusive
// pixels, from row 0), closed by a full sync.
struct FillBand {
    uint32_t color, left, right, bottom;
};

std::vector<uint32_t> fillFrame(std::initializer_list<FillBand> fills) {
    std::vector<uint32_t> words = join({colorImage(0, 2, ImageWidth, ImageA), scissor(0, 0, ImageWidth << 2, ImageHeight << 2), otherMode(Fill, 0)});
    for (const FillBand &f : fills) {
        const std::vector<uint32_t> fill = join({fillColor(f.color), fillRect(f.left << 2, 0, f.right << 2, f.bottom << 2)});
        words.insert(words.end(), fill.begin(), fill.end());
    }
    const std::vector<uint32_t> end = fullSync();
    words.insert(words.end(), end.begin(), end.end());
    return words;
}

} // namespace

// An image drawn tall, then short; the CPU then rewrites a row below the short frame's rows,
// and a taller frame follows (at once, or after more short frames): the CPU's row must survive.
// The rows the tall frame drew stay in the render target, and they once came back into guest
// memory over the CPU's pixels.
TEST_F(FullSyncGpuTest, CpuWriteBelowAShorterFrameSurvivesTheNextTallerFrame) {
    constexpr uint16_t Red = 0xF801, Green = 0x07C1, Blue = 0x003F, CpuPixel = 0x0001;
    constexpr uint32_t CpuRow = 12;
    for (uint32_t shortFramesAfter : {0u, 1u, 2u}) {
        SCOPED_TRACE(shortFramesAfter);
        SetUp();
        recorder->emulatorConfig.framebufferRenderToRAM = true;
        recorder->playsRenderThread = true;
        const std::vector<uint32_t> shortFrame = fillFrame({{0x07C107C1, 0, ImageWidth - 1, 7}});
        recorder->raw(0x300000, fillFrame({{0xF801F801, 0, ImageWidth - 1, ImageHeight - 1}}));
        recorder->raw(0x300000, shortFrame);
        // Less than a quarter of the image: the record is kept, not discarded.
        for (uint32_t x = 0; x < ImageWidth; x++) recorder->ram.writeHalf(ImageA + (CpuRow * ImageWidth + x) * 2, CpuPixel);
        for (uint32_t k = 0; k < shortFramesAfter; k++) recorder->raw(0x300000, shortFrame);
        recorder->raw(0x300000, fillFrame({{0x003F003F, 0, 7, ImageHeight - 1}}));
        EXPECT_EQ(services->skippedFrames, 0u);

        uint32_t wrong = 0;
        for (uint32_t y = 0; y < ImageHeight; y++) {
            for (uint32_t x = 0; x < ImageWidth; x++) {
                const uint16_t expected = x < 8 ? Blue : y < 8 ? Green : y == CpuRow ? CpuPixel : Red;
                const uint16_t pixel = recorder->ram.readHalf(ImageA + (y * ImageWidth + x) * 2);
                if (pixel != expected && wrong++ < 4) {
                    ADD_FAILURE() << "row " << y << " column " << x << ": " << std::hex << pixel << " instead of " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
        TearDown();
    }
    SetUp();
}

// A 16-bit image three pixels wide and three rows tall ends inside a guest word (18 bytes): the
// pixels a frame rendered into RAM does not draw keep what guest memory held, in its last row too.
TEST_F(FullSyncGpuTest, RenderToRAMKeepsTheUndrawnPixelsOfAnImageEndingInsideAWord) {
    constexpr uint16_t Red = 0xF801, Blue = 0x003F;
    constexpr uint32_t Width = 3, Rows = 3;
    recorder->emulatorConfig.framebufferRenderToRAM = true;
    for (uint32_t i = 0; i < Width * Rows + 2; i++) recorder->ram.writeHalf(ImageA + i * 2, Blue);
    recorder->raw(0x300000, join({colorImage(0, 2, Width, ImageA), scissor(0, 0, Width << 2, Rows << 2), otherMode(Fill, 0), fillColor(0xF801F801),
                                  fillRect(0, 0, 0, (Rows - 1) << 2), fullSync()}));
    EXPECT_EQ(services->skippedFrames, 0u);
    for (uint32_t i = 0; i < Width * Rows + 2; i++) {
        const bool drawn = i < Width * Rows && i % Width == 0;
        EXPECT_EQ(recorder->ram.readHalf(ImageA + i * 2), drawn ? Red : Blue) << "row " << i / Width << " column " << i % Width;
    }
}

// A triangle through the game's 3D commands under a perspective projection, two corners in front
// of the eye low in the picture (row 224) and the third above them but behind the eye: the device
// draws the part in front of the eye, from row 224 up to the top of the picture. Rendered into
// RAM, those rows reach guest memory, though the third corner's projection lands below the
// picture (row 328).
TEST_F(FullSyncGpuTest, TriangleReachingBehindTheEyeLandsInRAMUpToTheTop) {
    constexpr uint32_t ListAddress = 0x300000, DataAddress = 0x340000;
    constexpr uint16_t Untouched = 0x0001, White = 0xFFFF;
    recorder->emulatorConfig.framebufferRenderToRAM = true;
    for (uint32_t k = 0; k < 320 * 240; k++) recorder->ram.writeHalf(ColorAddress + k * 2, Untouched);
    // Row-vector matrices in the console's 16.16 layout: integer halves, then fraction halves.
    auto writeMatrix = [&](uint32_t address, const std::array<float, 16> &m) {
        for (uint32_t k = 0; k < 16; k++) {
            const uint32_t v = uint32_t(int32_t(std::lround(double(m[k]) * 65536.0)));
            recorder->ram.writeHalf(address + 2 * k, uint16_t(v >> 16));
            recorder->ram.writeHalf(address + 32 + 2 * k, uint16_t(v));
        }
    };
    const float f = 1.7320508f, n = 10.0f, far = 1000.0f;
    writeMatrix(DataAddress + 0x40, {f / (4.0f / 3.0f), 0, 0, 0, 0, f, 0, 0, 0, 0, (n + far) / (n - far), -1, 0, 0, 2 * n * far / (n - far), 0});
    writeMatrix(DataAddress + 0x80, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const int16_t viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};
    for (uint32_t k = 0; k < 8; k++) recorder->ram.writeHalf(DataAddress + 2 * k, uint16_t(viewport[k]));
    const int16_t corners[3][3] = {{-50, -50, -100}, {50, -50, -100}, {0, 50, 50}};
    for (uint32_t v = 0; v < 3; v++) {
        const uint32_t address = DataAddress + 0x100 + v * 16;
        for (uint32_t k = 0; k < 3; k++) recorder->ram.writeHalf(address + 2 * k, uint16_t(corners[v][k]));
        recorder->ram.writeWord(address + 12, 0xFFFFFFFF);
    }
    constexpr CombinerCycle Shade = {15, 15, 31, 4, 7, 7, 7, 4};
    const std::vector<uint32_t> list = join({f3d::colorImage(ColorAddress), f3d::fullScissor(), otherMode(OneCycle, 0), setCombine(Shade),
                                             f3d::segment(1, DataAddress), f3d::viewport(0x01000000), f3d::mtx(f3d::MtxProjection | f3d::MtxLoad, 0x01000040),
                                             f3d::mtx(f3d::MtxLoad, 0x01000080), f3d::vertices(0x01000100, 3, 0), f3d::tri1(0, 1, 2), fullSync(), f3d::endDl()});
    for (size_t k = 0; k < list.size(); k++) recorder->ram.writeWord(ListAddress + uint32_t(k) * 4, list[k]);
    recorder->interpreter.bindGBIForTesting(GBIUCode::F3DBRASSEL);
    recorder->interpreter.processDisplayLists(ListAddress, recorder->at(ListAddress));
    EXPECT_EQ(services->skippedFrames, 0u);
    // The middle column from the top of the picture to just above the front edge.
    for (uint32_t y : {0u, 60u, 120u, 200u, 220u}) {
        EXPECT_EQ(recorder->ram.readHalf(ColorAddress + (y * 320 + 160) * 2), White) << "row " << y;
    }
    EXPECT_EQ(recorder->ram.readHalf(ColorAddress + (230 * 320 + 160) * 2), Untouched);
}

namespace {

// The display-list fuzz target's inputs (mode byte, three cut points, commands), run here through
// a full sync that renders into guest memory on the device.
constexpr size_t FuzzMaxListBytes = 0x10000;

void runHostileFrame(Recorder &r, const std::vector<uint8_t> &input) {
    if (!fuzz_input::record(r, input.data(), input.size(), FuzzMaxListBytes)) return;
    r.state->fullSync();
    r.state->dpInterrupt();
}

} // namespace

TEST_F(FullSyncGpuTest, HostileFramesRenderIntoRAMWithoutFaults) {
    recorder->emulatorConfig.framebufferRenderToRAM = true;
    recorder->playsRenderThread = true;
    recorder->interpreter.commandLimit = 4096;
    std::mt19937 random(1234);
    uint32_t frames = 0;
    for (const auto &entry : std::filesystem::directory_iterator(SV_DISPLAY_LIST_SEEDS)) {
        const std::vector<uint8_t> seed = test::readFile(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        runHostileFrame(*recorder, seed);
        frames++;
        // A bounded number of mutations of each: bytes changed at random places.
        for (int m = 0; m < 12 && seed.size() > 4; m++) {
            std::vector<uint8_t> input = seed;
            for (int k = 0; k < 8; k++) input[4 + random() % (input.size() - 4)] = uint8_t(random());
            runHostileFrame(*recorder, input);
            frames++;
        }
    }
    EXPECT_GT(frames, 7u);
    // Frames may hold full syncs of their own: every one handed a workload over.
    EXPECT_GE(recorder->state->workloadCounter, frames);
}
