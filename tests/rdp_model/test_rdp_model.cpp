// Checks of the RDP model by hand: values worked out from the console's equations.
#include <gtest/gtest.h>

#include "rdp_model.hpp"

namespace {

using rdpmodel::Color;

// Set-combine words with the same equation in both cycles: colour (a - b) * c + d, alpha likewise.
rdpmodel::Words combinerWords(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t aa, uint32_t ab, uint32_t ac, uint32_t ad) {
    rdpmodel::Words w;
    w.ccL = (a << 20) | (c << 15) | (aa << 12) | (ac << 9) | (a << 5) | c;
    w.ccH = (b << 28) | (b << 24) | (aa << 21) | (ac << 18) | (d << 15) | (ab << 12) | (ad << 9) | (d << 6) | (ab << 3) | ad;
    return w;
}

constexpr uint32_t Combined = 0, Texel0 = 1, Prim = 3, Shade = 4, Env = 5, One = 6, ZeroABD = 7, ZeroC = 31, ZeroAB = 15;

rdpmodel::Scene quadScene(const rdpmodel::Words &words, Color shade) {
    rdpmodel::Scene scene;
    scene.width = 4;
    scene.height = 2;
    rdpmodel::Draw draw;
    draw.words = words;
    draw.quad = {0, 0, 4, 2};
    draw.quad.shade = {float(shade.r), float(shade.g), float(shade.b), float(shade.a)};
    scene.draws.push_back(draw);
    return scene;
}

TEST(RdpModel, CombinerEquation) {
    // (1 - 0) x SHADE + 0 passes shade through.
    for (int shade : {0, 1, 127, 128, 254, 255}) {
        EXPECT_EQ(rdpmodel::combine(256, 0, shade, 0), shade) << shade;
    }
    // Full-scale TEXEL0 x SHADE gives 254, not 255; anything times zero is zero.
    EXPECT_EQ(rdpmodel::combine(255, 0, 255, 0), 254);
    EXPECT_EQ(rdpmodel::combine(255, 0, 0, 0), 0);
    // (PRIM - ENV) x 128 + ENV is the midpoint, halves rounded up for either sign.
    EXPECT_EQ(rdpmodel::combine(200, 100, 128, 100), 150);
    EXPECT_EQ(rdpmodel::combine(100, 201, 128, 201), 151);
    EXPECT_EQ(rdpmodel::combine(201, 100, 128, 100), 151);

    // The same through a whole draw: one cycle reads the second set of fields.
    const Color shade{10, 128, 255, 77};
    const rdpmodel::Image image = rdpmodel::render(quadScene(combinerWords(One, ZeroAB, Shade, ZeroABD, One, ZeroABD, Shade, ZeroABD), shade));
    EXPECT_EQ(image.at(3, 1), shade);
}

TEST(RdpModel, TexelAddressing) {
    struct Case {
        int s;
        uint32_t mode;
        uint32_t mask;
        int clampMax;
        int expected;
    };
    const Case cases[] = {
        {9, 0, 8, 0, 1},   // wrapped
        {9, 1, 8, 0, 6},   // mirrored
        {-1, 0, 8, 0, 7},  // wraps below zero
        {-1, 1, 8, 0, 0},  // mirrors below zero
        {12, 2, 8, 5, 5},  // clamped before the mask
        {-3, 2, 0, 5, 0},  // clamped at the lower edge
        {7, 2, 0, -4, 0},  // inverted bounds clamp to the first texel
        {40, 0, 0, 0, 40}, // no mask, no clamp: unchanged
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rdpmodel::addressTexel(c.s, c.mode, c.mask, c.clampMax), c.expected) << c.s << " mode " << c.mode << " mask " << c.mask;
    }
}

TEST(RdpModel, TmemLayouts) {
    std::array<uint8_t, 4096> tmem = {};
    rdpmodel::Tile tile;
    tile.stride = 8;
    // RGBA16 0xF801 is opaque red; on the odd row the 32-bit halves are swapped.
    tile.siz = 2;
    tmem[0] = 0xF8, tmem[1] = 0x01;
    tmem[8 + 4] = 0x07, tmem[8 + 5] = 0xC1;
    EXPECT_EQ(rdpmodel::fetchTexel(tmem, tile, 0, 0, 0), (Color{255, 0, 0, 255}));
    EXPECT_EQ(rdpmodel::fetchTexel(tmem, tile, 0, 1, 0), (Color{0, 255, 0, 255}));
    // RGBA32 takes blue and alpha from the high half.
    tile.siz = 3;
    tmem[2048] = 0x33, tmem[2049] = 0x44;
    EXPECT_EQ(rdpmodel::fetchTexel(tmem, tile, 0, 0, 0), (Color{0xF8, 0x01, 0x33, 0x44}));
    // I4 0x9 is 153 in every channel; IA8 0xF0 is white and transparent.
    tile.fmt = 4, tile.siz = 0;
    tmem[16] = 0x39;
    tile.address = 16;
    EXPECT_EQ(rdpmodel::fetchTexel(tmem, tile, 1, 0, 0), (Color{153, 153, 153, 153}));
    tile.fmt = 3, tile.siz = 1;
    tmem[16] = 0xF0;
    EXPECT_EQ(rdpmodel::fetchTexel(tmem, tile, 0, 0, 0), (Color{255, 255, 255, 0}));
    // CI4 with an RGBA16 palette: palette 3, index 5 reads bytes 2472 and 2473.
    tile.fmt = 2, tile.siz = 0, tile.palette = 3;
    tmem[16] = 0x05;
    tmem[2472] = 0x07, tmem[2473] = 0xC1;
    EXPECT_EQ(rdpmodel::fetchTexel(tmem, tile, 1, 0, 0x8000), (Color{0, 255, 0, 255}));
    // An address past the end of TMEM wraps inside the 4096 bytes.
    tile = {};
    tile.fmt = 4, tile.siz = 1, tile.stride = 8, tile.address = 4095;
    tmem[4095] = 0x11, tmem[0] = 0x22;
    EXPECT_EQ(rdpmodel::fetchTexel(tmem, tile, 1, 0, 0).r, 0x22);
}

TEST(RdpModel, LevelOfDetail) {
    struct Case {
        float step;
        int tile;
        int fraction;
    };
    const Case cases[] = {{0.5f, 0, 0}, {1.0f, 0, 0}, {1.5f, 0, 128}, {2.0f, 1, 0}, {3.0f, 1, 128}, {16.0f, 2, 255}};
    for (const Case &c : cases) {
        const rdpmodel::LevelOfDetail lod = rdpmodel::levelOfDetail(c.step, 2, 0.0f);
        EXPECT_EQ(lod.tile, c.tile) << c.step;
        EXPECT_EQ(lod.fraction, c.fraction) << c.step;
    }
}

TEST(RdpModel, AlphaCompareAndBlender) {
    // Alpha compare against blend alpha 0x80: 0x7F is dropped, 0x80 kept.
    rdpmodel::Words words = combinerWords(ZeroAB, ZeroAB, ZeroC, Prim, ZeroABD, ZeroABD, 7, Shade);
    words.omL = 1u;
    for (int alpha : {0x7F, 0x80}) {
        rdpmodel::Scene scene = quadScene(words, {0, 0, 0, alpha});
        scene.clear = {1, 2, 3, 4};
        scene.draws[0].params.prim = {50, 60, 70, 255};
        scene.draws[0].params.blend = {0, 0, 0, 0x80};
        const Color expected = alpha == 0x80 ? Color{50, 60, 70, 0x80} : scene.clear;
        EXPECT_EQ(rdpmodel::render(scene).at(0, 0), expected) << alpha;
    }
    // Force blend of full alpha over black: the 5-bit factors give 31/32 of the colour.
    words = combinerWords(ZeroAB, ZeroAB, ZeroC, Prim, ZeroABD, ZeroABD, 7, One);
    words.omL = (1u << 14) | (1u << 22); // P combined, A combined alpha, M memory, B 1 - A
    rdpmodel::Scene scene = quadScene(words, {});
    scene.draws[0].params.prim = {255, 128, 0, 255};
    EXPECT_EQ(rdpmodel::render(scene).at(1, 1), (Color{247, 124, 0, 255}));
    // Two cycles with fog in the first: fog x shade alpha + combined x (1 - shade alpha).
    words = combinerWords(ZeroAB, ZeroAB, ZeroC, Prim, ZeroABD, ZeroABD, 7, One);
    words.omH = 1u << 20;
    words.omL = (3u << 30) | (2u << 26) | (0u << 22) | (0u << 18) | (0u << 28) | (3u << 24) | (0u << 20) | (2u << 16);
    scene = quadScene(words, {0, 0, 0, 128});
    scene.draws[0].params.prim = {0, 0, 200, 255};
    scene.draws[0].params.fog = {255, 0, 0, 255};
    // a = 128 >> 3 = 16, b = 127 >> 3 = 15: red 255 x 16 >> 5, blue 200 x 16 >> 5.
    EXPECT_EQ(rdpmodel::render(scene).at(2, 0), (Color{127, 0, 100, 255}));
}

} // namespace

// Pixels of the triangle (0,0) (4,0) (0,4): whole squares inside, squares the slope crosses, and
// squares that only touch an edge or a corner.
TEST(RdpModel, TriangleCoverage) {
    using rdpmodel::PixelCoverage;
    const std::array<int, 3> x = {0, 4, 0}, y = {0, 0, 4};
    struct Case {
        int px, py;
        PixelCoverage expected;
    };
    const Case cases[] = {
        {0, 0, PixelCoverage::Inside},  {1, 1, PixelCoverage::Inside},  {3, 0, PixelCoverage::Cut},      {0, 3, PixelCoverage::Cut},
        {2, 1, PixelCoverage::Cut},     {2, 2, PixelCoverage::Outside}, {4, 0, PixelCoverage::Outside},  {0, 4, PixelCoverage::Outside},
        {-1, 0, PixelCoverage::Outside}, {0, -1, PixelCoverage::Outside},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rdpmodel::triangleCoverage(x, y, c.px, c.py), c.expected) << c.px << "," << c.py;
    }
    // The same triangle given in the other winding; a triangle without area covers nothing.
    EXPECT_EQ(rdpmodel::triangleCoverage({0, 0, 4}, {0, 4, 0}, 1, 1), PixelCoverage::Inside);
    EXPECT_EQ(rdpmodel::triangleCoverage({0, 2, 4}, {0, 2, 4}, 1, 1), PixelCoverage::Outside);
}

// A fill word's halves alternate along a 16-bit row; an odd width shifts the next row by one.
TEST(RdpModel, FillHalves) {
    EXPECT_EQ(rdpmodel::fillPixel16(0xAAAABBBB, 0x100000, 320, 0, 0), 0xAAAA);
    EXPECT_EQ(rdpmodel::fillPixel16(0xAAAABBBB, 0x100000, 320, 1, 0), 0xBBBB);
    EXPECT_EQ(rdpmodel::fillPixel16(0xAAAABBBB, 0x100000, 320, 0, 1), 0xAAAA);
    EXPECT_EQ(rdpmodel::fillPixel16(0xAAAABBBB, 0x100000, 3, 0, 1), 0xBBBB);
    EXPECT_EQ(rdpmodel::fillPixel16(0xAAAABBBB, 0x100002, 320, 0, 0), 0xBBBB);
}

// A fill word's bytes follow each other along an 8-bit row, from the image's place in the word.
TEST(RdpModel, FillBytes) {
    const uint8_t firstRow[6] = {0x12, 0x34, 0x56, 0x78, 0x12, 0x34};
    for (int x = 0; x < 6; x++) EXPECT_EQ(rdpmodel::fillPixel8(0x12345678, 0x100000, 320, x, 0), firstRow[x]) << x;
    EXPECT_EQ(rdpmodel::fillPixel8(0x12345678, 0x100001, 320, 0, 0), 0x34);
    EXPECT_EQ(rdpmodel::fillPixel8(0x12345678, 0x100000, 321, 0, 1), 0x34);
}
