// The extended display-list commands: the magic no-op that announces and switches the set, the
// dispatch on the chosen opcode in display lists and raw streams, and the commands' decoding.
#include <gtest/gtest.h>

#include "f3d_fixture.hpp"

using namespace Gleam;
using namespace f3d;

namespace {

constexpr uint32_t Op = 0x64;
// The table's vertex command.
constexpr uint32_t VertexOp = 0x04;

std::vector<uint32_t> magic(uint32_t sub, uint32_t arg, uint32_t w0 = 0x00474C6D) { return {w0, (sub << 28) | arg}; }
std::vector<uint32_t> enable(uint32_t op = Op) { return magic(1, op); }
std::vector<uint32_t> ext(uint32_t id, uint32_t w1 = 0, uint32_t op = Op) { return {(op << 24) | id, w1}; }
// Each marker sets one geometry-mode bit, so the bits tell which commands ran.
std::vector<uint32_t> mark(uint32_t bit) { return geometryMode(1u << bit); }
uint32_t marks(F3DRecorder &r) { return r.rsp().geometryMode() & 0xFF; }

} // namespace

TEST(ExtendedCommands, TheMagicNoOp) {
    struct Case {
        const char *name;
        std::vector<uint32_t> command;
        uint32_t written;
    };
    const std::vector<Case> cases = {
        {"sub 0 announces the set", magic(0, 0x01000010), 1},
        {"another magic is an ordinary no-op", magic(0, 0x01000010, 0x00474C6E), 0},
        {"an unknown sub does nothing", magic(5, 0x01000010), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        F3DRecorder r;
        r.run(cmd::join({segment(1, DataAddress), c.command}));
        EXPECT_EQ(r.ram.readWord(DataAddress + 0x10), c.written);
        EXPECT_EQ(r.interpreter.extendedOpCode, 0);
    }
}

TEST(ExtendedCommands, DispatchOnTheChosenOpcode) {
    struct Case {
        const char *name;
        std::vector<uint32_t> list;
        uint32_t marks;
    };
    const std::vector<Case> cases = {
        // The table's vertex command is hidden while the set is on its opcode.
        {"id 9 sets the refresh rate", cmd::join({enable(VertexOp), ext(9, 0x1003C, VertexOp), mark(0)}), 0b1},
        {"ids past the table take one command", cmd::join({enable(), ext(45, 0xFFFFFFFF), mark(0)}), 0b1},
        {"a texture rectangle takes three commands", cmd::join({enable(), ext(2, 0x800 << 3 | 0x800 << 15), mark(5), mark(6), mark(0)}), 0b1},
        {"a fill rectangle takes two commands", cmd::join({enable(), ext(3, 0x800 | 0x800 << 12), mark(5), mark(0)}), 0b1},
        {"the scissor alignment takes three commands", cmd::join({enable(), ext(8), mark(5), mark(6), mark(0)}), 0b1},
        {"a call returns after the magic no-op", cmd::join({magic(3, 0x01000800), mark(0)}), 0b101},
        {"a branch does not return", cmd::join({magic(4, 0x01000800), mark(0)}), 0b100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        F3DRecorder r;
        r.run(segment(1, DataAddress));
        r.write(mark(2), DataAddress + 0x800);
        r.run(c.list);
        EXPECT_EQ(marks(r), c.marks);
        EXPECT_TRUE(r.data().worldIndices.empty());
    }
    F3DRecorder r;
    r.run(cmd::join({enable(VertexOp), ext(9, 0x1003C, VertexOp)}));
    EXPECT_EQ(r.state->extendedRefreshRate, 60);
    // Switched off by sub 2 or by sub 1 with 0, the opcode loads vertices again.
    for (const std::vector<uint32_t> &off : {magic(2, 0), enable(0)}) {
        const size_t before = r.data().worldIndices.size();
        r.run(cmd::join({enable(VertexOp), off, {VertexOp << 24, 0x100}}));
        EXPECT_EQ(r.interpreter.extendedOpCode, 0);
        EXPECT_EQ(r.data().worldIndices.size(), before + 1);
    }
}

TEST(ExtendedCommands, RectanglesAreSignedAndScissorsAreNot) {
    F3DRecorder r;
    r.run(cmd::join({colorImage(), fullScissor(), cmd::otherMode(cmd::Fill, 0), enable(), ext(3, 0x800 | 0x800 << 12), {0xFFF80000u, (40u << 16) | 40}}));
    EXPECT_EQ(r.state->drawCall.rect.ulx, -8);
    EXPECT_EQ(r.state->drawCall.triangleCount, 2u);
    r.run(cmd::join({ext(5, 0x800 << 2 | 0x800 << 14), {0xFFF80000u, (320u << 16) | 240}}));
    EXPECT_EQ(r.state->rdp->scissor().ulx, 65528);
    EXPECT_EQ(r.state->rdp->scissor().lrx, 320);
    // Bounds come from the third command, unsigned.
    r.run(cmd::join({ext(8, 0x800 | 0x800 << 12), {0xFFFE0002u, 0}, {0xFFF00001u, 0x00020003u}}));
    EXPECT_EQ(r.state->rdp->scissorAlign.leftOffset, -2);
    EXPECT_EQ(r.state->rdp->scissorAlign.topOffset, 2);
    EXPECT_EQ(r.state->rdp->scissorAlign.leftBound, 0xFFF0);
    EXPECT_EQ(r.state->rdp->scissorAlign.bottomBound, 3);
    r.run(cmd::join({ext(6, 0x800 | 0x800 << 12), {0xFFFE0002u, 0}}));
    EXPECT_EQ(r.state->rdp->rectAlign.leftOffset, -2);
    EXPECT_EQ(r.state->rdp->rectAlign.rightBound, INT32_MAX);
}

TEST(ExtendedCommands, RawStreamsCompareTheSixBitCommand) {
    F3DRecorder r;
    r.run(enable(0x24));
    r.raw(0x600000, {0xE4000009u, 75});
    EXPECT_EQ(r.state->extendedRefreshRate, 75);
    // The set stays on across tasks until a full sync.
    r.raw(0x600000, {0x24000009u, 50});
    EXPECT_EQ(r.state->extendedRefreshRate, 50);
    r.run(cmd::fullSync());
    EXPECT_EQ(r.interpreter.extendedOpCode, 0);
    EXPECT_EQ(r.state->extendedRefreshRate, 0xFFFF);
}

TEST(ExtendedCommands, VerticesWithPreviousPositions) {
    F3DRecorder r;
    r.writeViewport(DataAddress, {640, 480, 511}, {640, 480, 511});
    r.writeMatrix(DataAddress + 0x40, identity());
    // Two 24-byte vertices: x, y, z, flag, s, t, colour, then x', y', z' and two spare bytes.
    const std::vector<std::array<int16_t, 6>> positions = {{32767, 5, -3, -1, 5, 2}, {-32768, 0, 100, 1, -7, 300}};
    uint32_t a = DataAddress + 0x100;
    for (const auto &p : positions) {
        r.ram.writeHalf(a + 0, uint16_t(p[0]));
        r.ram.writeHalf(a + 2, uint16_t(p[1]));
        r.ram.writeHalf(a + 4, uint16_t(p[2]));
        r.ram.writeHalf(a + 16, uint16_t(p[3]));
        r.ram.writeHalf(a + 18, uint16_t(p[4]));
        r.ram.writeHalf(a + 20, uint16_t(p[5]));
        a += 24;
    }
    // Two vertices ending at slot 12: slots 10 and 11.
    r.run(cmd::join({colorImage(), segment(1, DataAddress), viewport(0x01000000), mtx(MtxProjection | MtxLoad, 0x01000040), mtx(MtxLoad, 0x01000040),
                     enable(), ext(20), {(2u << 12) | (12u << 1), 0x01000100}}));
    const DrawData &d = r.data();
    ASSERT_EQ(d.worldIndices.size(), 2u);
    EXPECT_EQ(d.positionDeltas, (std::vector<int16_t>{-32768, 0, -5, 32767, 7, -200}));
    EXPECT_EQ(r.rsp().vertexIndices[10], 0u);
    EXPECT_EQ(r.rsp().vertexIndices[11], 1u);
}

// A raw stream of extended loads of 255 vertices each: every vertex counts against the walk's
// limit, as in display lists.
TEST(ExtendedCommands, RawStreamVerticesCountAgainstTheWalksLimit) {
    constexpr uint64_t Limit = 1024;
    constexpr uint32_t PerLoad = 255;
    F3DRecorder r;
    r.run(enable(0x24));
    r.interpreter.commandLimit = Limit;
    std::vector<uint32_t> stream;
    for (int k = 0; k < 64; k++) {
        // Count 255 ending at slot 0: slots 1 to 255.
        stream = cmd::join({stream, ext(20, 0, 0xE4), {PerLoad << 12, DataAddress}});
    }
    r.raw(0x600000, stream);
    EXPECT_GE(r.data().worldIndices.size(), PerLoad);
    EXPECT_LE(r.data().worldIndices.size(), Limit + PerLoad);
}

TEST(ExtendedCommands, MatrixGroups) {
    F3DRecorder r;
    r.writeViewport(DataAddress, {640, 480, 511}, {640, 480, 511});
    r.writeMatrix(DataAddress + 0x40, identity());
    r.writeVertices(DataAddress + 0x100, {{0, 0, 0, 0, 0, 0, 0, 0, 0}});
    // Push a model-view group with id 0x1234: position 1, rotation 0, the rest 3, editable.
    const uint32_t settings = 0b1 | (1u << 3) | (0u << 5) | (3u << 7) | (3u << 9) | (3u << 11) | (3u << 13) | (3u << 15) | (3u << 17) | (1u << 19);
    r.run(cmd::join({colorImage(), segment(1, DataAddress), viewport(0x01000000), mtx(MtxProjection | MtxLoad, 0x01000040), mtx(MtxLoad, 0x01000040), enable(),
                     ext(12, 0x1234), {settings, 0}, vertices(0x01000100, 1, 0)}));
    DrawData &d = r.data();
    const uint32_t group = d.worldTransformGroupIndices.back();
    ASSERT_LT(group, d.transformGroups.size());
    EXPECT_EQ(d.transformGroups[group].matrixId, 0x1234u);
    EXPECT_EQ(d.transformGroups[group].positionInterpolation, 1);
    EXPECT_EQ(d.transformGroups[group].rotationInterpolation, 0);
    EXPECT_EQ(d.transformGroups[group].ordering, 3);
    EXPECT_EQ(d.transformGroups[group].editable, 1);
    EXPECT_EQ(r.rsp().modelViewGroupStackSize, 2);

    // An edit by matrix address changes the settings of editable records in place.
    r.run(cmd::join({ext(19, 0x01000040), {2u << 3, 0}}));
    EXPECT_EQ(d.transformGroups[group].positionInterpolation, 2);
    EXPECT_EQ(d.transformGroups[group].matrixId, 0x1234u);
    EXPECT_EQ(r.rsp().modelViewGroupStackSize, 2);
    // Pops stop at the first entry.
    r.run(ext(13, 200));
    EXPECT_EQ(r.rsp().modelViewGroupStackSize, 1);
}
