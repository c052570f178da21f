// Checks of the RDP model by hand: values worked out from the console's equations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

[[maybe_unused]] constexpr uint32_t Combined = 0, Texel0 = 1, Prim = 3, Shade = 4, Env = 5, One = 6, ZeroABD = 7, ZeroC = 31, ZeroAB = 15;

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

TEST(RdpModel, CoverageTimesAlphaLeavesTexelsBelowAnEighthUnwrittenWhenAntiAliased) {
    // A fully covered pixel times alpha keeps alpha >> 5 of its eight eighths of coverage; with
    // anti-aliasing one left with none is not drawn, without it the pixel's centre decides.
    constexpr uint32_t AntiAliased = 1u << 3, TimesAlpha = 1u << 12, AlphaFromCoverage = 1u << 13;
    struct Case {
        uint32_t omL;
        int alpha;
        bool drawn;
        int writtenAlpha;
    };
    const Case cases[] = {
        {AntiAliased | TimesAlpha | AlphaFromCoverage, 0, false, 0},
        {AntiAliased | TimesAlpha | AlphaFromCoverage, 31, false, 0},
        {AntiAliased | TimesAlpha | AlphaFromCoverage, 32, true, 32},
        {AntiAliased | TimesAlpha, 31, false, 0},
        {AntiAliased | TimesAlpha, 200, true, 200},
        {TimesAlpha | AlphaFromCoverage, 0, true, 0},
        {AntiAliased | AlphaFromCoverage, 0, true, 255},
        {AntiAliased, 0, true, 0},
    };
    const rdpmodel::Words combiner = combinerWords(ZeroAB, ZeroAB, ZeroC, Prim, ZeroABD, ZeroABD, 7, Shade);
    for (const Case &c : cases) {
        rdpmodel::Words words = combiner;
        words.omL = c.omL;
        rdpmodel::Scene scene = quadScene(words, {0, 0, 0, c.alpha});
        scene.clear = {1, 2, 3, 4};
        scene.draws[0].params.prim = {50, 60, 70, 255};
        const Color expected = c.drawn ? Color{50, 60, 70, c.writtenAlpha} : scene.clear;
        EXPECT_EQ(rdpmodel::render(scene).at(1, 1), expected) << "other mode " << c.omL << ", alpha " << c.alpha;
    }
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

// Edges in quarter pixels: an upper or left edge keeps the pixel it lies in, a lower or right edge
// the pixel it ends in past its corner; whole-pixel edges keep [ul, lr).
TEST(RdpModel, FractionalEdges) {
    struct Case {
        int ul, lr;
        int first, last; // the pixels kept
    };
    const Case cases[] = {
        {40, 80, 10, 19},  // whole pixels
        {41, 80, 10, 19},  // 10.25: the pixel the edge starts in
        {43, 81, 10, 20},  // 10.75 to 20.25
        {42, 82, 10, 20},  // 10.5 to 20.5
        {44, 83, 11, 20},  // 11 to 20.75
        {40, 41, 10, 10},  // a quarter of a pixel still keeps it
        {41, 43, 10, 10},  // inside one pixel
        {43, 44, 10, 10},  // the last quarter of a pixel
        {44, 44, 0, -1},   // no width
        {-6, 3, -2, 0},    // left of zero: -1.5 to 0.75
    };
    for (const Case &c : cases) {
        int first = 1000, last = -1;
        for (int p = -8; p < 40; p++) {
            if (!rdpmodel::edgesKeep(c.ul, c.lr, p)) continue;
            first = std::min(first, p), last = std::max(last, p);
        }
        if (c.last < c.first) {
            EXPECT_EQ(last, -1) << c.ul << ".." << c.lr;
            continue;
        }
        EXPECT_EQ(first, c.first) << c.ul << ".." << c.lr;
        EXPECT_EQ(last, c.last) << c.ul << ".." << c.lr;
    }
    // The scissor keeps a pixel by the same rule on both axes.
    EXPECT_TRUE(rdpmodel::scissorKeeps(166, 125, 795, 594, 41, 31));
    EXPECT_TRUE(rdpmodel::scissorKeeps(166, 125, 795, 594, 198, 148));
    EXPECT_FALSE(rdpmodel::scissorKeeps(166, 125, 795, 594, 199, 100));
    EXPECT_FALSE(rdpmodel::scissorKeeps(166, 125, 795, 594, 100, 30));
}

// S and T of a rectangle's pixels, taken at their upper-left corners: the texel a pixel shows is
// the one its corner lies in.
TEST(RdpModel, RectangleCoordinates) {
    struct Case {
        const char *name;
        rdpmodel::Rectangle rect;
        int x, y;
        int s, t; // 10.5
    };
    const Case cases[] = {
        {"first pixel takes the start", {40, 40, 80, 80, 0, 0, 2048, 2048}, 10, 10, 0, 0},
        {"two texels a pixel: texels 0, 2, 4", {40, 40, 80, 80, 0, 0, 2048, 2048}, 12, 11, 4 * 32, 2 * 32},
        {"2.5 x 1.25", {0, 0, 80, 80, 0, 0, 2560, 1280}, 3, 3, 240, 120},
        {"half a texel start", {0, 0, 80, 80, 16, 16, 1024, 1024}, 2, 0, 80, 16},
        {"0.75 steps from a quarter", {0, 0, 80, 80, 8, 24, 768, 768}, 3, 5, 8 + 72, 24 + 120},
        // The left edge at 10.5: pixel 10's corner lies half a pixel before the start.
        {"left edge inside a pixel", {42, 40, 80, 80, 64, 0, 1024, 1024}, 10, 10, 64 - 16, 0},
        {"left edge inside a pixel, next pixel", {42, 40, 80, 80, 64, 0, 1024, 1024}, 11, 10, 64 + 16, 0},
        // T steps per whole row from the row the upper edge lies in.
        {"top edge inside a pixel", {40, 42, 80, 80, 0, 64, 1024, 1024}, 10, 10, 0, 64},
        {"top edge inside a pixel, next row", {40, 42, 80, 80, 0, 64, 1024, 1024}, 10, 11, 0, 96},
        // Cut toward minus infinity: -700 / 128 steps a quarter of a pixel before the start.
        {"negative fractions round down", {1, 0, 80, 80, 0, 0, 700, 1024}, 0, 0, -6, 0},
        {"flip: S down the rows, T along x", {42, 40, 80, 80, 0, 0, 2048, 1024, true}, 11, 12, 128, 16},
        // A third of a texel a pixel: S from the left edge at 10.5, 342 x 5.5 / 1024 texels.
        {"a third of a texel a pixel from a left edge inside a pixel", {42, 40, 160, 160, 0, 0, 342, 342}, 16, 13, 58, 32},
    };
    for (const Case &c : cases) {
        const std::array<int, 2> st = rdpmodel::rectangleCoordinates(c.rect, c.x, c.y);
        EXPECT_EQ(st[0], c.s) << c.name;
        EXPECT_EQ(st[1], c.t) << c.name;
    }

    // Three pixels a texel: at 342/1024 a pixel, pixel 3k's corner lies on texel k (1026k/1024) and
    // the pixel shows it; at 341/1024 the corner lies just before it (1023k/1024), so pixel 3k
    // still shows texel k - 1, where the pixel's centre would show texel k. T down the rows alike.
    struct Run {
        int step;
        std::array<int, 10> texels; // at pixels 0 to 9 from the rectangle's corner
    };
    const Run runs[] = {
        {342, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3}},
        {341, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2}},
    };
    for (const Run &r : runs) {
        const rdpmodel::Rectangle rect{40, 40, 160, 160, 0, 0, r.step, r.step};
        for (int k = 0; k < 10; k++) {
            EXPECT_EQ(rdpmodel::rectangleCoordinates(rect, 10 + k, 10)[0] >> 5, r.texels[size_t(k)]) << "S, step " << r.step << ", pixel " << k;
            EXPECT_EQ(rdpmodel::rectangleCoordinates(rect, 10, 10 + k)[1] >> 5, r.texels[size_t(k)]) << "T, step " << r.step << ", pixel " << k;
        }
    }
}

// A tile's shift moves the 10.5 value: doubling a T that lies between two steps gives an even
// step, so a filter sees fractions in 1/16 steps, not the finer fraction before the shift.
TEST(RdpModel, ShiftMovesTheFixedPointValue) {
    rdpmodel::Scene scene;
    scene.width = 1;
    scene.height = 1;
    // Texel (0, t) holds 64 t; odd rows keep their first texel in the word's second half.
    for (int t = 0; t < 4; t++) scene.tmem[size_t(t) * 8 + ((t & 1) != 0 ? 4 : 0)] = uint8_t(t * 64);
    rdpmodel::Draw draw;
    draw.words = combinerWords(ZeroAB, ZeroAB, ZeroC, Texel0, ZeroABD, ZeroABD, 7, Texel0);
    draw.words.omH = 2u << 12; // bilinear filter: three-point
    rdpmodel::Tile tile;
    tile.fmt = 4, tile.siz = 1, tile.stride = 8;
    tile.shiftT = 2.0f;
    tile.maskT = 4;
    draw.tiles = {tile};
    // T = 0.515625 (16.5 steps): doubled as the fixed-point 16 steps, 32 steps: texel 1 exactly.
    draw.quad = {0, 0, 1, 1};
    draw.quad.t = 0.515625f;
    scene.draws.push_back(draw);
    EXPECT_EQ(rdpmodel::render(scene).at(0, 0).r, 64);
}

// Copy mode, flipped: S steps by rows, T by fours of pixels, and each four pixels show four texels
// along S: pixel (5, 1) is second in its four (one texel on in S) of the second four (T 1), in row 1
// (S 1).
TEST(RdpModel, CopyModeWritesFourTexelsAlongSAStep) {
    rdpmodel::Scene scene;
    scene.width = 8;
    scene.height = 2;
    std::vector<uint8_t> image(256);
    for (uint32_t k = 0; k < 256; k++) image[k] = uint8_t(k);
    rdpmodel::loadTile(scene.tmem, image, 16, 16, 0, 16, false);
    rdpmodel::Draw draw;
    draw.words.omH = 2u << 20;
    rdpmodel::Tile tile;
    tile.fmt = 4, tile.siz = 1, tile.stride = 16;
    draw.tiles = {tile};
    draw.rectangle = rdpmodel::Rectangle{0, 0, 7 << 2, 1 << 2, 0, 0, 1024, 1024, true};
    scene.draws.push_back(draw);
    const rdpmodel::Image out = rdpmodel::render(scene);
    EXPECT_EQ(out.at(5, 1).r, 16 * 1 + 2);
    EXPECT_EQ(out.at(3, 0).r, 3);
    EXPECT_EQ(out.at(4, 0).r, 16);
}

// A triangle command's plane: S = 3 + x / 4 + y / 2 written as the command holds it, from a major
// edge that starts at x 10 on scanline 4 and moves half a pixel left per scanline (S steps 3/8
// per scanline along it). The plane comes back whole, and the console's value is known except
// just above a whole value, and everywhere along an edge down a pixel boundary.
TEST(RdpModel, TrianglePlaneAndWhatTheConsoleLeavesUnknown) {
    auto fixed = [](double v) { return int32_t(std::lround(v * 65536.0)); };
    const rdpmodel::Plane p = rdpmodel::trianglePlane(fixed(10.0), fixed(-0.5), 4, fixed(7.5), fixed(0.25), fixed(0.375));
    EXPECT_DOUBLE_EQ(p.value, 3.0);
    EXPECT_DOUBLE_EQ(p.perX, 0.25);
    EXPECT_DOUBLE_EQ(p.perY, 0.5);
    EXPECT_DOUBLE_EQ(p.at(12.0, 8.0), 10.0);

    struct Case {
        double value, perX;
        bool boundary, known;
    };
    const Case cases[] = {
        {5.0, 0.5, false, true},           // on a whole value: the console keeps it
        {5.0 + 1e-6, 0.5, false, false},   // just above it
        {5.0 + 0.5 / 64 - 1e-9, 0.5, false, false},
        {5.0 + 0.5 / 64, 0.5, false, true}, // the whole margin above
        {4.999, 0.5, false, true},          // below a whole value: the console lands lower still
        {5.0 - 1e-5, 0.5, false, true},     // however close
        {5.0 + 1e-6, -0.5, false, false},   // a step backwards has the same margin
        {5.0, 0.0, false, true},            // nothing steps along x
        {5.0, 0.5, true, true},             // an edge down a pixel boundary
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rdpmodel::triangleValueKnown(c.value, c.perX, c.boundary), c.known) << c.value << " " << c.perX << " " << c.boundary;
    }
}

// The combiner keeps 9 bits of a sum: 0x100-0x17F is 255, 0x180-0x1FF is negative and 0.
TEST(RdpModel, CombinerKeepsNineBits) {
    const int cases[][2] = {{0, 0}, {255, 255}, {0x100, 255}, {0x17F, 255}, {0x180, 0}, {0x1FF, 0}, {-1, 0}, {-128, 0}, {-129, 255}, {0x200 + 7, 7}};
    for (const auto &c : cases) EXPECT_EQ(rdpmodel::clampCombined(c[0]), c[1]) << c[0];

    // Two cycles: (TEXEL0 - PRIM) x ENV + ENV, then (COMBINED - 0) x PRIM_ALPHA + COMBINED, prim
    // 0x808080A0, env 0xC04020FF. Red texel 189: the first cycle gives 238, the second 386
    // (0x182), negative: 0. Red texel 181: 232, then 377 (0x179), overflowed: 255.
    rdpmodel::Words words;
    words.ccL = (Texel0 << 20) | (Env << 15) | (Combined << 5) | 10u;
    words.ccH = (Prim << 28) | (ZeroAB << 24) | (Env << 15) | (Combined << 6);
    words.omH = 1u << 20;
    for (const auto &[red, expected] : {std::pair{189, 0}, std::pair{181, 255}}) {
        rdpmodel::Scene scene = quadScene(words, {});
        scene.tmem[0] = uint8_t(red);
        rdpmodel::Draw &draw = scene.draws[0];
        draw.params.prim = {0x80, 0x80, 0x80, 0xA0};
        draw.params.env = {0xC0, 0x40, 0x20, 0xFF};
        rdpmodel::Tile tile;
        tile.fmt = 4, tile.siz = 1, tile.stride = 8;
        draw.tiles = {tile, tile};
        EXPECT_EQ(rdpmodel::render(scene).at(0, 0).r, expected) << red;
    }
}

// A 1:1 triangle over a sloped major edge whose words hold S exactly: the plane puts S on a whole
// texel at every pixel, and the model takes that texel, not the one before.
TEST(RdpModel, TrianglePlaneOnWholeTexelsKeepsThem) {
    // S = x - 60 texels (x 32 in the command) from a major edge at x 60 on scanline 20 falling
    // 13/64 of a pixel left a scanline.
    const int32_t dxhdy = -13 * 65536 / 64;
    const rdpmodel::Plane s = rdpmodel::trianglePlane(60 << 16, dxhdy, 20, 0, 32 << 16, int32_t(int64_t(32) * dxhdy));
    for (int y : {20, 41, 83}) {
        for (int x : {50, 61, 77}) {
            const double texels = s.at(x, y) / 32.0;
            EXPECT_DOUBLE_EQ(texels, double(x - 60));
            EXPECT_TRUE(rdpmodel::triangleValueKnown(texels, 1.0, false));
        }
    }
}

namespace {

// A 32 x 32 texture of 16-bit texels in TMEM from address 0, texel (s, t) the word word(s, t).
template <typename Word> std::array<uint8_t, 4096> texture16(Word word) {
    std::vector<uint8_t> image(32 * 64);
    for (int t = 0; t < 32; t++) {
        for (int s = 0; s < 32; s++) {
            const uint16_t v = word(s, t);
            image[size_t(t) * 64 + size_t(s) * 2] = uint8_t(v >> 8);
            image[size_t(t) * 64 + size_t(s) * 2 + 1] = uint8_t(v);
        }
    }
    std::array<uint8_t, 4096> tmem = {};
    rdpmodel::loadTile(tmem, image, 64, 32, 0, 64, false);
    return tmem;
}

// RGBA16 texels whose red is S and green T (5 bits each), opaque.
uint16_t namedTexel(int s, int t) { return uint16_t((s << 11) | (t << 6) | 1); }

rdpmodel::Tile tile16(uint32_t fmt) {
    rdpmodel::Tile tile;
    tile.fmt = fmt, tile.siz = 2, tile.stride = 64;
    tile.lrs = tile.lrt = float(31 << 2);
    tile.cms = tile.cmt = 2; // no masks: both axes clamp
    return tile;
}

// The texel (S, T) a pixel of a namedTexel texture shows, or (-1, -1) where nothing was drawn.
std::array<int, 2> shownTexel(const rdpmodel::Image &image, int x, int y) {
    const Color c = image.at(x, y);
    if (c == Color{}) return {-1, -1};
    return {c.r >> 3, c.g >> 3};
}

constexpr uint32_t CopyMode = 2u << 20;

} // namespace

// One- and two-cycle rectangles start at the first pixel whose upper-left corner lies inside: an
// upper or left edge inside a pixel starts at the next one; lower and right edges keep the pixel
// they end in past its corner. Textured ones show the texels they showed from a whole-pixel start
// (S stepped from the left edge, T from the row the upper edge lies in).
TEST(RdpModel, RectangleEdgesInsidePixelsStartAtTheNextPixel) {
    struct Case {
        const char *name;
        rdpmodel::Rectangle rect;
        uint32_t cycle;
        int left, top, right, bottom; // the pixels drawn (1000, 1000, -1, -1: none)
        std::array<int, 4> scissor = {0, 0, 8192, 8192};
    };
    auto q = [](double pixels) { return int(std::lround(pixels * 4.0)); };
    const Case cases[] = {
        {"10.25, 10.5 to 40.5, 30.75", {q(10.25), q(10.5), q(40.5), q(30.75)}, 0, 11, 11, 40, 30},
        {"50.75, 10.75 to 60.25, 30.25", {q(50.75), q(10.75), q(60.25), q(30.25)}, 0, 51, 11, 60, 30},
        {"70.5, 40.5 to 90.5, 60.5, two cycles", {q(70.5), q(40.5), q(90.5), q(60.5)}, 1u << 20, 71, 41, 90, 60},
        {"whole pixels", {q(10), q(12), q(20), q(22)}, 0, 10, 12, 19, 21},
        // A rectangle that ends inside the pixel where the scissor begins, before it: each edge
        // alone keeps the pixel, but nothing lies inside both.
        {"ending left of a scissor in the same pixel", {q(28.25), q(10), q(40.5), q(30)}, 0, 1000, 1000, -1, -1, {q(40.75), 0, q(90), q(90)}},
        {"ending above a scissor in the same pixel", {q(10), q(10), q(40), q(30.25)}, 0, 1000, 1000, -1, -1, {0, q(30.5), q(90), q(90)}},
    };
    for (const Case &c : cases) {
        rdpmodel::Scene scene;
        scene.width = scene.height = 100;
        scene.scissor = c.scissor;
        rdpmodel::Draw draw;
        draw.words = combinerWords(ZeroAB, ZeroAB, ZeroC, Prim, ZeroABD, ZeroABD, ZeroABD, Prim);
        draw.words.omH = c.cycle;
        draw.params.prim = {200, 100, 50, 255};
        draw.rectangle = c.rect;
        scene.draws.push_back(draw);
        const rdpmodel::Image image = rdpmodel::render(scene);
        int left = 1000, top = 1000, right = -1, bottom = -1;
        for (int y = 0; y < scene.height; y++) {
            for (int x = 0; x < scene.width; x++) {
                if (image.at(x, y) == Color{}) continue;
                left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
            }
        }
        EXPECT_EQ((std::array<int, 4>{left, top, right, bottom}), (std::array<int, 4>{c.left, c.top, c.right, c.bottom})) << c.name;
    }
    EXPECT_FALSE(rdpmodel::rectangleEdgesKeep(41, 80, 10));
    EXPECT_TRUE(rdpmodel::rectangleEdgesKeep(41, 80, 11));
    EXPECT_TRUE(rdpmodel::rectangleEdgesKeep(41, 81, 20));
    EXPECT_FALSE(rdpmodel::rectangleEdgesKeep(41, 80, 20));

    // 1:1 texture rectangles of 32 x 32 RGBA16 texels (T clamped at 31). At (20.5, 20.25), pixel
    // (21, 21) shows S 0.5 on, T one row on; at (70.75, 20.5), pixel (71, 21) S 0.25 on, T one row
    // on.
    struct Shown {
        int x, y;
        std::array<int, 2> texel; // (-1, -1): not drawn
    };
    struct TextureCase {
        const char *name;
        rdpmodel::Rectangle rect;
        std::vector<Shown> shown;
    };
    const TextureCase textured[] = {
        {"at 20.5, 20.25",
         {q(20.5), q(20.25), q(52.5), q(52.25), 0, 0, 1024, 1024},
         {{20, 21, {-1, -1}}, {21, 20, {-1, -1}}, {21, 21, {0, 1}}, {22, 21, {1, 1}}, {52, 52, {31, 31}}, {53, 52, {-1, -1}}}},
        {"at 70.75, 20.5",
         {q(70.75), q(20.5), q(102.75), q(52.5), 0, 0, 1024, 1024},
         {{70, 21, {-1, -1}}, {71, 20, {-1, -1}}, {71, 21, {0, 1}}, {72, 21, {1, 1}}, {72, 22, {1, 2}}, {102, 52, {31, 31}}, {103, 52, {-1, -1}},
          {102, 53, {-1, -1}}}},
    };
    for (const TextureCase &c : textured) {
        rdpmodel::Scene scene;
        scene.width = scene.height = 128;
        scene.tmem = texture16(namedTexel);
        rdpmodel::Draw draw;
        draw.words = combinerWords(ZeroAB, ZeroAB, ZeroC, Texel0, ZeroABD, ZeroABD, ZeroABD, Texel0);
        draw.tiles = {tile16(0)};
        draw.rectangle = c.rect;
        scene.draws.push_back(draw);
        const rdpmodel::Image image = rdpmodel::render(scene);
        for (const Shown &p : c.shown) EXPECT_EQ(shownTexel(image, p.x, p.y), p.texel) << c.name << ", pixel " << p.x << "," << p.y;
    }
}

// In copy and fill mode the scissor keeps the column its right edge lies in: (41, 31)-(199, 149)
// keeps columns 41 to 199 and rows 31 to 148. In one and two cycles it stops before it.
TEST(RdpModel, CopyAndFillScissorKeepsItsRightColumn) {
    EXPECT_TRUE(rdpmodel::scissorKeeps(41 << 2, 31 << 2, 199 << 2, 149 << 2, 199, 148, true));
    EXPECT_TRUE(rdpmodel::scissorKeeps(41 << 2, 31 << 2, 199 << 2, 149 << 2, 41, 31, true));
    EXPECT_FALSE(rdpmodel::scissorKeeps(41 << 2, 31 << 2, 199 << 2, 149 << 2, 200, 100, true));
    EXPECT_FALSE(rdpmodel::scissorKeeps(41 << 2, 31 << 2, 199 << 2, 149 << 2, 100, 149, true));
    EXPECT_FALSE(rdpmodel::scissorKeeps(41 << 2, 31 << 2, 199 << 2, 149 << 2, 40, 100, true));
    EXPECT_TRUE(rdpmodel::scissorKeeps(210 << 2, 20 << 2, 300 << 2, 220 << 2, 300, 20, true));
    EXPECT_FALSE(rdpmodel::scissorKeeps(41 << 2, 31 << 2, 199 << 2, 149 << 2, 199, 100));
    // Fractional edges keep what they kept: (41.5, 31.25)-(198.75, 148.5).
    EXPECT_TRUE(rdpmodel::scissorKeeps(166, 125, 795, 594, 198, 148, true));
    EXPECT_FALSE(rdpmodel::scissorKeeps(166, 125, 795, 594, 199, 148, true));
    EXPECT_TRUE(rdpmodel::scissorKeeps(166, 125, 795, 594, 41, 31, true));
    EXPECT_FALSE(rdpmodel::scissorKeeps(166, 125, 795, 594, 40, 31, true));
}

// Copy mode: a 1:1 copy of a 32 x 32 texture at (20, 20) under the scissor (27, 29)-(45, 41)
// starts at column 27 with texel 0 (S is not stepped over the columns cut away) and row 29 with
// texel row 9 (T is), and writes column 45. Flipped, with S stepping four texels a row (and T one
// a four), rows 28 on read past the end of the texture's lines into the lines after them: S 32 on
// even row 0 reads line 1 as it lies (its words swapped), S 33 on odd row 1 reads line 2 through
// the swap.
TEST(RdpModel, CopyModeUnderALeftScissorAndPastALine) {
    rdpmodel::Scene scene;
    scene.width = scene.height = 64;
    scene.tmem = texture16(namedTexel);
    scene.scissor = {27 << 2, 29 << 2, 45 << 2, 41 << 2};
    rdpmodel::Draw draw;
    draw.words.omH = CopyMode;
    draw.tiles = {tile16(0)};
    draw.rectangle = rdpmodel::Rectangle{20 << 2, 20 << 2, 51 << 2, 51 << 2, 0, 0, 4 << 10, 1 << 10};
    scene.draws.push_back(draw);
    rdpmodel::Image image = rdpmodel::render(scene);
    EXPECT_EQ(shownTexel(image, 26, 29), (std::array<int, 2>{-1, -1}));
    EXPECT_EQ(shownTexel(image, 27, 29), (std::array<int, 2>{0, 9}));
    EXPECT_EQ(shownTexel(image, 28, 30), (std::array<int, 2>{1, 10}));
    EXPECT_EQ(shownTexel(image, 45, 40), (std::array<int, 2>{18, 20}));
    EXPECT_EQ(shownTexel(image, 46, 40), (std::array<int, 2>{-1, -1}));
    EXPECT_EQ(shownTexel(image, 30, 41), (std::array<int, 2>{-1, -1}));

    scene.scissor = {0, 0, 64 << 2, 64 << 2};
    scene.draws[0].rectangle = rdpmodel::Rectangle{20 << 2, 20 << 2, 51 << 2, 35 << 2, 0, 0, 4 << 10, 1 << 10, true};
    image = rdpmodel::render(scene);
    EXPECT_EQ(shownTexel(image, 20, 27), (std::array<int, 2>{28, 0}));
    EXPECT_EQ(shownTexel(image, 23, 27), (std::array<int, 2>{31, 0}));
    EXPECT_EQ(shownTexel(image, 20, 28), (std::array<int, 2>{2, 1}));
    EXPECT_EQ(shownTexel(image, 25, 28), (std::array<int, 2>{3, 2}));
}

// Copy mode into a 16-bit image writes 16-bit texels and palette entries as the words they are:
// IA16 texels (intensity 8 S, alpha 8 T + 4) and a CI8 texture's IA16 palette entries come out as
// the words themselves, not as the grey they stand for.
TEST(RdpModel, CopyModeWritesSixteenBitWordsAsTheyLie) {
    auto ia = [](int s, int t) { return uint16_t((((s * 8) & 0xFF) << 8) | ((t * 8 + 4) & 0xFF)); };
    rdpmodel::Scene scene;
    scene.width = scene.height = 64;
    scene.image16 = true;
    scene.tmem = texture16(ia);
    rdpmodel::Draw draw;
    draw.words.omH = CopyMode;
    draw.tiles = {tile16(3)};
    draw.rectangle = rdpmodel::Rectangle{20 << 2, 20 << 2, 51 << 2, 51 << 2, 0, 0, 4 << 10, 1 << 10};
    scene.draws.push_back(draw);
    auto word = [](const Color &c) { return uint16_t(((c.r >> 3) << 11) | ((c.g >> 3) << 6) | ((c.b >> 3) << 1) | (c.a != 0 ? 1 : 0)); };
    const rdpmodel::Image image = rdpmodel::render(scene);
    const uint16_t row20[4] = {0x0004, 0x0804, 0x1004, 0x1804};
    for (int k = 0; k < 4; k++) EXPECT_EQ(word(image.at(20 + k, 20)), row20[k]) << k;
    EXPECT_EQ(rdpmodel::copyWord(scene.tmem, tile16(3), 5, 3, 0), ia(5, 3));

    // CI8 with an IA16 palette: entry k is (5k, 255 - 5k).
    rdpmodel::Tile ci;
    ci.fmt = 2, ci.siz = 1, ci.stride = 32;
    std::array<uint8_t, 4096> tmem = {};
    std::vector<uint8_t> indices(32 * 32);
    for (size_t k = 0; k < indices.size(); k++) indices[k] = uint8_t(k % 32);
    rdpmodel::loadTile(tmem, indices, 32, 32, 0, 32, false);
    std::vector<uint16_t> palette(256);
    for (int k = 0; k < 256; k++) palette[size_t(k)] = uint16_t((((5 * k) & 0xFF) << 8) | ((255 - 5 * k) & 0xFF));
    rdpmodel::loadTLUT(tmem, palette, 0);
    const uint16_t entries[3] = {0x00FF, 0x05FA, 0x0AF5};
    for (int s = 0; s < 3; s++) EXPECT_EQ(rdpmodel::copyWord(tmem, ci, s, 2, 0xC000), entries[s]) << s;
    // An 8-bit texture without a palette gives no word.
    rdpmodel::Tile i8 = ci;
    i8.fmt = 4;
    EXPECT_FALSE(rdpmodel::copyWord(tmem, i8, 1, 0, 0).has_value());
}

// Copy mode into a 16-bit image writes 8- and 4-bit textures without a palette as bytes of
// texture memory in pairs: the first pixel of each four the two bytes from its first texel's, the
// other three the two after them. A 1:1 copy at (20, 20) of a 32 x 32 I8 texture whose row 0 holds
// 0x00 0x08 0x10 ... writes 0x0008 0x1018 0x1018 0x1018 0x2028 0x3038 0x3038 0x3038 there; row 1
// (0x01 0x09 ..., its words swapped in texture memory) the bytes as the texture holds them. A
// 4-bit texture's pairs hold four texels: each four of a 1:1 copy writes eight, the last four of
// them again in the next four's first pixel.
TEST(RdpModel, CopyModeWritesEightAndFourBitTexelsAsBytePairs) {
    struct Case {
        const char *name;
        uint32_t fmt, siz;
        int row;
        std::array<uint16_t, 8> words; // x = 20 to 27
    };
    const Case cases[] = {
        {"I8, row 0", 4, 1, 0, {0x0008, 0x1018, 0x1018, 0x1018, 0x2028, 0x3038, 0x3038, 0x3038}},
        {"I8, row 1", 4, 1, 1, {0x0109, 0x1119, 0x1119, 0x1119, 0x2129, 0x3139, 0x3139, 0x3139}},
        {"IA8, row 0", 3, 1, 0, {0x0008, 0x1018, 0x1018, 0x1018, 0x2028, 0x3038, 0x3038, 0x3038}},
        {"CI8 without a palette, row 1", 2, 1, 1, {0x0109, 0x1119, 0x1119, 0x1119, 0x2129, 0x3139, 0x3139, 0x3139}},
        {"I4, row 0", 4, 0, 0, {0x0123, 0x4567, 0x4567, 0x4567, 0x4567, 0x89AB, 0x89AB, 0x89AB}},
        {"IA4, row 1", 3, 0, 1, {0x1234, 0x5678, 0x5678, 0x5678, 0x5678, 0x9ABC, 0x9ABC, 0x9ABC}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 8-bit texel (s, t) 8 s + t, 4-bit (s + t) mod 16.
        const uint32_t rowBytes = c.siz == 1 ? 32 : 16;
        std::vector<uint8_t> image(rowBytes * 32);
        for (uint32_t t = 0; t < 32; t++) {
            for (uint32_t k = 0; k < rowBytes; k++) {
                image[t * rowBytes + k] = c.siz == 1 ? uint8_t(8 * k + t) : uint8_t((((2 * k + t) & 15) << 4) | ((2 * k + 1 + t) & 15));
            }
        }
        rdpmodel::Scene scene;
        scene.width = scene.height = 64;
        scene.image16 = true;
        rdpmodel::loadTile(scene.tmem, image, rowBytes, 32, 0, rowBytes, false);
        rdpmodel::Draw draw;
        draw.words.omH = CopyMode;
        rdpmodel::Tile tile;
        tile.fmt = c.fmt, tile.siz = c.siz, tile.stride = rowBytes;
        tile.lrs = tile.lrt = float(31 << 2);
        draw.tiles = {tile};
        draw.rectangle = rdpmodel::Rectangle{20 << 2, 20 << 2, 51 << 2, 51 << 2, 0, 0, 4 << 10, 1 << 10};
        scene.draws.push_back(draw);
        const rdpmodel::Image rendered = rdpmodel::render(scene);
        for (int k = 0; k < 8; k++) {
            const Color p = rendered.at(20 + k, 20 + c.row);
            const uint16_t word = uint16_t(((p.r >> 3) << 11) | ((p.g >> 3) << 6) | ((p.b >> 3) << 1) | (p.a != 0 ? 1 : 0));
            EXPECT_EQ(word, c.words[size_t(k)]) << k;
        }
    }
    // A four from an odd 4-bit texel starts at the byte the texel lies in.
    std::array<uint8_t, 4096> tmem = {};
    rdpmodel::loadTile(tmem, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, 8, 1, 0, 8, false);
    rdpmodel::Tile i4;
    i4.fmt = 4, i4.siz = 0, i4.stride = 8;
    EXPECT_EQ(rdpmodel::copyBytePair(tmem, i4, 3, 0, 0), 0x2345);
    EXPECT_EQ(rdpmodel::copyBytePair(tmem, i4, 3, 0, 2), 0x6789);
    // Sixteen-bit tiles and YUV give no pair.
    i4.siz = 2;
    EXPECT_FALSE(rdpmodel::copyBytePair(tmem, i4, 0, 0, 0).has_value());
    i4.siz = 1, i4.fmt = 1;
    EXPECT_FALSE(rdpmodel::copyBytePair(tmem, i4, 0, 0, 0).has_value());
}

namespace {

// One combiner cycle's inputs, colour a, b, c, d then alpha a, b, c, d.
struct Cycle {
    uint32_t a, b, c, d, aa, ab, ac, ad;
};

rdpmodel::Words cycleWords(const Cycle &c0, const Cycle &c1) {
    rdpmodel::Words w;
    w.ccL = (c0.a << 20) | (c0.c << 15) | (c0.aa << 12) | (c0.ac << 9) | (c1.a << 5) | c1.c;
    w.ccH = (c0.b << 28) | (c1.b << 24) | (c1.aa << 21) | (c1.ac << 18) | (c0.d << 15) | (c0.ab << 12) | (c0.ad << 9) | (c1.d << 6) | (c1.ab << 3) | c1.ad;
    return w;
}

} // namespace

// Triangles over sloped major edges whose command words hold S, T and shade exactly (the edges fall
// 64 or 128 rows, so their slopes are exact in 16.16), drawn by the model from the planes through
// those words: every pixel inside takes the texel and shade of its own upper-left corner. S and T
// are 0 at the shape's left column and top row and step one texel a pixel (texel i at pixel i),
// or half a texel at 2x; red and green shade are whole at every pixel, blue at every fourth. The
// cases: 1:1 with the major edge on the left and on the right; 1:1 with perspective and W 0x7FFF
// (the divide scales S and T by 32768/32767, applied here to the planes); TEXEL0 x SHADE; and two
// cycles, (SHADE - ENV) x TEXEL0 + ENV then x PRIM, at 2x.
TEST(RdpModel, SlopedTrianglesTakeTheTexelAndShadeOfEachPixelsCorner) {
    enum class Combiner { Texel, TexelTimesShade, TwoCycles };
    struct Case {
        const char *name;
        std::array<int, 3> x, y; // top, middle and bottom vertices
        int halving;             // S and T step 1 >> halving texels a pixel
        bool perspective;
        Combiner combiner;
    };
    const Case cases[] = {
        {"1:1, major edge on the left", {60, 141, 47}, {20, 49, 84}, 0, false, Combiner::Texel},
        {"1:1, major edge on the right", {200, 165, 251}, {15, 62, 143}, 0, false, Combiner::Texel},
        {"1:1 with perspective and a constant W", {60, 141, 47}, {120, 149, 184}, 0, true, Combiner::Texel},
        {"TEXEL0 x SHADE", {200, 165, 251}, {100, 147, 228}, 0, false, Combiner::TexelTimesShade},
        {"two cycles at 2x magnification", {10, 110, 23}, {100, 130, 228}, 1, false, Combiner::TwoCycles},
    };
    const Color prim{0xC0, 0xA0, 0xFF, 0x80}, env{0x20, 0x40, 0x60, 0x10};
    auto fixed = [](double v) { return int32_t(std::floor(v * 65536.0)); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int left = *std::min_element(c.x.begin(), c.x.end()), top = c.y[0];
        // The command's words: values at the top vertex, per pixel along x, and per scanline along
        // the major edge (top to bottom vertex).
        const double dxhdy = double(c.x[2] - c.x[0]) / double(c.y[2] - c.y[0]);
        auto plane = [&](double atLeftTop, double perX, double perY) {
            const double atTop = atLeftTop + perX * (c.x[0] - left);
            return rdpmodel::trianglePlane(c.x[0] << 16, fixed(dxhdy), top, fixed(atTop), fixed(perX), fixed(perX * dxhdy + perY));
        };
        const double step = 32.0 / double(1 << c.halving); // S and T in texels x 32
        const rdpmodel::Plane s = plane(0.0, step, 0.0), t = plane(0.0, 0.0, step);
        const rdpmodel::Plane shade[3] = {plane(10.0, 1.0, 1.0), plane(240.0, -1.0, -1.0), plane(20.0, 0.25, 0.75)};

        rdpmodel::Scene scene;
        scene.width = 256, scene.height = 240;
        scene.tmem = texture16(namedTexel);
        rdpmodel::Draw draw;
        const Cycle texel = {ZeroAB, ZeroAB, ZeroC, Texel0, ZeroABD, ZeroABD, ZeroABD, One};
        const Cycle texelTimesShade = {Texel0, ZeroAB, Shade, ZeroABD, ZeroABD, ZeroABD, ZeroABD, One};
        const Cycle lerp = {Shade, Env, Texel0, Env, ZeroABD, ZeroABD, ZeroABD, One};
        const Cycle timesPrim = {Combined, ZeroAB, Prim, ZeroABD, ZeroABD, ZeroABD, ZeroABD, Combined};
        draw.words = c.combiner == Combiner::Texel             ? cycleWords(texel, texel)
                     : c.combiner == Combiner::TexelTimesShade ? cycleWords(texelTimesShade, texelTimesShade)
                                                               : cycleWords(lerp, timesPrim);
        if (c.combiner == Combiner::TwoCycles) {
            draw.words.omH = 1u << 20;
            draw.words.omL = (3u << 26) | (2u << 18); // the first blender cycle passes the colour on
        }
        draw.params.prim = prim, draw.params.env = env;
        rdpmodel::Tile tile = tile16(0);
        tile.cms = tile.cmt = 0, tile.maskS = tile.maskT = 32; // wrapped in 32 texels
        draw.tiles = {tile, tile};
        const double w = c.perspective ? 32768.0 / 32767.0 : 1.0;
        draw.quad = {0, 0, scene.width, scene.height};
        draw.quad.s = s.value / 32.0 * w, draw.quad.dsdx = s.perX / 32.0 * w, draw.quad.dsdy = s.perY / 32.0 * w;
        draw.quad.t = t.value / 32.0 * w, draw.quad.dtdx = t.perX / 32.0 * w, draw.quad.dtdy = t.perY / 32.0 * w;
        for (size_t k = 0; k < 3; k++) draw.quad.shade[k] = shade[k].value, draw.quad.shadeDx[k] = shade[k].perX, draw.quad.shadeDy[k] = shade[k].perY;
        draw.quad.shade[3] = 255.0;
        scene.draws.push_back(draw);
        const rdpmodel::Image image = rdpmodel::render(scene);

        uint32_t inside = 0, wrong = 0;
        for (int y = 0; y < scene.height; y++) {
            for (int x = 0; x < scene.width; x++) {
                if (rdpmodel::triangleCoverage(c.x, c.y, x, y) != rdpmodel::PixelCoverage::Inside) continue;
                inside++;
                const int dx = x - left, dy = y - top;
                const int ts = (dx >> c.halving) & 31, tt = (dy >> c.halving) & 31;
                const int sh[3] = {10 + dx + dy, 240 - dx - dy, (80 + dx + 3 * dy) / 4};
                // The planes put each value where the pixel's texel and shade say, and the console's
                // value there is known.
                bool known = rdpmodel::triangleValueKnown(s.at(x, y) / 32.0, s.perX / 32.0, false) &&
                             rdpmodel::triangleValueKnown(t.at(x, y) / 32.0, t.perX / 32.0, false);
                for (int k = 0; k < 3; k++) known = known && rdpmodel::triangleValueKnown(shade[k].at(x, y), shade[k].perX, false);
                Color expected;
                if (c.combiner == Combiner::Texel) {
                    expected = rdpmodel::fetchTexel(scene.tmem, tile, ts, tt, 0);
                } else {
                    const Color tex = rdpmodel::fetchTexel(scene.tmem, tile, ts, tt, 0);
                    for (int ch = 0; ch < 3; ch++) {
                        const int texelChannel = (&tex.r)[ch];
                        int v = c.combiner == Combiner::TexelTimesShade
                                    ? rdpmodel::combine(texelChannel, 0, sh[ch], 0)
                                    : rdpmodel::clampCombined(rdpmodel::combine(sh[ch], (&env.r)[ch], texelChannel, (&env.r)[ch]));
                        if (c.combiner == Combiner::TwoCycles) v = rdpmodel::combine(v, 0, (&prim.r)[ch], 0);
                        (&expected.r)[ch] = rdpmodel::clampCombined(v);
                    }
                }
                const Color got = image.at(x, y);
                if ((!known || got.r != expected.r || got.g != expected.g || got.b != expected.b) && wrong++ < 4) {
                    ADD_FAILURE() << "pixel " << x << "," << y << (known ? "" : " (not known)") << " holds " << got.r << "," << got.g << "," << got.b
                                  << " for texel " << ts << "," << tt << ": " << expected.r << "," << expected.g << "," << expected.b;
                }
            }
        }
        EXPECT_GT(inside, 1000u);
        EXPECT_EQ(wrong, 0u) << "of " << inside;
    }
}
