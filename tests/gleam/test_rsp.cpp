// The emulated RSP through the game's 3D command table: matrices, projections, vertices, lights,
// triangles and render modes, with an independent transform as the oracle.
#include <gtest/gtest.h>

#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "f3d_fixture.hpp"

using namespace Gleam;
using namespace f3d;

namespace {

// Copies index for index, so column i of the glm matrix becomes row i. That turns glm's
// column-vector matrices into the row-vector form of the game data, where a translation sits in
// row 3.
Rows rowsOf(const glm::mat4 &m) {
    Rows r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            r[i][j] = m[i][j];
        }
    }
    return r;
}

// The matrix as the console stores it, read back: the oracle works on the same values.
glm::mat4 quantized(const glm::mat4 &m) {
    glm::mat4 q;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            q[i][j] = dequantized(m[i][j]);
        }
    }
    return q;
}

std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> parts) { return cmd::join(parts); }

// A frame set up for drawing: colour image, scissor, segment 1 at the data, a viewport, an
// identity projection and model view, and `count` vertices loaded from slot 0.
void prepare(F3DRecorder &r, const std::vector<Vertex> &vs, std::vector<uint32_t> extra = {}) {
    // The data block has a fixed layout: viewport at 0, matrix at 0x40, vertices of 16 bytes each
    // from 0x100. Segment 1 points at its start, so 0x01000040 names the matrix. Tests that add
    // data of their own must stay clear of these places; 32 vertices reach up to 0x300.
    r.writeViewport(DataAddress, {640, 480, 511}, {640, 480, 511});
    r.writeMatrix(DataAddress + 0x40, identity());
    r.writeVertices(DataAddress + 0x100, vs);
    std::vector<uint32_t> list = join({colorImage(), fullScissor(), segment(1, DataAddress), viewport(0x01000000), mtx(MtxProjection | MtxLoad, 0x01000040),
                                       mtx(MtxLoad, 0x01000040)});
    // The extra commands run before the vertex load because vertices record the matrices, lights
    // and fog in force when they are loaded. Lighting switched on after the load would leave no
    // record for them.
    list.insert(list.end(), extra.begin(), extra.end());
    const std::vector<uint32_t> load = vertices(0x01000100, uint32_t(vs.size()), 0);
    list.insert(list.end(), load.begin(), load.end());
    r.run(list);
}

// Red and x both carry the vertex number, which makes a vertex recognisable in the output. The
// vertices lie on the line y = 2x and enclose no area, so tests about facing or bounds write
// screen positions themselves.
std::vector<Vertex> fan(uint32_t count) {
    std::vector<Vertex> vs;
    for (uint32_t i = 0; i < count; i++) {
        vs.push_back({int16_t(i), int16_t(2 * i), 0, 0, 0, uint8_t(i), 0, 0, 255});
    }
    return vs;
}

} // namespace

TEST(RSP, AListOfTheGamesTableMatchesAnIndependentTransform) {
    F3DRecorder r;
    // Rounded to the stored precision before use, so that the oracle and the RSP start from equal
    // numbers and the tolerances below cover arithmetic alone.
    const glm::mat4 proj = quantized(glm::perspective(glm::radians(60.0f), 4.0f / 3.0f, 10.0f, 1000.0f));
    const glm::mat4 model =
        quantized(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(10.0f, -5.0f, -200.0f)), glm::radians(30.0f), glm::vec3(0.3f, 1.0f, 0.2f)));
    r.writeMatrix(DataAddress + 0x40, rowsOf(proj));
    r.writeMatrix(DataAddress + 0x80, rowsOf(model));
    r.writeViewport(DataAddress, {640, 480, 511}, {640, 480, 511});
    const std::vector<Vertex> vs = {{-40, 10, 5, 32, -64, 255, 0, 0, 255}, {30, 50, -20, 1024, 512, 0, 255, 0, 128}, {5, -45, 15, -300, 77, 0, 0, 255, 0}};
    r.writeVertices(DataAddress + 0x100, vs);
    // The model matrix is loaded with a push, so it lands in a second stack entry above the
    // initial one. The texture command comes before the vertices because its scales are applied as
    // they are loaded.
    r.run(join({colorImage(), fullScissor(), segment(1, DataAddress), viewport(0x01000000), mtx(MtxProjection | MtxLoad, 0x01000040),
                mtx(MtxLoad | MtxPush, 0x01000080), texture(0x8000, 0x4000), vertices(0x01000100, 3, 0), tri1(0, 1, 2)}));
    r.state->flush();

    const DrawData &d = r.data();
    ASSERT_EQ(d.worldIndices.size(), 3u);
    EXPECT_EQ(d.faceIndices, (std::vector<uint32_t>{0, 1, 2}));
    // One record each after the workload's own first entries.
    EXPECT_EQ(d.worldTransforms.size(), 2u);
    EXPECT_EQ(d.viewProjTransforms.size(), 2u);
    EXPECT_EQ(d.worldIndices, (std::vector<uint16_t>{1, 1, 1}));
    EXPECT_EQ(d.viewProjIndices, (std::vector<uint16_t>{1, 1, 1}));
    const FramebufferPair &pair = r.current().fbPairs[r.current().currentFramebufferPairIndex()];
    ASSERT_EQ(pair.projectionCount, 1u);
    EXPECT_EQ(pair.projections[0].transformIndex, 1u);
    EXPECT_EQ(pair.projections[0].type, Projection::Type::Perspective);
    EXPECT_EQ(pair.projections[0].gameCallCount, 1u);
    // One initial entry plus the one pushed.
    EXPECT_EQ(r.rsp().modelViewStackSize, 2);

    // Viewport x and y are in quarter pixels and z in 1024ths: 640 / 4 gives a half width of 160
    // pixels around a centre at column 160.
    const glm::vec3 scale(640 / 4.0f, 480 / 4.0f, 511 / 1024.0f), translate(640 / 4.0f, 480 / 4.0f, 511 / 1024.0f);
    for (size_t i = 0; i < vs.size(); i++) {
        SCOPED_TRACE(i);
        const Vertex &v = vs[i];
        EXPECT_EQ(d.positions[i * 3 + 0], v.x);
        EXPECT_EQ(d.positions[i * 3 + 1], v.y);
        EXPECT_EQ(d.positions[i * 3 + 2], v.z);
        EXPECT_EQ(d.colorNormals[i * 4 + 0], v.r);
        EXPECT_EQ(d.colorNormals[i * 4 + 1], v.g);
        EXPECT_EQ(d.colorNormals[i * 4 + 2], v.b);
        EXPECT_EQ(d.colorNormals[i * 4 + 3], v.a);
        // Coordinates have 5 fraction bits and the scale has 16, hence the divisor 2097152 = 32 *
        // 65536. The first vertex has s = 32, and 32 * 0x8000 / 2097152 is 0.5.
        EXPECT_FLOAT_EQ(d.texcoords[i * 2 + 0], float(v.s) * 0x8000 / 2097152.0f);
        EXPECT_FLOAT_EQ(d.texcoords[i * 2 + 1], float(v.t) * 0x4000 / 2097152.0f);

        const glm::vec4 clip = proj * model * glm::vec4(v.x, v.y, v.z, 1.0f);
        // y is negated because clip space points up while screen rows count downwards.
        const glm::vec3 screen(clip.x / clip.w * scale.x + translate.x, -clip.y / clip.w * scale.y + translate.y, clip.z / clip.w * scale.z + translate.z);
        // The tolerance grows with the coordinate but not below 1e-4, since a float has fewer
        // fraction digits left at larger values: at column 200 it is 0.02.
        EXPECT_NEAR(d.screenPositions[i].x, screen.x, 1e-4 * std::max(1.0f, std::fabs(screen.x)));
        EXPECT_NEAR(d.screenPositions[i].y, screen.y, 1e-4 * std::max(1.0f, std::fabs(screen.y)));
        EXPECT_NEAR(d.screenPositions[i].z, screen.z, 1e-4);
        EXPECT_NEAR(d.transformedPositions[i].w, clip.w, 1e-3);
    }
}

// A matrix multiplied without loading goes onto the top of the model-view stack from the left:
// a rotation pushed onto a translation turns the vertex first and moves it after, and the pop
// brings back the translation alone. The two do not commute, so the order shows.
TEST(RSP, AMatrixMultipliesOntoTheTopAndItsPopRestoresTheTop) {
    // The plain F3D table is needed for the pop: in the game's own table, which the recorder uses
    // by default, 0xBD moves a word instead.
    F3DRecorder r(GBIUCode::F3D);
    const glm::mat4 translation = quantized(glm::translate(glm::mat4(1.0f), glm::vec3(100.0f, -40.0f, 0.0f)));
    const glm::mat4 rotation = quantized(glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0.0f, 0.0f, 1.0f)));
    r.writeViewport(DataAddress, {640, 480, 511}, {640, 480, 511});
    r.writeMatrix(DataAddress + 0x40, identity());
    r.writeMatrix(DataAddress + 0x80, rowsOf(translation));
    r.writeMatrix(DataAddress + 0xC0, rowsOf(rotation));
    const std::vector<Vertex> vs = {{50, 0, 0, 0, 0, 255, 255, 255, 255}, {0, 30, 0, 0, 0, 255, 255, 255, 255}};
    r.writeVertices(DataAddress + 0x100, vs);
    // The same two vertices are loaded twice, into slots 0 and 1 under the product of both
    // matrices and into slots 2 and 3 after the pop, so one list shows both states of the stack.
    r.run(join({colorImage(), fullScissor(), segment(1, DataAddress), viewport(0x01000000), mtx(MtxProjection | MtxLoad, 0x01000040),
                mtx(MtxLoad, 0x01000080), mtx(MtxPush, 0x010000C0), vertices(0x01000100, 2, 0), {0xBD000000u, 0}, vertices(0x01000100, 2, 2)}));
    r.state->flush();

    const DrawData &d = r.data();
    ASSERT_EQ(d.screenPositions.size(), 4u);
    EXPECT_EQ(r.rsp().modelViewStackSize, 1);
    // Rotation first, then translation: (50, 0) turns to (0, 50) and moves to (100, 10). In the
    // opposite order it would move to (150, -40) and turn to (40, 150).
    const glm::mat4 transforms[2] = {translation * rotation, translation};
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        // i % 2 picks the vertex and i / 2 the load, 0 before the pop and 1 after it.
        const Vertex &v = vs[i % 2];
        const glm::vec4 clip = transforms[i / 2] * glm::vec4(v.x, v.y, v.z, 1.0f);
        // The projection is the identity, so w stays 1 and no division is needed. The first
        // vertex, at (100, 10), lands on column 100 * 160 + 160 = 16160 and row -10 * 120 + 120 =
        // -1080.
        EXPECT_NEAR(d.screenPositions[i].x, clip.x * 160.0f + 160.0f, 1e-2);
        EXPECT_NEAR(d.screenPositions[i].y, -clip.y * 120.0f + 120.0f, 1e-2);
    }
}

TEST(RSP, GameTableKnownAnswers) {
    struct Case {
        const char *name;
        uint32_t w0, w1;
        std::vector<uint32_t> faces;
    };
    // Each triangle takes two corners from a byte of w1, lowest byte first, and the third from a
    // digit of w0. In the first case byte 0x21 with digit 5 gives 1, 2, 5, and byte 0x00 with
    // digit 6 gives 0, 0, 6. That one counts because more of w1 follows; once the rest of w1 is
    // zero no more triangles are drawn, whatever w0 holds.
    const std::vector<Case> cases = {
        {"four triangles", 0xB1000765, 0x43210021, {1, 2, 5, 0, 0, 6, 1, 2, 7, 3, 4, 0}},
        {"one triangle", 0xB1000003, 0x00000021, {1, 2, 3}},
        {"none", 0xB1000765, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        F3DRecorder r;
        // Eight vertices in a new recorder fill slots 0 to 7 in order, so the slot numbers in the
        // command equal the face indices expected.
        prepare(r, fan(8));
        r.run({c.w0, c.w1});
        EXPECT_EQ(r.data().faceIndices, c.faces);
    }
}

TEST(RSP, CommandsThatChangeNothing) {
    struct Case {
        const char *name;
        GBIUCode kind;
        std::vector<uint32_t> list;
    };
    const std::vector<Case> cases = {
        {"light colour at an offset between lights", GBIUCode::F3D, moveWord(0x0A, 0x24, 0xFFFFFFFF)},
        {"matrix pop with w1 1", GBIUCode::F3D, {0xBD000000, 1}},
        {"0xBD of the game's table moves a word", GBIUCode::F3DBRASSEL, {0xBD000000, 0}},
        {"unknown move-word index", GBIUCode::F3D, moveWord(0x04, 0, 0x1234)},
        {"unknown move-memory index", GBIUCode::F3D, {0x03960010, 0x01000000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        F3DRecorder r(c.kind);
        // The extra push brings the stack to two entries. With a single entry, a pop that wrongly
        // took effect might have nothing to remove and go unnoticed.
        prepare(r, fan(3), mtx(MtxLoad | MtxPush, 0x01000040));
        const auto lights = r.rsp().lights;
        r.run(c.list);
        EXPECT_EQ(r.rsp().modelViewStackSize, 2);
        EXPECT_EQ(r.rsp().lights, lights);
        EXPECT_EQ(r.rsp().segments[1], DataAddress);
    }
    // The game's 0xBD sets segments as 0xBC does.
    F3DRecorder r;
    // The low byte 6 selects the segment table and the offset above it is in bytes, four per
    // segment: 5 << 10 puts 5 * 4 = 20 into the offset field.
    r.run({0xBD000006u | (5 << 10), 0x123450});
    EXPECT_EQ(r.rsp().segments[5], 0x123450u);
}

TEST(RSP, DisplayListCallsAndSkips) {
    // Markers: each geometry-mode command sets one bit, so the bits tell which commands ran.
    auto mark = [](uint32_t bit) { return geometryMode(1u << bit); };
    // The main list runs first; callee and inner are written to fixed addresses that it can reach
    // through segment 1. A list left empty plays no part in its case.
    struct Case {
        const char *name;
        GBIUCode kind;
        std::vector<uint32_t> main;
        std::vector<uint32_t> callee;
        std::vector<uint32_t> inner;
        uint32_t expected;
    };
    const uint32_t callee = 0x01000800, inner = 0x01000900;
    // In the second case inner sets bit 3, callee then sets bit 2, and the main list resumes with
    // bit 0 and ends before bit 1, which gives 0b1101. The force matrix counts itself among its
    // four commands, so it swallows the marks of bits 0 to 2 and only bit 3 is set.
    const std::vector<Case> cases = {
        {"a branch ends the caller with the callee", GBIUCode::F3DBRASSEL, join({mark(0), runDl(callee, false), mark(1)}), join({mark(2)}), {}, 0b101},
        {"call, call, end, end resumes after the first call", GBIUCode::F3DBRASSEL, join({runDl(callee), mark(0), endDl(), mark(1)}),
         join({runDl(inner), mark(2)}), join({mark(3)}), 0b1101},
        {"the force matrix takes four commands", GBIUCode::F3DBRASSEL, join({{0x039E0040, 0x01000040}, mark(0), mark(1), mark(2), mark(3)}), {}, {}, 0b1000},
        {"0xB4 of the wave table is ignored", GBIUCode::F3DWAVE, join({{0xB4000000, 0}, mark(0)}), {}, {}, 0b1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        F3DRecorder r(c.kind);
        // Segment 1 is set in a run of its own, so the calls in the main list resolve without
        // every case having to set it up.
        r.run(segment(1, DataAddress));
        r.write(c.callee, DataAddress + 0x800);
        r.write(c.inner, DataAddress + 0x900);
        r.run(c.main);
        // The marks use bits 0 to 3; the mask leaves out higher geometry-mode bits that the
        // recorder may start with.
        EXPECT_EQ(r.rsp().geometryMode() & 0xFF, c.expected);
    }
}

TEST(RSP, HalfWordsOfTheTables) {
    F3DRecorder f3d(GBIUCode::F3D);
    // The opcodes for the two halves differ between the tables: 0xB4 and 0xB3 here, 0xB3 and 0xB2
    // in the wave table.
    f3d.run({0xB4000000, 11, 0xB3000000, 22});
    EXPECT_EQ(f3d.state->rdpHalf1, 11u);
    EXPECT_EQ(f3d.state->rdpHalf2, 22u);
    F3DRecorder wave(GBIUCode::F3DWAVE);
    // The 0xB4 at the end is ignored by this table. If it still wrote the first half, 55 would
    // replace 33.
    wave.run({0xB3000000, 33, 0xB2000000, 44, 0xB4000000, 55});
    EXPECT_EQ(wave.state->rdpHalf1, 33u);
    EXPECT_EQ(wave.state->rdpHalf2, 44u);
}

TEST(RSP, Rules) {
    struct Case {
        const char *name;
        std::function<void(F3DRecorder &)> check;
    };
    const std::vector<Case> cases = {
        {"a push at 32 entries overwrites the top",
         [](F3DRecorder &r) {
             // The stack holds one entry after prepare. The first 31 pushes fill it to 32, and the
             // other 9 must neither grow it nor write past its end.
             prepare(r, fan(3));
             for (int i = 0; i < 40; i++) {
                 r.run(mtx(MtxLoad | MtxPush, 0x01000040));
             }
             EXPECT_EQ(r.rsp().modelViewStackSize, 32);
         }},
        {"a projection multiply goes to the view part only when affine and not the identity",
         [](F3DRecorder &r) {
             prepare(r, fan(3));
             RSP &rsp = r.rsp();
             // Only the translation row differs from the identity, so the last column is still 0,
             // 0, 0, 1 and the matrix is affine.
             Rows affine = identity();
             affine[3][0] = 5.0f;
             // The -1 in the last column makes w depend on z, which no affine matrix does, so this
             // product belongs to the projection part.
             Rows perspective = identity();
             perspective[2][3] = -1.0f;
             perspective[3][3] = 0.0f;
             r.writeMatrix(DataAddress + 0x80, affine);
             r.writeMatrix(DataAddress + 0xC0, perspective);
             // Without the load flag the matrix is multiplied onto the current one. The 5 must
             // show up in the view stack and leave the projection stack untouched.
             r.run(mtx(MtxProjection, 0x01000080));
             EXPECT_FLOAT_EQ(rsp.viewStack[0][3][0], 5.0f);
             EXPECT_FLOAT_EQ(rsp.projStack[0][3][0], 0.0f);
             r.run(mtx(MtxProjection, 0x010000C0));
             EXPECT_FLOAT_EQ(rsp.projStack[0][2][3], -1.0f);
             EXPECT_FLOAT_EQ(rsp.viewStack[0][2][3], 0.0f);
             // The combined matrix has to follow a change in either part.
             EXPECT_FLOAT_EQ(rsp.viewProjStack[0][2][3], -1.0f);
             // The identity counts as a projection; either way the stacks keep their values.
             r.run(mtx(MtxProjection, 0x01000040));
             EXPECT_FLOAT_EQ(rsp.viewStack[0][3][0], 5.0f);
             EXPECT_EQ(rsp.projectionChanged, 1);
         }},
        {"a projection without a perspective y scale is orthographic",
         [](F3DRecorder &r) {
             RSP &rsp = r.rsp();
             float4x4 p = float4x4::identity();
             p[3][3] = 0.0f;
             p[2][3] = -1.0f;
             // The y scale has to exceed a threshold between 1e-6 and 2e-6 to count as
             // perspective; zero and values of either sign at 1e-6 do not.
             for (const auto &[y, type] : {std::pair{0.0f, Projection::Type::Orthographic}, std::pair{1e-6f, Projection::Type::Orthographic},
                                           std::pair{-1e-6f, Projection::Type::Orthographic}, std::pair{2e-6f, Projection::Type::Perspective}}) {
                 p[1][1] = y;
                 rsp.projStack[0] = p;
                 EXPECT_EQ(rsp.getCurrentProjectionType(), type) << y;
             }
             // The y scale is still 2e-6 from the last pass, which was perspective, so the 1 in
             // the corner alone decides the type here.
             rsp.projStack[0][3][3] = 1.0f;
             EXPECT_EQ(rsp.getCurrentProjectionType(), Projection::Type::Orthographic);
         }},
        {"addresses of the extended range pass only in that mode",
         [](F3DRecorder &r) {
             r.rsp().setSegment(0, 0x1000);
             // Segment 0 is selected and the low 24 bits are the offset: 0x1000 + 0x123456 =
             // 0x124456. The masked form also clears the low three bits, which gives 0x124450.
             EXPECT_EQ(r.rsp().fromSegmented(0x80123456), 0x1000u + 0x123456u);
             EXPECT_EQ(r.rsp().fromSegmentedMasked(0x80123456), (0x1000u + 0x123456u) & 0xFFFFF8u);
             r.state->setExtendedRDRAM(true);
             // In extended mode the address is taken as it stands, without a segment base. The
             // masked form still cuts it to 24 bits but keeps the low three.
             EXPECT_EQ(r.rsp().fromSegmented(0x80123456), 0x80123456u);
             EXPECT_EQ(r.rsp().fromSegmentedMasked(0x80123456), 0x00123456u);
             // Display lists continue on a command boundary.
             EXPECT_EQ(r.rsp().branchCursor(0x80400013), r.at(0x400010) - 1);
         }},
        {"two loads share one world transform",
         [](F3DRecorder &r) {
             prepare(r, fan(3));
             const size_t before = r.data().worldTransforms.size();
             // No matrix command comes between the loads, so the new vertices refer to the
             // existing transform and only the per-vertex indices grow, from 3 to 6.
             r.run(vertices(0x01000100, 3, 3));
             EXPECT_EQ(r.data().worldTransforms.size(), before);
             EXPECT_EQ(r.data().worldIndices.size(), 6u);
         }},
        {"a word written into the combined matrix",
         [](F3DRecorder &r) {
             // A stored matrix has 32 bytes of integer halves followed by 32 bytes of fractions.
             // Offset 0x20 is therefore the first fraction word, and it covers two neighbouring
             // elements: 0x1234 goes to [0][0] and 0x5678 to [0][1].
             r.rsp().insertMatrix(0x20, 0x12345678);
             EXPECT_FLOAT_EQ(r.rsp().modelViewProj[0][0], 0x1234 / 65536.0f);
             EXPECT_FLOAT_EQ(r.rsp().modelViewProj[0][1], 0x5678 / 65536.0f);
             EXPECT_EQ(r.rsp().modelViewProjInserted, 1);
         }},
        {"both cull bits drop a triangle uncounted",
         [](F3DRecorder &r) {
             prepare(r, fan(3), geometryMode(CullFront | CullBack));
             r.run(tri1(0, 1, 2));
             EXPECT_TRUE(r.data().faceIndices.empty());
             EXPECT_EQ(r.state->drawCall.triangleCount, 0u);
         }},
        {"front culling reverses the order",
         [](F3DRecorder &r) {
             prepare(r, fan(3), geometryMode(CullFront));
             r.run(tri1(0, 1, 2));
             // The first and last corners swap and the middle one stays, which reverses the
             // winding.
             EXPECT_EQ(r.data().faceIndices, (std::vector<uint32_t>{2, 1, 0}));
         }},
        {"screen bounds in quarter pixels",
         [](F3DRecorder &r) {
             prepare(r, fan(3));
             DrawData &d = r.data();
             // Screen positions are overwritten after the load, so the bounds are computed from
             // exact values rather than from a transform.
             d.screenPositions[0] = {10.25f, 10.25f, 0, 0};
             d.screenPositions[1] = {-1.5f, -1.5f, 0, 0};
             d.screenPositions[2] = {5.0f, 5.0f, 0, 0};
             // The scissor, also in quarter pixels, extends to negative coordinates so that it
             // does not clip the corner at -1.5.
             r.state->rdp->setScissor(0, -400, -400, 400, 400);
             r.run(tri1(0, 1, 2));
             const FixedRect &rect = r.current().fbPairs[r.current().currentFramebufferPairIndex()].colorRect;
             // The upper left is -1.5 * 4 = -6. The lower right, 10.25, is 41 quarter pixels and
             // comes out as 44, the next whole pixel boundary.
             EXPECT_EQ(rect, FixedRect(-6, -6, 44, 44));
         }},
        {"a back face under back culling is recorded without bounds",
         [](F3DRecorder &r) {
             prepare(r, fan(3), geometryMode(CullBack));
             DrawData &d = r.data();
             d.screenPositions[0] = {0, 0, 0, 0};
             d.screenPositions[1] = {10, 0, 0, 0};
             d.screenPositions[2] = {0, 10, 0, 0};
             r.run(tri1(0, 1, 2));
             // The triangle stays in the index list and in the count; it merely adds nothing to
             // the drawn area, which remains null.
             EXPECT_EQ(r.data().faceIndices.size(), 3u);
             EXPECT_TRUE(r.current().fbPairs[r.current().currentFramebufferPairIndex()].colorRect.isNull());
             EXPECT_EQ(r.state->drawCall.triangleCount, 1u);
         }},
        {"other-mode L replaces bits",
         [](F3DRecorder &r) {
             r.rsp().setOtherModeL(32, 0, 0xFFFFFFFF);
             // The arguments are length, shift and data, with the data already in place: length 2
             // at shift 4 covers bits 4 and 5, the mask 0x30. Starting once from all ones and once
             // from zero shows that the other bits survive.
             r.rsp().setOtherModeL(2, 4, 0x30);
             EXPECT_EQ(r.rsp().otherMode().low, 0xFFFFFFFFu);
             r.rsp().setOtherModeL(32, 0, 0);
             r.rsp().setOtherModeL(2, 4, 0x30);
             EXPECT_EQ(r.rsp().otherMode().low, 0x30u);
             // The RDP has its own copy of the mode, which must follow the RSP's.
             EXPECT_EQ(r.state->rdp->otherMode.L, 0x30u);
         }},
        {"other-mode lengths of 32 and more cover every bit from the shift up",
         [](F3DRecorder &r) {
             r.rsp().setOtherModeH(32, 0, 0xFFFFFFFF);
             // The shift is 8 and the length 0xFF. The low byte keeps its ones and everything
             // above is replaced by 0x500, which gives 0x5FF.
             r.run({0xBA0008FF, 0x500});
             EXPECT_EQ(r.rsp().otherMode().high, 0x5FFu);
             // With a shift of 0xFF no set bit is cleared, but the data is still merged in: 0x5FF
             // | 0x7000 = 0x75FF.
             r.run({0xBA00FFFF, 0x7000});
             EXPECT_EQ(r.rsp().otherMode().high, 0x75FFu);
             r.rsp().setOtherModeL(32, 0, 0xFFFFFFFF);
             r.run({0xB90000FF, 0x1});
             EXPECT_EQ(r.rsp().otherMode().low, 0x1u);
             EXPECT_EQ(r.state->rdp->otherMode.H, 0x75FFu);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each rule gets its own recorder, because many of them leave changed stacks, modes or
        // screen positions behind.
        F3DRecorder r;
        c.check(r);
    }
}

// Under a perspective projection, a triangle with a corner on or behind the eye plane is drawn by
// the device as the part in front of the eye, which runs off towards an edge of the picture; the
// corner's own projection lands on the far side of it (or nowhere). The drawn area the pair keeps
// (what is copied to memory and how tall the image is) then takes the whole scissor, also when
// the projected corners turn the triangle over under back-face culling.
TEST(RSP, ATriangleReachingBehindTheEyeCountsAsCoveringTheScissor) {
    // Two corners 100 units in front of the eye, low in the picture (row 224), and a third above
    // them: in front (row 120), behind the eye (projected onto row 328) or on the eye plane.
    auto drawnArea = [](Vertex third, uint32_t geometry) {
        F3DRecorder r;
        r.writeViewport(DataAddress, {640, 480, 511}, {640, 480, 511});
        r.writeMatrix(DataAddress + 0x40, rowsOf(glm::perspective(glm::radians(60.0f), 4.0f / 3.0f, 10.0f, 1000.0f)));
        r.writeMatrix(DataAddress + 0x80, identity());
        r.writeVertices(DataAddress + 0x100, {{-50, -50, -100, 0, 0, 255, 255, 255, 255}, {50, -50, -100, 0, 0, 255, 255, 255, 255}, third});
        r.run(join({colorImage(), fullScissor(), segment(1, DataAddress), viewport(0x01000000), mtx(MtxProjection | MtxLoad, 0x01000040),
                    mtx(MtxLoad, 0x01000080), geometryMode(geometry), vertices(0x01000100, 3, 0), tri1(0, 1, 2)}));
        // The triangle must be counted in every case, including the one whose projected corners
        // look like a back face.
        EXPECT_EQ(r.state->drawCall.triangleCount, 1u);
        return r.current().fbPairs[r.current().currentFramebufferPairIndex()].colorRect;
    };
    struct Case {
        const char *name;
        Vertex third;
        uint32_t geometry;
        FixedRect drawn;
    };
    const FixedRect scissor(0, 0, 320 << 2, 240 << 2);
    // At a distance of 100 the corners x = -50 and 50 project to 0.65 of the half width of 160, or
    // 104 pixels either side of column 160: columns 56 and 264. The rectangles are in quarter
    // pixels, hence the shifts by 2.
    const Case cases[] = {
        {"all three in front: their projections bound it", {0, 0, -100, 0, 0, 255, 255, 255, 255}, 0, {56 << 2, 120 << 2, 264 << 2, 224 << 2}},
        {"a corner behind the eye", {0, 50, 50, 0, 0, 255, 255, 255, 255}, 0, scissor},
        {"a corner on the eye plane", {0, 0, 0, 0, 0, 255, 255, 255, 255}, 0, scissor},
        {"a corner behind the eye under back-face culling", {0, 50, 50, 0, 0, 255, 255, 255, 255}, CullBack, scissor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FixedRect drawn = drawnArea(c.third, c.geometry);
        // Projected corners fall between whole pixels: within a pixel of the rows and columns named.
        EXPECT_NEAR(drawn.ulx, c.drawn.ulx, 4);
        EXPECT_NEAR(drawn.uly, c.drawn.uly, 4);
        EXPECT_NEAR(drawn.lrx, c.drawn.lrx, 4);
        EXPECT_NEAR(drawn.lry, c.drawn.lry, 4);
    }
}

TEST(RSP, VertexLoadsStayInsideTheBuffer) {
    struct Case {
        const char *name;
        uint32_t count, first;
        size_t loaded;
    };
    // The buffer has 256 slots, 0 to 255. A load that would run past the end is dropped whole, not
    // shortened: two vertices at slot 255 load nothing, although the first would fit.
    const std::vector<Case> cases = {{"32 at slot 224", 32, 224, 32}, {"1 at slot 256", 1, 256, 0}, {"2 at slot 255", 2, 255, 0}, {"1 at slot 255", 1, 255, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        F3DRecorder r;
        prepare(r, fan(32));
        const size_t before = r.data().worldIndices.size();
        r.rsp().setVertex(0x01000100, uint8_t(c.count), c.first);
        EXPECT_EQ(r.data().worldIndices.size() - before, c.loaded);
        if (c.loaded == 32) {
            // Each slot stores the index of its vertex in the workload. The 32 vertices from
            // prepare come first, so slot 224 gets index 32 and slot 255 gets 63.
            EXPECT_EQ(r.rsp().vertexIndices[224], before);
            EXPECT_EQ(r.rsp().vertexIndices[255], before + 31);
        }
    }
}

TEST(RSP, LightRecords) {
    struct Case {
        const char *name;
        uint32_t count;
        size_t records;
    };
    // Counts past the seven directional lights of the table stop there.
    const std::vector<Case> cases = {{"two lights", 2, 3}, {"no light", 0, 1}, {"seven lights", 7, 8}, {"twenty lights", 20, 8}, {"255 lights", 255, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        F3DRecorder r;
        // The light count has to be set before the vertices are loaded, since the load writes the
        // light records. The ambient light adds one to the directional lights, so two lights make
        // 3 records.
        prepare(r, fan(3), join({geometryMode(Lighting), lightCount(c.count)}));
        EXPECT_EQ(r.data().rspLights.size(), c.records);
        // The count stored per vertex includes the ambient record, and the index names the first
        // record of the group.
        EXPECT_EQ(r.data().lightCounts[0], c.records);
        EXPECT_EQ(r.data().lightIndices[0], 0);
    }
}

TEST(RSP, PointLightsNeedAConstantFactor) {
    F3DRecorder r;
    r.interpreter.currentGBI->pointLighting = 1;
    // Light 0: kc 0, direction (1, -2, 3); light 1: kc 4, position (300, -400, 500), kl 5, kq 6.
    r.writeLight(DataAddress + 0x400, {255, 128, 0, 0, 1, 2, 3, 0, 1, 0xFE, 3, 0, 0, 0, 0, 0});
    // Byte 3 holds kc, byte 7 kl and byte 14 kq. The position is three signed 16-bit numbers from
    // byte 8: 0x012C is 300, 0xFE70 is -400 and 0x01F4 is 500.
    r.writeLight(DataAddress + 0x410, {0, 0, 255, 4, 0, 0, 0, 5, 0x01, 0x2C, 0xFE, 0x70, 0x01, 0xF4, 6, 0});
    prepare(r, fan(3), join({geometryMode(Lighting | 0x00400000), segment(1, DataAddress), light(0, 0x01000400), light(1, 0x01000410), lightCount(2)}));
    const std::vector<interop::RSPLight> &lights = r.data().rspLights;
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_EQ(lights[0].posDir.x, 1.0f);
    // With kc 0 the record is read as a directional light, whose direction is three signed bytes
    // from byte 8: 0xFE is -2.
    EXPECT_EQ(lights[0].posDir.y, -2.0f);
    EXPECT_EQ(lights[0].posDir.z, 3.0f);
    EXPECT_EQ(lights[0].kc, 0.0f);
    EXPECT_FLOAT_EQ(lights[0].col.y, 128 / 255.0f);
    EXPECT_FLOAT_EQ(lights[0].colc.z, 3 / 255.0f);
    EXPECT_EQ(lights[1].posDir.x, 300.0f);
    EXPECT_EQ(lights[1].posDir.y, -400.0f);
    EXPECT_EQ(lights[1].posDir.z, 500.0f);
    EXPECT_EQ(lights[1].kc, 4.0f);
    EXPECT_EQ(lights[1].kl, 5.0f);
    EXPECT_EQ(lights[1].kq, 6.0f);
}

TEST(RSP, LightIndicesPastTheTableChangeNothing) {
    F3DRecorder r;
    r.writeLight(DataAddress, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    r.run(segment(1, DataAddress));
    const auto lights = r.rsp().lights;
    r.rsp().setLight(8, 0x01000000);
    r.rsp().setLight(9, 0x01000000);
    r.rsp().setLightColor(200, 0x11223344);
    // Slot 7 is the last of the table, so indices 8, 9 and 200 must leave both the lights and the
    // changed flag alone.
    EXPECT_EQ(r.rsp().lights, lights);
    EXPECT_EQ(r.rsp().lightsChanged, 0);
    r.rsp().setLight(7, 0x01000000);
    EXPECT_EQ(r.rsp().lights[7][0], r.ram.readWord(DataAddress));
}

TEST(RSP, ModifyingAUsedVertexDuplicatesIt) {
    F3DRecorder r;
    prepare(r, fan(3));
    r.run(tri1(0, 1, 2));
    // The offset is slot * 40 + field, 40 being the size of a vertex in the RSP's buffer; field
    // 0x10 is the colour and 0x18 the screen position.
    r.run(moveWord(0x0C, 0 * 40 + 0x10, 0x11223344));
    r.run(tri1(0, 1, 2));
    const DrawData &d = r.data();
    ASSERT_EQ(d.worldIndices.size(), 4u);
    // The first triangle already refers to vertex 0 and must keep its old colour, so slot 0 moves
    // to a copy with index 3. The second triangle uses that copy along with the unchanged vertices
    // 1 and 2.
    EXPECT_EQ(d.faceIndices, (std::vector<uint32_t>{0, 1, 2, 3, 1, 2}));
    EXPECT_EQ(d.colorNormals[0], 0);
    // Four colour bytes per vertex put the copy's red at 3 * 4 = 12 and its alpha at 15.
    EXPECT_EQ(d.colorNormals[12], 0x11);
    EXPECT_EQ(d.colorNormals[15], 0x44);
    EXPECT_EQ(d.positions[9], d.positions[0]);

    // Screen x and y in quarter pixels; both slots were used, so both are duplicated first.
    r.run(moveWord(0x0C, 1 * 40 + 0x18, 0xFFFC0008));
    r.run(moveWord(0x0C, 2 * 40 + 0x18, 0x00040004));
    EXPECT_EQ(d.worldIndices.size(), 6u);
    // The high half is x and the low half y, both signed: 0xFFFC is -4 quarter pixels, or -1, and
    // 8 is 2.
    EXPECT_EQ(d.screenPositions[4].x, -1.0f);
    EXPECT_EQ(d.screenPositions[4].y, 2.0f);
    // Pairs of a target and the word written. The targets 8 and 10 are twice the indices of the
    // copies, 4 and 5.
    EXPECT_EQ(d.modifyPositions, (std::vector<uint32_t>{8, 0xFFFC0008, 10, 0x00040004}));
}

TEST(RSP, SlotsWithoutAVertexOfThisWorkload) {
    // Nothing loaded: no triangle, no modification, no branch.
    F3DRecorder r;
    r.run(join({colorImage(), fullScissor(), tri1(0, 1, 2), moveWord(0x0C, 0x10, 0xFFFFFFFF)}));
    EXPECT_TRUE(r.data().faceIndices.empty());
    EXPECT_TRUE(r.data().colorNormals.empty());
    EXPECT_EQ(r.state->drawCall.triangleCount, 0u);

    DisplayList *cursor = r.at(ListAddress);
    // Slot 0 names no vertex yet, so there is no depth to compare and the cursor must stay where
    // it is.
    r.rsp().branchZ(0x01000000, 0, 0xFFFFFFFF, &cursor);
    EXPECT_EQ(cursor, r.at(ListAddress));
    // Slots past the buffer never branch, forced or not.
    prepare(r, fan(3));
    for (bool forced : {false, true}) {
        r.rsp().setForceBranch(forced);
        r.rsp().branchZ(0x01000000, 300, 0xFFFFFFFF, &cursor);
        r.rsp().branchW(0x01000000, 300, 0xFFFFFFFF, &cursor);
        EXPECT_EQ(cursor, r.at(ListAddress));
    }
    // The loop leaves forced branching on, so this branch from a loaded slot is taken whatever the
    // depth.
    r.rsp().branchZ(0x01000000, 0, 0, &cursor);
    // The cursor stops one command short of the target, because the walk's step to the next
    // command then lands on it.
    EXPECT_EQ(cursor, r.at(DataAddress) - 1);
}

TEST(RSP, AFullSyncInsideATaskStartsFreshRecords) {
    F3DRecorder r;
    prepare(r, fan(3), join({geometryMode(Lighting | Fog), lightCount(1)}));
    // The second load comes without any new matrix, light or fog command. The records have to be
    // written again from the state the RSP still holds, because those of the old workload went
    // with it.
    r.run(join({tri1(0, 1, 2), cmd::fullSync(), vertices(0x01000100, 3, 0), tri1(0, 1, 2)}));
    const DrawData &d = r.data();
    // Only the three vertices loaded after the sync belong to the current workload.
    ASSERT_EQ(d.worldIndices.size(), 3u);
    EXPECT_EQ(d.worldTransforms.size(), 2u);
    EXPECT_EQ(d.viewProjTransforms.size(), 2u);
    EXPECT_EQ(d.rspLights.size(), 2u);
    EXPECT_EQ(d.rspFogs.size(), 1u);
    EXPECT_EQ(d.worldIndices[0], 1);
    EXPECT_EQ(d.viewProjIndices[0], 1);
    EXPECT_EQ(d.lightIndices[0], 0);
    // Fog indices count from 1: the single record is named 1, while the light index above names
    // its first record 0.
    EXPECT_EQ(d.fogIndices[0], 1);
    EXPECT_EQ(d.faceIndices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_FLOAT_EQ(d.worldTransforms[1][0][0], 1.0f);
    const FramebufferPair &pair = r.current().fbPairs[r.current().currentFramebufferPairIndex()];
    EXPECT_EQ(pair.projectionCount, 1u);
}

// Each graphics task starts from the geometry mode the RSP's reset leaves: a task that draws
// without setting one is not recorded with the culling and shading of the task before it.
TEST(RSP, ATaskDrawsWithTheGeometryModeOfTheReset) {
    F3DRecorder r;
    // Back-face culling is set in the first task only. The second one never touches the geometry
    // mode, so any culling found there was carried over.
    prepare(r, fan(3), geometryMode(CullBack));
    r.run(join({tri1(0, 1, 2), cmd::fullSync()}));
    // The next task, started as the render context starts one.
    r.rsp().reset();
    // The hook is optional, so a table without one has a null pointer here.
    if (GBIResetFunction reset = r.interpreter.currentGBI->resetFromTask; reset != nullptr) {
        reset(r.state.get());
    }
    prepare(r, fan(3));
    r.run(join({tri1(0, 1, 2), cmd::fullSync()}));
    // The full sync hands the finished workload over, so the draw call is looked up there and not
    // in the current workload.
    const Workload &w = r.handedOver();
    ASSERT_EQ(w.fbPairCount, 1u);
    ASSERT_EQ(w.fbPairs[0].projectionCount, 1u);
    ASSERT_EQ(w.fbPairs[0].projections[0].gameCallCount, 1u);
    const DrawCall &call = w.fbPairs[0].projections[0].gameCalls[0].callDesc;
    // The RSP's mode has not changed since the reset, so it serves as the expected value.
    EXPECT_EQ(call.geometryMode, r.rsp().geometryMode());
    EXPECT_EQ(call.geometryMode & CullBack, 0u);
}

TEST(RSP, SlotsLoadedBeforeAFullSyncNameNoVertexAfterIt) {
    // Slots 0-2 loaded before the sync, slots 3-5 after it: the new workload's first vertices are
    // those of slots 3-5, and the old slots must not reach them.
    F3DRecorder r;
    std::vector<Vertex> vs = fan(6);
    prepare(r, vs);
    // The load starts at the fourth vertex, 3 * 16 bytes in, and fills slots 3 to 5. In the new
    // workload these are vertices 0 to 2, the same indices the old slots had before the sync.
    r.run(join({cmd::fullSync(), vertices(0x01000100 + 3 * 16, 3, 3)}));
    const DrawData &d = r.data();
    ASSERT_EQ(d.worldIndices.size(), 3u);
    // A copy, because d refers to live data that the next commands could change.
    const std::vector<uint8_t> colors = d.colorNormals;
    // Triangle, colour change and position change must each check that the slot belongs to this
    // workload. A stale index 0 would otherwise recolour the vertex of slot 3.
    r.run(join({tri1(0, 1, 2), moveWord(0x0C, 0 * 40 + 0x10, 0x11223344), moveWord(0x0C, 1 * 40 + 0x18, 0x00400040)}));
    EXPECT_TRUE(d.faceIndices.empty());
    EXPECT_EQ(d.colorNormals, colors);
    EXPECT_TRUE(d.modifyPositions.empty());
    EXPECT_EQ(d.worldIndices.size(), 3u);
    // The slots loaded after the sync draw their own vertices.
    r.run(tri1(3, 4, 5));
    EXPECT_EQ(d.faceIndices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(RSP, ASelfCallingListStopsAtTheStackCap) {
    F3DRecorder r;
    // The list never ends by itself, so the command limit is what stops the walk.
    r.interpreter.commandLimit = 10000;
    // Commands are 8 bytes long, so 0x01000008 is the address of the call itself: each pass calls
    // it again and would push another return address.
    r.run(join({segment(1, ListAddress), runDl(0x01000008)}));
    EXPECT_LE(r.state->returnAddressStack.size(), State::ReturnStackLimit);
    // The next list must start with an empty call stack. A leftover return address would point
    // just behind the old call, 16 bytes into the list, where the command that sets bit 1 now
    // stands.
    r.run(join({geometryMode(1), endDl(), geometryMode(2)}));
    EXPECT_EQ(r.rsp().geometryMode() & 3, 1u);
}

// A list that branches back to a load of 255 vertices: every vertex counts against the walk's
// limit, so the walk ends after about as many vertices as the limit allows commands.
TEST(RSP, VerticesLoadedOverAndOverEndWithinTheWalksLimit) {
    constexpr uint64_t Limit = 1024;
    constexpr uint32_t PerLoad = 255;
    F3DRecorder r(GBIUCode::F3DEX2);
    r.interpreter.commandLimit = Limit;
    // Count 255 ending at slot 0: slots 1 to 255.
    r.run({0x01000000u | (PerLoad << 12), DataAddress, 0xDE010000u, ListAddress});
    EXPECT_GE(r.data().worldIndices.size(), PerLoad);
    // A load in progress may cross the limit, so up to one more load is allowed. If only commands
    // counted, the two-command loop would make 512 loads, or 130560 vertices.
    EXPECT_LE(r.data().worldIndices.size(), Limit + PerLoad);
}

TEST(RSP, VariantVertexFormats) {
    // Twelve-byte vertices whose colours come from a table, at any byte offset.
    F3DRecorder nx(GBIUCode::F3DNX);
    // Byte k of the table holds 0x10 + k, so a colour byte in the output tells which table offset
    // it came from.
    for (uint32_t k = 0; k < 16; k++) {
        nx.ram.writeByte(DataAddress + 0x600 + k, uint8_t(0x10 + k));
    }
    const std::vector<std::array<int16_t, 5>> nxVertices = {{1, 2, 3, 4, -5}, {-6, 7, -8, 96, 64}};
    // Offset 6 is not a multiple of 4, so the second colour straddles two words of the table and
    // overlaps the first.
    const uint8_t offsets[2] = {4, 6};
    for (uint32_t i = 0; i < 2; i++) {
        const uint32_t a = DataAddress + 0x100 + 12 * i;
        nx.ram.writeHalf(a + 0, uint16_t(nxVertices[i][0]));
        nx.ram.writeHalf(a + 2, uint16_t(nxVertices[i][1]));
        nx.ram.writeHalf(a + 4, uint16_t(nxVertices[i][2]));
        // Byte 7 of the vertex holds the offset into the colour table, and the texture coordinates
        // follow from byte 8.
        nx.ram.writeByte(a + 7, offsets[i]);
        nx.ram.writeHalf(a + 8, uint16_t(nxVertices[i][3]));
        nx.ram.writeHalf(a + 10, uint16_t(nxVertices[i][4]));
    }
    nx.writeViewport(DataAddress, {640, 480, 511}, {640, 480, 511});
    nx.writeMatrix(DataAddress + 0x40, identity());
    // The colour table address has to be set before the vertex load that looks up colours through
    // it.
    nx.run(cmd::join({segment(1, DataAddress), viewport(0x01000000), mtx(MtxProjection | MtxLoad, 0x01000040), mtx(MtxLoad, 0x01000040),
                      texture(0x8000, 0x8000), {0x07000000, 0x01000600}, {0x04100018, 0x01000100}}));
    const DrawData &d = nx.data();
    ASSERT_EQ(d.worldIndices.size(), 2u);
    EXPECT_EQ(d.positions, (std::vector<int16_t>{1, 2, 3, -6, 7, -8}));
    EXPECT_EQ(d.colorNormals, (std::vector<uint8_t>{0x14, 0x15, 0x16, 0x17, 0x16, 0x17, 0x18, 0x19}));
    EXPECT_FLOAT_EQ(d.texcoords[0], 4 * 0x8000 / 2097152.0f);
    // Index 3 is t of the second vertex: 64 * 0x8000 / 2097152 is exactly 1.
    EXPECT_FLOAT_EQ(d.texcoords[3], 64 * 0x8000 / 2097152.0f);

    // Indices stored times 5, two triangles in one command, a count in bits 9-15.
    F3DRecorder wave(GBIUCode::F3DWAVE);
    wave.writeViewport(DataAddress, {640, 480, 511}, {640, 480, 511});
    wave.writeMatrix(DataAddress + 0x40, identity());
    wave.writeVertices(DataAddress + 0x100, fan(5));
    // Slots 3 and 4 are loaded first, from the second vertex on, and slots 0 to 2 after them. Load
    // order and slot order then differ, so an index taken for a slot number would show.
    wave.run(cmd::join({colorImage(), fullScissor(), segment(1, DataAddress), viewport(0x01000000), mtx(MtxProjection | MtxLoad, 0x01000040),
                        mtx(MtxLoad, 0x01000040), {0x04000000 | (2 << 9) | ((3 * 5) << 16), 0x01000110}, {0x04000000 | (3 << 9), 0x01000100},
                        {0xB1000000 | (0 << 16) | (5 << 8) | 10, (15 << 16) | (20 << 8) | 0}}));
    EXPECT_EQ(wave.rsp().vertexIndices[3], 0u);
    EXPECT_EQ(wave.rsp().vertexIndices[4], 1u);
    // The stored values 0, 5, 10 and 15, 20, 0 divided by 5 give slots 0, 1, 2 and 3, 4, 0. Slots
    // 0 to 2 hold vertices 2 to 4, and slots 3 and 4 hold vertices 0 and 1.
    EXPECT_EQ(wave.data().faceIndices, (std::vector<uint32_t>{2, 3, 4, 0, 1, 2}));
}
