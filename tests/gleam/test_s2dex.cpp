// The 2D sprite microcode tables: object texture loads, copied and scaled backgrounds, and the
// half-word texture rectangle.
#include <gtest/gtest.h>

#include <xxhash.h>

#include "f3d_fixture.hpp"
#include "gleam_gbi_s2dex.hpp"

using namespace Gleam;
using namespace f3d;

namespace {

constexpr uint32_t RecordAddress = DataAddress;
constexpr uint32_t ImageAddress = 0x380000;
// Floats of the two triangles one rectangle records.
constexpr size_t RectFloats = 24;

struct BackgroundRecord {
    uint16_t imageX = 0, imageW = 64 << 2;
    int16_t frameX = 0;
    uint16_t frameW = 64 << 2, imageY = 0, imageH = 14 << 2;
    int16_t frameY = 0;
    uint16_t frameH = 14 << 2;
    uint32_t imagePtr = ImageAddress;
    uint16_t imageLoad = 0x33;
    uint8_t imageFmt = 0, imageSiz = 2;
    uint16_t imagePal = 0, imageFlip = 0;
    // tmemH for the copied background.
    uint16_t scaleW = 0x400, scaleH = 0x400;
    int32_t imageYorig = 0;

    void write(Recorder &r, uint32_t a = RecordAddress) const {
        r.ram.writeHalf(a + 0, imageX);
        r.ram.writeHalf(a + 2, imageW);
        r.ram.writeHalf(a + 4, uint16_t(frameX));
        r.ram.writeHalf(a + 6, frameW);
        r.ram.writeHalf(a + 8, imageY);
        r.ram.writeHalf(a + 10, imageH);
        r.ram.writeHalf(a + 12, uint16_t(frameY));
        r.ram.writeHalf(a + 14, frameH);
        r.ram.writeWord(a + 16, imagePtr);
        r.ram.writeHalf(a + 20, imageLoad);
        r.ram.writeByte(a + 22, imageFmt);
        r.ram.writeByte(a + 23, imageSiz);
        r.ram.writeHalf(a + 24, imagePal);
        r.ram.writeHalf(a + 26, imageFlip);
        r.ram.writeHalf(a + 28, scaleW);
        r.ram.writeHalf(a + 30, scaleH);
        r.ram.writeWord(a + 32, uint32_t(imageYorig));
    }
};

struct SpriteRecorder : F3DRecorder {
    explicit SpriteRecorder(GBIUCode kind = GBIUCode::S2DEX) : F3DRecorder(kind) {
        for (uint32_t k = 0; k < 0x8000; k += 4) {
            ram.writeWord(ImageAddress + k, k * 2654435761u);
        }
        run(cmd::join({colorImage(), fullScissor(), cmd::otherMode(cmd::Copy, 0)}));
    }
    size_t rectangles() const { return data().triPositions.size() / RectFloats; }
    std::vector<LoadOperation> &loads() const { return data().loadOperations; }
};

// An object texture record in guest layout.
void writeTextureRecord(Recorder &r, uint32_t a, uint32_t type, uint16_t sid, uint32_t flag, uint32_t mask) {
    r.ram.writeWord(a + 0, type);
    r.ram.writeWord(a + 4, ImageAddress);
    r.ram.writeHalf(a + 8, 0);
    r.ram.writeHalf(a + 10, 63);
    r.ram.writeHalf(a + 12, 0x100);
    r.ram.writeHalf(a + 14, sid);
    r.ram.writeWord(a + 16, flag);
    r.ram.writeWord(a + 20, mask);
}

} // namespace

TEST(S2DEX, CopiedBackgrounds) {
    {
        // 3.5 strips of 4 rows: three rectangles, 4 rows apart.
        SpriteRecorder r;
        BackgroundRecord bg;
        bg.scaleH = 4 << 2;
        bg.write(r);
        r.run({0x02000000u, RecordAddress});
        EXPECT_EQ(r.rectangles(), 3u);
        ASSERT_EQ(r.loads().size(), 3u);
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(r.loads()[i].command.ult, 16 * i);
            EXPECT_EQ(r.loads()[i].command.lrt, 16 * i + 12);
        }
        EXPECT_EQ(r.state->spriteCommand, 0u);
    }
    for (bool fastPath : {true, false}) {
        // Strips of no row: nothing drawn, the bracket closed.
        SpriteRecorder r;
        r.enhancementConfig.s2dexFramebufferFastPath = fastPath;
        BackgroundRecord bg;
        bg.scaleH = 0;
        bg.write(r);
        r.run({0x02000000u, RecordAddress});
        EXPECT_EQ(r.rectangles(), 0u);
        EXPECT_EQ(r.state->spriteCommand, 0u);
    }
}

// Colour-indexed backgrounds of 8 and 4 bits: one strip fills the lower half of TMEM row after
// row, each row as long as the image's, and leaves the palette half alone.
TEST(S2DEX, CopiedColourIndexedBackgroundsKeepTheirRowsInTheTextureHalf) {
    struct Case {
        const char *name;
        uint8_t siz;
        uint32_t rowBytes;
    };
    const Case cases[] = {{"8 bits", 1, 128}, {"4 bits", 0, 64}};
    auto check = [](const Case &c) {
        SpriteRecorder r;
        BackgroundRecord bg;
        bg.imageFmt = 2;
        bg.imageSiz = c.siz;
        bg.imageW = 128 << 2;
        // As many rows as half of TMEM holds, in one strip (half of tmemH for an indexed image).
        const uint32_t rows = 2048 / c.rowBytes;
        bg.imageH = uint16_t(rows << 2);
        bg.frameH = bg.imageH;
        bg.scaleH = uint16_t(rows << 3);
        bg.write(r);
        r.run({0x02000000u, RecordAddress});
        ASSERT_EQ(r.loads().size(), 1u);
        r.state->rdp->replayLoadOperations(r.loads().data(), 1);
        const std::array<uint8_t, 4096> &tmem = r.state->rdp->tmem;
        for (uint32_t a = 0x800; a < 0x1000; a++) {
            ASSERT_EQ(tmem[a], 0) << "TMEM byte " << a;
        }
        // Even rows keep their words in order.
        for (uint32_t row = 0; row < rows; row += 2) {
            for (uint32_t k = 0; k < 8; k++) {
                ASSERT_EQ(tmem[row * c.rowBytes + k], r.ram.readByte(ImageAddress + row * c.rowBytes + k)) << "row " << row << ", byte " << k;
            }
        }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

// A copied background that cannot be cut into loads draws nothing: pixel sizes the RDP's 2-bit
// field cannot hold, images of 0x1000 texels a row or more (or rows), and empty images.
TEST(S2DEX, CopiedBackgroundsThatCannotBeLoadedDrawNothing) {
    struct Case {
        const char *name;
        uint8_t siz;
        uint16_t imageW, imageH;
    };
    const Case cases[] = {
        {"pixel size 4", 4, 64 << 2, 14 << 2},
        {"pixel size 255", 255, 64 << 2, 14 << 2},
        {"0x1000 texels a row", 2, 0x1000, 14 << 2},
        {"0x3FFF texels a row and rows", 2, 0xFFFF, 0xFFFF},
        {"no row", 2, 64 << 2, 0},
        {"no column", 2, 0, 14 << 2},
    };
    for (const Case &c : cases) {
        for (bool fastPath : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (fastPath ? ", fast path" : ""));
            SpriteRecorder r;
            r.enhancementConfig.s2dexFramebufferFastPath = fastPath;
            BackgroundRecord bg;
            bg.imageSiz = c.siz;
            bg.imageW = c.imageW;
            bg.imageH = c.imageH;
            bg.scaleH = 4 << 2;
            bg.write(r);
            r.run({0x02000000u, RecordAddress});
            EXPECT_EQ(r.rectangles(), 0u);
            EXPECT_TRUE(r.loads().empty());
            EXPECT_EQ(r.state->spriteCommand, 0u);
        }
    }
}

TEST(S2DEX, AReplacementDrawsTheWholeBackgroundAtOnce) {
    SpriteRecorder r;
    BackgroundRecord bg;
    bg.imagePal = 0x1234;
    bg.scaleH = 4 << 2;
    bg.write(r);
    // The replacement key: the image's rows as stored, then its size, format, load and palette.
    const uint32_t stride = 64 * 2;
    std::vector<uint8_t> key(r.ram.data() + ImageAddress, r.ram.data() + ImageAddress + stride * 13 + (63 >> 2) * 8 + 8);
    for (uint8_t b : {uint8_t(2), uint8_t(0), uint8_t(0x33), uint8_t(0), uint8_t(0x34), uint8_t(0x12)}) {
        key.push_back(b);
    }
    const uint64_t hash = XXH3_64bits(key.data(), key.size());
    r.state->textureUploadRecorder.replacements.insert(hash);
    r.run({0x02000000u, RecordAddress});
    EXPECT_EQ(r.rectangles(), 1u);
    EXPECT_EQ(r.loads().size(), 1u);
    ASSERT_EQ(r.current().s2dCommands.size(), 1u);
    EXPECT_EQ(r.current().s2dCommands[0].command, hash);
    EXPECT_EQ(r.state->rdp->tileReplacementHashes[0], 0u);
    // The rectangle's tile takes the background's texture by its key, and the full sync asks for
    // that texture without contents instead of decoding TMEM.
    const std::vector<DrawCallTile> &tiles = r.data().callTiles;
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].tmemHash, hash);
    r.run(cmd::fullSync());
    ASSERT_EQ(r.state->textureUploadRecorder.uploads.size(), 1u);
    EXPECT_EQ(r.state->textureUploadRecorder.uploads[0].hash, hash);
    EXPECT_TRUE(r.state->textureUploadRecorder.uploads[0].bytes.empty());
}

TEST(S2DEX, ScaledBackgrounds) {
    struct Case {
        const char *name;
        BackgroundRecord bg;
        bool draws;
    };
    BackgroundRecord outside;
    outside.frameX = 400 << 2;
    BackgroundRecord wide;
    wide.imageW = 0x1000;
    BackgroundRecord noLoad;
    // 16-bit texels whose span needs more words than TMEM holds with the margin.
    noLoad.imageW = 0xFFF;
    noLoad.frameW = 0x7FF0;
    noLoad.scaleW = 0xFFFF;
    const std::vector<Case> cases = {{"inside the scissor", BackgroundRecord(), true},
                                     {"outside the scissor", outside, false},
                                     {"0x1000 texels a row", wide, false},
                                     {"no row per load", noLoad, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpriteRecorder r;
        r.rsp().setObjRenderMode(8);
        r.enhancementConfig.s2dexFixBilerpMismatch = false;
        c.bg.write(r);
        r.run({0x01000000u, RecordAddress});
        EXPECT_EQ(r.rectangles() > 0, c.draws);
        EXPECT_EQ(r.loads().empty(), !c.draws);
        EXPECT_EQ(r.state->spriteCommand, 0u);
        EXPECT_TRUE(r.current().s2dCommands.empty() || c.draws);
    }

    // Scale 0 acts as scale 1 (1/1024), horizontally and vertically.
    auto run = [](uint16_t scaleW, uint16_t scaleH) {
        SpriteRecorder r;
        r.enhancementConfig.s2dexFramebufferFastPath = false;
        BackgroundRecord bg;
        bg.scaleW = scaleW;
        bg.scaleH = scaleH;
        bg.frameW = 32;
        bg.frameH = 32;
        bg.write(r);
        r.run({0x01000000u, RecordAddress});
        std::vector<uint16_t> fields;
        for (const LoadOperation &op : r.loads()) {
            fields.insert(fields.end(), {op.command.uls, op.command.ult, op.command.lrs, op.command.lrt, op.tile.tmem});
        }
        return std::make_pair(fields, r.data().triTexcoords);
    };
    const auto zeroW = run(0, 0x400);
    EXPECT_FALSE(zeroW.first.empty());
    EXPECT_EQ(zeroW, run(1, 0x400));
    EXPECT_EQ(run(0x400, 0), run(0x400, 1));
}

TEST(S2DEX, ScaledBackgroundsWhoseProductsPass31Bits) {
    struct Case {
        const char *name;
        BackgroundRecord bg;
        // The scissor's top edge, in quarter pixels.
        int32_t scissorTop;
        bool draws;
    };
    // A frame 0xFFFF wide at the largest scale still shows the image's 60 quarter pixels: the
    // texels a line holds are the image's row, not a negative count.
    BackgroundRecord wideFrame;
    wideFrame.imageW = 0xFFC;
    wideFrame.frameW = 0xFFFF;
    wideFrame.scaleW = 0xFFFF;
    // A frame far above a scissor lower than the scaled image: the rows clipped off the top,
    // times the scale, pass 31 bits.
    BackgroundRecord clippedTop;
    clippedTop.imageH = 0xFFC;
    clippedTop.frameY = -0x8000;
    clippedTop.frameH = 0xFFFF;
    clippedTop.scaleH = 0xFFFF;
    // A texture position a whole row to the right moves an origin at the top of its range on.
    BackgroundRecord originAtTheTop;
    originAtTheTop.imageX = uint16_t(originAtTheTop.imageW * 8);
    originAtTheTop.imageYorig = INT32_MAX - 16;
    BackgroundRecord originAtTheBottom;
    originAtTheBottom.imageY = uint16_t(originAtTheBottom.imageH * 8);
    originAtTheBottom.imageYorig = INT32_MIN + 16;
    const std::vector<Case> cases = {{"frame width times scale", wideFrame, 0, true},
                                     {"clipped rows times scale", clippedTop, 400, true},
                                     {"origin moved past the largest value", originAtTheTop, 0, true},
                                     {"origin moved past the smallest value", originAtTheBottom, 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpriteRecorder r;
        r.enhancementConfig.s2dexFramebufferFastPath = false;
        r.state->rdp->setScissor(0, 0, c.scissorTop, 320 << 2, 240 << 2);
        c.bg.write(r);
        r.run({0x01000000u, RecordAddress});
        EXPECT_EQ(r.rectangles() > 0, c.draws);
        EXPECT_EQ(r.state->spriteCommand, 0u);
    }
}

// A list that branches back to a background command: every strip counts against the walk's
// limit, so the walk ends after about as many strips as the limit allows commands.
TEST(S2DEX, BackgroundsDrawnOverAndOverEndWithinTheWalksLimit) {
    struct Case {
        const char *name;
        uint32_t opcode;
        BackgroundRecord bg;
    };
    BackgroundRecord copied;
    copied.imageH = 64 << 2;
    copied.scaleH = 1 << 2;
    BackgroundRecord scaled;
    scaled.imageH = 0xFFC;
    scaled.frameH = 0xFFC;
    scaled.scaleH = 0x1000;
    const std::vector<Case> cases = {{"copied", 0x02000000u, copied}, {"scaled", 0x01000000u, scaled}};
    constexpr uint64_t Limit = 256;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t loadsOfOne;
        {
            SpriteRecorder r;
            r.enhancementConfig.s2dexFramebufferFastPath = false;
            c.bg.write(r);
            r.run({c.opcode, RecordAddress});
            loadsOfOne = r.loads().size();
        }
        ASSERT_GT(loadsOfOne, 8u);
        SpriteRecorder r;
        r.enhancementConfig.s2dexFramebufferFastPath = false;
        r.interpreter.commandLimit = Limit;
        c.bg.write(r);
        r.run({c.opcode, RecordAddress, 0x06010000u, ListAddress});
        EXPECT_GE(r.loads().size(), loadsOfOne);
        EXPECT_LE(r.loads().size(), Limit + loadsOfOne);
        EXPECT_EQ(r.state->spriteCommand, 0u);
    }
}

TEST(S2DEX, ObjectTextureLoads) {
    SpriteRecorder r(GBIUCode::S2DEX2);
    // A load tile of 64 texels; status word 0 gets flag 1 under mask 3.
    writeTextureRecord(r, RecordAddress, 0x00020034, 0, 1, 3);
    const std::vector<uint32_t> load = {0x05000017u, RecordAddress};
    r.run(load);
    ASSERT_EQ(r.loads().size(), 1u);
    EXPECT_EQ(r.loads()[0].type, LoadOperation::Type::Tile);
    EXPECT_EQ(r.loads()[0].texture.address, ImageAddress);
    EXPECT_EQ(r.rsp().textureStatus[0], 1u);
    // Already loaded: nothing more.
    r.run(load);
    EXPECT_EQ(r.loads().size(), 1u);

    // Status ids past the four words wrap to them.
    const std::array<uint32_t, 4> before = r.rsp().textureStatus;
    writeTextureRecord(r, RecordAddress + 0x40, 0x00020033, 0x40 | 4, 0x10, 0x30);
    r.run({0x05000017u, RecordAddress + 0x40});
    EXPECT_EQ(r.rsp().textureStatus[1], 0x10u);
    EXPECT_EQ(r.rsp().textureStatus[0], before[0]);
    EXPECT_EQ(r.rsp().textureStatus[2], before[2]);
    EXPECT_EQ(r.rsp().textureStatus[3], before[3]);
    EXPECT_EQ(r.loads().back().type, LoadOperation::Type::Block);

    // A size field of 0xFF copies nothing: the buffer keeps the last record.
    r.rsp().textureStatus.fill(0);
    r.run({0x050000FFu, RecordAddress});
    EXPECT_EQ(r.loads().back().type, LoadOperation::Type::Block);
}

TEST(S2DEX, TheHalfWordTextureRectangle) {
    struct Case {
        GBIUCode kind;
        uint32_t next;
        size_t rectangles;
    };
    for (const Case &c : {Case{GBIUCode::S2DEX, 0xB4, 1}, Case{GBIUCode::S2DEX, 0xB3, 0}, Case{GBIUCode::S2DEX2, 0xE1, 1}, Case{GBIUCode::S2DEX2, 0xB4, 0}}) {
        SCOPED_TRACE(c.next);
        SpriteRecorder r(c.kind);
        r.run({0xE4000000u | (40 << 12) | 40, 0, c.next << 24, 0, 0xB3000000u, 0x04000400});
        EXPECT_EQ(r.rectangles(), c.rectangles);
    }
}
