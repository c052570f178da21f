// A CPU model of the RDP's pixel pipeline for the tests of the raster programs: texel addressing
// and TMEM layouts, texture filters and LOD, the colour combiner in the console's fixed-point
// arithmetic, alpha compare, coverage and the blender with its 5-bit factors, depth as source and
// decals. It renders a small scene at scale 1 into an 8-bit image. It is written from the
// console's documented behaviour and shares nothing with the GPU programs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Where the console's answer is not known, the model holds these rules (and the GPU suite masks
// the pixels they decide):
// - Pixels a sloped triangle edge cuts: whether they are written is not modelled (see
//   triangleCoverage).
// - Noise (the combiner's noise input and dithering) is not modelled.
// - Triangles take S, T and shade from the exact plane through the command's values at a pixel's
//   upper-left corner (trianglePlane), with no bias: a value the plane puts on a whole texel or
//   shade is on it (the console draws texel i at pixel i on 1:1 triangles with sloped major
//   edges), and one below a whole value stays below. The console steps them per scanline along
//   the major edge and per pixel from the edge's pixel, in 16.16 with some terms cut short (the
//   edge's fraction times the step per pixel, the sub-scanline offset of sloped edges), which can
//   land a value up to 1/64 of its step per pixel below the plane: where S, T or shade lies that
//   close above a whole value (and not on it), the console's texel or shade is not known
//   (triangleValueKnown).
// - The combiner keeps 9 bits of each cycle's sum: 0x100-0x17F has overflowed and is 255,
//   0x180-0x1FF is negative and 0 (clampCombined). The second cycle takes COMBINED as the first
//   cycle's clamped value, 0..255; whether the console carries the first cycle's 9 bits on
//   (values above 255 or below 0) is not known.
// - Left as they are: the blender's sum P x A + M x B past 255 wraps on the console and saturates
//   here and in the GPU's blend with memory; the console mixes with memory by 5-bit factors
//   (A >> 3, B >> 3 plus one), as the model does, where the GPU's blend unit takes the exact
//   factor, which can differ by a step.
// - Copy mode writes four pixels a step (the step of a 16-bit image) whatever the image's size,
//   and its rectangles start at whole pixels (a fraction of the upper-left corner is dropped).
//   A rectangle clipped by the scissor's left edge starts its fours and its attribute along x at
//   the first column drawn.
// - Copy mode into a 16-bit image writes the words of 16-bit texels and of palettes as they lie
//   (copyWord). Textures of 8 and 4 bits without a palette write bytes of texture memory in pairs
//   (copyBytePair): the four's first pixel the two bytes from its first texel's, the other three
//   the two bytes after them (an I8 row of texels 0x00 0x08 0x10 ... gives 0x0008 0x1018 0x1018
//   0x1018 0x2028 0x3038 0x3038 0x3038). The console's words are known for 8-bit texels copied
//   one a pixel, each four starting on a 32-bit word of texture memory; 4-bit textures are held
//   to the same bytes (four texels a pixel, eight a four), and other starts, steps, masks and
//   mirrors to the same rule on the texels addressed. YUV textures write their texels decoded.
//   Alpha compare in copy mode reads the decoded texel's alpha.
// - Copy mode into a 16-bit image from a texture the renderer holds without the bytes of texture
//   memory behind it (a tile drawn from a framebuffer copy, a replacement texture, a texture
//   scaled from the one loaded) writes the texel's decoded colour, as YUV texels do: the words the
//   console writes from texture memory are not at hand there. The model always holds texture
//   memory and draws no such tile.
// - Copy mode masks coordinates as the tile says but never clamps them. Where a copy reads before
//   the start of an unmasked tile (S or T below 0), and through a tile with a shift, the texels
//   the console writes are not known: the model reads texture memory as the rules above give it,
//   the renderer does not always, and the suite's random copies keep out of both.
// - Tile formats 5-7 name no format: texels of them are read as intensity at every size.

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
// (x0, y0) and as a step per pixel in x and y, evaluated where the console steps them to, a
// pixel's upper-left corner. Colours are 0..255, cut to their integer part; S and T are texels,
// cut to the 10.5 fixed point the texture unit reads.
struct Quad {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    std::array<double, 4> shade = {};
    std::array<double, 4> shadeDx = {};
    std::array<double, 4> shadeDy = {};
    double s = 0.0;
    double t = 0.0;
    double dsdx = 0.0;
    double dsdy = 0.0;
    double dtdx = 0.0;
    double dtdy = 0.0;
    float z = 0.0f;
};

// A texture rectangle as its command gives it: edges in 10.2 (the lower-right one exclusive), S
// and T at the upper-left corner in s10.5, their steps per pixel in s5.10; flip exchanges the axes
// S and T step along. Copy mode takes S and T once for four pixels in a row, stepped by the
// command's steps (per four pixels there), and writes the four texels along S from that S: when
// flipped, T steps along x by four pixels and S by rows, and the four pixels still show four
// texels along S.
struct Rectangle {
    int ulx = 0;
    int uly = 0;
    int lrx = 0;
    int lry = 0;
    int s = 0;
    int t = 0;
    int dsdx = 1 << 10;
    int dtdy = 1 << 10;
    bool flip = false;
};

struct Draw {
    Words words;
    Params params;
    std::vector<Tile> tiles; // tile 0 first; LOD walks up from it
    Quad quad;
    // When given, the draw is this rectangle (its pixels and texture coordinates) and the quad's
    // area and S and T are not read.
    std::optional<Rectangle> rectangle;
};

struct Scene {
    int width = 32;
    int height = 32;
    // The colour image holds 16-bit pixels: copy mode writes words there (see copyWord), given
    // back as their RGBA 5551 colours.
    bool image16 = false;
    std::array<uint8_t, 4096> tmem = {};
    Color clear;
    float clearDepth = 1.0f;
    // The scissor's edges in 10.2 (upper-left, lower-right), kept by scissorKeeps.
    std::array<int, 4> scissor = {0, 0, 8192, 8192};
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

// A combiner sum as the cycle's output takes it: its low 9 bits, 0x100-0x17F clamped to 255 and
// 0x180-0x1FF (negative) to 0.
int clampCombined(int sum);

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

// Whether the pixels p of a row or column lie between an upper (or left) edge ul and a lower (or
// right) edge lr, in 10.2, for the scissor: an upper or left edge keeps the pixel it lies in, a
// lower or right edge (exclusive) keeps the pixel it ends in when it ends past the pixel's
// corner. Fills and copies, whose edges lie on whole pixels (the lower-right one inclusive), keep
// the same pixels by it.
bool edgesKeep(int ul, int lr, int p);

// Whether a one- or two-cycle rectangle's edges ul and lr (10.2, lr exclusive) keep pixel p: the
// pixel's upper-left corner lies in [ul, lr). An upper or left edge inside a pixel starts at the
// next pixel; a lower or right edge keeps the pixel it ends in past its corner.
bool rectangleEdgesKeep(int ul, int lr, int p);

// Whether the scissor (10.2 edges, lower-right exclusive) keeps pixel (x, y), by edgesKeep. In
// copy and fill mode (copyOrFill) the right edge keeps the column it lies in as well.
bool scissorKeeps(int ulx, int uly, int lrx, int lry, int x, int y, bool copyOrFill = false);

// S and T (10.5) of a rectangle's pixel (x, y), taken at the pixel's upper-left corner as the
// console steps them: the attribute along x from the rectangle's left edge, quarter pixels
// included (S = s + dsdx x (x - ulx / 4), cut to 10.5), the one along y per whole row from the
// row the upper edge lies in (T = t + dtdy x (y - floor(uly / 4))).
std::array<int, 2> rectangleCoordinates(const Rectangle &rectangle, int x, int y);

// The word copy mode writes into a 16-bit image for the texel at integer tile coordinates (s, t),
// when the console writes it as it lies: the palette entry of a texel with a palette (tlut as in
// fetchTexel), the texel itself of a 16-bit tile. Other texels give no word.
std::optional<uint16_t> copyWord(const std::array<uint8_t, 4096> &tmem, const Tile &tile, int s, int t, uint32_t tlut);

// The word copy mode writes into a 16-bit image from a tile of 4- or 8-bit texels without a
// palette: two bytes of texture memory from the byte of the four's first texel (s, t), the first
// two for the four's first pixel (copyTexel 0) and the two after them for its other three. In
// 8-bit texels that is texels s and s + 1, then s + 2 and s + 3; in 4-bit ones the four texels
// from the even one at or before s, then the four after them. Each texel is addressed (masked,
// mirrored) as the tile says, never clamped. YUV and 16- and 32-bit tiles give no word.
std::optional<uint16_t> copyBytePair(const std::array<uint8_t, 4096> &tmem, const Tile &tile, int s, int t, int copyTexel);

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

// One attribute of a triangle command as an affine plane over the screen: its value at (0, 0) and
// its steps per pixel in x and y, in the command's units.
struct Plane {
    double value = 0.0;
    double perX = 0.0;
    double perY = 0.0;
    double at(double x, double y) const { return value + perX * x + perY * y; }
};

// The exact plane through a triangle command's words for one attribute: `value` at the major
// edge's x `xh` on the whole scanline `yh`, `perX` per pixel along x and `perEdge` per scanline
// along the major edge, whose x moves `dxhdy` per scanline; all but yh in 16.16 as the command
// holds them.
Plane trianglePlane(int32_t xh, int32_t dxhdy, int yh, int32_t value, int32_t perX, int32_t perEdge);

// Whether the console's stepped value of a triangle attribute is known at a pixel where the exact
// plane gives `value` (in the units whose whole values decide: texels of a point-sampled S or T, a
// step of shade) and steps by `perX` per pixel. A major edge that runs straight down a pixel
// boundary leaves nothing to cut short: the console's sums of the command's words are the plane's
// values. Otherwise the value may land up to |perX| / 64 below the plane, and one that lies less
// than that above a whole value is not known; one on a whole value (to 1e-9) stays on it.
bool triangleValueKnown(double value, double perX, bool majorEdgeOnPixelBoundary);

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
