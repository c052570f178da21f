// TMEM loads: what the commands record, the console's TMEM layout when the records are replayed,
// loads from framebuffers the frame drew, and the developer warnings.
#include <gtest/gtest.h>

#include <functional>

#include "gleam_texture_manager.hpp"
#include "recorder_fixture.hpp"

using namespace Gleam;

namespace {

// Drives the RDP's texture loads, either by calling its methods or by running raw command words,
// and checks what comes out at each stage. A load command only appends a LoadOperation to the
// current workload; TMEM bytes change when replay() hands those records to the RDP, so layout
// tests must replay before they look. Source bytes follow a pattern computed from their offset,
// which lets a test tell from a TMEM byte where it was read. Loads from an image the frame has
// drawn take another path, through the framebuffer manager's TMEM regions and tile copies, and
// their tests follow the ids from the load to the draw call.
constexpr uint32_t TextureAddress = 0x200000;

// Guest bytes whose value tells their offset from the texture.
uint8_t patternAt(uint32_t offset) { return uint8_t(offset * 7 + (offset >> 8) * 13 + 1); }

// A recorder whose RAM holds 64 KiB of pattern at TextureAddress. Offset 0 gives 1, not 0, so a
// loaded first byte differs from untouched TMEM; offset 256 gives 14, so the pattern does not
// simply repeat every 256 bytes.
struct TMEMRecorder : Recorder {
    TMEMRecorder() {
        for (uint32_t k = 0; k < 0x10000; k++) {
            ram.writeByte(TextureAddress + k, patternAt(k));
        }
    }
    RDP &rdp() { return *state->rdp; }
    std::vector<LoadOperation> &loads() { return state->workload().drawData.loadOperations; }
    // Replays each load recorded so far in the workload, in order, which is what fills rdp().tmem.
    void replay() { rdp().replayLoadOperations(loads().data(), uint32_t(loads().size())); }
};

// Raw RDP commands.
std::vector<uint32_t> textureImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
    // The width field holds the width minus one: format 0, size 2 and width 32 make 0xFD10001F.
    return {0xFD000000u | (fmt << 21) | (siz << 19) | (width - 1), address};
}
std::vector<uint32_t> tileCommand(uint32_t tile, uint32_t fmt, uint32_t siz, uint32_t line, uint32_t tmem) {
    return {0xF5000000u | (fmt << 21) | (siz << 19) | (line << 9) | tmem, tile << 24};
}
std::vector<uint32_t> loadCommand(uint32_t op, uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    // Coordinates take 12 bits each and are not masked here, so a value above 0xFFF would spill
    // into the tile number or the opcode. For tile and TLUT loads they are in quarter texels,
    // hence the << 2 in the callers; a block load takes whole texels, with dxt in the place of
    // lrt.
    return {(op << 24) | (uls << 12) | ult, (tile << 24) | (lrs << 12) | lrt};
}

} // namespace

TEST(TMEM, LayoutOfTheThreeLoads) {
    // The load issues the commands and expected answers for one TMEM address at a time, so a case
    // states its whole 4096-byte result, including the bytes that must stay zero.
    struct Case {
        const char *name;
        std::function<void(TMEMRecorder &)> load;
        // The expected TMEM byte at each address, or -1 for untouched (zero).
        std::function<int(uint32_t)> expected;
    };
    const std::vector<Case> cases = {
        {"a 64x32 4-bit load tile: 4 words per row, rows a line apart, odd rows swapped",
         [](TMEMRecorder &r) {
             // 64 texels of 4 bits are 32 bytes per row. The tile's line of 5 words puts rows 40
             // bytes apart, leaving 8 untouched bytes after each. 252 and 124 are texel 63 and row
             // 31 in quarter texels.
             r.rdp().setTextureImage(0, 0, 64, TextureAddress);
             r.rdp().setTile(0, 2, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0);
             r.rdp().loadTile(0, 0, 0, 252, 124);
         },
         [](uint32_t a) {
             const uint32_t row = a / 40, inRow = a % 40;
             if (row >= 32 || inRow >= 32) {
                 return -1;
             }
             // Flipping bit 2 exchanges the two 32-bit halves of each word. TMEM byte 40, the
             // first of row 1, therefore comes from source byte 32 + 4 = 36.
             const uint32_t source = inRow ^ ((row & 1) ? 4 : 0);
             return int(patternAt(row * 32 + source));
         }},
        {"an RGBA32 block: R, G low, B, A at the same offsets in the upper half",
         [](TMEMRecorder &r) {
             r.rdp().setTextureImage(0, 3, 8, TextureAddress);
             r.rdp().setTile(0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0);
             // Texels 0 to 7 are 32 bytes of source, 16 for each half of TMEM.
             r.rdp().loadBlock(0, 0, 0, 7, 0);
         },
         [](uint32_t a) {
             const uint32_t offset = a & 0x7FF;
             if (offset >= 16) {
                 return -1;
             }
             // Each half keeps two bytes of a texel. Address 3 is texel 1, channel 1, source byte
             // 5; address 0x803 is the same texel's channel 3, source byte 7.
             const uint32_t texel = offset / 2, channel = (offset & 1) + ((a & 0x800) ? 2 : 0);
             return int(patternAt(texel * 4 + channel));
         }},
        {"a block with dxt 0x800 swaps every other word",
         [](TMEMRecorder &r) {
             r.rdp().setTextureImage(0, 2, 64, TextureAddress);
             r.rdp().setTile(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
             // dxt is a fixed-point step with 11 fraction bits, so 0x800 advances one whole line
             // per 64-bit word and words 1 and 3 count as odd lines. TMEM byte 8 then holds source
             // byte 12.
             r.rdp().loadBlock(0, 0, 0, 15, 0x800);
         },
         [](uint32_t a) { return a >= 32 ? -1 : int(patternAt(a ^ (((a / 8) & 1) ? 4 : 0))); }},
        {"a block with dxt 0 never swaps",
         [](TMEMRecorder &r) {
             r.rdp().setTextureImage(0, 2, 64, TextureAddress);
             r.rdp().setTile(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
             r.rdp().loadBlock(0, 0, 0, 15, 0);
         },
         [](uint32_t a) { return a >= 32 ? -1 : int(patternAt(a)); }},
        {"a 16-entry TLUT at word 256: each entry four times",
         [](TMEMRecorder &r) {
             r.rdp().setTextureImage(0, 2, 16, TextureAddress);
             r.rdp().setTile(0, 0, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0);
             // Word 256 is byte 2048, the start of the upper half. Sixteen entries fill one word
             // each, 128 bytes up to 2176; byte 2056 starts entry 1 and holds source byte 2.
             r.rdp().loadTLUT(0, 0, 0, 15 << 2, 0);
         },
         [](uint32_t a) { return (a < 2048 || a >= 2176) ? -1 : int(patternAt(((a - 2048) / 8) * 2 + (a & 1))); }},
        {"a destination past the end wraps to 0",
         [](TMEMRecorder &r) {
             r.rdp().setTextureImage(0, 2, 16, TextureAddress);
             // Word 510 is byte 4080. The row is 32 bytes, so 16 fit before the end and source
             // bytes 16 to 31 land at addresses 0 to 15.
             r.rdp().setTile(0, 0, 2, 4, 510, 0, 0, 0, 0, 0, 0, 0);
             r.rdp().loadTile(0, 0, 0, 15 << 2, 0);
         },
         [](uint32_t a) {
             if (a >= 4080) {
                 return int(patternAt(a - 4080));
             }
             return a < 16 ? int(patternAt(a + 16)) : -1;
         }},
        {"a split destination wraps within its half",
         [](TMEMRecorder &r) {
             r.rdp().setTextureImage(0, 3, 8, TextureAddress);
             // Word 255 is byte 0x7F8, the last word of the lower half. Each half receives 16
             // bytes, so texels 0 to 3 go there and 4 to 7 wrap to offset 0 of the same half;
             // running on into 0x800 would overwrite the B and A bytes.
             r.rdp().setTile(0, 0, 3, 2, 255, 0, 0, 0, 0, 0, 0, 0);
             r.rdp().loadTile(0, 0, 0, 7 << 2, 0);
         },
         [](uint32_t a) {
             const uint32_t offset = a & 0x7FF;
             uint32_t texel;
             if (offset >= 0x7F8) {
                 texel = (offset - 0x7F8) / 2;
             } else if (offset < 8) {
                 texel = 4 + offset / 2;
             } else {
                 return -1;
             }
             return int(patternAt(texel * 4 + (offset & 1) + ((a & 0x800) ? 2 : 0)));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder per case, so no bytes or records carry over from the previous one.
        TMEMRecorder r;
        c.load(r);
        // The commands alone leave TMEM untouched.
        for (uint8_t byte : r.rdp().tmem) {
            ASSERT_EQ(byte, 0);
        }
        ASSERT_EQ(r.loads().size(), 1u);
        r.replay();
        for (uint32_t a = 0; a < 4096; a++) {
            const int e = c.expected(a);
            ASSERT_EQ(r.rdp().tmem[a], e < 0 ? 0 : e) << "TMEM byte " << a;
        }
        // tmemLoads is indexed by the TMEM word a load was aimed at, and its entry names the
        // load's source texture.
        EXPECT_EQ(r.rdp().tmemLoads[r.loads()[0].tile.tmem].texture.address, TextureAddress);
    }
}

TEST(TMEM, RecordsOfTheCommands) {
    TMEMRecorder r;
    // One tile descriptor serves three loads in a row: a tile load, a block load with dxt 0x100,
    // and a palette load. Each overwrites the descriptor's coordinates.
    r.raw(0x600000, cmd::join({textureImage(0, 2, 32, TextureAddress), tileCommand(3, 0, 2, 8, 16), loadCommand(0xF4, 3, 4, 8, 124, 60),
                               loadCommand(0xF3, 3, 0, 0, 63, 0x100), loadCommand(0xF0, 3, 0, 0, 60, 0)}));
    ASSERT_EQ(r.loads().size(), 3u);
    const LoadOperation &tile = r.loads()[0];
    EXPECT_EQ(tile.type, LoadOperation::Type::Tile);
    EXPECT_EQ(tile.tile.tmem, 16);
    EXPECT_EQ(tile.tile.line, 8);
    // The later loads have since set this tile's lrs to 63 and then 60. Still finding 124 shows
    // that a record holds its own copy of the descriptor from the moment of its load.
    EXPECT_EQ(tile.tile.lrs, 124);
    EXPECT_EQ(tile.texture.address, TextureAddress);
    EXPECT_EQ(tile.texture.width, 32);
    EXPECT_EQ(tile.command.tile, 3);
    EXPECT_EQ(tile.command.uls, 4);
    EXPECT_EQ(tile.command.ult, 8);
    EXPECT_EQ(tile.command.lrt, 60);
    EXPECT_EQ(r.loads()[1].type, LoadOperation::Type::Block);
    // For a block, the lrt field of the record carries dxt.
    EXPECT_EQ(r.loads()[1].tile.lrt, 0x100);
    EXPECT_EQ(r.loads()[2].type, LoadOperation::Type::TLUT);

    // Rejected loads keep the coordinates but record and mark nothing.
    r.state->drawStatus.reset();
    // From 40 to 20 runs backwards, so the load is rejected although the descriptor takes both
    // values.
    r.rdp().loadTile(3, 40, 0, 20, 4);
    EXPECT_EQ(r.rdp().tiles[3].uls, 40);
    EXPECT_EQ(r.rdp().tiles[3].lrs, 20);
    // Texels 0 to 2048 are one more than the 2048 a block may hold; the next one ends left of
    // where it starts. Both are rejected, leaving the three earlier records.
    r.rdp().loadBlock(3, 0, 0, 2048, 0);
    r.rdp().loadBlock(3, 5, 0, 4, 0);
    EXPECT_EQ(r.rdp().tiles[3].uls, 5);
    EXPECT_EQ(r.loads().size(), 3u);
    EXPECT_FALSE(r.state->drawStatus.isChanged(DrawAttribute::Texture));
}

// A tile descriptor holds the format in 3 bits and the palette number in 4, however wide the
// values a 2D background hands it: the texels are laid out and keyed as those bits say.
TEST(TMEM, TileDescriptorsHoldTheirFieldsBits) {
    // Each case pairs values that fit the descriptor with wider ones that share their low bits,
    // and both must behave alike.
    struct Case {
        const char *name;
        uint8_t siz;
        uint8_t fmt, wideFmt;
        uint8_t palette, widePalette;
        uint32_t tlut;
    };
    // Cutting to the field widths gives 0x13 & 15 = 3 for the palette, 8 & 7 = 0 and 0xFA & 7 = 2
    // for the format, and 0xF0 & 15 = 0 for the last palette.
    const Case cases[] = {
        {"a 4-bit palette texture's palette 0x13 is palette 3", 0, 2, 2, 3, 0x13, 0x8000},
        {"format 8 is RGBA: 32-bit texels split into the halves", 3, 0, 8, 0, 0, 0},
        {"format 0xFA is CI", 1, 2, 0xFA, 0, 0xF0, 0xC000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct Loaded {
            std::array<uint8_t, 4096> tmem;
            uint64_t key;
        };
        // 32 x 4 texels, then 16 palette entries into palette 3.
        auto load = [&](uint8_t fmt, uint8_t palette) {
            TMEMRecorder r;
            // Words per row: 32 texels take 16 bytes at 4 bits, so 2 words, and 32 bytes at 8
            // bits, so 4. At 32 bits the 128 bytes are shared between the halves, 64 in each, so
            // the line is 8 rather than 16.
            const uint16_t line = c.siz == 3 ? 8 : uint16_t(((32u << c.siz) >> 1) / 8);
            r.rdp().setTextureImage(c.fmt, c.siz, 32, TextureAddress);
            r.rdp().setTile(0, fmt, c.siz, line, 0, palette, 0, 0, 0, 0, 0, 0);
            r.rdp().loadTile(0, 0, 0, 31 << 2, 3 << 2);
            r.rdp().setTextureImage(0, 2, 16, TextureAddress + 0x1000);
            // Palettes start at word 256 and each of their 16 entries fills a word, so palette 3
            // begins at word 304.
            r.rdp().setTile(1, 0, 0, 0, 256 + 3 * 16, 0, 0, 0, 0, 0, 0, 0);
            r.rdp().loadTLUT(1, 0, 0, 15 << 2, 0);
            r.replay();
            // The hash reads the format and palette from the tile as the RDP stored it. The bytes
            // and the key are returned by value because the recorder ends with this call.
            return Loaded{r.rdp().tmem, TMEMHasher::hash(r.rdp().tmem.data(), r.rdp().tiles[0], 32, 4, c.tlut, TMEMHasher::CurrentHashVersion)};
        };
        const Loaded narrow = load(c.fmt, c.palette), wide = load(c.wideFmt, c.widePalette);
        // The bytes depend on the format, which decides whether texels are split between the
        // halves. The key comparison after it also covers the palette number, which does not move
        // any texel.
        EXPECT_EQ(wide.tmem, narrow.tmem);
        EXPECT_EQ(wide.key, narrow.key);
    }
}

TEST(TMEM, RowsRunningUpwardsTouchNothing) {
    // lrt above ult (and lrs left of uls for a palette): no rows, no entries, nothing read.
    TMEMRecorder r;
    // A 4096-texel stride of 16-bit texels makes rows 8 KiB apart, so a wrong row count would
    // quickly run far from the start address.
    r.rdp().setTextureImage(0, 2, 4096, 0x1FFFFF00);
    r.rdp().setTile(0, 0, 2, 0x1FF, 0, 0, 0, 0, 0, 0, 0, 0);
    // Rows 100 to 0 count as 0 - 100 + 1 = -99. Taken as unsigned, that would be more than four
    // billion rows instead of none.
    r.rdp().loadTile(0, 0, 400, 4000, 0);
    // First a palette load reversed in both directions, then one with 101 good entries per row and
    // only the rows reversed; either must come to nothing.
    r.rdp().loadTLUT(0, 400, 400, 0, 0);
    r.rdp().loadTLUT(0, 0, 400, 400, 0);
    r.replay();
    for (uint8_t byte : r.rdp().tmem) {
        ASSERT_EQ(byte, 0);
    }
    // The checks made before a load must agree with the replay: with no rows there is no
    // framebuffer copy and no replacement to find.
    EXPECT_FALSE(r.rdp().loadTileCopyCheck(0, 0, 400, 4000, 0));
    uint64_t hash = 0;
    EXPECT_FALSE(r.rdp().loadTileReplacementCheck(0, 0, 400, 4000, 0, 0, 0, 0, 0, hash));
}

TEST(TMEM, DeveloperWarnings) {
    // The load runs after a shared setup, and messages lists the exact warnings expected, in
    // order; an empty list means none may appear.
    struct Case {
        const char *name;
        bool developer;
        std::function<void(RDP &)> load;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"load tile", true, [](RDP &rdp) { rdp.loadTile(2, 0, 0, 4, 4); },
         {"Load Operation #1: RDP::loadTile called with texture image siz 2 and tile descriptor #2 with siz 1. Pixel size mismatch might not work "
          "correctly."}},
        {"load block", true, [](RDP &rdp) { rdp.loadBlock(2, 0, 0, 4, 0); },
         {"Load Operation #1: RDP::loadBlock called with texture image siz 2 and tile descriptor #2 with siz 1. Pixel size mismatch might not work "
          "correctly."}},
        {"load TLUT: both", true,
         [](RDP &rdp) {
             // The image becomes 8-bit while the tile is 8-bit as well. A palette load wants a
             // 16-bit image and a 4-bit tile, so it warns about each separately, the image first.
             rdp.setTextureImage(0, 1, 16, TextureAddress);
             rdp.loadTLUT(2, 0, 0, 4, 0);
         },
         {"Load Operation #1: RDP::loadTLUT called with incorrect texture image siz 1. Loading TLUTs that don't use 16-bit formats might not work "
          "correctly.",
          "Load Operation #1: RDP::loadTLUT called with incorrect tile descriptor #2 with siz 1. Loading TLUTs that don't use 4-bit formats as their "
          "tile size might not work correctly."}},
        {"outside developer mode", false, [](RDP &rdp) { rdp.loadTile(2, 0, 0, 4, 4); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TMEMRecorder r;
        r.userConfig.developerMode = c.developer;
        r.rdp().setTextureImage(0, 2, 16, TextureAddress);
        r.rdp().setTile(2, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0);
        // Image and tile are both 16-bit here, so this load is quiet and takes index 0. Redefining
        // tile 2 with size 1 afterwards sets up the mismatch, and the case's own load gets index
        // 1, the number seen in the messages.
        r.rdp().loadTile(2, 0, 0, 4, 4);
        r.rdp().setTile(2, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0);
        c.load(r.rdp());
        std::vector<std::string> messages;
        for (const CommandWarning &w : r.current().commandWarnings) {
            messages.push_back(w.message);
            EXPECT_EQ(w.indexType, CommandWarning::IndexType::LoadOperation);
            EXPECT_EQ(w.loadOperation.index, 1u);
        }
        // Comparing the whole list also shows that the matching first load added no warning.
        EXPECT_EQ(messages, c.messages);
        // The warnings do not stop the load.
        EXPECT_EQ(r.loads().size(), 2u);
    }
}

TEST(TMEM, LoadsFromAFramebufferTheFrameDrew) {
    constexpr uint32_t Image = 0x100000;
    for (bool copyWithGPU : {true, false}) {
        SCOPED_TRACE(copyWithGPU);
        TMEMRecorder r;
        r.emulatorConfig.framebufferCopyWithGPU = copyWithGPU;
        // Draw the top 32 rows of a 64-wide 16-bit image, then load 16 of them as a texture.
        r.raw(0x600000, cmd::join({cmd::colorImage(0, 2, 64, Image), cmd::scissor(0, 0, 256, 256), cmd::otherMode(cmd::Fill, 0),
                                   cmd::fillRect(0, 0, 63 << 2, 31 << 2)}));
        // Remembered before the load, because reading from the image being drawn closes this pair.
        const uint32_t firstPair = r.current().currentFramebufferPairIndex();
        // 64 texels of 16 bits are 128 bytes, hence the line of 16 words. Sixteen such rows fill
        // 2048 bytes, and all of them come from the 32 rows just drawn.
        r.raw(0x600000, cmd::join({textureImage(0, 2, 64, Image), tileCommand(7, 0, 2, 16, 0), loadCommand(0xF4, 7, 0, 0, 63 << 2, 15 << 2)}));
        const FramebufferPair &closed = r.current().fbPairs[firstPair];
        EXPECT_EQ(closed.flushReason, FramebufferPair::FlushReason::SamplingFromColorImage);
        // A TMEM region is kept only when the GPU may do the copy; otherwise the load is an
        // ordinary one from RAM, with nothing pending.
        EXPECT_EQ(r.state->framebufferManager.regionsTMEM.empty(), !copyWithGPU);
        EXPECT_EQ(r.rdp().loadTileCopyCheck(7, 0, 0, 63 << 2, 15 << 2), copyWithGPU);
        if (!copyWithGPU) {
            EXPECT_TRUE(r.state->pendingOperations.empty());
            continue;
        }
        // The copy cannot join the pair that was just closed, so it waits here until the next pair
        // takes it as a start operation.
        ASSERT_EQ(r.state->pendingOperations.size(), 1u);
        EXPECT_EQ(r.state->pendingOperations[0].type, FramebufferOperation::Type::CopyTile);
        const uint64_t copyId = r.state->framebufferManager.regionsTMEM.front().tileCopyId;
        EXPECT_NE(copyId, 0u);

        // The next pair draws with the loaded tile: its start operations hold the copy, its
        // call's tile names the copy.
        r.raw(0x600000, cmd::join({cmd::colorImage(0, 2, 64, 0x180000), cmd::otherMode(cmd::OneCycle, 0), {0xFC000000u | (1u << 20) | (1u << 5), 0},
                                   tileCommand(0, 0, 2, 16, 0),
                                   {0xF2000000u, (63u << 2 << 12) | (15u << 2)}, cmd::texRect(0, 0, 64 << 2, 16 << 2, 0, 0, 0, 1 << 10, 1 << 10),
                                   cmd::fullSync()}));
        // The load used tile 7 but the rectangle draws with tile 0. They are connected by TMEM
        // address 0, which both descriptors name. The full sync at the end of the list completes
        // the workload, which is why it is now read from handedOver().
        const Workload &w = r.handedOver();
        ASSERT_GE(w.fbPairCount, 2u);
        const FramebufferPair &next = w.fbPairs[firstPair + 1];
        ASSERT_EQ(next.startOperations.size(), 1u);
        EXPECT_EQ(next.startOperations[0].type, FramebufferOperation::Type::CopyTile);
        bool named = false;
        for (const DrawCallTile &tile : w.drawData.callTiles) {
            if (tile.tileCopyUsed) {
                named = true;
                // For a tile that uses a copy, tmemHash holds the copy's id instead of a hash of
                // TMEM bytes. The flag named then makes sure the loop met at least one such tile.
                EXPECT_EQ(tile.tmemHash, copyId);
                EXPECT_EQ(tile.copyWidth, 64);
                EXPECT_EQ(tile.copyHeight, 16);
            }
        }
        EXPECT_TRUE(named);
    }
}

// Frame after frame the same framebuffer tile is loaded and drawn with, the frames not rendered
// to RAM (no GPU copy sizes the tile copies): the ids are claimed again, not made anew.
TEST(TMEM, FramesLoadingTheSameFramebufferTileReuseTheirTileCopies) {
    constexpr uint32_t Image = 0x100000;
    TMEMRecorder r;
    r.playsRenderThread = true;
    r.emulatorConfig.framebufferRenderToRAM = false;
    size_t afterFirst = 0;
    size_t most = 0;
    for (int frame = 0; frame < 20; frame++) {
        // Each frame fills the image, loads 64 x 16 texels of it, draws them into a second image
        // and syncs, so a copy is claimed, used and released for the next frame.
        r.raw(0x600000, cmd::join({cmd::colorImage(0, 2, 64, Image), cmd::scissor(0, 0, 256, 256), cmd::otherMode(cmd::Fill, 0),
                                   cmd::fillRect(0, 0, 63 << 2, 31 << 2), textureImage(0, 2, 64, Image), tileCommand(7, 0, 2, 16, 0),
                                   loadCommand(0xF4, 7, 0, 0, 63 << 2, 15 << 2), cmd::colorImage(0, 2, 64, 0x180000),
                                   cmd::otherMode(cmd::OneCycle, 0), {0xFC000000u | (1u << 20) | (1u << 5), 0}, tileCommand(0, 0, 2, 16, 0),
                                   {0xF2000000u, (63u << 2 << 12) | (15u << 2)}, cmd::texRect(0, 0, 64 << 2, 16 << 2, 0, 0, 0, 1 << 10, 1 << 10),
                                   cmd::fullSync()}));
        const size_t copies = r.state->framebufferManager.tileCopies.size();
        // The count after frame 0 is the reference. Later frames may not exceed it, and the check
        // that it is above 0 keeps the comparison from passing with no copies at all.
        afterFirst = frame == 0 ? copies : afterFirst;
        most = std::max(most, copies);
    }
    EXPECT_GT(afterFirst, 0u);
    EXPECT_EQ(most, afterFirst);
}

// A framebuffer loaded again and again over the same TMEM words keeps as many regions as one
// load makes, however long the game runs.
TEST(TMEM, LoadsRepeatedFromAFramebufferKeepTheRegionsBounded) {
    constexpr uint32_t Image = 0x100000;
    // A region covers one stretch of TMEM, so a 32-bit load, with 4 words per row in each half,
    // needs two. From word 224 its 64 words per half pass 256 and wrap within the half; from word
    // 500 the 16-bit load runs past 512. Two 32-bit texels put only 4 bytes in each half, less
    // than a word, and leave no region.
    const struct {
        const char *name;
        uint32_t siz, line, tmem;
        uint32_t lastTexel, lastRow;
        size_t regions;
    } cases[] = {
        {"32-bit RGBA, into both halves", 3, 4, 0, 15, 15, 2},
        {"32-bit RGBA, into both halves from the middle of one", 3, 4, 224, 15, 15, 2},
        {"16-bit, running past the end of TMEM", 2, 4, 500, 15, 15, 1},
        {"32-bit RGBA, two texels: less than a word of each half", 3, 1, 0, 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TMEMRecorder r;
        r.raw(0x600000, cmd::join({cmd::colorImage(0, c.siz, 64, Image), cmd::scissor(0, 0, 256, 256), cmd::otherMode(cmd::Fill, 0),
                                   cmd::fillRect(0, 0, 63 << 2, 31 << 2)}));
        size_t most = 0;
        for (int i = 0; i < 20; i++) {
            r.raw(0x600000, cmd::join({textureImage(0, c.siz, 64, Image), tileCommand(7, 0, c.siz, c.line, c.tmem),
                                       loadCommand(0xF4, 7, 0, 0, c.lastTexel << 2, c.lastRow << 2)}));
            // The largest count is tracked after each load, so a list that grows and is trimmed
            // later would still be caught.
            most = std::max(most, r.state->framebufferManager.regionsTMEM.size());
        }
        EXPECT_EQ(most, c.regions);
        EXPECT_EQ(r.state->framebufferManager.regionsTMEM.size(), c.regions);
        // The copy check answers yes even in the case that leaves no region, so it does not depend
        // on one existing.
        EXPECT_TRUE(r.rdp().loadTileCopyCheck(7, 0, 0, c.lastTexel << 2, c.lastRow << 2));
    }
}

namespace {

// The replay written plainly: every word of every row in order, the last write to a byte winning.
std::array<uint8_t, 4096> replayedInOrder(const Recorder &r, const LoadOperation &op) {
    std::array<uint8_t, 4096> tmem = {};
    const LoadTile &tile = op.tile;
    const LoadTexture &texture = op.texture;
    const bool tlut = op.type == LoadOperation::Type::TLUT;
    // Only 32-bit RGBA is divided between the halves; the decision comes from the tile, while the
    // stride in RAM comes from the texture image.
    const bool split = tile.fmt == 0 && tile.siz == 3;
    // Shifting by the size and halving turns texels into bytes with 4-bit texels counted as half a
    // byte: 40 texels of 16 bits are 80 bytes.
    const uint32_t stride = (uint32_t(texture.width) << (texture.siz & 3)) >> 1;
    const uint32_t start = texture.address + (((uint32_t(tile.uls) >> 2) << (texture.siz & 3)) >> 1) + stride * (uint32_t(tile.ult) >> 2);
    // Kept signed so that reversed coordinates show as negative and are clamped to no rows, or
    // below to no words.
    const int32_t rowSpan = int32_t(tile.lrt >> 2) - int32_t(tile.ult >> 2) + 1;
    const int32_t span = int32_t(tile.lrs >> 2) - int32_t(tile.uls >> 2);
    const uint32_t rows = uint32_t(std::max(rowSpan, 0));
    // A 64-bit word holds 16, 8, 4 or 2 texels for sizes 0 to 3. Twelve 16-bit texels have a span
    // of 11, and (11 >> 2) + 1 = 3 words. A palette uses one word per entry.
    const uint32_t words = span < 0 ? 0 : tlut ? uint32_t(span) + 1 : (uint32_t(span) >> (4 - (tile.siz & 3))) + 1;
    // A split load spreads each 8-byte source word over both halves, so its destination advances
    // by 4 and wraps at 2048 instead of 4096.
    const uint32_t areaMask = split ? 0x7FF : 0xFFF, step = split ? 4 : 8;
    // The RAM array holds each 32-bit word with its bytes reversed, so address ^ 3 finds the byte
    // the console would see. Reads past the end give 0.
    auto guest = [&](uint32_t address) { return address < RDRAMSize ? r.ram.data()[address ^ 3] : uint8_t(0); };
    uint32_t rowDst = (uint32_t(tile.tmem) * 8) & (areaMask & ~7u);
    for (uint32_t row = 0; row < rows; row++) {
        const uint32_t swap = (row & 1) << 2;
        for (uint32_t w = 0; w < words; w++) {
            const uint32_t dst = (rowDst + w * step) & areaMask;
            const uint32_t src = start + row * stride + w * (tlut ? 2 : 8);
            uint8_t b[8];
            // A palette entry is two bytes, repeated four times to fill the word.
            for (uint32_t k = 0; k < 8; k++) b[k] = tlut ? guest(src + (k & 1)) : guest(src + k);
            for (uint32_t k = 0; k < (split ? 4u : 8u); k++) {
                const uint32_t at = (dst + k) ^ swap;
                if (split) {
                    // For k from 0 to 3 the index runs 0, 1, 4, 5, the R and G bytes of the word's
                    // two texels. Adding 2 gives 2, 3, 6, 7, their B and A, for the upper half.
                    tmem[at & 0x7FF] = tlut ? b[k] : b[(k & 1) + (k & 2) * 2];
                    tmem[(at & 0x7FF) | 0x800] = tlut ? b[k] : b[(k & 1) + (k & 2) * 2 + 2];
                } else {
                    tmem[at & 0xFFF] = b[k];
                }
            }
        }
        // Palette rows move four times as far per unit of line, 32 bytes instead of 8. Masking
        // after each row lets tall loads go round TMEM many times.
        rowDst = (rowDst + uint32_t(tile.line) * (tlut ? 32 : 8)) & areaMask;
    }
    return tmem;
}

} // namespace

// Loads far larger than TMEM (a 2D background's make coordinates of up to 0xFFF, wider values are
// clamped to that) replay to what writing every word in order gives, split and TLUT loads too.
TEST(TMEM, LargeLoadsReplayAsEveryWordInOrder) {
    struct Case {
        LoadOperation::Type type;
        uint8_t fmt, siz;
        uint16_t width, line, tmem, uls, ult, lrs, lrt;
    };
    // The table aims at overlap: a line of 0 stacks all rows on one place, short lines let each
    // row cover part of the one before, and long ones wrap at different points. Some start near
    // the end of a half, and 0x3FFF goes beyond the 12-bit coordinates.
    const Case cases[] = {
        {LoadOperation::Type::Tile, 0, 2, 1024, 0x1FF, 0, 0, 0, 0xFFF, 0xFFF},
        {LoadOperation::Type::Tile, 0, 2, 1024, 1, 3, 0, 0, 0xFFF, 0xFFF},
        {LoadOperation::Type::Tile, 0, 2, 40, 0, 7, 8, 4, 0x3FFF, 0x3FFF},
        {LoadOperation::Type::Tile, 0, 3, 300, 37, 100, 0, 0, 0x7FC, 0xFFF},
        {LoadOperation::Type::Tile, 0, 3, 8, 2, 255, 0, 0, 7 << 2, 0x200},
        {LoadOperation::Type::Tile, 2, 0, 1000, 64, 0, 0, 0, 0xFFF, 0x800},
        {LoadOperation::Type::Tile, 0, 1, 600, 256, 5, 0, 0, 0xFFF, 0xFFF},
        {LoadOperation::Type::Tile, 0, 2, 64, 3, 9, 0, 0, 11 << 2, 0xFFF},
        {LoadOperation::Type::TLUT, 0, 0, 1024, 0x1FF, 256, 0, 0, 0xFFF, 0xFFF},
        {LoadOperation::Type::TLUT, 0, 0, 256, 1, 17, 0, 0, 255 << 2, 100},
        {LoadOperation::Type::TLUT, 0, 3, 256, 3, 256, 0, 0, 0xFFF, 0xFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " siz " << int(c.siz) << " line " << c.line << " lrs " << c.lrs << " lrt "
                                        << c.lrt);
        TMEMRecorder r;
        r.rdp().setTextureImage(c.fmt, c.siz, c.width, TextureAddress);
        r.rdp().setTile(0, c.fmt, c.siz, c.line, c.tmem, 0, 0, 0, 0, 0, 0, 0);
        if (c.type == LoadOperation::Type::Tile) {
            r.rdp().loadTile(0, c.uls, c.ult, c.lrs, c.lrt);
        } else {
            r.rdp().loadTLUT(0, c.uls, c.ult, c.lrs, c.lrt);
        }
        ASSERT_EQ(r.loads().size(), 1u);
        const LoadOperation &op = r.loads()[0];
        // Clamping happens when the load is recorded, in both the tile and the command, so 0x3FFF
        // must already appear as 0xFFF here.
        EXPECT_LE(op.tile.lrs, 0xFFF);
        EXPECT_LE(op.tile.lrt, 0xFFF);
        EXPECT_EQ(op.command.lrs, std::min<uint16_t>(c.lrs, 0xFFF));
        r.replay();
        // The reference works from the same recorded operation as the replay, so the two can
        // differ only in how they write the bytes.
        const std::array<uint8_t, 4096> expected = replayedInOrder(r, op);
        for (uint32_t a = 0; a < 4096; a++) {
            ASSERT_EQ(r.rdp().tmem[a], expected[a]) << "TMEM byte " << a;
        }
    }
}

// The replacement key of a load hashes what a command could load: coordinates past the 12-bit
// fields key as the clamped ones, never hundreds of MiB of guest memory.
TEST(TMEM, ReplacementKeysOfOversizedLoadsAreThoseOfTheClampedLoad) {
    TMEMRecorder r;
    r.rdp().setTextureImage(0, 2, 1023, TextureAddress);
    r.rdp().setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    uint64_t clamped = 0, oversized = 0;
    r.rdp().loadTileReplacementCheck(7, 0, 0, 0xFFF, 0xFFF, 2, 0, 0, 0, clamped);
    r.rdp().loadTileReplacementCheck(7, 0, 0, 0xFFFF, 0xFFFF, 2, 0, 0, 0, oversized);
    // Both keys start at 0, so without this check two calls that wrote nothing would count as
    // equal.
    EXPECT_NE(clamped, 0u);
    EXPECT_EQ(oversized, clamped);
}
