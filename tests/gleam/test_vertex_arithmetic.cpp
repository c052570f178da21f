// The arithmetic of a vertex load through the game's 3D command table, against a derivation in
// doubles from the console's own formats: matrix elements from their 16-bit integer and fraction
// halves, the viewport from its quarter-pixel record, texture coordinates as 10.5 times the 0.16
// scale, and the light, look-at and fog records from their bytes, over the ends of their ranges.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "f3d_fixture.hpp"

using namespace Gleam;
using namespace f3d;

namespace {

// Builds raw F3D data in guest memory, runs a display list that loads vertices from it, and
// compares the draw data with values worked out separately in doubles. A table of small changes to
// one base case supplies the inputs, and checkCase does the rest for each: write, run, compare.
// Matrix, viewport, light and fog state must precede the vertex command in the list, because a
// load uses what is current at that moment. Whatever is only copied or converted once is compared
// exactly, while sums and divisions get a tolerance scaled to the size of their terms.
constexpr uint32_t TextureGen = 0x00040000;
constexpr uint32_t TextureGenLinear = 0x00080000;
constexpr uint32_t PointLighting = 0x00400000;

struct Halves {
    int16_t integer[16];
    uint16_t fraction[16];
    // The integer half is signed and the fraction is added upwards, so -1 with fraction 0xC000 is
    // -0.25, not -1.75.
    double at(int r, int c) const { return (double(integer[r * 4 + c]) * 65536.0 + double(fraction[r * 4 + c])) / 65536.0; }
};

// One vertex load in the console's own units, as it will be written to memory. Lights, look-at
// vectors and matrices stay undecoded so that the expected values can be derived from the same raw
// bytes the interpreter reads.
struct Case {
    Halves proj, model;
    std::array<int16_t, 3> vpScale, vpTrans;
    uint16_t scaleS, scaleT;
    uint32_t mode;
    uint32_t lightCount;
    bool pointLit;
    std::array<std::array<uint8_t, 16>, 8> lights;
    std::array<int8_t, 3> lookAtX, lookAtY;
    int16_t fogMul, fogOffset;
    std::vector<Vertex> vertices;
};

// Halves of a matrix given by rows of integer parts, every fraction 0.
Halves halves(std::array<std::array<int16_t, 4>, 4> rows) {
    Halves h = {};
    for (int k = 0; k < 16; k++) h.integer[k] = rows[k / 4][k % 4];
    return h;
}

// An identity projection and model view, a 320 x 240 viewport and one vertex; each case of the
// table changes what it is about.
Case baseCase() {
    Case c = {};
    c.proj = c.model = halves({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
    // Scale and translation are in quarter pixels: 640 / 4 = 160 and 480 / 4 = 120, half the
    // screen and also its centre. Depth is out of 1024.
    c.vpScale = {640, 480, 511};
    c.vpTrans = {640, 480, 511};
    c.scaleS = c.scaleT = 0x8000;
    // Position, then s and t, then four color bytes. With the scale of 0x8000, one half, s = 64 or
    // 2.0 texels comes out as 1.0.
    c.vertices = {{10, -20, 30, 64, -32, 1, 2, 3, 4}};
    return c;
}

void writeHalves(F3DRecorder &r, uint32_t address, const Halves &h) {
    for (int k = 0; k < 16; k++) {
        // All sixteen integer halves come first and the sixteen fractions follow 32 bytes later;
        // the two halves of an element are not adjacent.
        r.ram.writeHalf(address + 2 * k, uint16_t(h.integer[k]));
        r.ram.writeHalf(address + 32 + 2 * k, h.fraction[k]);
    }
}

void writeLookAt(F3DRecorder &r, uint32_t address, const std::array<int8_t, 3> &d) {
    std::array<uint8_t, 16> bytes = {};
    // A look-at vector sits at bytes 8 to 10, where a directional light keeps its direction, so
    // the light writer can store it.
    for (int k = 0; k < 3; k++) bytes[8 + k] = uint8_t(d[k]);
    r.writeLight(address, bytes);
}

std::array<double, 3> normalised(const std::array<int8_t, 3> &d) {
    const double length = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
    // A zero vector stays zero instead of becoming NaN, which the spherical case relies on for its
    // look-at y.
    if (length == 0) return {0, 0, 0};
    return {d[0] / length, d[1] / length, d[2] / length};
}

// Lays out one case in memory, runs it on a recorder of its own and checks each vertex's results
// in turn. The offsets used for writing at DataAddress must match the segment 1 addresses in the
// list, which resolve to the same place.
void checkCase(const Case &c, const std::string &at) {
    SCOPED_TRACE(at);
    F3DRecorder r;
    r.interpreter.currentGBI->pointLighting = c.pointLit ? 1 : 0;
    writeHalves(r, DataAddress + 0x40, c.proj);
    writeHalves(r, DataAddress + 0x80, c.model);
    r.writeViewport(DataAddress, c.vpScale, c.vpTrans);
    for (uint32_t i = 0; i < 8; i++) r.writeLight(DataAddress + 0x400 + 16 * i, c.lights[i]);
    writeLookAt(r, DataAddress + 0x500, c.lookAtX);
    writeLookAt(r, DataAddress + 0x510, c.lookAtY);
    r.writeVertices(DataAddress + 0x1000, c.vertices);
    std::vector<uint32_t> list = cmd::join({colorImage(), fullScissor(), segment(1, DataAddress), viewport(0x01000000), mtx(MtxProjection | MtxLoad, 0x01000040),
                                            mtx(MtxLoad, 0x01000080), texture(c.scaleS, c.scaleT), geometryMode(c.mode)});
    // All eight light records are sent whatever the count, so the count alone must decide how many
    // are used.
    for (uint32_t i = 0; i < 8; i++) {
        const std::vector<uint32_t> l = light(i, 0x01000400 + 16 * i);
        list.insert(list.end(), l.begin(), l.end());
    }
    // The vertex command comes last, after everything it depends on. Casting the fog offset to 16
    // bits before the OR stops a negative one from overwriting the multiplier above it; -32768 and
    // 32767 pack to 0x80007FFF.
    for (const std::vector<uint32_t> &command :
         {lightCount(c.lightCount), std::vector<uint32_t>{0x03840010u, 0x01000500u}, std::vector<uint32_t>{0x03820010u, 0x01000510u},
          moveWord(0x08, 0, uint32_t(uint16_t(c.fogMul)) << 16 | uint16_t(c.fogOffset)), vertices(0x01001000, uint32_t(c.vertices.size()), 0)}) {
        list.insert(list.end(), command.begin(), command.end());
    }
    r.run(list);

    const DrawData &d = r.data();
    ASSERT_EQ(d.worldIndices.size(), c.vertices.size());
    const bool lit = (c.mode & Lighting) != 0;
    const bool fogged = (c.mode & Fog) != 0;
    // Texture generation has an effect only while lighting is on.
    const bool generated = lit && (c.mode & TextureGen) != 0;
    // The combined matrix, model view first.
    double mvp[4][4] = {};
    // The same sums over absolute values. When large terms cancel, the result is small but its
    // rounding error is not, so tolerances must follow the terms.
    double mvpMagnitude[4][4] = {};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++) {
                // Vertices are row vectors here, so the model view matrix stands on the left and
                // is applied first.
                mvp[i][j] += c.model.at(i, k) * c.proj.at(k, j);
                mvpMagnitude[i][j] += std::fabs(c.model.at(i, k) * c.proj.at(k, j));
            }
    const double scale[3] = {c.vpScale[0] / 4.0, c.vpScale[1] / 4.0, c.vpScale[2] / 1024.0};
    const double translate[3] = {c.vpTrans[0] / 4.0, c.vpTrans[1] / 4.0, c.vpTrans[2] / 1024.0};
    for (size_t g = 0; g < c.vertices.size(); g++) {
        SCOPED_TRACE("vertex " + std::to_string(g));
        const Vertex &v = c.vertices[g];
        const double p[4] = {double(v.x), double(v.y), double(v.z), 1.0};
        double clip[4] = {}, bound[4] = {};
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++) {
                clip[j] += p[k] * mvp[k][j];
                bound[j] += std::fabs(p[k]) * mvpMagnitude[k][j];
            }
        // Single precision throughout: a few roundings of each term of the sums.
        double tolerance[4];
        // A single-precision rounding is at most about 6e-8 of a value, so 1e-6 leaves room for
        // some sixteen of them. The tiny addend keeps the tolerance above 0 when all terms are
        // zero.
        for (int j = 0; j < 4; j++) tolerance[j] = 1e-6 * bound[j] + 1e-30;
        const float4 &t = d.transformedPositions[g];
        const float got[4] = {t.x, t.y, t.z, t.w};
        for (int j = 0; j < 4; j++) EXPECT_NEAR(got[j], clip[j], tolerance[j]) << "clip " << j;
        // When w is no larger than a few times its own error, the quotient means nothing, so only
        // the clip position is checked.
        if (std::fabs(clip[3]) > 16 * tolerance[3]) {
            const float4 &s = d.screenPositions[g];
            const float gotScreen[3] = {s.x, s.y, s.z};
            // Clip y points up and screen y points down.
            const double sign[3] = {1, -1, 1};
            for (int j = 0; j < 3; j++) {
                const double q = clip[j] / clip[3];
                // The error of the quotient: that of the numerator over w, plus the quotient times
                // the relative error of w, doubled for margin.
                const double qTolerance = tolerance[j] / std::fabs(clip[3]) + std::fabs(q) * 2 * tolerance[3] / std::fabs(clip[3]);
                EXPECT_NEAR(gotScreen[j], sign[j] * q * scale[j] + translate[j], qTolerance * std::fabs(scale[j]) + 1e-6 * (std::fabs(q * scale[j]) + std::fabs(translate[j])) + 1e-6)
                    << "screen " << j;
            }
        }
        EXPECT_EQ(d.positions[3 * g], v.x);
        EXPECT_EQ(d.positions[3 * g + 1], v.y);
        EXPECT_EQ(d.positions[3 * g + 2], v.z);
        const uint8_t bytes[4] = {v.r, v.g, v.b, v.a};
        for (int k = 0; k < 4; k++) EXPECT_EQ(d.colorNormals[4 * g + k], bytes[k]);
        // 10.5 coordinates times 0.16 scales, or the scales alone for generated coordinates.
        const double s = generated ? c.scaleS : double(v.s) * c.scaleS / 2097152.0;
        const double tt = generated ? c.scaleT : double(v.t) * c.scaleT / 2097152.0;
        // Exact equality holds because the 16-bit products fit a double without loss and dividing
        // by 2097152, which is 32 * 65536, is only a shift of the exponent. A single rounding to
        // float remains.
        EXPECT_EQ(d.texcoords[2 * g], float(s));
        EXPECT_EQ(d.texcoords[2 * g + 1], float(tt));

        // Lights: the directional ones (at most seven) and the ambient one after them.
        const uint32_t used = std::min(c.lightCount, 7u) + 1;
        // A count of 0 still leaves the ambient light, giving 1, and a count of 7 gives 8.
        ASSERT_EQ(d.lightCounts[g], lit ? used : 0u);
        for (uint32_t i = 0; lit && i < used; i++) {
            SCOPED_TRACE("light " + std::to_string(i));
            const std::array<uint8_t, 16> &b = c.lights[i];
            const interop::RSPLight &l = d.rspLights[d.lightIndices[g] + i];
            // A record is a point light only if the microcode supports it, the mode asks for it
            // and its byte 3 is not 0; failing one of these, the same bytes are read as a
            // direction.
            const bool point = c.pointLit && (c.mode & PointLighting) != 0 && b[3] != 0;
            const double col[3] = {b[0] / 255.0, b[1] / 255.0, b[2] / 255.0}, colc[3] = {b[4] / 255.0, b[5] / 255.0, b[6] / 255.0};
            const float gotCol[3] = {l.col.x, l.col.y, l.col.z}, gotColc[3] = {l.colc.x, l.colc.y, l.colc.z}, gotPos[3] = {l.posDir.x, l.posDir.y, l.posDir.z};
            for (int k = 0; k < 3; k++) {
                EXPECT_FLOAT_EQ(gotCol[k], col[k]);
                EXPECT_FLOAT_EQ(gotColc[k], colc[k]);
                // A point light has three big-endian 16-bit coordinates in bytes 8 to 13, a
                // directional one three signed bytes from 8. Bytes 0x80, 0x00 mean x = -32768 in
                // the first reading, and x = -128, y = 0 in the second.
                const double pos = point ? double(int16_t(b[8 + 2 * k] << 8 | b[9 + 2 * k])) : double(int8_t(b[8 + k]));
                EXPECT_EQ(gotPos[k], pos);
            }
            EXPECT_EQ(l.kc, point ? b[3] : 0);
            EXPECT_EQ(l.kl, point ? b[7] : 0);
            EXPECT_EQ(l.kq, point ? b[14] : 0);
        }

        // Fog indices are stored plus one, leaving 0 to mean no fog; hence the - 1 when the record
        // is fetched.
        ASSERT_EQ(d.fogIndices[g] != 0, fogged);
        if (fogged) {
            const interop::RSPFog &f = d.rspFogs[d.fogIndices[g] - 1];
            EXPECT_EQ(f.mul, c.fogMul);
            EXPECT_EQ(f.offset, c.fogOffset);
        }

        // A packed value: bit 0 says coordinates are generated, bit 1 that they are linear, and
        // the rest is the index of the look-at record.
        const uint16_t lookAt = d.lookAtIndices[g];
        ASSERT_EQ(lookAt & 1, generated ? 1 : 0);
        if (generated) {
            EXPECT_EQ((lookAt & 2) != 0, (c.mode & TextureGenLinear) != 0);
            const interop::RSPLookAt &l = d.rspLookAts[lookAt >> 2];
            const std::array<double, 3> x = normalised(c.lookAtX), y = normalised(c.lookAtY);
            const float gotX[3] = {l.x.x, l.x.y, l.x.z}, gotY[3] = {l.y.x, l.y.y, l.y.z};
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(gotX[k], x[k], 1e-6);
                EXPECT_NEAR(gotY[k], y[k], 1e-6);
            }
        }
    }
}

} // namespace

TEST(VertexArithmetic, LoadsMatchADerivationFromTheConsoleFormats) {
    struct Entry {
        const char *name;
        std::function<void(Case &)> change;
    };
    const std::vector<Entry> entries = {
        {"matrix elements at the ends of the integer range, fractions from 1 to 0xFFFF",
         [](Case &c) {
             c.model = halves({{{-2, 1, 0, 0}, {0, 3, -1, 0}, {1, 0, -4, 0}, {32767, -32768, -1, 1}}});
             // Even elements get the largest fraction and odd ones rising values. For k = 15 the
             // sum is 0x10000, which the cast wraps to 0, so the last element stays exactly 1.
             for (int k = 0; k < 16; k++) c.model.fraction[k] = uint16_t(k % 2 == 0 ? 0xFFFF : 0x0001 + k * 0x1111);
             c.proj = halves({{{0, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -1, -1}, {0, 0, -20, 0}}});
             c.proj.fraction[0] = 0xC000;  // 0.75
             c.vertices = {{32767, -32768, 100, 0, 0, 0, 0, 0, 0}, {-32768, 32767, -32768, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}};
         }},
        {"vertices in front of and behind the eye",
         [](Case &c) {
             // This projection makes w equal to -z, so z = -100 lies in front with w = 100, and z
             // = 100 behind with w = -100. The division must keep the negative sign.
             c.proj = halves({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -1}, {0, 0, -20, 0}}});
             c.vertices = {{50, 60, -100, 0, 0, 0, 0, 0, 0}, {50, 60, 100, 0, 0, 0, 0, 0, 0}, {-7, 3, -1, 0, 0, 0, 0, 0, 0}};
         }},
        {"texture coordinates and scales at their ends",
         [](Case &c) {
             c.scaleS = 0xFFFF;
             c.scaleT = 1;
             c.vertices = {{0, 0, 0, -32768, 32767, 0, 0, 0, 0}, {0, 0, 0, 32767, -32768, 0, 0, 0, 0}, {0, 0, 0, -1, 1, 0, 0, 0, 0}};
         }},
        {"spherical generation: the scales stand for the coordinates",
         [](Case &c) {
             c.mode = Lighting | TextureGen;
             // With generation on, the scale is passed through unshifted, so 0x07C0 must arrive as
             // 1984 and the vertex's own s and t play no part.
             c.scaleS = 0x07C0;
             c.scaleT = 0xFFFF;
             c.lookAtX = {127, -128, 1};
             c.lookAtY = {0, 0, 0};
         }},
        {"linear generation",
         [](Case &c) {
             c.mode = Lighting | TextureGen | TextureGenLinear;
             c.lookAtX = {0, 0, -128};
             c.lookAtY = {-1, 1, -1};
         }},
        {"fog factors at the ends of their 16 bits",
         [](Case &c) {
             c.mode = Fog;
             c.fogMul = -32768;
             c.fogOffset = 32767;
         }},
        {"point and directional lights; positions at the ends of their 16 bits",
         [](Case &c) {
             c.mode = Lighting | PointLighting;
             c.pointLit = true;
             c.lightCount = 7;
             for (uint32_t i = 0; i < 8; i++) {
                 // Even lights have a zero byte 3 and odd ones 30 to 210, so directional and point
                 // lights alternate within one load and each must be decoded by its own record.
                 const uint8_t kc = i % 2 == 0 ? uint8_t(0) : uint8_t(i * 30);
                 c.lights[i] = {uint8_t(255 - i), uint8_t(i * 36), 0, kc, 1, 2, uint8_t(254 + i / 4), uint8_t(i * 7), 0x80, 0x00, 0x7F, 0xFF, uint8_t(i), 0xFE, uint8_t(255 - i), 9};
             }
         }},
        {"point-light records without the microcode's point lighting are directional",
         [](Case &c) {
             // The mode bit is set and byte 3 is 40, but pointLit stays false. The direction must
             // therefore read -1, -128, 127, with all three attenuation constants 0.
             c.mode = Lighting | PointLighting;
             c.lightCount = 1;
             c.lights[0] = {10, 20, 30, 40, 50, 60, 70, 80, 0xFF, 0x80, 0x7F, 1, 2, 3, 4, 5};
         }},
    };
    for (const Entry &e : entries) {
        // Starting again from the base each time keeps one entry's changes out of the next.
        Case c = baseCase();
        e.change(c);
        checkCase(c, e.name);
    }
}
