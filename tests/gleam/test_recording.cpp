// Raw RDP streams and display lists recorded into workloads: framebuffer pairs, projections,
// draw calls and the triangle arrays, frame by frame round the ring.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "recorder_fixture.hpp"

using namespace Gleam;
using namespace cmd;

namespace {

// Fills the 320x240 RGBA16 image at 0x100000 the way the console does.
std::vector<uint32_t> fillFrame(uint32_t cycle) {
    return join({colorImage(0, 2, 320, 0x100000), scissor(0, 0, 1280, 960), otherMode(cycle, 0), fillColor(0x12345678), fillRect(0, 0, 1276, 956),
                 fullSync()});
}

// What a test compares of a handed-over workload.
struct Summary {
    std::vector<std::tuple<uint32_t, uint8_t, uint8_t, uint16_t, uint32_t>> pairs;
    std::vector<std::tuple<uint32_t, FixedRect, uint32_t, uint32_t>> calls;
    std::vector<float> positions, texcoords, colors;

    bool operator==(const Summary &) const = default;
};

Summary summarize(const Workload &w) {
    Summary s;
    for (uint32_t p = 0; p < w.fbPairCount; p++) {
        const FramebufferPair &pair = w.fbPairs[p];
        s.pairs.emplace_back(pair.colorAddress, pair.colorFmt, pair.colorSiz, pair.colorWidth, uint32_t(pair.flushReason));
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            const Projection &projection = pair.projections[j];
            for (uint32_t c = 0; c < projection.gameCallCount; c++) {
                const DrawCall &call = projection.gameCalls[c].callDesc;
                s.calls.emplace_back(uint32_t(projection.type), call.rect, call.triangleCount, call.fillColor);
            }
        }
    }
    s.positions = w.drawData.triPositions;
    s.texcoords = w.drawData.triTexcoords;
    s.colors = w.drawData.triColors;
    return s;
}

const DrawCall &onlyCall(const Workload &w) {
    EXPECT_EQ(w.fbPairCount, 1u);
    EXPECT_EQ(w.fbPairs[0].projectionCount, 1u);
    EXPECT_EQ(w.fbPairs[0].projections[0].gameCallCount, 1u);
    return w.fbPairs[0].projections[0].gameCalls[0].callDesc;
}

} // namespace

TEST(Recording, FillKnownAnswer) {
    Recorder r;
    r.raw(0x200000, fillFrame(Fill));

    const Workload &w = r.handedOver();
    EXPECT_EQ(w.workloadId, 1u);
    ASSERT_EQ(w.fbPairCount, 1u);
    const FramebufferPair &pair = w.fbPairs[0];
    EXPECT_EQ(pair.colorAddress, 0x100000u);
    EXPECT_EQ(pair.colorFmt, 0);
    EXPECT_EQ(pair.colorSiz, 2);
    EXPECT_EQ(pair.colorWidth, 320);
    EXPECT_EQ(pair.flushReason, FramebufferPair::FlushReason::ProcessDisplayListsEnd);
    ASSERT_EQ(pair.projectionCount, 1u);
    EXPECT_EQ(pair.projections[0].type, Projection::Type::Rectangle);
    const DrawCall &call = onlyCall(w);
    EXPECT_EQ(call.rect, FixedRect(0, 0, 1279, 959));
    EXPECT_EQ(call.triangleCount, 2u);
    EXPECT_EQ(call.fillColor, 0x12345678u);
    EXPECT_EQ(w.drawData.triPositions.size(), 24u);
    EXPECT_EQ(w.drawData.triTexcoords.size(), 12u);
    EXPECT_EQ(w.drawData.triColors.size(), 24u);
    EXPECT_EQ(pair.colorRect, FixedRect(0, 0, 1279, 959));
    EXPECT_TRUE(pair.fillRectOnly);

    EXPECT_EQ(r.miIntr & 0x20u, 0x20u);
    EXPECT_EQ(Recorder::interruptChecks, 1);
    // The colour image is now tracked with the rows drawn.
    const Framebuffer *fb = r.state->framebufferManager.find(0x100000);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->height, 240u);
    EXPECT_EQ(fb->modifiedBytes, 640u * 240);
    // The next workload has begun.
    EXPECT_EQ(r.current().fbPairCount, 0u);
    EXPECT_EQ(r.current().sequence, 0u);
}

TEST(Recording, OneCycleFillKeepsTheLowerRightEdge) {
    Recorder r;
    r.raw(0x200000, fillFrame(OneCycle));
    EXPECT_EQ(onlyCall(r.handedOver()).rect, FixedRect(0, 0, 1276, 956));
}

TEST(Recording, SplitStreamsRecordTheSame) {
    Recorder whole;
    whole.raw(0x200000, fillFrame(Fill));
    const Summary expected = summarize(whole.handedOver());
    const uint32_t bytes = uint32_t(fillFrame(Fill).size()) * 4;
    for (uint32_t cut = 8; cut < bytes; cut += 8) {
        SCOPED_TRACE(cut);
        Recorder split;
        split.rawSplit(0x200000, fillFrame(Fill), {cut});
        EXPECT_EQ(summarize(split.handedOver()), expected);
    }
}

TEST(Recording, ASplitTextureRectangleRunsOnceWhenComplete) {
    const std::vector<std::vector<uint32_t>> splits = {{8}, {8, 12}, {4, 8, 12}};
    for (const auto &cuts : splits) {
        SCOPED_TRACE(cuts.size());
        Recorder r;
        r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), otherMode(OneCycle, 0)}));
        const std::vector<uint32_t> rect = texRect(40, 80, 200, 240, 0, 64, -96, 0x400, 0x400);
        // Every part but the last leaves the rectangle pending.
        std::vector<uint32_t> ends = cuts;
        ends.push_back(16);
        uint32_t from = 0;
        for (size_t i = 0; i < ends.size(); i++) {
            for (size_t k = 0; k < rect.size(); k++) {
                r.ram.writeWord(0x300000 + uint32_t(k) * 4, rect[k]);
            }
            r.interpreter.processRDPLists(0x300000 + from, r.at(0x300000 + from), r.at(0x300000 + ends[i]));
            from = ends[i];
            const size_t expectedFloats = i + 1 == ends.size() ? 12 : 0;
            EXPECT_EQ(r.current().drawData.triTexcoords.size(), expectedFloats);
        }
        const std::vector<float> &tc = r.current().drawData.triTexcoords;
        ASSERT_EQ(tc.size(), 12u);
        EXPECT_EQ(tc[0], 64 / 32.0f);   // s from the high half of the second half's first word
        EXPECT_EQ(tc[1], -96 / 32.0f);  // t from its low half
        EXPECT_EQ(r.state->drawCall.rect, FixedRect(40, 80, 200, 240));
        EXPECT_EQ(r.state->drawCall.rectDsdx, 0x400);
    }
}

namespace {

// Builds the edge, shade, texture and depth blocks of a raw triangle through three vertices
// (the top one, the bottom one and the middle one), each with a colour, texture coordinates,
// a W and a depth, the way the RDP's edge walker expects them.
struct Vertex {
    float x, y;
    float rgba[4];
    float s, t, w;
    float z;
};

struct Encoded {
    std::vector<uint32_t> words;
};

int32_t fixed1616(double v) { return int32_t(std::lround(v * 65536.0)); }

std::vector<uint32_t> encodeTriangle(uint32_t op, const Vertex v[3], uint32_t tile, uint32_t levelsMinusOne) {
    const double yh = v[0].y, yl = v[1].y, ym = v[2].y;
    const double dxhdy = (v[1].x - v[0].x) / (yl - yh);
    const double y0 = std::floor(yh);
    const double xh = v[0].x - (yh - y0) * dxhdy;
    const double base = xh - y0 * dxhdy;
    const double dy[3] = {yh - y0, yl - y0, ym - y0};
    const double dx2 = v[2].x - (base + ym * dxhdy);
    // A, DADx and DADe of an attribute from its three vertex values.
    auto coefficients = [&](double a0, double a1, double a2, double out[3]) {
        const double dade = (a1 - a0) / (dy[1] - dy[0]);
        const double a = a0 - dade * dy[0];
        out[0] = a;
        out[1] = (a2 - a - dade * dy[2]) / dx2;
        out[2] = dade;
    };
    std::vector<uint32_t> w(8, 0);
    w[0] = (op << 24) | (levelsMinusOne << 19) | (tile << 16) | uint16_t(int16_t(std::lround(yl * 4)));
    w[1] = (uint32_t(uint16_t(int16_t(std::lround(ym * 4)))) << 16) | uint16_t(int16_t(std::lround(yh * 4)));
    w[2] = uint32_t(fixed1616(v[2].x));
    w[4] = uint32_t(fixed1616(xh));
    w[5] = uint32_t(fixed1616(dxhdy));
    // Places value's integer and fraction halves into a 16-word block.
    auto put = [](std::vector<uint32_t> &block, int wordIndex, bool high, double value) {
        const uint32_t bits = uint32_t(fixed1616(value));
        const uint32_t integer = bits >> 16, fraction = bits & 0xFFFF;
        if (high) {
            block[wordIndex] |= integer << 16;
            block[wordIndex + 4] |= fraction << 16;
        } else {
            block[wordIndex] |= integer;
            block[wordIndex + 4] |= fraction;
        }
    };
    if (op & 4) {
        std::vector<uint32_t> block(16, 0);
        for (int c = 0; c < 4; c++) {
            double k[3];
            coefficients(v[0].rgba[c] * 255, v[1].rgba[c] * 255, v[2].rgba[c] * 255, k);
            const int word = c / 2;
            const bool high = c % 2 == 0;
            put(block, word, high, k[0]);
            put(block, 2 + word, high, k[1]);
            put(block, 8 + word, high, k[2]);
        }
        w.insert(w.end(), block.begin(), block.end());
    }
    if (op & 2) {
        std::vector<uint32_t> block(16, 0);
        const double sv[3] = {v[0].s, v[1].s, v[2].s}, tv[3] = {v[0].t, v[1].t, v[2].t}, wv[3] = {v[0].w, v[1].w, v[2].w};
        const double *values[3] = {sv, tv, wv};
        const int words[3] = {0, 0, 1};
        const bool highs[3] = {true, false, true};
        for (int a = 0; a < 3; a++) {
            double k[3];
            coefficients(values[a][0], values[a][1], values[a][2], k);
            put(block, words[a], highs[a], k[0]);
            put(block, 2 + words[a], highs[a], k[1]);
            put(block, 8 + words[a], highs[a], k[2]);
        }
        w.insert(w.end(), block.begin(), block.end());
    }
    if (op & 1) {
        double k[3];
        coefficients(v[0].z, v[1].z, v[2].z, k);
        w.push_back(uint32_t(int32_t(std::lround(k[0] * 2147483648.0))));
        w.push_back(uint32_t(int32_t(std::lround(k[1] * 2147483648.0))));
        w.push_back(uint32_t(int32_t(std::lround(k[2] * 2147483648.0))));
        w.push_back(0);
    }
    return w;
}

const Vertex TriangleVertices[3] = {
    {10.5f, 5.25f, {0.2f, 0.4f, 0.6f, 1.0f}, 16.0f, 8.0f, 1000.0f, 0.25f},
    {30.0f, 50.0f, {1.0f, 0.0f, 0.5f, 0.5f}, 48.0f, 64.0f, 2000.0f, 0.75f},
    {60.25f, 20.5f, {0.0f, 1.0f, 0.25f, 0.0f}, 96.0f, 32.0f, 4000.0f, 0.5f},
};

} // namespace

// Raw triangles are drawn with their vertices moved up and left by a sixteenth of a pixel (so
// that the raster programs' corner samples fall just inside pixels, see decodeTriangles), each
// vertex carrying the attributes' values at its moved place.
TEST(Recording, RawTrianglesDecodeToTheirVertices) {
    constexpr float Nudge = 1.0f / 16.0f;
    // An attribute's value at (x, y) on the plane through its values at the three vertices.
    auto planeAt = [](float x, float y, const float values[3]) {
        const Vertex *v = TriangleVertices;
        const float area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
        const float l1 = ((x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (y - v[0].y)) / area;
        const float l2 = ((v[1].x - v[0].x) * (y - v[0].y) - (x - v[0].x) * (v[1].y - v[0].y)) / area;
        return values[0] + l1 * (values[1] - values[0]) + l2 * (values[2] - values[0]);
    };
    auto attribute = [&](float x, float y, float Vertex::*field) {
        const float values[3] = {TriangleVertices[0].*field, TriangleVertices[1].*field, TriangleVertices[2].*field};
        return planeAt(x, y, values);
    };
    struct Case {
        uint32_t op;
        bool perspective;
        uint32_t words;
    };
    const Case cases[] = {{0x08, false, 4},  {0x09, false, 6},  {0x0A, false, 12}, {0x0B, true, 14},
                          {0x0C, false, 12}, {0x0D, false, 14}, {0x0E, true, 20},  {0x0F, false, 22}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        Recorder r;
        EXPECT_EQ(r.state->rdp->commandWordLengths[c.op], c.words);
        const std::vector<uint32_t> tri = encodeTriangle(c.op, TriangleVertices, 3, 1);
        ASSERT_EQ(tri.size(), c.words * 2);
        r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), otherMode(c.perspective ? 0x80000 : 0, 0), tri}));

        const DrawData &d = r.current().drawData;
        ASSERT_EQ(d.triPositions.size(), 12u);
        for (int v = 0; v < 3; v++) {
            const float x = TriangleVertices[v].x - Nudge, y = TriangleVertices[v].y - Nudge;
            EXPECT_NEAR(d.triPositions[v * 4 + 0], x, 1e-3);
            EXPECT_NEAR(d.triPositions[v * 4 + 1], y, 1e-3);
            EXPECT_NEAR(d.triPositions[v * 4 + 2], (c.op & 1) ? attribute(x, y, &Vertex::z) : 0.0f, 1e-3);
            const bool textured = (c.op & 2) != 0;
            const float s = attribute(x, y, &Vertex::s), t = attribute(x, y, &Vertex::t), w = attribute(x, y, &Vertex::w);
            if (textured && c.perspective) {
                EXPECT_NEAR(d.triPositions[v * 4 + 3] / (65536000.0f / w), 1.0f, 1e-3);
                EXPECT_NEAR(d.triTexcoords[v * 2 + 0], s / w * 1024.0f, 1e-3 * 1024);
                EXPECT_NEAR(d.triTexcoords[v * 2 + 1], t / w * 1024.0f, 1e-3 * 1024);
            } else {
                EXPECT_EQ(d.triPositions[v * 4 + 3], 1.0f);
                EXPECT_NEAR(d.triTexcoords[v * 2 + 0], textured ? s / 32.0f : 0.0f, 1e-3);
                EXPECT_NEAR(d.triTexcoords[v * 2 + 1], textured ? t / 32.0f : 0.0f, 1e-3);
            }
            for (int ch = 0; ch < 4; ch++) {
                const float values[3] = {TriangleVertices[0].rgba[ch], TriangleVertices[1].rgba[ch], TriangleVertices[2].rgba[ch]};
                EXPECT_NEAR(d.triColors[v * 4 + ch], (c.op & 4) ? planeAt(x, y, values) : 0.0f, 1e-3);
            }
        }
        EXPECT_EQ(r.state->drawCall.triangleCount, 1u);
        EXPECT_EQ(r.state->drawCall.textureTile, 3);
        EXPECT_EQ(r.state->drawCall.textureLevels, 2);
    }
}

TEST(Recording, TextureCoordinateWithoutPerspective) {
    // S of 32.0 (the 16.16 value 32: texels x 32) is texel 1.
    Recorder r;
    Vertex v[3];
    std::copy(std::begin(TriangleVertices), std::end(TriangleVertices), v);
    for (Vertex &vertex : v) {
        vertex.s = 32.0f;
    }
    r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), encodeTriangle(0x0A, v, 0, 0)}));
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(r.current().drawData.triTexcoords[i * 2], 1.0f, 1e-3);
    }
}

TEST(Recording, ATriangleCutAtAnyPointCarriesOver) {
    const std::vector<uint32_t> stream = join({colorImage(0, 2, 320, 0x100000), encodeTriangle(0x0F, TriangleVertices, 0, 0)});
    Recorder whole;
    whole.raw(0x200000, stream);
    const std::vector<float> expected = whole.current().drawData.triPositions;
    ASSERT_EQ(expected.size(), 12u);
    // Cuts inside the 176-byte command, on word boundaries, in one or two places.
    for (uint32_t cut = 12; cut < 8 + 176; cut += 20) {
        SCOPED_TRACE(cut);
        Recorder split;
        split.rawSplit(0x200000, stream, {cut, std::min<uint32_t>(cut + 44, 8 + 172)});
        EXPECT_EQ(split.current().drawData.triPositions, expected);
        EXPECT_EQ(split.state->rdp->pendingCommandBytes, 0u);
    }
}

TEST(Recording, PairBoundaries) {
    struct Case {
        const char *name;
        std::vector<uint32_t> between;        // raw words between two fill rectangles
        std::function<void(Recorder &)> act;  // or an action on the RDP
        uint32_t pairs;
        uint32_t firstReason;
    };
    const std::vector<Case> cases = {
        {"no change", {}, nullptr, 1, 5},
        {"same colour image again", colorImage(0, 2, 320, 0x100000), nullptr, 1, 5},
        {"colour image change", colorImage(0, 2, 320, 0x180000), nullptr, 2, 3},
        {"depth image change", depthImage(0x300000), nullptr, 2, 4},
        // Rows 0-20 of the 640-byte rows were drawn: a load over row 10 closes the pair.
        {"load over drawn rows", {}, [](Recorder &r) { r.state->rdp->checkImageOverlap(0x100000 + 640 * 10, 0x100000 + 640 * 11); }, 2, 1},
        {"load above the drawn rows", {}, [](Recorder &r) { r.state->rdp->checkImageOverlap(0x100000 - 640 * 4, 0x100000); }, 1, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), otherMode(Fill, 0), fillRect(0, 0, 400, 80)}));
        if (!c.between.empty()) {
            r.raw(0x210000, c.between);
        }
        if (c.act) {
            c.act(r);
        }
        r.raw(0x220000, join({fillRect(0, 0, 400, 80), fullSync()}));
        const Workload &w = r.handedOver();
        EXPECT_EQ(w.fbPairCount, c.pairs);
        EXPECT_EQ(w.fbPairSubmitted, c.pairs);  // every pair once
        EXPECT_EQ(uint32_t(w.fbPairs[0].flushReason), c.firstReason);
        EXPECT_EQ(w.fbPairs[0].gameCallCount, c.pairs == 1 ? 2u : 1u);
        if (c.pairs == 2) {
            EXPECT_EQ(uint32_t(w.fbPairs[1].flushReason), 5u);
        }
    }
}

TEST(Recording, SettersMarkOnceAndTheNextDrawReloads) {
    Recorder r;
    r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), otherMode(Fill, 0), fillRect(0, 0, 40, 40)}));
    r.raw(0x210000, join({fillColor(1), fillColor(2), envColor(0xFF0000FF), fillRect(0, 0, 40, 40), fillRect(0, 0, 40, 40), fullSync()}));
    const Projection &projection = r.handedOver().fbPairs[0].projections[0];
    ASSERT_EQ(projection.gameCallCount, 3u);  // every rectangle is a call of its own
    EXPECT_EQ(projection.gameCalls[1].callDesc.fillColor, 2u);
    EXPECT_EQ(projection.gameCalls[1].callDesc.envColor.x, 1.0f);
    // A call's drawStatus names what ended it: the setters ended the first call.
    DrawStatus ended(projection.gameCalls[0].callDesc.drawStatus);
    EXPECT_TRUE(ended.isChanged(DrawAttribute::FillColor));
    EXPECT_TRUE(ended.isChanged(DrawAttribute::EnvColor));
    EXPECT_FALSE(ended.isChanged(DrawAttribute::OtherMode));
    EXPECT_FALSE(DrawStatus(projection.gameCalls[1].callDesc.drawStatus).isChanged());
}

TEST(Recording, ARectangleClosesPendingTriangles) {
    Recorder r;
    r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), encodeTriangle(0x08, TriangleVertices, 0, 0), encodeTriangle(0x08, TriangleVertices, 0, 0)}));
    EXPECT_EQ(r.state->drawCall.triangleCount, 2u);  // raw triangles share a call
    r.raw(0x210000, join({otherMode(Fill, 0), fillRect(0, 0, 40, 40), fullSync()}));
    const FramebufferPair &pair = r.handedOver().fbPairs[0];
    ASSERT_EQ(pair.projectionCount, 2u);
    EXPECT_EQ(pair.projections[0].type, Projection::Type::Triangle);
    EXPECT_EQ(pair.projections[0].gameCalls[0].callDesc.triangleCount, 2u);
    EXPECT_EQ(pair.projections[1].type, Projection::Type::Rectangle);
    EXPECT_FALSE(pair.fillRectOnly);
    EXPECT_EQ(r.handedOver().gameCallCount, 2u);
}

TEST(Recording, SampleExtentsOfCallTiles) {
    struct Case {
        const char *name;
        uint32_t line, cms, masks, lrs;
        bool valid;
        uint16_t sampleWidth;
    };
    const Case cases[] = {
        {"clamped 16x16 RGBA16", 4, 2, 4, 60, true, 16},
        {"wrapped with mask 3", 4, 0, 3, 60, true, 8},
        {"clamped beyond the mask", 4, 2, 3, 60, true, 8},
        {"no mask clamps", 4, 0, 0, 124, true, 32},
        {"line 0", 0, 2, 4, 60, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        RDP &rdp = *r.state->rdp;
        rdp.setColorImage(0, 2, 320, 0x100000);
        rdp.setOtherMode(0, 0);
        // (TEXEL0 - 0) * 1 + 0 in the second cycle samples tile 0.
        rdp.setCombine(0x00000000FC000021ull);
        rdp.setTile(0, 0, 2, c.line, 0, 0, 2, c.cms, 4, c.masks, 0, 0);
        rdp.setTileSize(0, 0, 0, c.lrs, 60);
        rdp.drawTexRect(0, 0, 64, 64, 0, 0, 0, 0x400, 0x400, false);
        const DrawData &d = r.current().drawData;
        ASSERT_EQ(r.state->drawCall.tileCount, 1u);
        const DrawCallTile &tile = d.callTiles.at(r.state->drawCall.tileIndex);
        EXPECT_EQ(tile.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(tile.sampleWidth, c.sampleWidth);
            EXPECT_EQ(tile.sampleHeight, 16);
            EXPECT_EQ(tile.lineWidth, 16);
            EXPECT_EQ(d.rdpTiles[0].stride, c.line * 8);
            // The rectangle sampled texels 0 to 16 of the tile.
            EXPECT_EQ(tile.sampledRect, FixedRect(0, 0, 16, 16));
        } else {
            EXPECT_EQ(d.rdpTiles[0].stride, 0u);
        }
    }
}

TEST(Recording, SpriteBrackets) {
    Recorder r;
    r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), otherMode(Fill, 0), fillRect(0, 0, 40, 40)}));
    r.state->endSpriteCommand();  // none open: nothing
    r.state->startSpriteCommand(0xABC);
    r.raw(0x210000, join({fillRect(0, 0, 40, 40), fillRect(0, 0, 80, 40)}));
    r.state->startSpriteCommand(0xABC);  // the open command: nothing
    r.state->endSpriteCommand();
    r.state->startSpriteCommand(0xDEF);
    r.state->endSpriteCommand();  // drew nothing: not listed
    r.raw(0x220000, fullSync());
    const Workload &w = r.handedOver();
    ASSERT_EQ(w.s2dCommands.size(), 1u);
    EXPECT_EQ(w.s2dCommands[0].command, 0xABCu);
    EXPECT_EQ(w.s2dCommands[0].firstCall, 1u);
    EXPECT_EQ(w.s2dCommands[0].callCount, 2u);
}

TEST(Recording, EmptyFramesAndPendingOperations) {
    Recorder r;
    r.raw(0x200000, fullSync());
    EXPECT_EQ(r.handedOver().workloadId, 1u);
    EXPECT_EQ(r.handedOver().fbPairCount, 0u);
    EXPECT_EQ(r.queue->writeCursor, 1);

    // An operation waiting with no pair opens one for the current colour image.
    r.raw(0x200000, colorImage(0, 2, 320, 0x140000));
    r.state->pendingDiscards.push_back(0x500000);
    r.raw(0x200000, fullSync());
    const Workload &w = r.handedOver();
    ASSERT_EQ(w.fbPairCount, 1u);
    EXPECT_EQ(w.fbPairs[0].colorAddress, 0x140000u);
    EXPECT_EQ(w.fbPairs[0].discards, std::vector<uint32_t>{0x500000});
    EXPECT_FALSE(r.state->hasFramebufferOperationsPending());
}

TEST(Recording, GameRateAndFrameValues) {
    Recorder r;
    for (uint32_t f : {2, 2, 2}) {
        r.state->viHistory.pushFactor(f);
    }
    r.state->setDitherNoiseStrength(0.5f);
    r.raw(0x200000, fullSync());
    EXPECT_EQ(r.handedOver().gameRate, 30u);
    EXPECT_EQ(r.handedOver().ditherNoiseStrength, 0.5f);
    EXPECT_EQ(r.state->ditherNoiseStrength, 1.0f);  // one frame only

    r.queue->threadAdvanceBarrier();  // the render thread drew the first frame
    r.state->setRefreshRate(20);
    r.raw(0x200000, fullSync());
    EXPECT_EQ(r.handedOver().gameRate, 20u);
    EXPECT_EQ(r.state->extendedRefreshRate, 0xFFFF);
    r.queue->threadAdvanceBarrier();
    r.state->viHistory.pushFactor(3);
    r.raw(0x200000, fullSync());
    EXPECT_EQ(r.handedOver().gameRate, 0u);
}

TEST(Recording, FramesGoRoundTheRing) {
    Recorder r;
    for (uint32_t frame = 0; frame < 8; frame++) {
        r.raw(0x200000, fillFrame(Fill));
        const Workload &w = r.handedOver();
        EXPECT_EQ(w.workloadId, frame + 1);
        EXPECT_EQ(onlyCall(w).callIndex, 0u);
        EXPECT_EQ(w.drawData.triPositions.size(), 24u);
        // Play the render thread: the slot drawn is freed.
        r.queue->threadAdvanceBarrier();
    }
    EXPECT_EQ(r.queue->writeCursor, 0);
    EXPECT_EQ(r.state->frameCounter, 8u);
}

TEST(Recording, RDRAMCheckUploadsImagesTheCPUChanged) {
    Recorder r;
    r.raw(0x200000, fillFrame(Fill));
    Framebuffer *fb = r.state->framebufferManager.find(0x100000);
    ASSERT_NE(fb, nullptr);
    r.state->framebufferManager.hashTracking(r.ram.data());
    r.state->checkRDRAMPending = true;
    // The CPU rewrites a few pixels: the next display list schedules a write of the change.
    r.ram.writeHalf(0x100000 + 640 * 3, 0x1234);
    r.raw(0x200000, join({fillRect(0, 0, 40, 40), fullSync()}));
    ASSERT_EQ(r.handedOver().fbPairCount, 1u);
    const FramebufferPair &pair = r.handedOver().fbPairs[0];
    // The first upload of an image counts all of it, so it is discarded.
    EXPECT_EQ(pair.discards, std::vector<uint32_t>{0x100000});
    EXPECT_FALSE(r.state->checkRDRAMPending);
}

TEST(Recording, ImageAddressMasks) {
    struct Case {
        bool extended;
        uint32_t address, masked;
    };
    const Case cases[] = {{true, 0x80400000, 0x00400000}, {true, 0x0A400000, 0x00400000}, {false, 0x8F400000, 0x00400000}, {true, 0x8F400010, 0x0F400010}};
    for (const Case &c : cases) {
        Recorder r;
        r.state->setExtendedRDRAM(c.extended);
        EXPECT_EQ(r.state->rdp->maskAddress(c.address), c.masked) << std::hex << c.address;
    }
}

TEST(Recording, ALoadOverDrawnDepthRowsClosesThePair) {
    Recorder r;
    // Depth is updated (other-mode L bit 5) while rows 0-9 are drawn.
    r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), depthImage(0x300000), otherMode(OneCycle, 0x20), fillRect(0, 0, 400, 40)}));
    r.state->flush();  // the pair knows depth was written once the call is closed
    // Rows of the colour image below the drawn ones close nothing; drawn depth rows do.
    r.state->rdp->checkImageOverlap(0x100000 + 640 * 20, 0x100000 + 640 * 21);
    EXPECT_EQ(r.current().fbPairSubmitted, 0u);
    r.state->rdp->checkImageOverlap(0x300000 + 640 * 5, 0x300000 + 640 * 6);
    EXPECT_EQ(r.current().fbPairSubmitted, 1u);
    EXPECT_EQ(r.current().fbPairs[0].flushReason, FramebufferPair::FlushReason::SamplingFromDepthImage);
    EXPECT_TRUE(r.current().fbPairs[0].depthWrite);
    const Framebuffer *depth = r.state->framebufferManager.find(0x300000);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->lastWriteFmt, DepthFormat);
    EXPECT_EQ(depth->modifiedBytes, 640u * 10);
}

// The same while the call that drew the depth rows is still open, as when a display list loads
// from its depth image right after drawing: the load still closes the pair first.
TEST(Recording, ALoadOverDepthRowsOfTheOpenCallClosesThePair) {
    Recorder r;
    r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), depthImage(0x300000), otherMode(OneCycle, 0x20), fillRect(0, 0, 400, 40)}));
    ASSERT_EQ(r.state->drawCall.triangleCount, 2u);
    r.state->rdp->checkImageOverlap(0x300000 + 640 * 5, 0x300000 + 640 * 6);
    EXPECT_EQ(r.current().fbPairSubmitted, 1u);
    EXPECT_EQ(r.current().fbPairs[0].flushReason, FramebufferPair::FlushReason::SamplingFromDepthImage);
    EXPECT_EQ(r.current().fbPairs[0].gameCallCount, 1u);
    const Framebuffer *depth = r.state->framebufferManager.find(0x300000);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->modifiedBytes, 640u * 10);
}

TEST(Recording, LoadingAMicrocodeFromAListFlushesFirst) {
    Recorder r;
    r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), otherMode(Fill, 0), fillRect(0, 0, 40, 40)}));
    EXPECT_EQ(r.state->drawCall.triangleCount, 2u);
    r.interpreter.loadUCodeGBI(0x3000000, 0x3100000, true);
    EXPECT_EQ(r.state->drawCall.triangleCount, 2u);
    r.interpreter.loadUCodeGBI(0x3000000, 0x3100000, false);
    EXPECT_EQ(r.state->drawCall.triangleCount, 0u);
    EXPECT_EQ(r.current().gameCallCount, 1u);
}

// Draws before the first colour image have no pair to go to: they are not recorded, and the
// calls after them take the first places of the frame's per-call arrays, their vertices too
// (the dropped rectangle's call took the first index and its vertices the first places, so the
// call drawn read another call's parameters, past the end of the arrays, and drew the dropped
// rectangle's corners).
TEST(Recording, DrawsBeforeTheFirstColorImageAreNotRecorded) {
    Recorder r;
    r.raw(0x200000, join({scissor(0, 0, 1280, 960), otherMode(Fill, 0), fillColor(0x11111111), fillRect(0, 0, 40, 40), colorImage(0, 2, 320, 0x100000),
                          fillColor(0x22222222), fillRect(0, 0, 80, 80), fullSync()}));
    const Workload &w = r.handedOver();
    const DrawCall &call = onlyCall(w);
    EXPECT_EQ(call.fillColor, 0x22222222u);
    EXPECT_EQ(call.rect, FixedRect(0, 0, 83, 83));
    EXPECT_EQ(call.callIndex, 0u);
    EXPECT_EQ(w.gameCallCount, 1u);
    EXPECT_EQ(w.drawData.rdpParams.size(), 1u);
    EXPECT_EQ(w.fbPairs[0].projections[0].gameCalls[0].rawVertexStart, 0u);
    EXPECT_EQ(w.drawData.triPositions.size(), 24u);
}

// The tiles a call samples follow its combiner: a combiner change alone (the tile, its size, the
// other mode and the texture state untouched) that makes the next rectangle sample more tiles
// records those tiles for it, and one that samples fewer leaves no stale ones.
TEST(Recording, ACombinerChangeDecidesTheTilesOfTheNextCall) {
    const CombinerCycle shade = {15, 15, 31, 4, 7, 7, 7, 4};
    const CombinerCycle texel0 = {15, 15, 31, 1, 7, 7, 7, 1};
    const CombinerCycle texel1 = {15, 15, 31, 2, 7, 7, 7, 2};
    struct Case {
        const char *name;
        uint32_t cycle;
        std::vector<uint32_t> first, second;
        uint32_t firstTiles, secondTiles;
    };
    const std::vector<Case> cases = {
        {"shade, then texel 0", OneCycle, setCombine(shade), setCombine(texel0), 0, 1},
        {"texel 0, then shade", OneCycle, setCombine(texel0), setCombine(shade), 1, 0},
        {"texel 0, then texel 1 in the first cycle", TwoCycle, setCombine(texel0, shade), setCombine(texel1, shade), 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), scissor(0, 0, 1280, 960), otherMode(c.cycle, 0), setTile(0, 0, 2, 4, 0),
                              tileSize(0, 0, 0, 60, 60), setTile(1, 0, 2, 4, 0x100), tileSize(1, 0, 0, 60, 60), c.first,
                              texRect(0, 0, 64, 64, 0, 0, 0, 0x400, 0x400), c.second, texRect(0, 0, 64, 64, 0, 0, 0, 0x400, 0x400), fullSync()}));
        const Workload &w = r.handedOver();
        ASSERT_EQ(w.fbPairCount, 1u);
        const Projection &projection = w.fbPairs[0].projections[0];
        ASSERT_EQ(projection.gameCallCount, 2u);
        const DrawCall &first = projection.gameCalls[0].callDesc;
        const DrawCall &second = projection.gameCalls[1].callDesc;
        EXPECT_EQ(first.tileCount, c.firstTiles);
        EXPECT_EQ(second.tileCount, c.secondTiles);
        if (second.tileCount != c.secondTiles) {
            continue;
        }
        ASSERT_LE(uint64_t(second.tileIndex) + second.tileCount, w.drawData.callTiles.size());
        for (uint32_t i = 0; i < second.tileCount; i++) {
            const DrawCallTile &tile = w.drawData.callTiles[second.tileIndex + i];
            EXPECT_TRUE(tile.valid) << i;
            EXPECT_EQ(tile.loadTile.tmem, i == 0 ? 0u : 0x100u) << i;
        }
    }
}

// The extended RDP switches (upscale 2D, true bilinear, scale LOD) hold for the frame that set
// them: the next frame's calls are drawn without them though nothing else changes.
TEST(Recording, ExtendedRDPFlagsLastOneFrame) {
    Recorder r;
    r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), scissor(0, 0, 1280, 960), otherMode(Fill, 0)}));
    RDP &rdp = *r.state->rdp;
    rdp.forceUpscale2D(true);
    rdp.forceTrueBilerp(2);
    rdp.forceScaleLOD(true);
    r.raw(0x210000, join({fillRect(0, 0, 40, 40), fullSync()}));
    EXPECT_EQ(onlyCall(r.handedOver()).extendedRDPFlags, 0xDu);
    r.queue->threadAdvanceBarrier();
    r.raw(0x220000, join({fillRect(0, 0, 40, 40), fullSync()}));
    EXPECT_EQ(onlyCall(r.handedOver()).extendedRDPFlags, 0u);
}
