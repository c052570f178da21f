// A CPU model of the RDP's pixel pipeline for the tests of the raster programs: texel addressing
// and TMEM layouts, texture filters and LOD, the colour combiner in the console's fixed-point
// arithmetic, alpha compare, coverage and the blender with its 5-bit factors, depth as source and
// decals. It renders a small scene at scale 1 into an 8-bit image. It is written from the
// console's documented behaviour and shares nothing with the GPU programs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rdpmodel {

struct Color {
    int r = 0;
    int g = 0;
    int b = 0;
    int a = 0;
    bool operator==(const Color &) const = default;
};

// One tile as the renderer core records it: mask extents are 0 or 1 << mask; the shift is the
// scale applied to coordinates (1.0 for shift 0, 0.5 for 1, 2.0 for 15); the bounds are 10.2.
struct Tile {
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t stride = 0;  // bytes per row
    uint32_t address = 0; // TMEM byte address
    uint32_t palette = 0;
    uint32_t maskS = 0;
    uint32_t maskT = 0;
    float shiftS = 1.0f;
    float shiftT = 1.0f;
    float uls = 0.0f;
    float ult = 0.0f;
    float lrs = 0.0f;
    float lrt = 0.0f;
    uint32_t cms = 0; // bit 0 mirror, bit 1 clamp
    uint32_t cmt = 0;
};

// The draw's shader description words, in the layout of the set-combine and other-mode commands.
struct Words {
    uint32_t ccL = 0;
    uint32_t ccH = 0;
    uint32_t omL = 0;
    uint32_t omH = 0;
    uint32_t flags = 0;
};

// The draw's constant inputs, 8-bit where the console holds 8 bits.
struct Params {
    Color prim;
    Color env;
    Color fog;
    Color blend;
    Color keyCenter; // r, g, b used
    Color keyScale;
    int primLODFrac = 0;
    float primLODMin = 0.0f;
    float primDepth = 0.0f;
    int k4 = 0;
    int k5 = 0;
};

// An axis-aligned area of native pixels [x0, x1) x [y0, y1) with affine attributes: each given at
// (x0, y0) and as a step per pixel in x and y, evaluated at pixel centres. Colours are 0..255.
struct Quad {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    std::array<float, 4> shade = {};
    std::array<float, 4> shadeDx = {};
    std::array<float, 4> shadeDy = {};
    float s = 0.0f;
    float t = 0.0f;
    float dsdx = 0.0f;
    float dsdy = 0.0f;
    float dtdx = 0.0f;
    float dtdy = 0.0f;
    float z = 0.0f;
};

struct Draw {
    Words words;
    Params params;
    std::vector<Tile> tiles; // tile 0 first; LOD walks up from it
    Quad quad;
};

struct Scene {
    int width = 32;
    int height = 32;
    std::array<uint8_t, 4096> tmem = {};
    Color clear;
    float clearDepth = 1.0f;
    std::vector<Draw> draws;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Color> pixels;
    std::vector<float> depth;
    Color at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

Image render(const Scene &scene);

// The pieces the renderer is built from, for checks by hand.

// One combiner equation in the console's arithmetic: ((a - b) * c + d * 256 + 128) >> 8.
int combine(int a, int b, int c, int d);

// A texel coordinate after clamp, mirror and mask; clampMax is the last texel of a clamping tile.
int addressTexel(int coordinate, uint32_t mode, uint32_t maskExtent, int clampMax);

// The texel at integer tile coordinates (s, t) of a tile in TMEM. tlut: other-mode H bits 14-15
// in place (0, 0x8000 RGBA16, 0xC000 IA16).
Color fetchTexel(const std::array<uint8_t, 4096> &tmem, const Tile &tile, int s, int t, uint32_t tlut);

// A load-tile command's effect on TMEM: rows of `rowBytes` bytes of the texture image, each
// placed `lineBytes` apart from `address`, odd rows with the two 32-bit halves of every 64-bit
// word swapped. A 32-bit RGBA image (rgba32) splits each texel: red and green to the low half of
// TMEM, blue and alpha to the high half at 2048, each row taking rowBytes / 2 bytes in both.
void loadTile(std::array<uint8_t, 4096> &tmem, const std::vector<uint8_t> &image, uint32_t rowBytes, uint32_t rows, uint32_t address, uint32_t lineBytes,
              bool rgba32);

// A load-TLUT command's effect: each 16-bit entry (high byte first) four times from
// 2048 + 8 x (first + k).
void loadTLUT(std::array<uint8_t, 4096> &tmem, const std::vector<uint16_t> &entries, uint32_t first);

// Whether the scissor (10.2 edges, lower-right exclusive) keeps pixel (x, y): a pixel is kept when
// its upper-left corner lies inside.
bool scissorKeeps(int ulx, int uly, int lrx, int lry, int x, int y);

// Which of a triangle's pixels the console draws, for triangles whose vertices lie on whole
// pixels. A pixel is the square [x, x + 1) x [y, y + 1).
// - Inside: the square lies wholly in the triangle; it is drawn with full coverage.
// - Outside: the square meets nothing of the triangle's interior; it is never drawn. So an edge
//   along pixel boundaries keeps the row below a top edge and the column right of a left edge,
//   and leaves the row below a bottom edge and the column right of a right edge, and two
//   triangles that share such an edge never draw the same pixel.
// - Cut: a sloped edge crosses the square. The console gives it partial coverage; whether such a
//   pixel is written, and by which of two triangles sharing the edge, depends on the coverage and
//   blender modes and is not modelled: comparisons leave these pixels out.
enum class PixelCoverage { Outside, Cut, Inside };
PixelCoverage triangleCoverage(const std::array<int, 3> &x, const std::array<int, 3> &y, int px, int py);

// Fill mode writes the 32-bit fill word over memory as it is: a 16-bit image takes the word's high
// half at pixels on a word boundary and its low half at the others, so the two halves alternate
// along a row (and a row of an odd width starts on the other half from the one above).
uint16_t fillPixel16(uint32_t fillWord, uint32_t imageAddress, uint32_t width, int x, int y);
// An 8-bit image takes the word's bytes in turn, the first at pixels on a word boundary.
uint8_t fillPixel8(uint32_t fillWord, uint32_t imageAddress, uint32_t width, int x, int y);

// The console's LOD: the tile step and the fraction (0..255) for a texel step per pixel.
struct LevelOfDetail {
    int tile = 0;
    int fraction = 0;
};
LevelOfDetail levelOfDetail(float texelsPerPixel, int maxLevel, float minLOD);

} // namespace rdpmodel
