// Raw RDP command streams rendered into guest memory at native scale on the Vulkan device with the
// validation layer, compared pixel by pixel with what the console draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "full_sync_gpu_fixture.hpp"
#include "random_cases.hpp"
#include "rdp_model.hpp"

using namespace Gleam;
using namespace cmd;

namespace {

constexpr uint32_t ColorAddress = 0x100000;
constexpr uint32_t TextureAddress = 0x200000;
constexpr uint32_t ListAddress = 0x300000;
constexpr uint32_t Width = 320;
constexpr uint32_t Height = 240;
// What guest memory holds where nothing was drawn.
constexpr uint32_t Untouched = 0x10203040;

// A 32-bit image read back from guest memory, one RGBA word per pixel.
struct Picture {
    std::vector<uint32_t> pixels;
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[y * Width + x]; }
    bool drawn(uint32_t x, uint32_t y) const { return at(x, y) != Untouched; }
};

// The 16 x 16 I8 texture of the tests: texel (s, t) holds 16 t + s, so a pixel's intensity names
// the texel it shows.
uint8_t texelAt(uint32_t s, uint32_t t) { return uint8_t(t * 16 + s); }

// Loads the texture into TMEM through tile 7 and describes it as tile 0 with the given axes.
std::vector<uint32_t> loadTexture(TileAxis s = {}, TileAxis t = {}) {
    return join({textureImage(4, 1, 16, TextureAddress), setTile(7, 4, 1, 2, 0), loadTile(7, 0, 0, 15 << 2, 15 << 2), setTile(0, 4, 1, 2, 0, s, t),
                 tileSize(0, 0, 0, 15 << 2, 15 << 2)});
}

// One cycle that shows the shade colour, or texel 0, in colour and alpha.
constexpr CombinerCycle Shade = {15, 15, 31, 4, 7, 7, 7, 4};
constexpr CombinerCycle Texel0 = {15, 15, 31, 1, 7, 7, 7, 1};

TriangleAttribute constant(double value) { return {value, 0.0, 0.0}; }

Triangle shadedTriangle(double x0, double y0, double x1, double y1, double x2, double y2, uint32_t rgba) {
    Triangle tri;
    tri.x[0] = x0, tri.y[0] = y0, tri.x[1] = x1, tri.y[1] = y1, tri.x[2] = x2, tri.y[2] = y2;
    tri.shade = true;
    for (int c = 0; c < 4; c++) tri.rgba[c] = constant(double((rgba >> (24 - 8 * c)) & 0xFF));
    return tri;
}

struct RdpStreamGpuTest : test::FullSyncGpuFixture {
    void SetUp() override {
        FullSyncGpuFixture::SetUp();
        recorder->emulatorConfig.framebufferRenderToRAM = true;
        // Frames in a row, with no render thread to take the workloads.
        recorder->playsRenderThread = true;
        for (uint32_t t = 0; t < 16; t++) {
            for (uint32_t s = 0; s < 16; s++) recorder->ram.writeByte(TextureAddress + t * 16 + s, texelAt(s, t));
        }
        harness->setup();
    }

    // Runs the commands as one frame into a 320 x 240 32-bit image over untouched memory, with a
    // full-image scissor set first, and reads the image back.
    Picture render(const std::vector<uint32_t> &commands) {
        for (uint32_t k = 0; k < Width * Height; k++) recorder->ram.writeWord(ColorAddress + k * 4, Untouched);
        recorder->raw(ListAddress, join({colorImage(0, 3, Width, ColorAddress), scissor(0, 0, Width << 2, Height << 2), commands, fullSync()}));
        EXPECT_EQ(harness->services->skippedFrames, 0u);
        Picture picture;
        picture.pixels.resize(Width * Height);
        for (uint32_t k = 0; k < Width * Height; k++) picture.pixels[k] = recorder->ram.readWord(ColorAddress + k * 4);
        return picture;
    }
};

// The rows and columns a picture's drawn pixels span.
struct Extent {
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
    bool operator==(const Extent &) const = default;
};

Extent drawnExtent(const Picture &picture) {
    Extent e;
    for (uint32_t y = 0; y < Height; y++) {
        for (uint32_t x = 0; x < Width; x++) {
            if (!picture.drawn(x, y)) continue;
            e.left = std::min(e.left, x), e.top = std::min(e.top, y), e.right = std::max(e.right, x), e.bottom = std::max(e.bottom, y);
        }
    }
    return e;
}

void PrintTo(const Extent &e, std::ostream *os) { *os << "columns " << e.left << ".." << e.right << ", rows " << e.top << ".." << e.bottom; }

} // namespace

// A triangle with integer vertices covers the rows from its top vertex's to the one above its
// bottom vertex's, and the columns likewise.
TEST_F(RdpStreamGpuTest, TriangleWithIntegerVerticesCoversItsRowsAndColumns) {
    const Picture picture =
        render(join({otherMode(OneCycle, 0), setCombine(Shade), triangle(shadedTriangle(50, 30, 250, 30, 50, 200, 0xFF00FFFF))}));
    EXPECT_EQ(drawnExtent(picture), (Extent{50, 30, 249, 199}));
    EXPECT_EQ(picture.at(100, 100), 0xFF00FFFFu);
}

namespace {

struct IntegerTriangle {
    std::array<int, 3> x;
    std::array<int, 3> y;
};

// Whether the point a pixel is sampled at, a sixteenth of a pixel right of and below its upper-left
// corner, lies on an edge of the triangle: only there may two triangles sharing the edge both draw
// the pixel, or neither.
bool sampleOnEdge(const IntegerTriangle &tri, int x, int y) {
    for (int e = 0; e < 3; e++) {
        const int a = e, b = (e + 1) % 3;
        const int64_t dx = tri.x[b] - tri.x[a], dy = tri.y[b] - tri.y[a];
        if (dx * (16 * (y - tri.y[a]) + 1) == dy * (16 * (x - tri.x[a]) + 1)) return true;
    }
    return false;
}

// Compares a picture of one triangle drawn in `rgba` with the pixels the console draws: every
// pixel wholly inside holds the colour, none outside is touched; pixels a sloped edge crosses may
// go either way. Returns how many pixels differ.
uint32_t compareCoverage(const Picture &picture, const IntegerTriangle &tri, uint32_t rgba) {
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < Height; y++) {
        for (uint32_t x = 0; x < Width; x++) {
            const rdpmodel::PixelCoverage coverage = rdpmodel::triangleCoverage(tri.x, tri.y, int(x), int(y));
            const bool bad = coverage == rdpmodel::PixelCoverage::Inside ? picture.at(x, y) != rgba
                             : coverage == rdpmodel::PixelCoverage::Outside ? picture.drawn(x, y)
                                                                            : picture.drawn(x, y) && picture.at(x, y) != rgba;
            if (bad && wrong++ < 4) {
                ADD_FAILURE() << "pixel " << x << "," << y << " (" << (coverage == rdpmodel::PixelCoverage::Inside ? "inside" : "outside or cut")
                              << ") holds " << std::hex << picture.at(x, y);
            }
        }
    }
    return wrong;
}

} // namespace

// Triangles with whole-pixel vertices in every shape the edge walker distinguishes, one at a time
// and in pairs that share an edge, against the pixels the console draws: the rows and columns at
// top and left edges drawn, those at bottom and right edges not, and a shared edge's pixels drawn
// by one triangle of the pair only, the pair leaving no pixel between them.
TEST_F(RdpStreamGpuTest, IntegerVertexTrianglesCoverThePixelsTheConsoleDraws) {
    struct Case {
        const char *name;
        std::vector<IntegerTriangle> triangles;
    };
    const Case cases[] = {
        {"flat top, right angle upper left", {{{50, 250, 50}, {30, 30, 200}}}},
        {"flat top, right angle upper right", {{{50, 250, 250}, {30, 30, 200}}}},
        {"flat bottom, apex up", {{{100, 40, 180}, {20, 120, 120}}}},
        {"middle vertex left of the long edge", {{{120, 20, 200}, {10, 90, 200}}}},
        {"middle vertex right of the long edge", {{{60, 230, 90}, {10, 80, 210}}}},
        {"sliver a pixel high", {{{10, 310, 10}, {100, 103, 101}}}},
        {"steep sliver", {{{150, 160, 149}, {5, 235, 235}}}},
        {"quad split on its diagonal", {{{20, 120, 20}, {20, 20, 120}}, {{120, 120, 20}, {20, 120, 120}}}},
        {"pair sharing a vertical edge", {{{100, 100, 40}, {20, 120, 70}}, {{100, 160, 100}, {20, 70, 120}}}},
        {"pair sharing a horizontal edge", {{{30, 130, 80}, {100, 100, 40}}, {{30, 130, 80}, {100, 100, 170}}}},
        {"pair sharing a sloped edge", {{{50, 200, 90}, {50, 80, 180}}, {{200, 240, 90}, {80, 200, 180}}}},
    };
    const uint32_t colors[2] = {0xFF00FFFF, 0x30C040FF};
    auto draw = [&](const IntegerTriangle &t, uint32_t rgba) {
        return triangle(shadedTriangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], rgba));
    };
    // Every picture on images of its own: guest memory rewritten between frames whose images
    // differ in height is not always reloaded (see renderAlone).
    auto renderAlone = [&](const std::vector<uint32_t> &commands) {
        TearDown();
        SetUp();
        return render(commands);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Picture> alone;
        std::vector<uint32_t> both = join({otherMode(OneCycle, 0), setCombine(Shade)});
        for (size_t k = 0; k < c.triangles.size(); k++) {
            alone.push_back(renderAlone(join({otherMode(OneCycle, 0), setCombine(Shade), draw(c.triangles[k], colors[k])})));
            EXPECT_EQ(compareCoverage(alone.back(), c.triangles[k], colors[k]), 0u) << "triangle " << k;
            const std::vector<uint32_t> words = draw(c.triangles[k], colors[k]);
            both.insert(both.end(), words.begin(), words.end());
        }
        if (alone.size() < 2) continue;
        // Drawn together, each pixel holds the colour of the one triangle that draws it alone.
        const Picture pair = renderAlone(both);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                if (sampleOnEdge(c.triangles[0], int(x), int(y)) || sampleOnEdge(c.triangles[1], int(x), int(y))) continue;
                const bool first = alone[0].drawn(x, y), second = alone[1].drawn(x, y);
                const uint32_t expected = second ? colors[1] : first ? colors[0] : Untouched;
                if (((first && second) || pair.at(x, y) != expected) && wrong++ < 4) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " drawn by " << (first ? "the first " : "") << (second ? "the second" : "")
                                  << ", holds " << std::hex << pair.at(x, y);
                }
            }
        }
    }
}

// Without perspective, a triangle's S and T are texels x 32: S running half a texel per pixel
// shows texel x / 2 at column x.
TEST_F(RdpStreamGpuTest, TexturedTriangleWithoutPerspectiveSamplesItsTexelCoordinates) {
    Triangle tri;
    tri.x[0] = 0, tri.y[0] = 0, tri.x[1] = 32, tri.y[1] = 0, tri.x[2] = 0, tri.y[2] = 32;
    tri.texture = true;
    tri.s = {0.0, 0.5, 0.0};
    tri.t = constant(3.5);
    const Picture picture = render(join({loadTexture(), otherMode(OneCycle, 0), setCombine(Texel0), triangle(tri)}));
    uint32_t wrong = 0;
    for (uint32_t y = 2; y < 20; y++) {
        for (uint32_t x = 1; x + y < 28; x++) {
            const uint8_t expected = texelAt(x / 2, 3);
            if (picture.at(x, y) != 0x01010101u * expected) {
                ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << picture.at(x, y) << " for texel " << int(expected);
                if (++wrong > 4) return;
            }
        }
    }
}

// A fill rectangle stops at the scissor: a whole-image fill inside a smaller scissor fills only
// the pixels the scissor keeps in fill mode, its right column included and its bottom row not,
// fractional edges as the model rounds them.
TEST_F(RdpStreamGpuTest, FillRectangleStopsAtTheScissor) {
    struct Case {
        const char *name;
        uint32_t ulx, uly, lrx, lry; // the scissor, quarter pixels
        uint32_t fillLeft = 0;       // the fill's left column
        uint32_t fillRight = Width - 1, fillBottom = Height - 1;
    };
    const Case cases[] = {{"whole pixels", 41 << 2, 31 << 2, 199 << 2, 149 << 2},
                          {"fractional edges", 166, 125, 795, 594},
                          {"right edge at column 300", 210 << 2, 20 << 2, 300 << 2, 220 << 2},
                          // The frame's only pixels are the scissor's right column: they reach memory.
                          {"a fill only in the scissor's right column", 210 << 2, 20 << 2, 300 << 2, 220 << 2, 300},
                          // A fill that ends in the pixel the scissor's left or upper edge lies in
                          // fills that column or row, and it reaches memory.
                          {"a fill ending in the column the scissor begins in", (71 << 2) + 3, 20 << 2, 300 << 2, 220 << 2, 51, 71},
                          {"a fill ending in the row the scissor begins in", 20 << 2, (30 << 2) + 3, 300 << 2, 220 << 2, 0, Width - 1, 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = render(join({scissor(c.ulx, c.uly, c.lrx, c.lry), otherMode(Fill, 0), fillColor(0xFF0000FF),
                                             fillRect(c.fillLeft << 2, 0, c.fillRight << 2, c.fillBottom << 2)}));
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const bool kept = x >= c.fillLeft && x <= c.fillRight && y <= c.fillBottom && rdpmodel::scissorKeeps(int(c.ulx), int(c.uly), int(c.lrx), int(c.lry), int(x), int(y), true);
                if (picture.at(x, y) != (kept ? 0xFF0000FFu : Untouched) && wrong++ < 4) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << picture.at(x, y);
                }
            }
        }
    }
}

// One-cycle rectangles that reach further than the device's largest viewport (16384 pixels on
// the test device): an extended fill from 8192 pixels left of the image to past 8192 right of it
// (its right edge moved by an origin), and a raw fill moved 8192 pixels up and down by the
// extended rectangle alignment. Each fills the part of the image it covers with the primitive
// colour, and nothing else; the validation layer stops the process on a viewport past the limits.
TEST_F(RdpStreamGpuTest, RectanglesLargerThanTheDevicesViewportFillThePartInTheImage) {
    constexpr uint32_t Extended = 0x01, FillRectangle = 3, RectangleAlignment = 6, NoOrigin = 0x800;
    constexpr uint32_t Prim = 0x80C040FF;
    constexpr CombinerCycle Primitive = {15, 15, 31, 3, 7, 7, 7, 3};
    auto halves = [](int32_t high, int32_t low) { return (uint32_t(uint16_t(high)) << 16) | uint16_t(low); };
    struct Case {
        const char *name;
        std::vector<uint32_t> commands;
        uint32_t left, top, right, bottom; // the pixels filled, inclusive
    };
    const Case cases[] = {
        {"wider than the device's viewport",
         {(Extended << 24) | FillRectangle, NoOrigin | (0x7FF << 12), halves(-32768, 40 << 2), halves(32767, 80 << 2)},
         0, 40, Width - 1, 79},
        {"taller than the device's viewport",
         join({{(Extended << 24) | RectangleAlignment, NoOrigin | (NoOrigin << 12), halves(0, -32768), halves(0, 32767)},
               fillRect(100 << 2, 0, 140 << 2, 240 << 2)}),
         100, 0, 139, Height - 1},
    };
    recorder->interpreter.extendedOpCode = Extended;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = render(join({otherMode(OneCycle, 0), setCombine(Primitive), primColor(Prim), c.commands}));
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const bool filled = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                if (picture.at(x, y) != (filled ? Prim : Untouched) && wrong++ < 4) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << picture.at(x, y);
                }
            }
        }
    }
}

// Random fills under random scissors, each the frame's only drawing: the pixels from the
// rectangle's upper-left pixel to its lower-right one, both included, that the scissor keeps in
// fill mode reach memory, and nothing else does. A third of the scissors begin inside the fill's
// last column or row, where the two edges meet in one pixel.
TEST_F(RdpStreamGpuTest, RandomFillsStopAtTheScissor) {
    const auto [cases, seed] = test::randomCasesToRun(40);
    int failed = 0;
    for (uint32_t n = 0; n < cases && failed < 10; n++) {
        std::mt19937 random(seed * 100043u + n);
        auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        const int ulx = between(0, int(Width * 4) - 1), uly = between(0, int(Height * 4) - 1);
        const int lrx = std::min(ulx + between(0, 400), int(Width * 4) - 1), lry = std::min(uly + between(0, 300), int(Height * 4) - 1);
        std::array<int, 4> sc = {between(0, int(Width * 4) - 8), between(0, int(Height * 4) - 8), 0, 0};
        switch (between(0, 5)) {
        case 0: sc[0] = (lrx & ~3) + between(0, 3); break;
        case 1: sc[1] = (lry & ~3) + between(0, 3); break;
        default: break;
        }
        sc[2] = between(sc[0] + 1, int(Width * 4)), sc[3] = between(sc[1] + 1, int(Height * 4));
        const Picture picture = render(join({scissor(uint32_t(sc[0]), uint32_t(sc[1]), uint32_t(sc[2]), uint32_t(sc[3])), otherMode(Fill, 0),
                                             fillColor(0xFF0000FF), fillRect(uint32_t(ulx), uint32_t(uly), uint32_t(lrx), uint32_t(lry))}));
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const bool inside = int(x) >= ulx >> 2 && int(x) <= lrx >> 2 && int(y) >= uly >> 2 && int(y) <= lry >> 2;
                const bool kept = inside && rdpmodel::scissorKeeps(sc[0], sc[1], sc[2], sc[3], int(x), int(y), true);
                wrong += picture.at(x, y) != (kept ? 0xFF0000FFu : Untouched) ? 1 : 0;
            }
        }
        if (wrong != 0) {
            ADD_FAILURE() << "random fill " << n << " of seed " << seed << ": " << wrong << " pixels differ; edges " << ulx << " " << uly << " " << lrx << " "
                          << lry << ", scissor " << sc[0] << " " << sc[1] << " " << sc[2] << " " << sc[3];
            failed++;
        }
    }
}

// A triangle drawn in fill mode covers its own pixels with the fill colour and leaves the
// rectangle filled before it as it was.
TEST_F(RdpStreamGpuTest, FillModeTriangleFillsItsOwnPixels) {
    Triangle tri = shadedTriangle(100, 100, 160, 100, 100, 160, 0x000000FF);
    tri.shade = false;
    const Picture picture = render(join({otherMode(Fill, 0), fillColor(0x00FF00FF), fillRect(10 << 2, 10 << 2, 19 << 2, 19 << 2), fillColor(0x0000FFFF),
                                         triangle(tri)}));
    EXPECT_EQ(picture.at(15, 15), 0x00FF00FFu);
    EXPECT_EQ(picture.at(110, 110), 0x0000FFFFu);
    EXPECT_FALSE(picture.drawn(150, 150));
    EXPECT_FALSE(picture.drawn(50, 50));
}

// A frame of fills only, then a one-cycle frame, over and over: every descriptor the raster draw
// reads has been written (the validation layer stops the process otherwise).
TEST_F(RdpStreamGpuTest, OneCycleFrameAfterAFillOnlyFrameDrawsWithEveryDescriptorWritten) {
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE(round);
        const Picture fill = render(join({otherMode(Fill, 0), fillColor(0xFFFFFFFF), fillRect(0, 0, 31 << 2, 31 << 2)}));
        EXPECT_EQ(fill.at(5, 5), 0xFFFFFFFFu);
        const Picture shaded = render(join({otherMode(OneCycle, 0), setCombine(Shade), triangle(shadedTriangle(0, 0, 40, 0, 0, 40, 0xFF0000FF))}));
        EXPECT_EQ(shaded.at(5, 5), 0xFF0000FFu);
    }
}

// A texture rectangle over tiles whose S and T addressing differ in mode, mask and shift: each
// pixel shows the texel its own axis's rules give (one texel a pixel, shifts only down, so that
// the texel does not depend on where in the pixel it is sampled).
TEST_F(RdpStreamGpuTest, TextureRectangleAddressesSAndTEachByItsOwnTileFields) {
    struct Case {
        const char *name;
        TileAxis s;
        TileAxis t;
    };
    constexpr uint32_t Wrap = 0, Mirror = 1, Clamp = 2;
    const Case cases[] = {
        {"S mirrored in 8, T clamped and halved", {Mirror, 3, 0}, {Clamp, 4, 1}},
        {"S clamped and halved, T mirrored in 8", {Clamp, 4, 1}, {Mirror, 3, 0}},
        {"S wrapped in 4 at a quarter, T mirrored in 16", {Wrap, 2, 2}, {Mirror, 4, 0}},
        {"S without a mask, T wrapped in 8", {Wrap, 0, 0}, {Wrap, 3, 0}},
    };
    // The texel of one axis at pixel p: the coordinate at the pixel, shifted down, then clamped to
    // the tile's 16 texels (always without a mask), mirrored and masked.
    auto texel = [](const TileAxis &axis, uint32_t p) {
        const int coordinate = int(p >> axis.shift);
        const uint32_t mode = axis.mask == 0 ? (axis.mode | 2u) : axis.mode;
        return rdpmodel::addressTexel(coordinate, mode, axis.mask != 0 ? 1u << axis.mask : 0u, 15);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = render(join({loadTexture(c.s, c.t), otherMode(OneCycle, 0), setCombine(Texel0),
                                             texRect(0, 0, 48 << 2, 48 << 2, 0, 0, 0, 1 << 10, 1 << 10)}));
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < 48 && wrong < 4; y++) {
            for (uint32_t x = 0; x < 48 && wrong < 4; x++) {
                const uint8_t expected = texelAt(uint32_t(texel(c.s, x)), uint32_t(texel(c.t, y)));
                if (picture.at(x, y) != 0x01010101u * expected) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << picture.at(x, y) << " for texel " << std::dec << int(expected);
                    wrong++;
                }
            }
        }
    }
}

namespace {

// The texture of the reference cases: 16 texels a row, 4 rows, of bytes that differ everywhere,
// and a palette of 256 16-bit entries after it.
constexpr uint32_t PaletteAddress = TextureAddress + 0x1000;
constexpr uint32_t ReferenceWidth = 16, ReferenceRows = 4;

uint8_t referenceByte(uint32_t k) { return uint8_t(k * 37 + 11 + (k >> 5) * 101); }
uint16_t paletteEntry(uint32_t k) { return uint16_t((k * 2654435761u) >> 13); }

struct ReferenceTexture {
    uint32_t fmt = 0;
    uint32_t siz = 2;
    uint32_t tlut = 0; // other-mode H bits 14-15 in place
    uint32_t palette = 0;
    uint32_t rowBytes() const { return (ReferenceWidth << siz) >> 1; }
    // TMEM bytes a row takes: a 32-bit texture keeps half of each texel in each half of TMEM.
    uint32_t lineBytes() const { return siz == 3 ? rowBytes() / 2 : rowBytes(); }
};

// The commands that load the texture (and its palette) and describe it as tile 0 (and as tile 1
// for the second cycle).
std::vector<uint32_t> loadReference(const ReferenceTexture &t) {
    const uint32_t line = t.lineBytes() / 8;
    std::vector<uint32_t> words;
    if (t.siz == 3) {
        words = join({textureImage(0, 3, ReferenceWidth, TextureAddress), setTile(7, 0, 3, line, 0),
                      loadTile(7, 0, 0, (ReferenceWidth - 1) << 2, (ReferenceRows - 1) << 2)});
    } else {
        // Every other size loads its bytes as 8-bit texels.
        words = join({textureImage(4, 1, t.rowBytes(), TextureAddress), setTile(7, 4, 1, line, 0),
                      loadTile(7, 0, 0, (t.rowBytes() - 1) << 2, (ReferenceRows - 1) << 2)});
    }
    if (t.tlut != 0) {
        const std::vector<uint32_t> tlut = join({textureImage(0, 2, 1, PaletteAddress), setTile(7, 0, 0, 0, 256), {0xF0000000u, (7u << 24) | (255u << 14)}});
        words.insert(words.end(), tlut.begin(), tlut.end());
    }
    for (uint32_t tile = 0; tile < 2; tile++) {
        const std::vector<uint32_t> describe =
            join({setTile(tile, t.fmt, t.siz, line, 0, {}, {}, t.palette), tileSize(tile, 0, 0, (ReferenceWidth - 1) << 2, (ReferenceRows - 1) << 2)});
        words.insert(words.end(), describe.begin(), describe.end());
    }
    return words;
}

// The same texture as the CPU model holds it.
rdpmodel::Scene referenceScene(const ReferenceTexture &t) {
    rdpmodel::Scene scene;
    scene.width = int(ReferenceWidth);
    scene.height = int(ReferenceRows);
    std::vector<uint8_t> image(size_t(t.rowBytes()) * ReferenceRows);
    for (uint32_t k = 0; k < image.size(); k++) image[k] = referenceByte(k);
    rdpmodel::loadTile(scene.tmem, image, t.rowBytes(), ReferenceRows, 0, t.lineBytes(), t.siz == 3);
    if (t.tlut != 0) {
        std::vector<uint16_t> entries(256);
        for (uint32_t k = 0; k < 256; k++) entries[k] = paletteEntry(k);
        rdpmodel::loadTLUT(scene.tmem, entries, 0);
    }
    return scene;
}

rdpmodel::Tile referenceTile(const ReferenceTexture &t) {
    rdpmodel::Tile tile;
    tile.fmt = t.fmt;
    tile.siz = t.siz;
    tile.stride = t.lineBytes();
    tile.palette = t.palette;
    tile.lrs = float((ReferenceWidth - 1) << 2);
    tile.lrt = float((ReferenceRows - 1) << 2);
    // Without masks both axes clamp.
    tile.cms = tile.cmt = 2;
    return tile;
}

struct ReferenceCase {
    std::string name;
    ReferenceTexture texture;
    uint32_t cycleType = OneCycle;
    CombinerCycle cycle0 = Texel0;
    CombinerCycle cycle1 = Texel0;
    uint32_t omL = 0;
};

} // namespace

// Textured rectangles drawn one texel a pixel in one and two cycles, against the CPU model: every
// texel format the texture unit reads, with and without palettes, then combiner equations over
// them with the primitive and environment colours. The colour channels must agree exactly.
TEST_F(RdpStreamGpuTest, TexturedRectanglesAgreeWithTheReferenceModel) {
    constexpr uint32_t RGBA = 0, CI = 2, IA = 3, I = 4;
    constexpr uint32_t Prim = 0x3C80F0C0, Env = 0xA0306040;
    // (TEXEL0 - ENV) x PRIM + ENV, alpha TEXEL0 x PRIM.
    constexpr CombinerCycle Lerp = {1, 5, 3, 5, 1, 7, 3, 7};
    // (COMBINED - PRIM) x ENV alpha + COMBINED, alpha COMBINED x ENV.
    constexpr CombinerCycle Second = {0, 3, 12, 0, 0, 7, 5, 7};
    // Two cycles: the first blender cycle passes the colour through.
    constexpr uint32_t PassThrough = (3u << 26) | (2u << 18);
    const std::vector<ReferenceCase> cases = {
        {"RGBA16", {RGBA, 2}},
        {"RGBA32", {RGBA, 3}},
        {"IA16", {IA, 2}},
        {"IA8", {IA, 1}},
        {"IA4", {IA, 0}},
        {"I8", {I, 1}},
        {"I4", {I, 0}},
        {"CI8 with an RGBA16 palette", {CI, 1, 0x8000}},
        {"CI4 with an IA16 palette, palette 3", {CI, 0, 0xC000, 3}},
        {"one cycle, texel lerped by the primitive colour", {RGBA, 2}, OneCycle, Lerp, Lerp},
        {"two cycles", {RGBA, 2}, TwoCycle, Lerp, Second, PassThrough},
    };
    for (uint32_t k = 0; k < 0x1000; k++) recorder->ram.writeByte(TextureAddress + k, referenceByte(k));
    for (uint32_t k = 0; k < 256; k++) recorder->ram.writeHalf(PaletteAddress + k * 2, paletteEntry(k));
    for (const ReferenceCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> combine = setCombine(c.cycle0, c.cycle1);
        const uint32_t omH = c.cycleType | c.texture.tlut;
        const Picture picture = render(join({loadReference(c.texture), otherMode(omH, c.omL), combine, primColor(Prim), envColor(Env),
                                             texRect(0, 0, ReferenceWidth << 2, ReferenceRows << 2, 0, 0, 0, 1 << 10, 1 << 10)}));

        rdpmodel::Scene scene = referenceScene(c.texture);
        rdpmodel::Draw draw;
        draw.words = {combine[0] & 0xFFFFFF, combine[1], c.omL, omH, 0};
        auto color = [](uint32_t word) { return rdpmodel::Color{int(word >> 24), int((word >> 16) & 255), int((word >> 8) & 255), int(word & 255)}; };
        draw.params.prim = color(Prim);
        draw.params.env = color(Env);
        draw.tiles = {referenceTile(c.texture), referenceTile(c.texture)};
        draw.quad.x1 = int(ReferenceWidth);
        draw.quad.y1 = int(ReferenceRows);
        draw.quad.dsdx = 1.0f;
        draw.quad.dtdy = 1.0f;
        scene.draws.push_back(draw);
        const rdpmodel::Image expected = rdpmodel::render(scene);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < ReferenceRows; y++) {
            for (uint32_t x = 0; x < ReferenceWidth; x++) {
                const rdpmodel::Color e = expected.at(int(x), int(y));
                const uint32_t want = (uint32_t(e.r) << 24) | (uint32_t(e.g) << 16) | (uint32_t(e.b) << 8);
                if ((picture.at(x, y) & 0xFFFFFF00u) != want && wrong++ < 4) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << picture.at(x, y) << " for " << want;
                }
            }
        }
    }
}

namespace {

// A 16-bit image of 16 x 4 pixels drawn in the frame before it is read as colour indices: blocks of
// four pixels in every combination of channels at 0 or 31 (fills no dither can change), so that
// the bytes of a row take ten values.
constexpr uint32_t IndexImage = 0x180000, IndexImageWidth = 16, IndexImageRows = 4;

uint16_t indexImagePixel(uint32_t x, uint32_t y) {
    const uint32_t k = y * 4 + x / 4;
    return uint16_t(((k & 1) ? 31u << 11 : 0) | ((k & 2) ? 31u << 6 : 0) | ((k & 4) ? 31u << 1 : 0) | ((k >> 3) & 1));
}

} // namespace

// A 16-bit image drawn in the frame, loaded into TMEM and sampled as colour indices through a
// palette loaded after it: the rectangle shows the palette's colours for the image's bytes (8-bit
// indices) or nibbles (4-bit indices of one of the sixteen palettes), against the CPU model.
TEST_F(RdpStreamGpuTest, DrawnImageSampledAsColourIndicesShowsThePalettesColours) {
    struct Case {
        const char *name;
        uint32_t siz;
        uint32_t tlut;
        uint32_t palette;
    };
    const Case cases[] = {
        {"CI8 with an RGBA16 palette", 1, 0x8000, 0},
        {"CI4 with an RGBA16 palette, palette 5", 0, 0x8000, 5},
        {"CI4 with an IA16 palette, palette 3", 0, 0xC000, 3},
    };
    constexpr uint32_t CI = 2;
    constexpr uint32_t RowBytes = IndexImageWidth * 2;
    for (uint32_t k = 0; k < 256; k++) recorder->ram.writeHalf(PaletteAddress + k * 2, paletteEntry(k));
    std::vector<uint32_t> drawImage = join({colorImage(0, 2, IndexImageWidth, IndexImage), scissor(0, 0, IndexImageWidth << 2, IndexImageRows << 2),
                                            otherMode(Fill, 0)});
    for (uint32_t y = 0; y < IndexImageRows; y++) {
        for (uint32_t x = 0; x < IndexImageWidth; x += 4) {
            const uint32_t word = uint32_t(indexImagePixel(x, y)) * 0x10001u;
            const std::vector<uint32_t> fill = join({fillColor(word), fillRect(x << 2, y << 2, (x + 3) << 2, y << 2)});
            drawImage.insert(drawImage.end(), fill.begin(), fill.end());
        }
    }
    // The image's bytes as the console loads them, for the model.
    std::vector<uint8_t> imageBytes;
    for (uint32_t y = 0; y < IndexImageRows; y++) {
        for (uint32_t x = 0; x < IndexImageWidth; x++) {
            imageBytes.push_back(uint8_t(indexImagePixel(x, y) >> 8));
            imageBytes.push_back(uint8_t(indexImagePixel(x, y)));
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The image is loaded as it was drawn, then described as indices of the same rows.
        const uint32_t texels = (RowBytes * 2) >> c.siz;
        const uint32_t line = RowBytes / 8;
        const Picture picture = render(join({drawImage, colorImage(0, 3, Width, ColorAddress), scissor(0, 0, Width << 2, Height << 2),
                                             textureImage(0, 2, IndexImageWidth, IndexImage), setTile(7, 0, 2, line, 0),
                                             loadTile(7, 0, 0, (IndexImageWidth - 1) << 2, (IndexImageRows - 1) << 2), textureImage(0, 2, 1, PaletteAddress),
                                             setTile(7, 0, 0, 0, 256), {0xF0000000u, (7u << 24) | (255u << 14)},
                                             setTile(0, CI, c.siz, line, 0, {}, {}, c.palette), tileSize(0, 0, 0, (texels - 1) << 2, (IndexImageRows - 1) << 2),
                                             otherMode(OneCycle | c.tlut, 0), setCombine(Texel0),
                                             texRect(0, 0, texels << 2, IndexImageRows << 2, 0, 0, 0, 1 << 10, 1 << 10)}));
        // The rectangle samples a copy of the drawn image, converted with the palette.
        const Workload &w = recorder->handedOver();
        bool reinterpreted = false;
        for (uint32_t p = 0; p < w.fbPairCount; p++) {
            for (const FramebufferOperation &op : w.fbPairs[p].startOperations) {
                reinterpreted |= op.type == FramebufferOperation::Type::ReinterpretTile && op.paletteHash != 0;
            }
        }
        EXPECT_TRUE(reinterpreted);

        rdpmodel::Scene scene;
        rdpmodel::loadTile(scene.tmem, imageBytes, RowBytes, IndexImageRows, 0, RowBytes, false);
        std::vector<uint16_t> entries(256);
        for (uint32_t k = 0; k < 256; k++) entries[k] = paletteEntry(k);
        rdpmodel::loadTLUT(scene.tmem, entries, 0);
        rdpmodel::Tile tile;
        tile.fmt = CI;
        tile.siz = c.siz;
        tile.stride = RowBytes;
        tile.palette = c.palette;
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < IndexImageRows; y++) {
            for (uint32_t x = 0; x < texels; x++) {
                const rdpmodel::Color e = rdpmodel::fetchTexel(scene.tmem, tile, int(x), int(y), c.tlut);
                const uint32_t want = (uint32_t(e.r) << 24) | (uint32_t(e.g) << 16) | (uint32_t(e.b) << 8);
                if ((picture.at(x, y) & 0xFFFFFF00u) != want && wrong++ < 4) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << picture.at(x, y) << " for " << want;
                }
            }
        }
    }
}

// A 16-bit image filled with a word whose halves differ: memory takes the word as it is, so the
// halves alternate along each row, from wherever the image starts in a word and shifted on every
// other row when the width is odd; a scissor cuts the pattern without moving it.
TEST_F(RdpStreamGpuTest, SixteenBitFillWithDifferentHalvesAlternatesThemAsMemoryHoldsTheWord) {
    struct Case {
        const char *name;
        uint32_t address;
        uint32_t width;
        uint32_t scissorLeft; // quarter pixels
    };
    const Case cases[] = {
        {"even width", ColorAddress, 320, 0},
        {"image starting in the middle of a word", ColorAddress + 2, 320, 0},
        {"odd width", ColorAddress, 161, 0},
        {"scissor starting on an odd column", ColorAddress, 320, 11 << 2},
    };
    // Red and green with channels at 0 or 31 (nothing for dithering to change), both opaque.
    constexpr uint32_t FillWord = 0xF80107C1;
    constexpr uint16_t Untouched16 = 0x1234;
    constexpr uint32_t Rows = 48;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t k = 0; k < c.width * Rows; k++) recorder->ram.writeHalf(c.address + k * 2, Untouched16);
        recorder->raw(ListAddress, join({colorImage(0, 2, c.width, c.address), scissor(c.scissorLeft, 0, c.width << 2, Rows << 2), otherMode(Fill, 0),
                                         fillColor(FillWord), fillRect(4 << 2, 3 << 2, 99 << 2, 39 << 2)}));
        recorder->raw(ListAddress, fullSync());
        EXPECT_EQ(harness->services->skippedFrames, 0u);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < Rows; y++) {
            for (uint32_t x = 0; x < c.width; x++) {
                const bool filled = x >= 4 && x <= 99 && y >= 3 && y <= 39 && rdpmodel::scissorKeeps(int(c.scissorLeft), 0, int(c.width << 2), int(Rows << 2), int(x), int(y), true);
                const uint16_t expected = filled ? rdpmodel::fillPixel16(FillWord, c.address, c.width, int(x), int(y)) : Untouched16;
                const uint16_t held = recorder->ram.readHalf(c.address + (y * c.width + x) * 2);
                if (held != expected && wrong++ < 4) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << held << " for " << expected;
                }
            }
        }
    }
}

// An 8-bit image filled with a word whose bytes differ: memory takes the word as it is, so the
// four bytes follow each other along each row, from wherever the image starts in a word and
// shifted on rows after a width that is not a multiple of four; a word of four equal bytes fills
// with that byte exactly.
TEST_F(RdpStreamGpuTest, EightBitFillWithDifferentBytesTakesThemAsMemoryHoldsTheWord) {
    struct Case {
        const char *name;
        uint32_t address;
        uint32_t width;
        uint32_t fillWord;
        uint32_t scissorLeft; // quarter pixels
    };
    const Case cases[] = {
        {"width a multiple of four", ColorAddress, 320, 0x12345678, 0},
        {"image starting inside a word", ColorAddress + 3, 320, 0x12345678, 0},
        {"odd width", ColorAddress, 161, 0x12345678, 0},
        {"width two past a multiple of four", ColorAddress + 1, 162, 0xFF00A55A, 0},
        {"scissor starting on an odd column", ColorAddress, 320, 0x12345678, 11 << 2},
        {"four equal bytes", ColorAddress, 320, 0x12121212, 0},
    };
    constexpr uint8_t Untouched8 = 0x99;
    constexpr uint32_t Rows = 48;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t k = 0; k < c.width * Rows; k++) recorder->ram.writeByte(c.address + k, Untouched8);
        recorder->raw(ListAddress, join({colorImage(0, 1, c.width, c.address), scissor(c.scissorLeft, 0, c.width << 2, Rows << 2), otherMode(Fill, 0),
                                         fillColor(c.fillWord), fillRect(4 << 2, 3 << 2, 99 << 2, 39 << 2)}));
        recorder->raw(ListAddress, fullSync());
        EXPECT_EQ(harness->services->skippedFrames, 0u);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < Rows; y++) {
            for (uint32_t x = 0; x < c.width; x++) {
                const bool filled = x >= 4 && x <= 99 && y >= 3 && y <= 39 && rdpmodel::scissorKeeps(int(c.scissorLeft), 0, int(c.width << 2), int(Rows << 2), int(x), int(y), true);
                const uint8_t expected = filled ? rdpmodel::fillPixel8(c.fillWord, c.address, c.width, int(x), int(y)) : Untouched8;
                const uint8_t held = recorder->ram.readByte(c.address + y * c.width + x);
                if (held != expected && wrong++ < 4) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << int(held) << " for " << int(expected);
                }
            }
        }
    }
}

namespace {

// A texture-rectangle command with S and T exchanged.
std::vector<uint32_t> texRectFlip(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t tile, int16_t s, int16_t t, int16_t dsdx,
                                  int16_t dtdy) {
    std::vector<uint32_t> words = texRect(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy);
    words[0] = (words[0] & 0x00FFFFFFu) | 0xE5000000u;
    return words;
}

// The 16 x 16 I8 texture of loadTexture as the CPU model holds it, with the tile's axes.
rdpmodel::Scene intensityScene() {
    rdpmodel::Scene scene;
    std::vector<uint8_t> image(256);
    for (uint32_t k = 0; k < 256; k++) image[k] = texelAt(k % 16, k / 16);
    rdpmodel::loadTile(scene.tmem, image, 16, 16, 0, 16, false);
    return scene;
}

rdpmodel::Tile intensityTile(TileAxis s = {}, TileAxis t = {}) {
    rdpmodel::Tile tile;
    tile.fmt = 4, tile.siz = 1, tile.stride = 16;
    tile.lrs = tile.lrt = float(15 << 2);
    auto axis = [](const TileAxis &a, uint32_t &mode, uint32_t &mask, float &shift) {
        // Without a mask an axis clamps to the tile.
        mode = a.mask == 0 ? (a.mode | 2u) : a.mode;
        mask = a.mask != 0 ? 1u << a.mask : 0u;
        shift = a.shift == 0 ? 1.0f : a.shift <= 10 ? 1.0f / float(1u << a.shift) : float(1u << (16 - a.shift));
    };
    axis(s, tile.cms, tile.maskS, tile.shiftS);
    axis(t, tile.cmt, tile.maskT, tile.shiftT);
    return tile;
}

rdpmodel::Color colorOf(uint32_t word) { return {int(word >> 24), int((word >> 16) & 255), int((word >> 8) & 255), int(word & 255)}; }

// Compares a picture with the CPU model's image of the same scene (drawn over `Untouched`):
// the pixels drawn and the colour channels of each must agree. Returns how many pixels differ and
// the largest difference in a colour channel.
struct Difference {
    uint32_t pixels = 0;
    int largest = 0;
};

Difference compareWithModel(const Picture &picture, const rdpmodel::Image &expected) {
    Difference d;
    const rdpmodel::Color untouched = colorOf(Untouched);
    for (uint32_t y = 0; y < Height; y++) {
        for (uint32_t x = 0; x < Width; x++) {
            const rdpmodel::Color e = expected.at(int(x), int(y));
            const rdpmodel::Color held = colorOf(picture.at(x, y));
            const bool drawn = !(e == untouched);
            int largest = 0;
            if (drawn != picture.drawn(x, y)) {
                largest = 255;
            } else if (drawn) {
                largest = std::max({std::abs(e.r - held.r), std::abs(e.g - held.g), std::abs(e.b - held.b)});
            }
            if (largest == 0) continue;
            d.largest = std::max(d.largest, largest);
            if (d.pixels++ < 4) {
                ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << picture.at(x, y) << ", the model " << (drawn ? "draws " : "leaves ")
                              << e.r << "," << e.g << "," << e.b;
            }
        }
    }
    return d;
}

// One textured rectangle in a table of cases: its command's edges (quarter pixels), S and T
// (1/32 texel) and steps (1/1024 texel a pixel), the other-mode H bits (cycle type and filter) and
// an optional scissor inside the image.
struct RectangleCase {
    std::string name;
    rdpmodel::Rectangle rect;
    uint32_t omH = OneCycle;
    std::array<int, 4> scissor = {0, 0, int(Width << 2), int(Height << 2)};
};

// The model's image of one rectangle drawn with TEXEL0 over the scene's texture.
rdpmodel::Image modelRectangle(rdpmodel::Scene scene, const std::vector<rdpmodel::Tile> &tiles, const RectangleCase &c, uint32_t flags = 0) {
    scene.width = int(Width);
    scene.height = int(Height);
    scene.clear = colorOf(Untouched);
    scene.scissor = c.scissor;
    rdpmodel::Draw draw;
    const std::vector<uint32_t> combine = setCombine(Texel0);
    draw.words = {combine[0] & 0xFFFFFF, combine[1], 0, c.omH, flags};
    draw.tiles = tiles;
    draw.rectangle = c.rect;
    scene.draws.push_back(draw);
    return rdpmodel::render(scene);
}

std::vector<uint32_t> rectangleCommands(const RectangleCase &c) {
    const rdpmodel::Rectangle &r = c.rect;
    const auto command = r.flip ? texRectFlip : texRect;
    return join({otherMode(c.omH, 0), setCombine(Texel0), scissor(uint32_t(c.scissor[0]), uint32_t(c.scissor[1]), uint32_t(c.scissor[2]), uint32_t(c.scissor[3])),
                 command(uint32_t(r.ulx), uint32_t(r.uly), uint32_t(r.lrx), uint32_t(r.lry), 0, int16_t(r.s), int16_t(r.t), int16_t(r.dsdx), int16_t(r.dtdy))});
}

constexpr uint32_t FilterBilinear = 2u << 12;

} // namespace

// Point-sampled rectangles take each pixel's texel from S and T at the pixel's upper-left corner,
// stepped from the rectangle's start in the console's 10.5 fixed point: minified (two texels a
// pixel show texels 0, 2, 4, not the centres' 1, 3, 5), magnified three times, from fractional
// starts, with fractional edges (the pixels each edge keeps, and S stepped back from a left edge
// inside a pixel), under a scissor with fractional edges. The texel names itself, so a wrong one
// shows as a wrong colour.
TEST_F(RdpStreamGpuTest, PointSampledRectanglesTakeTheTexelAtEachPixelsUpperLeftCorner) {
    auto q = [](double pixels) { return int(std::lround(pixels * 4.0)); };
    const std::vector<RectangleCase> cases = {
        {"two texels a pixel", {q(20), q(20), q(36), q(36), 0, 0, 2048, 2048}},
        {"2.5 texels a pixel across, 1.25 down", {q(40), q(20), q(56), q(40), 0, 0, 2560, 1280}},
        {"S and T start half a texel in", {q(60), q(20), q(80), q(40), 16, 16, 1024, 1024}},
        {"S 0.96875, T 0.03125", {q(90), q(20), q(110), q(40), 31, 1, 1024, 1024}},
        {"S 0.25, T 0.75, steps of 0.75", {q(120), q(20), q(140), q(40), 8, 24, 768, 768}},
        {"edges inside pixels", {q(150.25), q(20.5), q(170.75), q(39.25), 0, 0, 1024, 1024}},
        {"edges inside pixels, 0.75 steps from fractional starts", {q(180.5), q(20.75), q(200.5), q(40.5), 8, 24, 768, 768}},
        {"S running backwards from a left edge inside a pixel", {q(210.5), q(20.25), q(226), q(36), 496, 0, -1024, 1024}},
        {"quarter-pixel edges at 2.5 x 1.25", {q(240.75), q(20.25), q(255.5), q(37.75), 12, 20, 2560, 1280}},
        {"under a scissor with fractional edges", {q(20), q(60), q(60), q(100), 0, 0, 1024, 1024}, OneCycle, {q(24.5), q(64.25), q(40.75), q(80.5)}},
        {"inside a pixel", {q(100.25), q(60.25), q(100.75), q(60.5), 64, 64, 1024, 1024}},
        {"a third of a texel a pixel from edges inside pixels", {q(270.5), q(60.25), q(310.5), q(100.75), 8, 0, 342, 341}},
    };
    const rdpmodel::Scene texture = intensityScene();
    auto drawAndCompare = [&](const RectangleCase &c) {
        SCOPED_TRACE(c.name);
        const Picture picture = render(join({loadTexture(), rectangleCommands(c)}));
        const Difference d = compareWithModel(picture, modelRectangle(texture, {intensityTile()}, c));
        EXPECT_EQ(d.pixels, 0u) << "largest difference " << d.largest;
        return picture;
    };
    for (const RectangleCase &c : cases) drawAndCompare(c);

    // Three pixels a texel, the texel each pixel takes along the first row and column: at 342/1024
    // a pixel the corner of pixel 3k lies on texel k; at 341/1024 just before it, so pixel 3k
    // still takes texel k - 1 (its centre lies in texel k).
    struct Third {
        RectangleCase rectangle;
        std::array<uint32_t, 10> texels; // at pixels 0 to 9 from the corner
    };
    const Third thirds[] = {
        {{"a third of a texel a pixel (342/1024)", {q(150), q(60), q(198), q(108), 0, 0, 342, 342}}, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3}},
        {{"a step short of a third (341/1024)", {q(210), q(60), q(258), q(108), 0, 0, 341, 341}}, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2}},
    };
    for (const Third &c : thirds) {
        const Picture picture = drawAndCompare(c.rectangle);
        const uint32_t left = uint32_t(c.rectangle.rect.ulx >> 2), top = uint32_t(c.rectangle.rect.uly >> 2);
        for (uint32_t k = 0; k < c.texels.size(); k++) {
            EXPECT_EQ(picture.at(left + k, top), 0x01010101u * texelAt(c.texels[k], 0)) << c.rectangle.name << ", column " << k;
            EXPECT_EQ(picture.at(left, top + k), 0x01010101u * texelAt(0, c.texels[k])) << c.rectangle.name << ", row " << k;
        }
    }
}

// Filtered rectangles (the other mode's bilinear filter, drawn as the console's three-point filter
// in the default configuration) against the model: 4x magnification of an RGBA16 texture, where
// every texel boundary shows the triangle chosen and the 1/32 weights, and one texel a pixel from
// half a texel in.
TEST_F(RdpStreamGpuTest, ThreePointFilteredRectanglesAgreeWithTheModel) {
    for (uint32_t k = 0; k < 0x1000; k++) recorder->ram.writeByte(TextureAddress + k, referenceByte(k));
    const ReferenceTexture texture{0, 2};
    auto q = [](double pixels) { return int(std::lround(pixels * 4.0)); };
    const std::vector<RectangleCase> cases = {
        {"4x magnification", {q(20), q(20), q(84), q(36), 0, 0, 256, 256}, OneCycle | FilterBilinear},
        {"4x magnification from fractional starts and edges", {q(100.5), q(20.25), q(164.5), q(36.75), 5, 3, 256, 256}, OneCycle | FilterBilinear},
        {"one texel a pixel from half a texel in", {q(20), q(60), q(36), q(64), 16, 16, 1024, 1024}, OneCycle | FilterBilinear},
        {"0.3 texels a pixel", {q(60), q(60), q(110), q(72), 3, 0, 307, 256}, OneCycle | FilterBilinear},
    };
    for (const RectangleCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = render(join({loadReference(texture), rectangleCommands(c)}));
        const Difference d = compareWithModel(picture, modelRectangle(referenceScene(texture), {referenceTile(texture)}, c));
        EXPECT_EQ(d.pixels, 0u) << "largest difference " << d.largest;
    }
}

// Shifts move the 10.5 value before the mask: S shifted right (halved), T shifted left (doubled),
// both wrapped in 8 texels, point sampled and filtered.
TEST_F(RdpStreamGpuTest, ShiftedAndWrappedRectanglesAgreeWithTheModel) {
    const TileAxis s{0, 3, 1}, t{0, 3, 15};
    auto q = [](double pixels) { return int(std::lround(pixels * 4.0)); };
    const std::vector<RectangleCase> cases = {
        {"point sampled", {q(20), q(20), q(68), q(68), 5, 3, 768, 768}},
        {"filtered", {q(100), q(20), q(148), q(68), 5, 3, 768, 768}, OneCycle | FilterBilinear},
        {"filtered at half a texel a pixel", {q(160), q(20), q(208), q(68), 0, 1, 512, 512}, OneCycle | FilterBilinear},
    };
    for (const RectangleCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = render(join({loadTexture(s, t), rectangleCommands(c)}));
        const Difference d = compareWithModel(picture, modelRectangle(intensityScene(), {intensityTile(s, t)}, c));
        EXPECT_EQ(d.pixels, 0u) << "largest difference " << d.largest;
    }
}

// Copy mode takes S and T once for four pixels in a row, stepped by the command's steps, and
// writes the four texels along S from there; flipped, T steps along x by fours and S by rows, and
// each four pixels still show four texels along S.
TEST_F(RdpStreamGpuTest, CopyModeRectanglesWriteFourTexelsAlongSAStep) {
    auto q = [](double pixels) { return int(std::lround(pixels * 4.0)); };
    const std::vector<RectangleCase> cases = {
        {"four texels a step", {q(20), q(20), q(35), q(35), 0, 0, 4096, 1024}, Copy},
        {"two texels a step", {q(40), q(20), q(71), q(35), 0, 0, 2048, 1024}, Copy},
        {"flipped", {q(80), q(20), q(95), q(35), 0, 0, 1024, 1024, true}, Copy},
        {"flipped, four texels a step both ways", {q(100), q(20), q(115), q(23), 32, 0, 4096, 4096, true}, Copy},
        {"flipped from a fractional T", {q(120), q(20), q(151), q(35), 0, 8, 512, 2048, true}, Copy},
        // A step that is no multiple of four: the 33rd four takes S 29/32 + 32 x 1027/1024, texel
        // 33 on the line after next (a quarter of the step a pixel, cut short, gives texel 32).
        {"1027/1024 texel a four, past the line", {q(20), q(100), q(160), q(103), 29, 0, 1027, 1024}, Copy},
        // One texel a four from texel 8: the four before the last one reads texels 16 to 19, past
        // the last four's lone texel 17.
        {"one texel a four, past the line", {q(40), q(120), q(76), q(123), 256, 0, 1024, 1024}, Copy},
    };
    for (const RectangleCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = render(join({loadTexture(), rectangleCommands(c)}));
        const Difference d = compareWithModel(picture, modelRectangle(intensityScene(), {intensityTile()}, c));
        EXPECT_EQ(d.pixels, 0u) << "largest difference " << d.largest;
    }
}

// Random textured rectangles against the model: one and copy cycles, point sampled and filtered,
// edges anywhere in quarter pixels, S and T starting and stepping at random (forward, backward,
// flipped), tiles wrapping, mirroring and clamping with random masks and shifts, under random
// scissors with fractional edges. The seeded cases run in CI; SV_RANDOM_ROWS=<n>
// SV_RANDOM_SEED=<s> run more by hand.
TEST_F(RdpStreamGpuTest, RandomRectanglesAgreeWithTheModel) {
    const auto [cases, seed] = test::randomCasesToRun(40);
    int failed = 0;
    for (uint32_t n = 0; n < cases; n++) {
        std::mt19937 random(seed * 100043u + n);
        auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        RectangleCase c;
        c.name = "random rectangle " + std::to_string(n) + " of seed " + std::to_string(seed);
        const bool copy = between(0, 3) == 0;
        c.omH = copy ? Copy : OneCycle | (between(0, 1) != 0 ? FilterBilinear : 0u);
        rdpmodel::Rectangle &r = c.rect;
        r.ulx = between(0, int(Width * 4) - 8), r.uly = between(0, int(Height * 4) - 8);
        r.lrx = std::min(r.ulx + between(1, 400), int(Width * 4)), r.lry = std::min(r.uly + between(1, 300), int(Height * 4));
        r.s = between(-1024, 1024), r.t = between(-1024, 1024);
        r.dsdx = between(-4096, 4096), r.dtdy = between(-4096, 4096);
        r.flip = between(0, 3) == 0;
        const bool scissored = between(0, 1) != 0;
        if (scissored) {
            c.scissor[0] = between(0, int(Width * 4) - 8), c.scissor[1] = between(0, int(Height * 4) - 8);
            c.scissor[2] = between(c.scissor[0] + 1, int(Width * 4)), c.scissor[3] = between(c.scissor[1] + 1, int(Height * 4));
        }
        TileAxis s{uint32_t(between(0, 3)), uint32_t(between(0, 4)), uint32_t(between(0, 15))};
        TileAxis t{uint32_t(between(0, 3)), uint32_t(between(0, 4)), uint32_t(between(0, 15))};
        // A third of the scissors begin inside the rectangle's last column or row, where the two
        // edges meet in one pixel.
        if (scissored && between(0, 2) == 0) {
            const int axis = between(0, 1);
            const int edge = (axis == 0 ? r.lrx : r.lry) & ~3;
            c.scissor[size_t(axis)] = std::min(edge + between(0, 3), int(axis == 0 ? Width * 4 : Height * 4) - 1);
            c.scissor[size_t(axis) + 2] = std::max(c.scissor[size_t(axis) + 2], c.scissor[size_t(axis)] + 1);
        }
        if (copy) {
            // Copy mode without shifts, and on an unmasked axis from the texture's start on,
            // stepping forward: coordinates before the start of an unmasked tile and shifted ones
            // read texture memory in ways the model does not know.
            if (s.mask == 0) r.s = std::abs(r.s), r.dsdx = std::abs(r.dsdx);
            if (t.mask == 0) r.t = std::abs(r.t), r.dtdy = std::abs(r.dtdy);
            s.shift = t.shift = 0;
        }
        SCOPED_TRACE(c.name);
        const Picture picture = render(join({loadTexture(s, t), rectangleCommands(c)}));
        const Difference d = compareWithModel(picture, modelRectangle(intensityScene(), {intensityTile(s, t)}, c));
        if (d.pixels != 0) {
            ADD_FAILURE() << c.name << ": " << d.pixels << " pixels differ, by up to " << d.largest << "; " << (copy ? "copy" : (c.omH & FilterBilinear) ? "filtered" : "point sampled")
                          << ", edges " << r.ulx << " " << r.uly << " " << r.lrx << " " << r.lry << ", s " << r.s << " t " << r.t << ", steps " << r.dsdx << " "
                          << r.dtdy << (r.flip ? ", flipped" : "") << ", scissor " << c.scissor[0] << " " << c.scissor[1] << " " << c.scissor[2] << " "
                          << c.scissor[3] << ", axes s " << s.mode << "/" << s.mask << "/" << s.shift << " t " << t.mode << "/" << t.mask << "/" << t.shift;
            if (++failed == 10) break;
        }
    }
}

namespace {

// The 32 x 32 textures of 16-bit texels, in guest memory after the 16 x 16 one.
constexpr uint32_t Texture16Address = TextureAddress + 0x2000;
constexpr uint32_t Palette16Address = TextureAddress + 0x3000;

// RGBA16 texels whose red is S and green T (5 bits each), opaque: a pixel names its texel.
uint16_t namedTexel(uint32_t s, uint32_t t) { return uint16_t((s << 11) | (t << 6) | 1); }
// IA16 texels: intensity 8 S, alpha 8 T + 4.
uint16_t iaTexel(uint32_t s, uint32_t t) { return uint16_t((((s * 8) & 0xFF) << 8) | ((t * 8 + 4) & 0xFF)); }
// IA16 palette entries: intensity 5 k, alpha 255 - 5 k.
uint16_t iaEntry(uint32_t k) { return uint16_t((((5 * k) & 0xFF) << 8) | ((255 - 5 * k) & 0xFF)); }

// Loads 32 x 32 texels of `siz` (0, 1 or 2) from Texture16Address as tile 0 in `fmt`, S and T
// clamped (no masks), with the IA16 palette for a CI tile.
std::vector<uint32_t> loadTexture32(uint32_t fmt, uint32_t siz) {
    const uint32_t rowBytes = 32u << siz >> 1, line = rowBytes / 8;
    std::vector<uint32_t> words = join({textureImage(4, 1, rowBytes, Texture16Address), setTile(7, 4, 1, line, 0),
                                        loadTile(7, 0, 0, (rowBytes - 1) << 2, 31 << 2)});
    if (fmt == 2) {
        const std::vector<uint32_t> tlut = join({textureImage(0, 2, 1, Palette16Address), setTile(7, 0, 0, 0, 256), {0xF0000000u, (7u << 24) | (255u << 14)}});
        words.insert(words.end(), tlut.begin(), tlut.end());
    }
    const std::vector<uint32_t> describe = join({setTile(0, fmt, siz, line, 0), tileSize(0, 0, 0, 31 << 2, 31 << 2)});
    words.insert(words.end(), describe.begin(), describe.end());
    return words;
}

// The same texture in the model: the bytes written to guest memory loaded as the commands do.
rdpmodel::Scene texture32Scene(const std::vector<uint8_t> &bytes, uint32_t siz, bool palette) {
    rdpmodel::Scene scene;
    const uint32_t rowBytes = 32u << siz >> 1;
    rdpmodel::loadTile(scene.tmem, bytes, rowBytes, 32, 0, rowBytes, false);
    if (palette) {
        std::vector<uint16_t> entries(256);
        for (uint32_t k = 0; k < 256; k++) entries[k] = iaEntry(k);
        rdpmodel::loadTLUT(scene.tmem, entries, 0);
    }
    return scene;
}

// A copy of a 32 x 32 texture into a 16-bit image: the texture's format, texel size and texels,
// the palette mode, and the rectangle.
struct CopyCase {
    const char *name;
    uint32_t fmt, siz;
    uint16_t (*texel)(uint32_t, uint32_t);
    uint32_t tlut;
    rdpmodel::Rectangle rect{20 << 2, 20 << 2, 51 << 2, 51 << 2, 0, 0, 4 << 10, 1 << 10};
};

constexpr uint32_t Image16Address = 0x180000;

rdpmodel::Tile texture32Tile(uint32_t fmt, uint32_t siz) {
    rdpmodel::Tile tile;
    tile.fmt = fmt, tile.siz = siz, tile.stride = 32u << siz >> 1;
    tile.lrs = tile.lrt = float(31 << 2);
    tile.cms = tile.cmt = 2;
    return tile;
}

} // namespace

struct RdpStreamTexture32GpuTest : RdpStreamGpuTest {
    std::vector<uint8_t> bytes;

    // Writes 32 x 32 texels of `bits` bits (16, 8 or 4) to guest memory, texel (s, t) the value
    // texel(s, t), and the IA16 palette after them.
    template <typename Texel> void writeTexture(uint32_t bits, Texel texel) {
        bytes.clear();
        for (uint32_t t = 0; t < 32; t++) {
            for (uint32_t s = 0; s < 32; s += bits == 4 ? 2 : 1) {
                const uint32_t v = texel(s, t);
                if (bits == 4) {
                    bytes.push_back(uint8_t(((v & 15u) << 4) | (texel(s + 1, t) & 15u)));
                    continue;
                }
                if (bits == 16) bytes.push_back(uint8_t(v >> 8));
                bytes.push_back(uint8_t(v));
            }
        }
        for (uint32_t k = 0; k < bytes.size(); k++) recorder->ram.writeByte(Texture16Address + k, bytes[k]);
        for (uint32_t k = 0; k < 256; k++) recorder->ram.writeHalf(Palette16Address + k * 2, iaEntry(k));
    }

    // Renders the copy into a 16-bit image of untouched words and compares every word of its
    // `area` x `area` upper-left pixels (those of the image) with the model's; returns how many
    // differ.
    uint32_t expectModelWords(const CopyCase &c, uint32_t area = 60) {
        constexpr uint16_t Untouched16 = 0x1234;
        writeTexture(16u >> (2u - c.siz), c.texel);
        for (uint32_t k = 0; k < Width * Height; k++) recorder->ram.writeHalf(Image16Address + k * 2, Untouched16);
        const rdpmodel::Rectangle &rect = c.rect;
        recorder->raw(ListAddress, join({colorImage(0, 2, Width, Image16Address), scissor(0, 0, Width << 2, Height << 2), loadTexture32(c.fmt, c.siz),
                                         otherMode(Copy | c.tlut, 0), texRect(uint32_t(rect.ulx), uint32_t(rect.uly), uint32_t(rect.lrx), uint32_t(rect.lry), 0,
                                                                            int16_t(rect.s), int16_t(rect.t), int16_t(rect.dsdx), int16_t(rect.dtdy)),
                                         fullSync()}));
        EXPECT_EQ(harness->services->skippedFrames, 0u);

        rdpmodel::Scene scene = texture32Scene(bytes, c.siz, c.tlut != 0);
        scene.width = int(Width), scene.height = int(Height);
        scene.image16 = true;
        rdpmodel::Draw draw;
        draw.words.omH = Copy | c.tlut;
        draw.tiles = {texture32Tile(c.fmt, c.siz)};
        draw.rectangle = rect;
        scene.draws.push_back(draw);
        const rdpmodel::Image expected = rdpmodel::render(scene);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < std::min(area, Height); y++) {
            for (uint32_t x = 0; x < std::min(area, Width); x++) {
                const bool drawn = int(x) >= rect.ulx >> 2 && int(x) <= rect.lrx >> 2 && int(y) >= rect.uly >> 2 && int(y) <= rect.lry >> 2;
                const rdpmodel::Color e = expected.at(int(x), int(y));
                const uint16_t want = drawn ? uint16_t(((e.r >> 3) << 11) | ((e.g >> 3) << 6) | ((e.b >> 3) << 1) | (e.a != 0 ? 1 : 0)) : Untouched16;
                const uint16_t held = word(x, y);
                if (held != want && wrong++ < 4) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << held << " for " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
        return wrong;
    }

    uint16_t word(uint32_t x, uint32_t y) { return recorder->ram.readHalf(Image16Address + (y * Width + x) * 2); }
};

// One- and two-cycle rectangles whose upper or left edge lies inside a pixel start at the next
// whole row or column; lower and right edges keep the pixel they end in past its corner. Texture
// rectangles show inside the texels they showed before (S from the left edge, T from the row the
// upper edge lies in).
TEST_F(RdpStreamTexture32GpuTest, RectangleEdgesInsidePixelsStartAtTheNextPixel) {
    auto q = [](double pixels) { return int(std::lround(pixels * 4.0)); };
    constexpr uint32_t Prim = 0xC08040FF;
    constexpr CombinerCycle PrimColor = {15, 15, 31, 3, 7, 7, 7, 3};
    constexpr uint32_t PassThrough = (3u << 26) | (2u << 18);
    struct Case {
        const char *name;
        rdpmodel::Rectangle rect;
        uint32_t omH;
    };
    const Case fills[] = {
        {"10.25, 10.5 to 40.5, 30.75", {q(10.25), q(10.5), q(40.5), q(30.75)}, OneCycle},
        {"50.75, 10.75 to 60.25, 30.25", {q(50.75), q(10.75), q(60.25), q(30.25)}, OneCycle},
        {"70.5, 40.5 to 90.5, 60.5", {q(70.5), q(40.5), q(90.5), q(60.5)}, OneCycle},
        {"70.5, 40.5 to 90.5, 60.5, two cycles", {q(70.5), q(40.5), q(90.5), q(60.5)}, TwoCycle},
    };
    for (const Case &c : fills) {
        SCOPED_TRACE(c.name);
        const uint32_t omL = c.omH == TwoCycle ? PassThrough : 0;
        const rdpmodel::Rectangle &r = c.rect;
        const Picture picture = render(join({otherMode(c.omH, omL), setCombine(PrimColor), primColor(Prim),
                                             fillRect(uint32_t(r.ulx), uint32_t(r.uly), uint32_t(r.lrx), uint32_t(r.lry))}));
        rdpmodel::Scene scene;
        scene.width = int(Width), scene.height = int(Height);
        scene.clear = colorOf(Untouched);
        rdpmodel::Draw draw;
        const std::vector<uint32_t> combine = setCombine(PrimColor);
        draw.words = {combine[0] & 0xFFFFFF, combine[1], omL, c.omH, 0};
        draw.params.prim = colorOf(Prim);
        draw.rectangle = r;
        draw.rectangle->dsdx = draw.rectangle->dtdy = 0;
        scene.draws.push_back(draw);
        const Difference d = compareWithModel(picture, rdpmodel::render(scene));
        EXPECT_EQ(d.pixels, 0u) << "largest difference " << d.largest;
    }

    writeTexture(16, namedTexel);
    const std::vector<RectangleCase> textured = {
        {"texture at 20.5, 20.25", {q(20.5), q(20.25), q(52.5), q(52.25), 0, 0, 1024, 1024}},
        {"texture at 70.75, 20.5", {q(70.75), q(20.5), q(102.75), q(52.5), 0, 0, 1024, 1024}},
    };
    for (const RectangleCase &c : textured) {
        SCOPED_TRACE(c.name);
        const Picture picture = render(join({loadTexture32(0, 2), rectangleCommands(c)}));
        const Difference d = compareWithModel(picture, modelRectangle(texture32Scene(bytes, 2, false), {texture32Tile(0, 2)}, c));
        EXPECT_EQ(d.pixels, 0u) << "largest difference " << d.largest;
    }
}

// Copy mode under a scissor and past a line, 32 x 32 RGBA16 texels that name themselves: under
// the scissor (27, 29)-(45, 41) a 1:1 copy at (20, 20) starts at column 27 with texel 0 (S not
// stepped over the columns cut away) and row 29 with texel row 9, and writes column 45; a flipped
// copy with S stepping four texels a row reads on past the end of each line from row 28 on (copy
// mode does not clamp).
TEST_F(RdpStreamTexture32GpuTest, CopyModeUnderAScissorAndPastALine) {
    writeTexture(16, namedTexel);
    const std::vector<RectangleCase> cases = {
        {"under a scissor", {20 << 2, 20 << 2, 51 << 2, 51 << 2, 0, 0, 4 << 10, 1 << 10}, Copy, {27 << 2, 29 << 2, 45 << 2, 41 << 2}},
        {"flipped, past a line", {20 << 2, 20 << 2, 51 << 2, 35 << 2, 0, 0, 4 << 10, 1 << 10, true}, Copy},
        // A copy that ends in the pixel the scissor's left or upper edge lies in writes that
        // column or row, and it reaches memory.
        {"ending in the column the scissor begins in", {20 << 2, 20 << 2, 45 << 2, 40 << 2, 0, 0, 4 << 10, 1 << 10}, Copy, {(45 << 2) + 3, 22 << 2, 60 << 2, 50 << 2}},
        {"ending in the row the scissor begins in", {20 << 2, 20 << 2, 45 << 2, 30 << 2, 0, 0, 4 << 10, 1 << 10}, Copy, {10 << 2, (30 << 2) + 3, 60 << 2, 50 << 2}},
    };
    for (const RectangleCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = render(join({loadTexture32(0, 2), rectangleCommands(c)}));
        const Difference d = compareWithModel(picture, modelRectangle(texture32Scene(bytes, 2, false), {texture32Tile(0, 2)}, c));
        EXPECT_EQ(d.pixels, 0u) << "largest difference " << d.largest;
    }
}


// Copy mode into a 16-bit image writes 16-bit texels and palette entries as the words they are:
// an IA16 texture's words (row 20 from x = 20: 0x0004 0x0804 0x1004 0x1804 ...), a CI8 texture's
// IA16 palette entries (0x00FF 0x05FA 0x0AF5 ...), an RGBA16 texture's words, and those of a tile
// whose format code (5 to 7) names no format, read as intensity.
TEST_F(RdpStreamTexture32GpuTest, CopyModeWritesSixteenBitWordsAsTheyLie) {
    constexpr uint32_t RGBA = 0, CI = 2, IA = 3;
    const CopyCase cases[] = {
        {"IA16", IA, 2, iaTexel, 0},
        {"CI8 with an IA16 palette", CI, 1, [](uint32_t s, uint32_t t) { return uint16_t((s + 7 * t) & 0xFF); }, 0xC000},
        {"RGBA16", RGBA, 2, namedTexel, 0},
        {"16-bit texels of format 5", 5, 2, namedTexel, 0},
        {"16-bit texels of format 7", 7, 2, namedTexel, 0},
    };
    for (const CopyCase &c : cases) {
        SCOPED_TRACE(c.name);
        expectModelWords(c);
    }
}

// Copy mode into a 16-bit image writes 8- and 4-bit textures without a palette as bytes of
// texture memory in pairs: each four's first pixel the two bytes from its first texel's, the
// other three the two after them. A 1:1 copy of an I8 texture whose row 0 holds 0x00 0x08 0x10
// ... writes 0x0008 0x1018 0x1018 0x1018 0x2028 0x3038 0x3038 0x3038 from (20, 20); a 4-bit
// texture's pairs hold four texels. A full-width 1:1 copy of a 4-bit texture reads texels 32 to
// 35 of each row in its last four, past the tile's end (the case past the end of its rows, which
// stops at texel row 30, before the bytes past the texture); the other 4-bit copies stop before.
TEST_F(RdpStreamTexture32GpuTest, CopyModeWritesEightAndFourBitTexelsAsBytePairs) {
    constexpr uint32_t RGBA = 0, CI = 2, IA = 3, I = 4;
    auto eight = [](uint32_t s, uint32_t t) { return uint16_t((8 * s + t) & 0xFF); };
    auto four = [](uint32_t s, uint32_t t) { return uint16_t((s + t) & 15); };
    const rdpmodel::Rectangle narrow{20 << 2, 20 << 2, 47 << 2, 51 << 2, 0, 0, 4 << 10, 1 << 10};
    const CopyCase cases[] = {
        {"IA8", IA, 1, eight, 0},
        {"CI8 without a palette", CI, 1, eight, 0},
        {"RGBA8", RGBA, 1, eight, 0},
        {"I8, two texels a four", I, 1, eight, 0, {20 << 2, 20 << 2, 51 << 2, 51 << 2, 0, 0, 2 << 10, 1 << 10}},
        {"I4", I, 0, four, 0, narrow},
        {"IA4", IA, 0, four, 0, narrow},
        {"CI4 without a palette", CI, 0, four, 0, narrow},
        {"I4 from an odd texel", I, 0, four, 0, {20 << 2, 20 << 2, 43 << 2, 51 << 2, 3 << 5, 0, 4 << 10, 1 << 10}},
        {"IA4 past the end of its rows", IA, 0, four, 0, {20 << 2, 20 << 2, 51 << 2, 50 << 2, 0, 0, 4 << 10, 1 << 10}},
        {"I8", I, 1, eight, 0},
    };
    for (const CopyCase &c : cases) {
        SCOPED_TRACE(c.name);
        expectModelWords(c);
    }
    // The last copy's row 20.
    const uint16_t row20[8] = {0x0008, 0x1018, 0x1018, 0x1018, 0x2028, 0x3038, 0x3038, 0x3038};
    for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(word(20 + k, 20), row20[k]) << k;
}

// Random copies of 32 x 32 textures into a 16-bit image against the model's words: every format
// copy mode writes as words or as byte pairs, rectangles anywhere with edges in quarter pixels, S
// and T starting and stepping forward at random within the texture. The seeded cases run in CI;
// SV_RANDOM_ROWS=<n> SV_RANDOM_SEED=<s> run more by hand.
TEST_F(RdpStreamTexture32GpuTest, RandomCopiesIntoSixteenBitImagesWriteTheModelsWords) {
    constexpr uint32_t RGBA = 0, CI = 2, IA = 3, I = 4;
    const CopyCase formats[] = {
        {"RGBA16", RGBA, 2, namedTexel, 0},
        {"IA16", IA, 2, iaTexel, 0},
        {"CI8 with an IA16 palette", CI, 1, [](uint32_t s, uint32_t t) { return uint16_t((s + 7 * t) & 0xFF); }, 0xC000},
        {"CI4 with an IA16 palette", CI, 0, [](uint32_t s, uint32_t t) { return uint16_t((s + 3 * t) & 15); }, 0xC000},
        {"I8", I, 1, [](uint32_t s, uint32_t t) { return uint16_t((8 * s + t) & 0xFF); }, 0},
        {"IA8", IA, 1, [](uint32_t s, uint32_t t) { return uint16_t((5 * s + 3 * t) & 0xFF); }, 0},
        {"I4", I, 0, [](uint32_t s, uint32_t t) { return uint16_t((s + t) & 15); }, 0},
        {"IA4", IA, 0, [](uint32_t s, uint32_t t) { return uint16_t((3 * s + t) & 15); }, 0},
    };
    const auto [cases, seed] = test::randomCasesToRun(24);
    int failed = 0;
    for (uint32_t n = 0; n < cases; n++) {
        std::mt19937 random(seed * 100069u + n);
        auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        CopyCase c = formats[between(0, int(std::size(formats)) - 1)];
        rdpmodel::Rectangle &r = c.rect;
        r.dsdx = between(0, 3) == 0 ? between(256, 4096) : 4096;
        r.dtdy = between(256, 1536);
        // S and T stay inside the texture's 32 x 32 texels.
        const int columns = between(1, std::min(48, 28 * 1024 / r.dsdx * 4)), rows = between(1, std::min(48, 28 * 1024 / r.dtdy));
        const int lastS = (columns + 3) / 4 * r.dsdx / 1024 + 1, lastT = rows * r.dtdy / 1024 + 1;
        r.s = between(0, (31 - lastS) * 32), r.t = between(0, (31 - lastT) * 32);
        r.ulx = between(0, 200 * 4), r.uly = between(0, 180 * 4);
        r.lrx = r.ulx + columns * 4 - 1 - between(0, 3), r.lry = r.uly + rows * 4 - 1 - between(0, 3);
        SCOPED_TRACE(std::string("random copy ") + std::to_string(n) + " of seed " + std::to_string(seed) + ", " + c.name);
        if (expectModelWords(c, Width) != 0) {
            ADD_FAILURE() << "random copy " << n << " of seed " << seed << ", " << c.name << ": edges " << r.ulx << " " << r.uly << " " << r.lrx << " "
                          << r.lry << ", s " << r.s << " t " << r.t << ", steps " << r.dsdx << " " << r.dtdy;
            if (++failed == 10) break;
        }
    }
}

namespace {

// What the triangle tests draw with: prim and env colours, TEXEL0 x SHADE, and two cycles of
// (SHADE - ENV) x TEXEL0 + ENV, then x PRIM (alpha shade, then x PRIM), the blender passing the
// colour through.
constexpr uint32_t TrianglePrim = 0xC0A0FF80, TriangleEnv = 0x20406010;
constexpr CombinerCycle TexelTimesShade = {1, 15, 4, 7, 1, 7, 4, 7};
constexpr CombinerCycle ShadeEnvLerp = {4, 5, 1, 5, 7, 7, 7, 4};
constexpr CombinerCycle TimesPrim = {0, 15, 3, 7, 0, 7, 3, 7};
constexpr uint32_t BlendPassThrough = (3u << 26) | (2u << 18);

// The plane through a triangle command's words for one attribute: the 16.16 value of the integer
// half `high` (or the low one) of the block's words at `integerWord`, per x at +2 and along the
// major edge at +8, fractions 4 words after each.
rdpmodel::Plane commandPlane(const std::vector<uint32_t> &words, size_t block, size_t integerWord, bool high) {
    auto value = [&](size_t word) {
        const uint32_t integer = words[block + word], fraction = words[block + word + 4];
        return int32_t(high ? (integer & 0xFFFF0000u) | (fraction >> 16) : (integer << 16) | (fraction & 0xFFFFu));
    };
    const int yh = int16_t(uint16_t(words[1] & 0xFFFFu)) >> 2;
    return rdpmodel::trianglePlane(int32_t(words[4]), int32_t(words[5]), yh, value(integerWord), value(integerWord + 2), value(integerWord + 8));
}

} // namespace

// Triangles take S, T and shade as the plane through the command's words at each pixel's
// upper-left corner: textured triangles at 2x magnification, alone and in two cycles with a shade
// gradient, over a major edge straight down a pixel boundary (the console's sums are the plane's
// values) and over sloped ones with steps the words cannot hold exactly. Every pixel wholly inside
// is compared with the model, but for those where the model does not know the console's S, T or
// shade (a value less than 1/64 of its step per pixel above a whole texel or shade, see
// triangleValueKnown); those are few. Pixels a sloped edge cuts are left out (see
// triangleCoverage).
TEST_F(RdpStreamGpuTest, TexturedTrianglesAgreeWithTheModelInside) {
    struct Case {
        const char *name;
        IntegerTriangle shape;
        TriangleAttribute s, t;
        bool shadeGradient;
    };
    // An attribute given by its value at (ox, oy) and its steps.
    auto from = [](double atOrigin, double perX, double perY, double ox, double oy) { return TriangleAttribute{atOrigin - perX * ox - perY * oy, perX, perY}; };
    // s = (x - 40) / 2, t = (y - 20) / 2 over the first shape; steps of no exact 16.16 value over
    // the sloped ones, a left and a right major edge.
    const IntegerTriangle boundaryShape = {{40, 72, 40}, {20, 20, 52}};
    const IntegerTriangle leftMajor = {{100, 143, 97}, {30, 47, 71}};
    const IntegerTriangle rightMajor = {{160, 150, 214}, {90, 120, 150}};
    const TriangleAttribute halfS = from(0.0, 0.5, 0.0, 40, 20), halfT = from(0.0, 0.0, 0.5, 40, 20);
    const TriangleAttribute leftS = from(0.2, 0.26, 0.09, 97, 30), leftT = from(0.4, -0.07, 0.35, 97, 30);
    const TriangleAttribute rightS = from(1.0 / 3.0, 0.01, 0.23, 150, 90), rightT = from(4.0 + 1.0 / 7.0, 0.19, -0.07, 150, 90);
    const Case cases[] = {
        {"major edge down a pixel boundary", boundaryShape, halfS, halfT, false},
        {"major edge down a pixel boundary, shade gradient", boundaryShape, halfS, halfT, true},
        {"sloped major edge on the left", leftMajor, leftS, leftT, false},
        {"sloped major edge on the left, shade gradient", leftMajor, leftS, leftT, true},
        {"sloped major edge on the right, S along y", rightMajor, rightS, rightT, false},
        {"sloped major edge on the right, shade gradient", rightMajor, rightS, rightT, true},
    };
    // Shade: the channels' values at the shape's first vertex and their steps.
    const double shade[4][3] = {{160, 3, 1}, {150, -2, 1.5}, {130, 1.25, -0.5}, {255, 0, 0}};
    const double oddShade[4][3] = {{20.0 / 3.0, 2.37, 0.41}, {230, -1.61, -0.3}, {12.5, 0.83, 1.17}, {255, 0, 0}};
    uint32_t masked = 0, inside = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const IntegerTriangle &shape = c.shape;
        const bool boundary = shape.x[0] == shape.x[2];
        Triangle tri = shadedTriangle(shape.x[0], shape.y[0], shape.x[1], shape.y[1], shape.x[2], shape.y[2], 0x808080FF);
        tri.texture = true;
        tri.s = c.s;
        tri.t = c.t;
        for (int k = 0; k < 4; k++) {
            const double(&g)[3] = boundary ? shade[k] : oddShade[k];
            tri.rgba[k] = c.shadeGradient ? from(g[0], g[1], g[2], shape.x[0], shape.y[0]) : constant(128.0);
        }
        const uint32_t omH = c.shadeGradient ? TwoCycle : OneCycle, omL = c.shadeGradient ? BlendPassThrough : 0;
        const std::vector<uint32_t> combine = c.shadeGradient ? setCombine(ShadeEnvLerp, TimesPrim) : setCombine(Texel0, Texel0);
        const std::vector<uint32_t> words = triangle(tri);
        const Picture picture = render(join({loadTexture(), otherMode(omH, omL), combine, primColor(TrianglePrim), envColor(TriangleEnv), words}));

        // The model draws the planes through the command's words, shade's block first; S and T
        // are texels x 32 there.
        rdpmodel::Plane channels[4], s = commandPlane(words, 24, 0, true), t = commandPlane(words, 24, 0, false);
        for (int k = 0; k < 4; k++) channels[k] = commandPlane(words, 8, size_t(k / 2), k % 2 == 0);
        for (rdpmodel::Plane *p : {&s, &t}) p->value /= 32.0, p->perX /= 32.0, p->perY /= 32.0;
        rdpmodel::Scene scene = intensityScene();
        scene.width = int(Width), scene.height = int(Height);
        rdpmodel::Draw draw;
        draw.words = {combine[0] & 0xFFFFFF, combine[1], omL, omH, 0};
        draw.params.prim = colorOf(TrianglePrim);
        draw.params.env = colorOf(TriangleEnv);
        draw.tiles = {intensityTile(), intensityTile()};
        draw.quad = {0, 0, int(Width), int(Height)};
        draw.quad.s = s.value, draw.quad.dsdx = s.perX, draw.quad.dsdy = s.perY;
        draw.quad.t = t.value, draw.quad.dtdx = t.perX, draw.quad.dtdy = t.perY;
        for (size_t k = 0; k < 4; k++) {
            draw.quad.shade[k] = channels[k].value, draw.quad.shadeDx[k] = channels[k].perX, draw.quad.shadeDy[k] = channels[k].perY;
        }
        scene.draws.push_back(draw);
        const rdpmodel::Image expected = rdpmodel::render(scene);

        uint32_t wrong = 0, caseInside = 0, caseMasked = 0;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                if (rdpmodel::triangleCoverage(shape.x, shape.y, int(x), int(y)) != rdpmodel::PixelCoverage::Inside) continue;
                caseInside++;
                bool known = true;
                for (const rdpmodel::Plane &p : {s, t}) known = known && rdpmodel::triangleValueKnown(p.at(x, y), p.perX, boundary);
                for (int k = 0; k < 3 && c.shadeGradient; k++) {
                    known = known && rdpmodel::triangleValueKnown(channels[k].at(x, y), channels[k].perX, boundary);
                }
                if (!known) {
                    caseMasked++;
                    continue;
                }
                const rdpmodel::Color e = expected.at(int(x), int(y)), held = colorOf(picture.at(x, y));
                if ((e.r != held.r || e.g != held.g || e.b != held.b) && wrong++ < 4) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << picture.at(x, y) << ", the model " << std::dec << e.r << ","
                                  << e.g << "," << e.b;
                }
            }
        }
        EXPECT_GT(caseInside, 400u);
        EXPECT_EQ(wrong, 0u);
        // A boundary major edge leaves every value known.
        if (boundary) {
            EXPECT_EQ(caseMasked, 0u);
        }
        inside += caseInside, masked += caseMasked;
    }
    // What the model leaves unknown is a small part of what is compared.
    EXPECT_LT(masked * 10, inside) << masked << " of " << inside << " pixels inside left unknown";
}

namespace {

// The model's image of one triangle command drawn with the draw's words over the intensity
// texture: S, T (texels x 32 in the command) and shade from the planes through the command's words.
rdpmodel::Image modelTriangle(const std::vector<uint32_t> &words, const rdpmodel::Words &drawWords, const rdpmodel::Tile &tile, uint32_t prim,
                              uint32_t env) {
    const bool shaded = (words[0] & (1u << 26)) != 0u;
    const size_t textureBlock = shaded ? 24 : 8;
    rdpmodel::Plane s = commandPlane(words, textureBlock, 0, true), t = commandPlane(words, textureBlock, 0, false);
    for (rdpmodel::Plane *p : {&s, &t}) p->value /= 32.0, p->perX /= 32.0, p->perY /= 32.0;
    rdpmodel::Scene scene = intensityScene();
    scene.width = int(Width), scene.height = int(Height);
    rdpmodel::Draw draw;
    draw.words = drawWords;
    draw.params.prim = colorOf(prim);
    draw.params.env = colorOf(env);
    draw.tiles = {tile, tile};
    draw.quad = {0, 0, int(Width), int(Height)};
    draw.quad.s = s.value, draw.quad.dsdx = s.perX, draw.quad.dsdy = s.perY;
    draw.quad.t = t.value, draw.quad.dtdx = t.perX, draw.quad.dtdy = t.perY;
    for (size_t k = 0; k < 4; k++) {
        const rdpmodel::Plane channel = shaded ? commandPlane(words, 8, k / 2, k % 2 == 0) : rdpmodel::Plane{255.0, 0.0, 0.0};
        draw.quad.shade[k] = channel.value, draw.quad.shadeDx[k] = channel.perX, draw.quad.shadeDy[k] = channel.perY;
    }
    scene.draws.push_back(draw);
    return rdpmodel::render(scene);
}

} // namespace

// Sloped major edges with S, T and shade on whole texels and shades at pixel corners, in words that
// hold the planes exactly (the major edges fall 64 or 128 rows, so their slopes are exact in
// 16.16): 1:1 (texel i at pixel i), the same with perspective on and a constant W, TEXEL0 x SHADE
// with a shade gradient that is whole at every pixel, and two cycles at 2x magnification. A value
// the plane puts on a whole texel or shade stays on it, so every pixel inside takes the texel and
// shade of its own corner.
TEST_F(RdpStreamGpuTest, SlopedTrianglesKeepValuesThatLieOnWholeTexelsAndShades) {
    constexpr uint32_t Perspective = 1u << 19;
    const TileAxis wrap{0, 4, 0};
    auto from = [](double atOrigin, double perX, double perY, double ox, double oy) { return TriangleAttribute{atOrigin - perX * ox - perY * oy, perX, perY}; };
    struct Case {
        const char *name;
        IntegerTriangle shape;
        double texelsPerPixel;
        bool shaded, perspective, twoCycles;
    };
    const Case cases[] = {
        {"1:1, major edge on the left", {{60, 141, 47}, {20, 49, 84}}, 1.0, false, false, false},
        {"1:1, major edge on the right", {{200, 165, 251}, {15, 62, 143}}, 1.0, false, false, false},
        {"1:1 with perspective and a constant W", {{60, 141, 47}, {120, 149, 184}}, 1.0, false, true, false},
        {"TEXEL0 x SHADE", {{200, 165, 251}, {100, 147, 228}}, 1.0, true, false, false},
        {"two cycles at 2x magnification", {{10, 110, 23}, {100, 130, 228}}, 0.5, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const IntegerTriangle &shape = c.shape;
        Triangle tri;
        for (int v = 0; v < 3; v++) tri.x[v] = shape.x[v], tri.y[v] = shape.y[v];
        tri.texture = true;
        // S and T from 0 at the shape's upper-left corner: a perspective divide takes negative
        // values further down.
        const int left = *std::min_element(shape.x.begin(), shape.x.end()), top = shape.y[0];
        tri.s = from(0.0, c.texelsPerPixel, 0.0, left, top);
        tri.t = from(0.0, 0.0, c.texelsPerPixel, left, top);
        tri.shade = c.shaded;
        tri.rgba[0] = from(40, 2, 1, shape.x[0], shape.y[0]);
        tri.rgba[1] = from(230, -1, -0.5, shape.x[0], shape.y[0]);
        tri.rgba[2] = from(20, 0.25, 0.75, shape.x[0], shape.y[0]);
        tri.rgba[3] = constant(255.0);
        std::vector<uint32_t> words = triangle(tri);
        if (c.perspective) {
            // W 0x7FFF: S and T scaled by 32768 / 32767, which keeps every texel.
            words[(c.shaded ? 24 : 8) + 1] = 0x7FFF0000u;
        }
        const uint32_t omH = (c.twoCycles ? TwoCycle : OneCycle) | (c.perspective ? Perspective : 0u), omL = c.twoCycles ? BlendPassThrough : 0u;
        const std::vector<uint32_t> combine = c.twoCycles ? setCombine(ShadeEnvLerp, TimesPrim) : c.shaded ? setCombine(TexelTimesShade) : setCombine(Texel0);
        const Picture picture = render(join({loadTexture(wrap, wrap), otherMode(omH, omL), combine, primColor(TrianglePrim), envColor(TriangleEnv), words}));
        const rdpmodel::Image expected =
            modelTriangle(words, {combine[0] & 0xFFFFFF, combine[1], omL, omH & ~Perspective, 0}, intensityTile(wrap, wrap), TrianglePrim, TriangleEnv);

        uint32_t wrong = 0, inside = 0;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                if (rdpmodel::triangleCoverage(shape.x, shape.y, int(x), int(y)) != rdpmodel::PixelCoverage::Inside) continue;
                inside++;
                const rdpmodel::Color e = expected.at(int(x), int(y)), held = colorOf(picture.at(x, y));
                if ((e.r != held.r || e.g != held.g || e.b != held.b) && wrong++ < 4) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << picture.at(x, y) << ", the model " << std::dec << e.r << ","
                                  << e.g << "," << e.b;
                }
            }
        }
        EXPECT_GT(inside, 1000u);
        EXPECT_EQ(wrong, 0u) << "of " << inside;
    }
}

// The combiner keeps 9 bits of a sum: 0x100-0x17F has overflowed and is 255, 0x180-0x1FF is
// negative and 0. Two cycles, (TEXEL0 - PRIM) x ENV + ENV, then (COMBINED - 0) x PRIM_ALPHA +
// COMBINED with prim 0x808080A0 and env 0xC04020FF, over a 64 x 64 rectangle at (20, 20) stepping
// half a texel of a 32 x 32 RGBA16 texture whose red is S: from texel 23 (column 66) on, red's sum
// reaches 0x180 and the pixel's red is 0, on 18 columns of 64 rows.
TEST_F(RdpStreamGpuTest, CombinerSumsPastNineBitsWrapToZero) {
    constexpr uint32_t Prim = 0x808080A0, Env = 0xC04020FF;
    constexpr uint32_t PassThrough = (3u << 26) | (2u << 18);
    std::vector<uint8_t> image(32 * 32 * 2);
    for (uint32_t t = 0; t < 32; t++) {
        for (uint32_t s = 0; s < 32; s++) {
            const uint16_t texel = uint16_t((s << 11) | (t << 6) | (16u << 1) | 1u);
            image[(t * 32 + s) * 2] = uint8_t(texel >> 8), image[(t * 32 + s) * 2 + 1] = uint8_t(texel);
        }
    }
    for (uint32_t k = 0; k < image.size(); k++) recorder->ram.writeByte(TextureAddress + k, image[k]);
    constexpr CombinerCycle First = {1, 3, 5, 5, 7, 7, 7, 3};
    constexpr CombinerCycle Second = {0, 15, 10, 0, 7, 7, 7, 0};
    const std::vector<uint32_t> combine = setCombine(First, Second);
    const Picture picture = render(join({textureImage(0, 2, 32, TextureAddress), setTile(7, 0, 2, 8, 0), loadTile(7, 0, 0, 31 << 2, 31 << 2),
                                         setTile(0, 0, 2, 8, 0), tileSize(0, 0, 0, 31 << 2, 31 << 2), otherMode(TwoCycle, PassThrough), combine,
                                         primColor(Prim), envColor(Env), texRect(20 << 2, 20 << 2, 84 << 2, 84 << 2, 0, 0, 0, 512, 512)}));

    rdpmodel::Scene scene;
    scene.width = int(Width), scene.height = int(Height);
    scene.clear = colorOf(Untouched);
    rdpmodel::loadTile(scene.tmem, image, 64, 32, 0, 64, false);
    rdpmodel::Tile tile;
    tile.fmt = 0, tile.siz = 2, tile.stride = 64, tile.cms = tile.cmt = 2;
    tile.lrs = tile.lrt = float(31 << 2);
    rdpmodel::Draw draw;
    draw.words = {combine[0] & 0xFFFFFF, combine[1], PassThrough, TwoCycle, 0};
    draw.params.prim = colorOf(Prim);
    draw.params.env = colorOf(Env);
    draw.tiles = {tile, tile};
    draw.rectangle = rdpmodel::Rectangle{20 << 2, 20 << 2, 84 << 2, 84 << 2, 0, 0, 512, 512};
    scene.draws.push_back(draw);
    const Difference d = compareWithModel(picture, rdpmodel::render(scene));
    EXPECT_EQ(d.pixels, 0u) << "largest difference " << d.largest;

    uint32_t redZero = 0;
    for (uint32_t y = 20; y < 84; y++) {
        for (uint32_t x = 20; x < 84; x++) redZero += (picture.at(x, y) >> 24) == 0u && x >= 66 ? 1u : 0u;
    }
    EXPECT_EQ(redZero, 18u * 64u);
    EXPECT_EQ(picture.at(65, 40) >> 24, 255u);
}

// The blender mixes a colour register with the combiner's pixel by its 5-bit factors: over a 16 x
// 16 rectangle of the intensity texture (one texel a pixel, the primitive colour's alpha 0xA0 as
// the pixel's), the blend colour over the pixel and the fog colour by the fog's alpha in the
// first of two cycles, and the pixel over the blend colour in one cycle with force blend. Memory
// takes no part, so every pixel agrees with the model exactly; texel (5, 2), intensity 37, is
// checked by hand.
TEST_F(RdpStreamGpuTest, BlenderMixesAColourRegisterWithThePixel) {
    constexpr uint32_t Prim = 0x000000A0, Blend = 0xF0602080, Fog = 0x20C0E048;
    constexpr CombinerCycle TexelPrimAlpha = {15, 15, 31, 1, 7, 7, 7, 3};
    constexpr CombinerCycle Combined = {15, 15, 31, 0, 7, 7, 7, 0};
    constexpr uint32_t ForceBlend = 1u << 14;
    // P, A, M, B of a blender cycle: P and M 0 pixel, 2 blend colour, 3 fog colour; A 0 pixel
    // alpha, 1 fog alpha; B 0 one minus A.
    auto cycle0 = [](uint32_t p, uint32_t a, uint32_t m, uint32_t b) { return (p << 30) | (a << 26) | (m << 22) | (b << 18); };
    auto cycle1 = [](uint32_t p, uint32_t a, uint32_t m, uint32_t b) { return (p << 28) | (a << 24) | (m << 20) | (b << 16); };
    struct Case {
        const char *name;
        uint32_t omH, omL;
        uint32_t atTexel; // the colour of texel (5, 2)
    };
    const Case cases[] = {
        // (240 x 20 + 37 x 12) >> 5 = 163; the second cycle passes the first's colour on.
        {"blend colour over the pixel by its alpha, two cycles", TwoCycle, cycle0(2, 0, 0, 0), 0xA34921},
        // (32 x 9 + 37 x 23) >> 5 = 35.
        {"fog colour over the pixel by the fog's alpha, two cycles", TwoCycle, cycle0(3, 1, 0, 0), 0x235059},
        // (37 x 20 + 240 x 12) >> 5 = 113.
        {"pixel over the blend colour, one cycle with force blend", OneCycle, cycle0(0, 0, 2, 0) | cycle1(0, 0, 2, 0) | ForceBlend, 0x713B23},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> combine = c.omH == TwoCycle ? setCombine(TexelPrimAlpha, Combined) : setCombine(TexelPrimAlpha);
        const Picture picture = render(join({loadTexture(), otherMode(c.omH, c.omL), combine, primColor(Prim), {0xF9000000u, Blend}, {0xF8000000u, Fog},
                                             texRect(20 << 2, 20 << 2, 36 << 2, 36 << 2, 0, 0, 0, 1 << 10, 1 << 10)}));

        rdpmodel::Scene scene = intensityScene();
        scene.width = int(Width), scene.height = int(Height);
        scene.clear = colorOf(Untouched);
        rdpmodel::Draw draw;
        draw.words = {combine[0] & 0xFFFFFF, combine[1], c.omL, c.omH, 0};
        draw.params.prim = colorOf(Prim);
        draw.params.blend = colorOf(Blend);
        draw.params.fog = colorOf(Fog);
        draw.tiles = {intensityTile(), intensityTile()};
        draw.rectangle = rdpmodel::Rectangle{20 << 2, 20 << 2, 36 << 2, 36 << 2, 0, 0, 1 << 10, 1 << 10};
        scene.draws.push_back(draw);
        const Difference d = compareWithModel(picture, rdpmodel::render(scene));
        EXPECT_EQ(d.pixels, 0u) << "largest difference " << d.largest;
        EXPECT_EQ(picture.at(25, 22) >> 8, c.atTexel) << std::hex << picture.at(25, 22);
    }
}


namespace {

// Whether the raster programs tell a triangle's interpolated value from the whole values around it.
// Interpolation carries rounding errors, so they take S and T to the nearest step of a grid before
// dropping the fraction (2 ^ (17 - e) steps a texel for a value in [2 ^ e, 2 ^ (e + 1)), from 2 ^ 12
// to 2 ^ 15) and shade up by 1/4096 of a step: a value closer below a whole one than that, with the
// interpolation's own error, may read as the whole one there, where the console reads the one
// below. The error grows with the values interpolated: for S and T a step of the grid of the largest
// value at a vertex (`largest`), for shade 2/4096 of a step. And the device's set-up of the planes
// from vertices on its sub-pixel grid (1/256 of a pixel here) moves them either way by as much as
// the attribute changes over a few of its steps (`plane`: the attribute's steps per pixel): three
// for S and T, four for shade (seed 5165 read an S 2.7 steps below 38 as 38, seed 4965 a shade
// 2.1 steps below a whole one as the whole one), and more on a thin triangle (`thinSteps`). A
// value that close above a whole one may read as the one below it too.
bool deviceTellsFromTheWholeValues(double value, std::optional<double> largest, const rdpmodel::Plane &plane, double thinSteps) {
    double resolution = 2.0 / 4096.0;
    if (largest) {
        const int exponent = std::ilogb(std::max({std::fabs(value), *largest, 1.0}));
        resolution = 1.0 / std::ldexp(1.0, std::clamp(17 - exponent, 12, 15));
    }
    const double setUpSteps = std::max(largest ? 3.0 : 4.0, thinSteps);
    const double setUp = (std::fabs(plane.perX) + std::fabs(plane.perY)) * setUpSteps / 256.0;
    resolution = std::max(resolution, setUp);
    // On a whole value as the model takes it: within its tolerance of 1e-9 in its own units (S
    // and T in 1/32 of a texel). A value further below a whole one only by the double's noise
    // (seed 5249: a T 1.2e-10 below 91) is below it for the model and on it for the device.
    const double onWhole = largest ? 1.0e-9 / 32.0 : 1.0e-9;
    const double below = std::ceil(value) - value;
    const double above = value - std::floor(value);
    return (below < onWhole || below >= resolution) && (above < onWhole || above >= setUp);
}

// How many of the device's sub-pixel steps its set-up may move a triangle's planes by, as the
// triangle is thin: vertices moved within their steps turn the plane through them, and inside the
// triangle move it by up to its longest edge times its perimeter over twice its area of those
// steps. The device's roundings stay within a quarter of that bound (seed 5510: a T 0.037 above
// -46, 5 steps of its plane, read as below it beside the long edge of a triangle 360 pixels long
// and 20 wide, whose bound is 36 steps).
double thinSteps(const IntegerTriangle &shape) {
    double longest = 0.0, perimeter = 0.0;
    for (size_t v = 0; v < 3; v++) {
        const size_t w = (v + 1) % 3;
        const double length = std::hypot(double(shape.x[w] - shape.x[v]), double(shape.y[w] - shape.y[v]));
        longest = std::max(longest, length);
        perimeter += length;
    }
    const double twiceArea = std::fabs(double((shape.x[1] - shape.x[0]) * (shape.y[2] - shape.y[0]) - (shape.x[2] - shape.x[0]) * (shape.y[1] - shape.y[0])));
    return longest * perimeter / twiceArea / 4.0;
}

} // namespace

// Random triangles against the model, on the pixels wholly inside whose S, T and shade the model
// knows (see triangleValueKnown) and the device tells apart (deviceTellsFromTheWholeValues):
// vertices anywhere on whole pixels, S and T planes that start, step and turn at random over tiles
// that wrap, mirror and clamp, point sampled, with and without a shade gradient, in one cycle
// (TEXEL0, TEXEL0 x SHADE) and two ((SHADE - ENV) x TEXEL0 + ENV, then x PRIM). The seeded cases
// run in CI; SV_RANDOM_ROWS=<n> SV_RANDOM_SEED=<s> run more by hand.
TEST_F(RdpStreamGpuTest, RandomTrianglesAgreeWithTheModelInside) {
    const auto [cases, seed] = test::randomCasesToRun(30);
    int failed = 0;
    uint64_t compared = 0, masked = 0;
    for (uint32_t n = 0; n < cases; n++) {
        std::mt19937 random(seed * 100057u + n);
        auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        auto real = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
        IntegerTriangle shape;
        // Vertices on distinct rows: a triangle of some area.
        do {
            for (int v = 0; v < 3; v++) shape.x[size_t(v)] = between(0, int(Width) - 1), shape.y[size_t(v)] = between(0, int(Height) - 1);
        } while (std::abs((shape.x[1] - shape.x[0]) * (shape.y[2] - shape.y[0]) - (shape.x[2] - shape.x[0]) * (shape.y[1] - shape.y[0])) < 400 ||
                 shape.y[0] == shape.y[1] || shape.y[1] == shape.y[2] || shape.y[0] == shape.y[2]);
        Triangle tri;
        for (int v = 0; v < 3; v++) tri.x[v] = shape.x[size_t(v)], tri.y[v] = shape.y[size_t(v)];
        tri.texture = true;
        tri.s = {real(-40, 40), real(-1.5, 1.5), real(-1.5, 1.5)};
        tri.t = {real(-40, 40), real(-1.5, 1.5), real(-1.5, 1.5)};
        const int kind = between(0, 2);
        tri.shade = kind != 0;
        for (int k = 0; k < 3; k++) tri.rgba[k] = {real(0, 255), real(-0.5, 0.5), real(-0.5, 0.5)};
        tri.rgba[3] = constant(255.0);
        // Shade within 0..255 over the image: a gradient that leaves it is clamped where it is
        // evaluated, which the console does not do.
        for (int k = 0; k < 3; k++) {
            TriangleAttribute &a = tri.rgba[k];
            double low = 255.0, high = 0.0;
            for (int v = 0; v < 3; v++) low = std::min(low, a.at(shape.x[size_t(v)], shape.y[size_t(v)])), high = std::max(high, a.at(shape.x[size_t(v)], shape.y[size_t(v)]));
            if (low < 1.0 || high > 254.0) a.perX = a.perY = 0.0, a.value = real(0, 255);
        }
        const TileAxis s{uint32_t(between(0, 3)), uint32_t(between(0, 4)), 0};
        const TileAxis t{uint32_t(between(0, 3)), uint32_t(between(0, 4)), 0};
        const std::vector<uint32_t> words = triangle(tri);
        const bool twoCycles = kind == 2;
        const uint32_t omH = twoCycles ? TwoCycle : OneCycle, omL = twoCycles ? BlendPassThrough : 0u;
        const std::vector<uint32_t> combine = twoCycles ? setCombine(ShadeEnvLerp, TimesPrim) : kind == 1 ? setCombine(TexelTimesShade) : setCombine(Texel0);
        const Picture picture = render(join({loadTexture(s, t), otherMode(omH, omL), combine, primColor(TrianglePrim), envColor(TriangleEnv), words}));
        const rdpmodel::Image expected = modelTriangle(words, {combine[0] & 0xFFFFFF, combine[1], omL, omH, 0}, intensityTile(s, t), TrianglePrim, TriangleEnv);

        // The planes the model draws, to tell the pixels whose values it knows.
        const bool shaded = tri.shade;
        rdpmodel::Plane sPlane = commandPlane(words, shaded ? 24 : 8, 0, true), tPlane = commandPlane(words, shaded ? 24 : 8, 0, false);
        for (rdpmodel::Plane *p : {&sPlane, &tPlane}) p->value /= 32.0, p->perX /= 32.0, p->perY /= 32.0;
        const bool boundary = false;
        const double thin = thinSteps(shape);
        // The largest S and T at a vertex.
        double largestS = 0.0, largestT = 0.0;
        for (int v = 0; v < 3; v++) {
            largestS = std::max(largestS, std::fabs(sPlane.at(shape.x[size_t(v)], shape.y[size_t(v)])));
            largestT = std::max(largestT, std::fabs(tPlane.at(shape.x[size_t(v)], shape.y[size_t(v)])));
        }
        uint32_t wrong = 0, inside = 0;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                if (rdpmodel::triangleCoverage(shape.x, shape.y, int(x), int(y)) != rdpmodel::PixelCoverage::Inside) continue;
                bool known = true;
                for (const auto &[p, largest] : {std::pair{sPlane, largestS}, std::pair{tPlane, largestT}}) {
                    known = known && rdpmodel::triangleValueKnown(p.at(x, y), p.perX, boundary) && deviceTellsFromTheWholeValues(p.at(x, y), largest, p, thin);
                }
                for (int k = 0; k < 3 && shaded; k++) {
                    const rdpmodel::Plane channel = commandPlane(words, 8, size_t(k / 2), k % 2 == 0);
                    known = known && rdpmodel::triangleValueKnown(channel.at(x, y), channel.perX, boundary) &&
                            deviceTellsFromTheWholeValues(channel.at(x, y), std::nullopt, channel, thin);
                }
                if (!known) {
                    masked++;
                    continue;
                }
                inside++;
                const rdpmodel::Color e = expected.at(int(x), int(y)), held = colorOf(picture.at(x, y));
                if ((e.r != held.r || e.g != held.g || e.b != held.b) && wrong++ < 3) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << picture.at(x, y) << ", the model " << std::dec << e.r << ","
                                  << e.g << "," << e.b;
                }
            }
        }
        compared += inside;
        if (wrong != 0) {
            ADD_FAILURE() << "random triangle " << n << " of seed " << seed << ": " << wrong << " of " << inside << " pixels differ; kind " << kind
                          << ", vertices " << shape.x[0] << "," << shape.y[0] << " " << shape.x[1] << "," << shape.y[1] << " " << shape.x[2] << ","
                          << shape.y[2] << ", s " << tri.s.value << " " << tri.s.perX << " " << tri.s.perY << ", t " << tri.t.value << " " << tri.t.perX
                          << " " << tri.t.perY << ", axes s " << s.mode << "/" << s.mask << " t " << t.mode << "/" << t.mask;
            if (++failed == 10) break;
        }
    }
    // What is left out is a small part of what is compared: about one pixel in ten, most of them
    // by the set-up's allowance on steep planes.
    EXPECT_LT(masked * 5, compared) << masked << " pixels inside left out, " << compared << " compared";
}
