// The display-list walks, the RDP command table and the RDP's state and rectangles.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "child_process.hpp"
#include "gleam_gbi_rdp.hpp"
#include "recorder_fixture.hpp"

using namespace Gleam;
using namespace cmd;

namespace {

// Writes display-list commands (pairs of words) at the address.
void writeList(Recorder &r, uint32_t address, const std::vector<uint32_t> &words) {
    for (size_t i = 0; i < words.size(); i++) {
        r.ram.writeWord(address + uint32_t(i) * 4, words[i]);
    }
}

int extendedCalls = 0;
void countExtended(State *, DisplayList **) { extendedCalls++; }

} // namespace

TEST(Interpreter, ANeverEndingListStopsAtTheLimitAndTheNextTaskRuns) {
    Recorder r;
    r.interpreter.bindGBIForTesting(GBIUCode::None);
    // Zeros are no-ops, and a table of kind None has no end-of-list handler.
    r.interpreter.processDisplayLists(0x1000000, r.at(0x1000000));
    EXPECT_EQ(r.state->displayListCounter, 1u);

    writeList(r, 0x2000000, join({colorImage(0, 2, 320, 0x100000), otherMode(Fill, 0), fillRect(0, 0, 40, 40)}));
    r.interpreter.processDisplayLists(0x2000000, r.at(0x2000000));
    EXPECT_EQ(r.state->displayListCounter, 2u);
    EXPECT_EQ(r.state->drawCall.triangleCount, 2u);
}

TEST(Interpreter, WalksStopAtTheEndOfGuestMemory) {
    Recorder r;
    r.interpreter.bindGBIForTesting(GBIUCode::None);
    r.interpreter.commandLimit = UINT64_MAX;
    r.interpreter.processDisplayLists(RDRAMSize - 64, r.at(RDRAMSize - 64));
    // A texture rectangle in the last command has no room for its two halves.
    const std::vector<uint32_t> rect = texRect(0, 0, 40, 40, 0, 0, 0, 0, 0);
    writeList(r, RDRAMSize - 8, {rect[0], rect[1]});
    r.interpreter.processDisplayLists(RDRAMSize - 8, r.at(RDRAMSize - 8));
    EXPECT_EQ(r.state->drawCall.triangleCount, 0u);
    // A raw stream whose end lies past guest memory is read up to its end.
    r.interpreter.processRDPLists(RDRAMSize - 16, r.at(RDRAMSize - 16), r.at(RDRAMSize + 64));
    SUCCEED();
}

TEST(Interpreter, NothingIsInterpretedWithoutAMicrocode) {
    Recorder r;
    writeList(r, 0x2000000, join({colorImage(0, 2, 320, 0x100000), otherMode(Fill, 0), fillRect(0, 0, 40, 40)}));
    r.interpreter.loadUCodeGBI(0x3000000, 0x3100000, true);
    EXPECT_EQ(r.interpreter.currentGBI, nullptr);
    r.interpreter.processDisplayLists(0x2000000, r.at(0x2000000));
    EXPECT_EQ(r.state->displayListCounter, 1u);
    EXPECT_EQ(r.state->drawCall.triangleCount, 0u);
    EXPECT_FALSE(r.state->checkRDRAMPending);
}

TEST(Interpreter, ReturnStackIsBoundedAndEmptiedPerList) {
    Recorder r;
    for (uint32_t i = 0; i < 70; i++) {
        r.state->pushReturnAddress(r.at(0x1000 + i * 8));
    }
    EXPECT_EQ(r.state->returnAddressStack.size(), State::ReturnStackLimit);
    EXPECT_EQ(r.state->popReturnAddress(), r.at(0x1000 + 63 * 8));
    r.interpreter.bindGBIForTesting(GBIUCode::None);
    r.interpreter.commandLimit = 4;
    r.interpreter.processDisplayLists(0x1000000, r.at(0x1000000));
    EXPECT_TRUE(r.state->returnAddressStack.empty());
    EXPECT_EQ(r.state->popReturnAddress(), nullptr);
}

TEST(Interpreter, TheExtendedOpcodeIsTestedBeforeTheTable) {
    Recorder r;
    r.interpreter.bindGBIForTesting(GBIUCode::None);
    r.interpreter.commandLimit = 2;
    r.interpreter.extendedFunction = &countExtended;
    extendedCalls = 0;
    writeList(r, 0x2000000, join({colorImage(0, 2, 320, 0x100000), fillRect(0, 0, 40, 40)}));
    r.state->enableExtendedGBI(0xF6);
    r.interpreter.processDisplayLists(0x2000000, r.at(0x2000000));
    EXPECT_EQ(extendedCalls, 1);
    EXPECT_EQ(r.state->drawCall.triangleCount, 0u);  // the table's fill rectangle never ran
    // In raw streams the 6-bit command is compared.
    r.state->enableExtendedGBI(0x36);
    r.raw(0x2100000, fillRect(0, 0, 40, 40));
    EXPECT_EQ(extendedCalls, 2);
    // Disabled, opcode 0 goes to the table.
    r.state->disableExtendedGBI();
    r.interpreter.processDisplayLists(0x2000000, r.at(0x2000000));
    EXPECT_EQ(extendedCalls, 2);
    EXPECT_EQ(r.state->drawCall.triangleCount, 2u);
}

TEST(Interpreter, ADisplayListTextureRectangleIsOneUnit) {
    Recorder r;
    r.interpreter.bindGBIForTesting(GBIUCode::None);
    // The rectangle, then two half-word commands carrying S, T and the slopes (their opcodes
    // are not examined), then a fill colour as the fourth command.
    writeList(r, 0x2000000, join({colorImage(0, 2, 320, 0x100000), {0xE4000000u | (160 << 12) | 160, 0}, {0xF7000000u, 0x00400080}, {0xF7000000u, 0x04000400},
                                  fillColor(0xABCD)}));
    r.interpreter.commandLimit = 2;
    r.interpreter.processDisplayLists(0x2000000, r.at(0x2000000));
    EXPECT_EQ(r.state->rdp->fillColorStack[0], 0u);
    const std::vector<float> &tc = r.current().drawData.triTexcoords;
    ASSERT_EQ(tc.size(), 12u);
    EXPECT_EQ(tc[0], 64 / 32.0f);
    EXPECT_EQ(tc[1], 128 / 32.0f);
    // The third step of the walk is the command after the rectangle's three.
    r.interpreter.commandLimit = 3;
    r.interpreter.processDisplayLists(0x2000000, r.at(0x2000000));
    EXPECT_EQ(r.state->rdp->fillColorStack[0], 0xABCDu);
}

TEST(Interpreter, RawStreamsWithoutAnEndDoNothing) {
    Recorder r;
    r.ram.writeWord(0x2000000, fillRect(0, 0, 40, 40)[0]);
    r.interpreter.processRDPLists(0x2000000, r.at(0x2000000), nullptr);
    r.interpreter.processRDPLists(0x2000000, r.at(0x2000000), r.at(0x2000000));
    EXPECT_EQ(r.state->displayListCounter, 2u);
    EXPECT_EQ(r.current().drawData.triPositions.size(), 0u);
}

TEST(RDPCommandTable, SlotsOfBothUses) {
    GBI hle, raw;
    GBI_RDP::setup(&hle, true);
    GBI_RDP::setup(&raw, false);
    for (uint32_t op = 0x08; op <= 0x0F; op++) {
        EXPECT_EQ(hle.functions[op], nullptr);
        EXPECT_EQ(raw.functions[op], &GBI_RDP::tri);
    }
    EXPECT_EQ(hle.functions[0xE4], &GBI_RDP::texrect);
    EXPECT_EQ(raw.functions[0x24], &GBI_RDP::texrectLLE);
    EXPECT_EQ(raw.functions[0x3F], &GBI_RDP::setColorImage);
    EXPECT_EQ(hle.functions[0xE1], nullptr);
    EXPECT_EQ(hle.functions[0xF1], nullptr);
    EXPECT_EQ(hle.functions[0x00], &GBI_RDP::noOp);
}

TEST(RDP, CommandWordsDecodeIntoState) {
    Recorder r;
    r.interpreter.bindGBIForTesting(GBIUCode::None);
    writeList(r, 0x2000000, {0xFC121824, 0xFF33FFFF,                     // combine
                             0xEE000000, 0xFFFF0000,                     // prim depth
                             0xFA000520, 0x11223344,                     // prim colour, LOD 0x20, minimum 5
                             0xEC000000 | (3 << 13) | (4 << 4) | 1, (7u << 27) | (1 << 18) | (2 << 9) | 3});  // convert
    r.interpreter.commandLimit = 4;
    r.interpreter.processDisplayLists(0x2000000, r.at(0x2000000));
    const RDP &rdp = *r.state->rdp;
    EXPECT_EQ(rdp.combine(), 0xFF33FFFFFC121824ull);
    EXPECT_EQ(rdp.primDepthStack[0].x, 1.0f);
    EXPECT_EQ(rdp.primLODStack[0].x, 0x20 / 256.0f);
    EXPECT_EQ(rdp.primLODStack[0].y, 5 / 32.0f);
    EXPECT_EQ(rdp.primColorStack[0].x, 0x11 / 255.0f);
    EXPECT_EQ(rdp.primColorStack[0].w, 0x44 / 255.0f);
    const int32_t expected[6] = {3, 4, (1 << 5) | 7, 1, 2, 3};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(rdp.convertK[i], expected[i]) << i;
    }
    EXPECT_EQ(rdp.commandWordLengths[0x0E], 20);
    EXPECT_EQ(rdp.commandWordLengths[0x25], 2);
    EXPECT_EQ(rdp.commandWordLengths[0x26], 1);
}

TEST(RDP, StacksAndImageChanges) {
    Recorder r;
    RDP &rdp = *r.state->rdp;
    for (int i = 0; i < 15; i++) {
        rdp.pushEnvColor();
    }
    EXPECT_EQ(rdp.envColorStackSize, 16);
    rdp.pushEnvColor();
    EXPECT_EQ(rdp.envColorStackSize, 16);
    while (rdp.envColorStackSize > 1) {
        rdp.popEnvColor();
    }
    r.state->drawStatus.reset();
    rdp.popEnvColor();
    EXPECT_EQ(rdp.envColorStackSize, 1);
    EXPECT_FALSE(r.state->drawStatus.isChanged());
    rdp.pushScissor();
    rdp.setScissor(1, 4, 4, 8, 8);
    rdp.popScissor();
    EXPECT_EQ(rdp.scissor(), FixedRect(0, 0, 8192, 8192));
    EXPECT_TRUE(r.state->drawStatus.isChanged(DrawAttribute::Scissor));

    rdp.setColorImage(0, 2, 320, 0x100000);
    EXPECT_TRUE(rdp.colorImageChanged);
    rdp.colorImageChanged = false;
    rdp.setColorImage(0, 2, 320, 0x100000);
    EXPECT_FALSE(rdp.colorImageChanged);
    rdp.setDepthImage(0x200000);
    rdp.checkFramebufferPair();
    EXPECT_FALSE(rdp.depthImageChanged);
    EXPECT_EQ(r.current().fbPairCount, 1u);
    EXPECT_TRUE(r.state->drawStatus.isChanged(DrawAttribute::FramebufferPair));
}

TEST(RDP, ScissorAlignment) {
    struct Case {
        uint16_t leftOrigin;
        int32_t leftOffset, leftBound;
        int32_t ulx;
        int32_t expectedLeft;
    };
    const Case cases[] = {
        {0x800, 0, INT32_MIN, 0, 0},     {0x800, 0, INT32_MIN, 40, 40}, {0x400, 0, INT32_MIN, 0, 1280},
        {0x200, -8, INT32_MIN, 0, 632},  {0x800, -20, -4, 0, -4},
    };
    for (const Case &c : cases) {
        Recorder r;
        RDP &rdp = *r.state->rdp;
        rdp.setColorImage(0, 2, 320, 0x100000);
        ExtendedAlignment align;
        align.leftOrigin = c.leftOrigin;
        align.leftOffset = c.leftOffset;
        align.leftBound = c.leftBound;
        rdp.setScissorAlign(align);
        rdp.setScissor(0, c.ulx, 0, 1280, 960);
        EXPECT_EQ(rdp.scissor().ulx, c.expectedLeft) << c.leftOrigin;
        EXPECT_EQ(rdp.scissor().lrx, 1280);
        EXPECT_EQ(rdp.scissorLeftOrigin, c.leftOrigin);
    }
}

// A scissor set with extended origins inside a push and pop: the draw after the pop gets back the
// rectangle from before the push together with its origins (the rectangle already holds its
// origins' offsets; origins left in place would move it again).
TEST(RDP, APoppedScissorTakesBackItsOrigins) {
    Recorder r;
    RDP &rdp = *r.state->rdp;
    rdp.setColorImage(0, 2, 320, 0x100000);
    rdp.setOtherMode(cmd::Fill, 0);
    ExtendedAlignment right;
    right.leftOrigin = 0x400;
    right.rightOrigin = 0x400;
    rdp.setScissor(0, 0, 0, 1280, 960);
    rdp.fillRect(0, 0, 40, 40);
    rdp.pushScissor();
    rdp.setScissor(0, -160, 0, 0, 960, right);
    rdp.fillRect(1120, 0, 1276, 40);
    rdp.popScissor();
    rdp.fillRect(0, 0, 40, 40);
    r.state->flush();
    const Projection &projection = r.current().fbPairs.at(0).projections.at(0);
    ASSERT_EQ(projection.gameCallCount, 3u);
    const struct {
        FixedRect scissor;
        uint16_t origin;
    } expected[] = {{FixedRect(0, 0, 1280, 960), 0x800}, {FixedRect(1120, 0, 1280, 960), 0x400}, {FixedRect(0, 0, 1280, 960), 0x800}};
    for (uint32_t i = 0; i < 3; i++) {
        const DrawCall &call = projection.gameCalls[i].callDesc;
        EXPECT_EQ(call.scissorRect, expected[i].scissor) << i;
        EXPECT_EQ(call.scissorLeftOrigin, expected[i].origin) << i;
        EXPECT_EQ(call.scissorRightOrigin, expected[i].origin) << i;
    }
}

TEST(RDP, Rectangles) {
    struct Case {
        const char *name;
        uint32_t cycle;
        int32_t ulx, uly, lrx, lry;
        bool flip;
        int16_t dsdx, dtdy;
        bool recorded;
        FixedRect rect;
        int16_t rectDsdx;
        float s0, t0; // at the upper-left vertex: the corner of the first pixel drawn
    };
    // A one-cycle rectangle starts at the first pixel whose upper-left corner lies inside. T steps
    // per whole row from the row the upper edge lies in, so an edge inside a pixel row starts a
    // row on; S steps from the left edge itself, so an edge inside a pixel column starts where
    // the next column's corner lies after it.
    const Case cases[] = {
        {"copy mode steps four texels per pixel", Copy, 0, 0, 64, 64, false, 0x1000, 0x400, true, FixedRect(0, 0, 67, 67), 0x400, 0.0f, 0.0f},
        {"starts inside a pixel row", OneCycle, 0, 41, 64, 80, false, 0x400, 0x400, true, FixedRect(0, 41, 64, 80), 0x400, 0.0f, 1.0f},
        {"starts inside a pixel column", OneCycle, 42, 40, 64, 80, false, 0x400, 0x400, true, FixedRect(42, 40, 64, 80), 0x400, 0.5f, 0.0f},
        {"starts on a pixel row", OneCycle, 0, 40, 64, 80, false, 0x400, 0x400, true, FixedRect(0, 40, 64, 80), 0x400, 0.0f, 0.0f},
        {"zero height", OneCycle, 0, 40, 64, 40, false, 0x400, 0x400, false, {}, 0, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        RDP &rdp = *r.state->rdp;
        rdp.setColorImage(0, 2, 320, 0x100000);
        rdp.setOtherMode(c.cycle, 0);
        r.state->drawCall.triangleCount = 0;
        rdp.drawTexRect(c.ulx, c.uly, c.lrx, c.lry, 0, 0, 0, c.dsdx, c.dtdy, c.flip);
        const DrawData &d = r.current().drawData;
        if (!c.recorded) {
            EXPECT_TRUE(d.triPositions.empty());
            continue;
        }
        EXPECT_EQ(r.state->drawCall.rect, c.rect);
        EXPECT_EQ(r.state->drawCall.rectDsdx, c.rectDsdx);
        ASSERT_EQ(d.triTexcoords.size(), 12u);
        EXPECT_EQ(d.triTexcoords[0], c.s0);
        EXPECT_EQ(d.triTexcoords[1], c.t0);
    }
}

TEST(RDP, FlippedRectangleCoordinates) {
    Recorder r;
    RDP &rdp = *r.state->rdp;
    rdp.setColorImage(0, 2, 320, 0x100000);
    rdp.drawTexRect(0, 0, 32, 64, 0, 0, 0, 0x400, 0x400, true);
    const std::vector<float> &tc = r.current().drawData.triTexcoords;
    // 8 pixels wide and 16 tall: S runs down the 16 rows, T across the 8 columns.
    const float s1 = 16.0f, t1 = 8.0f;
    EXPECT_EQ(tc[2], 0.0f);  // the top-right vertex carries (s0, t1)
    EXPECT_EQ(tc[3], t1);
    EXPECT_EQ(tc[4], s1);    // the bottom-left one (s1, t0)
    EXPECT_EQ(tc[5], 0.0f);
}

TEST(RDP, RectanglesThatDrawNothingDoNotFlush) {
    Recorder r;
    RDP &rdp = *r.state->rdp;
    rdp.setColorImage(0, 2, 320, 0x100000);
    rdp.setOtherMode(Fill, 0);
    rdp.fillRect(0, 0, 40, 40);
    EXPECT_EQ(r.state->drawCall.triangleCount, 2u);
    rdp.fillRect(40, 0, 0, 40);  // lrx < ulx
    rdp.setOtherMode(OneCycle, 0);
    rdp.fillRect(0, 40, 40, 40);  // zero height
    EXPECT_EQ(r.state->drawCall.triangleCount, 2u);
    EXPECT_EQ(r.current().gameCallCount, 0u);
}

TEST(RDP, ARectangleOutsideTheScissorRecordsOnlyGeometry) {
    Recorder r;
    RDP &rdp = *r.state->rdp;
    rdp.setColorImage(0, 2, 320, 0x100000);
    rdp.setScissor(0, 0, 0, 400, 400);
    rdp.setOtherMode(OneCycle, 0x20);
    rdp.fillRect(800, 800, 900, 900);
    const FramebufferPair &pair = r.current().fbPairs[0];
    EXPECT_EQ(r.current().drawData.triPositions.size(), 24u);
    EXPECT_TRUE(pair.colorRect.isNull());
    EXPECT_TRUE(pair.depthRect.isNull());
    EXPECT_EQ(pair.drawRect, FixedRect(0, 0, 400, 400));
    rdp.fillRect(0, 0, 100, 100);
    EXPECT_EQ(pair.colorRect, FixedRect(0, 0, 100, 100));
    EXPECT_EQ(pair.depthRect, FixedRect(0, 0, 100, 100));
}

TEST(State, InterruptsAndTheRDRAMDump) {
    Recorder r;
    r.state->spInterrupt();
    EXPECT_EQ(r.miIntr, 0x01u);
    r.state->dpInterrupt();
    EXPECT_EQ(r.miIntr, 0x21u);
    EXPECT_EQ(Recorder::interruptChecks, 2);

    r.ram.writeByte(State::RDRAMDumpSize - 1, 0x5A);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("gleam_rdram_dump_" + std::to_string(::getpid()) + ".bin");
    ASSERT_TRUE(r.state->dumpRDRAM(path.string()));
    EXPECT_EQ(std::filesystem::file_size(path), 0x800000u);
    std::filesystem::remove(path);
    EXPECT_FALSE(r.state->dumpRDRAM("/nonexistent-folder/dump.bin"));

    // The device fills up under the dump: no dump, and no temporary file left.
    const ChildResult full = run_in_child([&] {
        limit_file_size(1u << 20);
        std::exit(r.state->dumpRDRAM(path.string()) ? 7 : 0);
    });
    EXPECT_EQ(full.exit_status, 0) << "the dump did not fail\n" << full.out << full.err;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}
