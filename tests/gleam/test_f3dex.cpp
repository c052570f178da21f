// The extended 3D microcode tables: their decoding of vertices, triangles, matrices, modes, moves
// and the microcode switch, and commands whose fields reach past the RSP's tables.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <functional>

#include "f3d_fixture.hpp"
#include "gleam_gbi_database.hpp"

using namespace Gleam;
using namespace f3d;

namespace {

// Second-generation commands.
std::vector<uint32_t> segment2(uint32_t index, uint32_t address) { return {0xDB060000u | (index << 2), address}; }
std::vector<uint32_t> viewport2(uint32_t address) { return {0xDC080008u, address}; }
// Parameter byte: bit 0 set means no push, bit 1 load, bit 2 projection.
std::vector<uint32_t> mtx2(uint32_t params, uint32_t address) { return {0xDA380000u | params, address}; }
std::vector<uint32_t> vertices2(uint32_t address, uint32_t count, uint32_t first) { return {0x01000000u | (count << 12) | ((first + count) << 1), address}; }
std::vector<uint32_t> tri2nd(uint32_t a, uint32_t b, uint32_t c) { return {0x05000000u | (a << 17) | (b << 9) | (c << 1), 0}; }

std::vector<Vertex> fan(uint32_t count) {
    std::vector<Vertex> vs;
    for (uint32_t i = 0; i < count; i++) {
        vs.push_back({int16_t(i), int16_t(2 * i), 0, 0, 0, uint8_t(i), 0, 0, 255});
    }
    return vs;
}

// A second-generation frame set up for drawing with 32 vertices at the data + 0x100.
void prepare2(F3DRecorder &r) {
    r.writeViewport(DataAddress, {640, 480, 511}, {640, 480, 511});
    r.writeMatrix(DataAddress + 0x40, identity());
    r.writeVertices(DataAddress + 0x100, fan(32));
    r.run(cmd::join({colorImage(), fullScissor(), segment2(1, DataAddress), viewport2(0x01000000), mtx2(1 | 2 | 4, 0x01000040), mtx2(1 | 2, 0x01000040)}));
}

} // namespace

TEST(F3DEX, SecondGenerationDecoding) {
    struct Case {
        const char *name;
        GBIUCode kind;
        std::function<void(F3DRecorder &)> check;
    };
    const std::vector<Case> cases = {
        {"a vertex command carries the end index", GBIUCode::F3DEX2,
         [](F3DRecorder &r) {
             prepare2(r);
             r.run({0x01020040u, 0x01000100});
             EXPECT_EQ(r.data().worldIndices.size(), 32u);
             EXPECT_EQ(r.rsp().vertexIndices[0], 0u);
             EXPECT_EQ(r.rsp().vertexIndices[31], 31u);
             r.run(vertices2(0x01000100, 2, 10));
             EXPECT_EQ(r.rsp().vertexIndices[10], 32u);
             EXPECT_EQ(r.rsp().vertexIndices[11], 33u);
         }},
        {"parameter 0 pushes, 1 does not", GBIUCode::F3DEX2,
         [](F3DRecorder &r) {
             prepare2(r);
             r.run(mtx2(0, 0x01000040));
             EXPECT_EQ(r.rsp().modelViewStackSize, 2);
             r.run(mtx2(1, 0x01000040));
             EXPECT_EQ(r.rsp().modelViewStackSize, 2);
             // A pop counts bytes: two matrices of 64 bytes; counts to 2^26 stop at one entry.
             r.run({0xD8380002u, 0x04000000});
             EXPECT_EQ(r.rsp().modelViewStackSize, 1);
         }},
        {"the geometry mode keeps and sets bits", GBIUCode::F3DEX2,
         [](F3DRecorder &r) {
             const uint32_t before = r.rsp().geometryMode();
             r.run({0xD9FFFFFFu, 0x200000});
             EXPECT_EQ(r.rsp().geometryMode(), before | 0x200000u);
             r.run({0xD9000000u, 0});
             EXPECT_EQ(r.rsp().geometryMode(), 0u);
         }},
        {"triangles, two per command and quads", GBIUCode::F3DEX2,
         [](F3DRecorder &r) {
             prepare2(r);
             r.run(vertices2(0x01000100, 8, 0));
             r.run(cmd::join({tri2nd(0, 1, 2), {0x06000000u | (3 << 17) | (4 << 9) | (5 << 1), (5 << 17) | (6 << 9) | (7 << 1)},
                              {0x07000000u | (7 << 17) | (6 << 9) | (5 << 1), (4 << 17) | (3 << 9) | (2 << 1)}}));
             EXPECT_EQ(r.data().faceIndices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 5, 6, 7, 7, 6, 5, 4, 3, 2}));
         }},
        {"line commands draw nothing", GBIUCode::L3DEX2,
         [](F3DRecorder &r) {
             prepare2(r);
             r.run(vertices2(0x01000100, 8, 0));
             r.run({0x08000204u, 0x00060000});
             EXPECT_TRUE(r.data().faceIndices.empty());
         }},
        {"the second generation's own line command", GBIUCode::F3DEX2,
         [](F3DRecorder &r) {
             prepare2(r);
             r.run(vertices2(0x01000100, 8, 0));
             r.run({0x08000204u, 0x00060000});
             EXPECT_TRUE(r.data().faceIndices.empty());
         }},
        {"other-mode lengths from the encoding; 32 replaces the whole word", GBIUCode::F3DEX2,
         [](F3DRecorder &r) {
             r.rsp().setOtherModeL(32, 0, 0xFFFFFFFF);
             // Length 2 at shift 4: 32 - 4 - 2 = 26.
             r.run({0xE2001A01u, 0x10});
             EXPECT_EQ(r.rsp().otherMode().low, 0xFFFFFFDFu);
             r.run({0xE200001Fu, 0x1234});
             EXPECT_EQ(r.rsp().otherMode().low, 0x1234u);
             r.run({0xE3000000u | 0xFF00 | 0xFF, 0x1});
             EXPECT_EQ(r.rsp().otherMode().high, 0x1u);
             r.run({0xEF123456u, 0x89ABCDEF});
             EXPECT_EQ(r.rsp().otherMode().high, 0x123456u);
             EXPECT_EQ(r.rsp().otherMode().low, 0x89ABCDEFu);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        F3DRecorder r(c.kind);
        c.check(r);
    }
}

TEST(F3DEX, MovesOfTheSecondGeneration) {
    F3DRecorder r(GBIUCode::F3DEX2);
    // A look-at direction (1, 0, 0), one (0, 1, 0) and a light.
    r.writeLight(DataAddress + 0x400, {0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0});
    r.writeLight(DataAddress + 0x410, {0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0});
    r.writeLight(DataAddress + 0x420, {9, 8, 7, 0, 9, 8, 7, 0, 1, 2, 3, 0, 0, 0, 0, 0});
    r.run(segment2(1, DataAddress));
    auto moveLights = [](uint32_t o, uint32_t address) { return std::vector<uint32_t>{0xDC00000Au | (o << 8), address}; };
    r.run(moveLights(0x03, 0x01000400));
    EXPECT_FLOAT_EQ(r.rsp().lookAtY.x, 1.0f);
    r.run(moveLights(0x21, 0x01000410));
    EXPECT_FLOAT_EQ(r.rsp().lookAtX.y, 1.0f);
    r.run(moveLights(0x06, 0x01000420));
    EXPECT_EQ(r.rsp().lights[0][0], r.ram.readWord(DataAddress + 0x420));

    // Indices past the table, and the move-words without an effect, leave everything.
    const auto lights = r.rsp().lights;
    const float fogMul = r.rsp().fogMul;
    const uint32_t lightCount = r.rsp().lightCount;
    r.run(cmd::join({moveLights(31, 0x01000420), {0xDB0A0000u | (24 * 200), 0xFFFFFFFF}, {0xDB040000u, 0x12345678}, {0xDB0E0000u, 0x12345678}}));
    EXPECT_EQ(r.rsp().lights, lights);
    EXPECT_EQ(r.rsp().fogMul, fogMul);
    EXPECT_EQ(r.rsp().lightCount, lightCount);
    EXPECT_EQ(r.rsp().segments[1], DataAddress);
    // Light colours in steps of 24, counts too.
    r.run(cmd::join({{0xDB0A0000u | 24, 0x11223300}, {0xDB020000u, 24 * 3}}));
    EXPECT_EQ(r.rsp().lights[1][0], 0x11223300u);
    EXPECT_EQ(r.rsp().lightCount, 3u);
}

TEST(F3DEX, MatrixWordsThatCrossAnElementRow) {
    // A move-word into the matrix area writes two half-words; the second one is the next element
    // in the console's order: the next row after a row's last column, the fraction halves after
    // the integer ones, and nothing past the combined matrix.
    struct Case {
        const char *name;
        uint32_t offset;
        uint32_t value;
        std::function<void(RSP &)> check;
    };
    auto halves = [](float v) { return uint32_t(int64_t(v * 65536.0f)); };
    const std::vector<Case> cases = {
        {"the last column of row 0 continues on row 1", 0x06, 0x00070008,
         [&](RSP &rsp) {
             EXPECT_EQ(halves(rsp.modelViewProj[0][3]), 0x70000u);
             EXPECT_EQ(halves(rsp.modelViewProj[1][0]), 0x80000u);
         }},
        {"the last integer half continues on the first fraction half", 0x1E, 0x00050006,
         [&](RSP &rsp) {
             EXPECT_EQ(halves(rsp.modelViewProj[3][3]), 0x50000u);
             EXPECT_EQ(halves(rsp.modelViewProj[0][0]), 0x6u);
         }},
        {"the last fraction half ends the area", 0x3E, 0x12340006,
         [&](RSP &rsp) {
             EXPECT_EQ(halves(rsp.modelViewProj[3][3]), 0x1234u);
             EXPECT_EQ(halves(rsp.modelViewProj[0][0]), 0u);
         }},
        {"the model-view top's last integer half", 0xFF9E, 0x00030004,
         [&](RSP &rsp) {
             const float4x4 &top = rsp.modelViewStack[rsp.modelViewStackSize - 1];
             EXPECT_EQ(halves(top[3][3]), 0x30000u);
             EXPECT_EQ(halves(top[0][0]), 0x4u);
         }},
        {"the model-view top's last fraction half continues on the projection", 0xFFBE, 0x00090002,
         [&](RSP &rsp) {
             EXPECT_EQ(halves(rsp.modelViewStack[rsp.modelViewStackSize - 1][3][3]), 0x9u);
             EXPECT_EQ(halves(rsp.viewProjStack[rsp.projectionStackSize - 1][0][0]), 0x20000u);
             EXPECT_EQ(rsp.projectionChanged, 1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        F3DRecorder r(GBIUCode::F3DEX2);
        RSP &rsp = r.rsp();
        // A full model-view stack: its top is the last matrix of the array.
        for (int i = 0; i < RSP::ModelViewStackLimit; i++) {
            rsp.modelViewSegmentedAddresses[i] = 0x1000u + uint32_t(i);
        }
        rsp.modelViewStackSize = RSP::ModelViewStackLimit;
        rsp.modelViewProjChanged = 0;
        rsp.worldTransformStale = 0;
        r.run({0xDB000000u | c.offset, c.value});
        c.check(rsp);
        // Nothing next to the matrices changes.
        EXPECT_EQ(rsp.modelViewProjChanged, 0);
        EXPECT_EQ(rsp.worldTransformStale, 0);
        EXPECT_EQ(rsp.modelViewProjInserted, c.offset < 0x40 ? 1 : 0);
        for (int i = 0; i < RSP::ModelViewStackLimit; i++) {
            EXPECT_EQ(rsp.modelViewSegmentedAddresses[i], 0x1000u + uint32_t(i));
        }
    }
}

TEST(F3DEX, FirstGenerationDecodingAndBranches) {
    F3DRecorder r(GBIUCode::F3DEX);
    r.writeViewport(DataAddress, {640, 480, 511}, {640, 480, 511});
    r.writeMatrix(DataAddress + 0x40, identity());
    r.writeVertices(DataAddress + 0x100, fan(8));
    // Count in bits 10-15, first slot in bits 17-23, indices times two.
    r.run(cmd::join({colorImage(), fullScissor(), segment(1, DataAddress), viewport(0x01000000), mtx(MtxProjection | MtxLoad, 0x01000040),
                     mtx(MtxLoad, 0x01000040), {0x04000000u | (4 << 17) | (4 << 10), 0x01000100}, {0x04000000u | (4 << 10), 0x01000140},
                     {0xBF000000u, (4 << 17) | (5 << 9) | (6 << 1)}, {0xB1000000u | (0 << 17) | (1 << 9) | (2 << 1), (1 << 17) | (2 << 9) | (3 << 1)},
                     {0xB5000000u, (7u << 25) | (6 << 17) | (5 << 9) | (4 << 1)}}));
    EXPECT_EQ(r.data().faceIndices, (std::vector<uint32_t>{0, 1, 2, 4, 5, 6, 5, 6, 7, 3, 2, 1, 3, 1, 0}));

    // A depth branch to the half-word command's address; slots past the buffer fall through.
    auto mark = [](uint32_t bit) { return geometryMode(1u << bit); };
    r.write(mark(0), DataAddress + 0x800);
    r.rsp().setForceBranch(false);
    r.run(cmd::join({{0xB4000000u, 0x01000800}, {0xB0000000u | (300 << 1), 0xFFFFFFFF}, mark(1)}));
    EXPECT_EQ(r.rsp().geometryMode() & 3, 2u);
    r.run(cmd::join({clearGeometry(3), {0xB4000000u, 0x01000800}, {0xB0000000u | (1 << 1), 0xFFFFFFFF}, mark(1)}));
    EXPECT_EQ(r.rsp().geometryMode() & 3, 1u);
}

TEST(F3DEX, TheMicrocodeSwitch) {
    constexpr uint32_t Text = 0x400000, Data = 0x500000;
    F3DRecorder r(GBIUCode::F3DEX2);
    for (uint32_t a = 0; a < 0x800; a += 4) {
        r.ram.writeWord(Text + a, a * 7 + 1);
        r.ram.writeWord(Data + a, a * 11 + 3);
    }
    GBIManager::restoreSegmentsForTesting();
    GBIManager::addSegmentForTesting(true, GBISegment{0x800, XXH3_64bits(r.ram.data() + Text, 0x800), {&F3DEX_1_23}});
    GBIManager::addSegmentForTesting(false, GBISegment{0x800, XXH3_64bits(r.ram.data() + Data, 0x800), {&F3DEX_1_23}});
    prepare2(r);
    r.run(vertices2(0x01000100, 3, 0));
    r.rsp().setFog(7, 7);
    // The list goes on in the first-generation table, whose lists end with 0xB8.
    r.endOpcode = 0xB8000000u;
    // The data address comes from the half-word command before the switch; the triangle drawn
    // before it is closed into a call; the new table's reset runs.
    r.run(cmd::join({tri2nd(0, 1, 2), {0xE1000000u, Data}, {0xDD000000u, Text}, geometryMode(0x4)}));
    ASSERT_NE(r.interpreter.currentGBI, nullptr);
    EXPECT_EQ(r.interpreter.currentGBI->ucode, GBIUCode::F3DEX);
    EXPECT_EQ(r.state->drawCall.triangleCount, 0u);
    EXPECT_FLOAT_EQ(r.rsp().fogMul, 256.0f);
    EXPECT_EQ(r.rsp().geometryMode() & 0x4, 0x4u);
    // The same pair again: the reset runs, the look-up does not.
    r.interpreter.gbiManager.recognised = nullptr;
    r.rsp().setFog(7, 7);
    r.run(cmd::join({{0xB4000000u, Data}, {0xAF000000u, Text}}));
    EXPECT_EQ(r.interpreter.gbiManager.recognised, nullptr);
    EXPECT_FLOAT_EQ(r.rsp().fogMul, 256.0f);
    // A switch to a microcode that is not recognised ends the walk there.
    testing::internal::CaptureStderr();
    r.run(cmd::join({{0xB4000000u, Data + 8}, {0xAF000000u, Text}, geometryMode(0x8)}));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.interpreter.currentGBI, nullptr);
    EXPECT_EQ(r.rsp().geometryMode() & 0x8, 0u);
    GBIManager::restoreSegmentsForTesting();
}

TEST(F3DEX, TheSpecialMatrixCommandNeedsTheHFlag) {
    for (uint8_t h : {0, 1}) {
        SCOPED_TRACE(int(h));
        F3DRecorder r(GBIUCode::F3DEX2);
        r.interpreter.currentGBI->flags.H = h;
        prepare2(r);
        r.rsp().modelViewProj[0][0] = 5.0f;
        r.run({0xD5000002u, 0});
        EXPECT_EQ(r.rsp().modelViewProj[0][0], 5.0f);
        r.run({0xD5000001u, 0});
        EXPECT_EQ(r.rsp().modelViewProj[0][0], h ? 1.0f : 5.0f);
        // Vertices loaded after the command take the matrix it combined as their world transform.
        Rows moved = identity();
        moved[3][0] = 100.0f;
        r.writeMatrix(DataAddress + 0x80, moved);
        r.run(cmd::join({vertices2(0x01000100, 3, 0), mtx2(1 | 2, 0x01000080), {0xD5000001u, 0}, vertices2(0x01000100, 3, 0)}));
        const DrawData &d = r.data();
        ASSERT_EQ(d.worldIndices.size(), 6u);
        ASSERT_LT(d.worldIndices[3], d.worldTransforms.size());
        EXPECT_EQ(d.worldTransforms[d.worldIndices[3]][3][0], 100.0f);
        EXPECT_EQ(d.worldTransforms[d.worldIndices[0]][3][0], 0.0f);
        EXPECT_EQ(d.screenPositions[3].x - d.screenPositions[0].x, 100.0f * 160.0f);
        r.interpreter.currentGBI->flags.H = 0;
    }
}
