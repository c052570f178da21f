/*
 * Computes in plain software the image that a list of draws leaves, following the console's RDP in
 * integer steps where rounding matters. render takes the draws in order and carries each pixel
 * through scissor, coordinates, depth test, texture sampling, combiner and blender; several of
 * these stages can drop the pixel. The image and depth being built are the shared state: a later
 * draw compares with and blends over what earlier ones left. Texture memory is only read while
 * rendering, so loadTile and loadTLUT must have filled it beforehand, in the layout that the fetch
 * functions expect.
 */
#include "rdp_model.hpp"

#include <algorithm>
#include <cmath>

namespace rdpmodel {

namespace {

enum : uint32_t { CycleOne = 0, CycleTwo = 1, CycleCopy = 2, CycleFill = 3 };

int clampByte(int v) { return std::clamp(v, 0, 255); }

// The index wraps at 4096, so an address computed past the end reads from the start again and
// never leaves the array.
uint8_t tmemByte(const std::array<uint8_t, 4096> &tmem, uint32_t index) { return tmem[index & 4095u]; }

// Widening repeats the top bits of a 5-bit value in the low ones, so 31 becomes 255 and 16 becomes
// 132. The red field is not masked, so v must fit in 16 bits.
Color rgba16(uint32_t v) {
    auto widen = [](uint32_t c) { return int((c << 3) | (c >> 2)); };
    return {widen(v >> 11), widen((v >> 6) & 31u), widen((v >> 1) & 31u), (v & 1u) ? 255 : 0};
}

// The texel coordinates of one tap after the tile's shift and upper-left corner, in 10.5.
struct TileCoordinates {
    int s = 0;
    int t = 0;
};

// The shift moves the 10.5 value itself: a right shift drops its low bits, a left shift brings in
// zero fractions.
int shifted(int fixed, float shift) { return int(std::floor(double(fixed) * double(shift))); }

TileCoordinates tileCoordinates(const Tile &tile, int s, int t) {
    TileCoordinates c;
    // The corner is in quarter texels, so times 8 brings it to the 1/32 steps of S: a corner of 4
    // is 32, one texel. It is subtracted after the shift and is not scaled by it.
    c.s = shifted(s, tile.shiftS) - int(std::lround(tile.uls * 8.0f));
    c.t = shifted(t, tile.shiftT) - int(std::lround(tile.ult * 8.0f));
    return c;
}

// Values within this of a whole value are on it: the planes' sums in double carry rounding
// errors far below the 16.16 steps of the command's words.
constexpr double WholeValueTolerance = 1.0e-9;

// A sum that should be 3 but came out as 2.9999999999 still gives 3; a plain floor would slip to 2
// and pick the neighbouring texel.
int wholePart(double v) { return int(std::floor(v + WholeValueTolerance)); }

// C++ division truncates towards zero, so negative values take their own path: -1 over 128 gives
// -1, not 0. b must be positive.
int floorDiv(int64_t a, int64_t b) { return int(a >= 0 ? a / b : -((-a + b - 1) / b)); }

// The last texel's index counted from the tile's corner: edges 0 and 124 in quarter texels give
// 31. Each edge loses its fraction before the subtraction, and a reversed tile gives 0.
int clampMaxOf(float ul, float lr) { return std::max(0, (int(lr) >> 2) - (int(ul) >> 2)); }

Color texelAt(const Scene &scene, const Tile &tile, uint32_t tlut, int s, int t) {
    const int ss = addressTexel(s, tile.cms, tile.maskS, clampMaxOf(tile.uls, tile.lrs));
    const int tt = addressTexel(t, tile.cmt, tile.maskT, clampMaxOf(tile.ult, tile.lrt));
    return fetchTexel(scene.tmem, tile, ss, tt, tlut);
}

// f runs from 0 to 31 and the 16 rounds to nearest: from 0 to 255 at f = 16 gives 4096 >> 5 = 128.
int lerp5(int a, int b, int f) { return a + (((b - a) * f + 16) >> 5); }

// Copy mode masks but never clamps: past the tile it reads on through texture memory.
Tile unclamped(Tile tile) {
    // Bit 2 of the mode is the clamp and bit 1 the mirror, so mirroring and masking still apply.
    tile.cms &= ~2u, tile.cmt &= ~2u;
    return tile;
}

// The word copy mode writes into a 16-bit image for S and T in 10.5, if the texel gives one.
std::optional<uint16_t> copyTexelWord(const Scene &scene, const Draw &draw, const Tile &tile, int s, int t, int copyTexel) {
    const uint32_t tlut = draw.words.omH & 0xC000u;
    const Tile copyTile = unclamped(tile);
    const TileCoordinates c = tileCoordinates(copyTile, s, t);
    // Without a palette, 4-bit and 8-bit texels are too small to fill a 16-bit pixel, so several
    // neighbours are packed into one word.
    if (tlut == 0u && tile.siz <= 1u) return copyBytePair(scene.tmem, copyTile, c.s >> 5, c.t >> 5, copyTexel);
    // The texel's place in the group is added before the masking, so a group that crosses the
    // tile's edge wraps in the middle. The clamp limit of 0 has no effect as the clamp bit is
    // cleared.
    const int ss = addressTexel((c.s >> 5) + copyTexel, copyTile.cms, copyTile.maskS, 0);
    const int tt = addressTexel(c.t >> 5, copyTile.cmt, copyTile.maskT, 0);
    return copyWord(scene.tmem, copyTile, ss, tt, tlut);
}

// One tile sampled with the draw's filter at S and T in 10.5: point, three-point or bilinear,
// 5-bit fractions.
// copyTexel: in copy mode, which of the texels along S from (s, t) the pixel writes.
Color sampleTile(const Scene &scene, const Draw &draw, const Tile &tile, int s, int t, int copyTexel = 0) {
    const uint32_t tlut = draw.words.omH & 0xC000u;
    const TileCoordinates c = tileCoordinates(tile, s, t);
    // The right shift rounds down, so a coordinate of -1 is texel -1 with fraction 31, which
    // matches the fractions taken with & 31 below.
    const int s0 = (c.s >> 5) + copyTexel;
    const int t0 = c.t >> 5;
    const uint32_t filter = (draw.words.omH >> 12) & 3u;
    // Copy mode takes the texel as it is, whatever filter the draw has set.
    if (((draw.words.omH >> 20) & 3u) == CycleCopy) {
        return texelAt(scene, unclamped(tile), tlut, s0, t0);
    }
    if (filter == 0u) {
        return texelAt(scene, tile, tlut, s0, t0);
    }
    int fs = c.s & 31;
    int ft = c.t & 31;
    // A clamping axis outside its bounds samples the edge texel without a fraction.
    if ((tile.cms & 2u) != 0u && (s0 < 0 || s0 >= clampMaxOf(tile.uls, tile.lrs))) fs = 0;
    if ((tile.cmt & 2u) != 0u && (t0 < 0 || t0 >= clampMaxOf(tile.ult, tile.lrt))) ft = 0;
    // Each of the four neighbours goes through texelAt by itself, so wrapping, mirroring and
    // clamping apply to each one and not just to the first.
    const Color t00 = texelAt(scene, tile, tlut, s0, t0);
    const Color t10 = texelAt(scene, tile, tlut, s0 + 1, t0);
    const Color t01 = texelAt(scene, tile, tlut, s0, t0 + 1);
    const Color t11 = texelAt(scene, tile, tlut, s0 + 1, t0 + 1);
    // The channels are walked as four consecutive ints from r on, so Color must keep r, g, b and a
    // adjacent and in this order.
    const int *c00 = &t00.r, *c10 = &t10.r, *c01 = &t01.r, *c11 = &t11.r;
    Color out;
    int *o = &out.r;
    const bool bilinear = (draw.words.flags & (1u << 4)) != 0u;
    for (int i = 0; i < 4; i++) {
        if (bilinear) {
            o[i] = lerp5(lerp5(c00[i], c10[i], fs), lerp5(c01[i], c11[i], fs), ft);
        } else if (fs + ft < 32) {
            // Three-point filtering uses the triangle of texels that the sample lies in, here the
            // one around t00. With 0, 100 and 200 for t00, t10 and t01 and both fractions 8, the
            // result is 2416 >> 5 = 75.
            o[i] = c00[i] + (((c10[i] - c00[i]) * fs + (c01[i] - c00[i]) * ft + 16) >> 5);
        } else {
            // The other triangle starts from t11, so the fractions are measured back from the far
            // corner.
            o[i] = c11[i] + (((c01[i] - c11[i]) * (32 - fs) + (c10[i] - c11[i]) * (32 - ft) + 16) >> 5);
        }
        o[i] = clampByte(o[i]);
    }
    return out;
}

// combined carries the first cycle's result to the second. In one-cycle mode nothing sets it, so
// it keeps Color's initial value.
struct CombinerInputs {
    Color combined;
    Color texel0;
    Color texel1;
    Color shade;
    int lodFraction = 0;
};

// slot is the place in (a - b) * c + d, from 0 to 3. Selectors up to 5 mean the same in every
// slot; above that each slot has its own table, and selectors without an entry read as 0. One is
// 256 rather than 255 because combine divides by 256.
int colorInput(uint32_t slot, uint32_t raw, int channel, const CombinerInputs &in, const Params &p) {
    auto pick = [channel](const Color &c) { return (&c.r)[channel]; };
    if (raw <= 5u) {
        switch (raw) {
        case 0: return pick(in.combined);
        case 1: return pick(in.texel0);
        case 2: return pick(in.texel1);
        case 3: return pick(p.prim);
        case 4: return pick(in.shade);
        default: return pick(p.env);
        }
    }
    switch (slot) {
    case 0: return raw == 6u ? 256 : 0; // one; noise is not modelled
    case 1: return raw == 6u ? pick(p.keyCenter) : raw == 7u ? p.k4 : 0;
    case 2:
        switch (raw) {
        case 6: return pick(p.keyScale);
        case 7: return in.combined.a;
        case 8: return in.texel0.a;
        case 9: return in.texel1.a;
        case 10: return p.prim.a;
        case 11: return in.shade.a;
        case 12: return p.env.a;
        case 13: return in.lodFraction;
        case 14: return p.primLODFrac;
        case 15: return p.k5;
        default: return 0;
        }
    default: return raw == 6u ? 256 : 0;
    }
}

int alphaInput(uint32_t slot, uint32_t raw, const CombinerInputs &in, const Params &p) {
    // The multiplier has its own table: selector 0 is the LOD fraction instead of the combined
    // alpha, and 6 the primitive's LOD fraction instead of one.
    if (slot == 2u) {
        switch (raw) {
        case 0: return in.lodFraction;
        case 1: return in.texel0.a;
        case 2: return in.texel1.a;
        case 3: return p.prim.a;
        case 4: return in.shade.a;
        case 5: return p.env.a;
        case 6: return p.primLODFrac;
        default: return 0;
        }
    }
    switch (raw) {
    case 0: return in.combined.a;
    case 1: return in.texel0.a;
    case 2: return in.texel1.a;
    case 3: return p.prim.a;
    case 4: return in.shade.a;
    case 5: return p.env.a;
    case 6: return 256;
    default: return 0;
    }
}

// One combiner cycle: cycle 0 reads the first set of fields, cycle 1 the second.
Color combineCycle(const Words &w, int cycle, const CombinerInputs &in, const Params &p) {
    const uint32_t L = w.ccL, H = w.ccH;
    uint32_t rgb[4], alpha[4];
    if (cycle == 0) {
        // The colour selectors for a, b, c and d are 4, 4, 5 and 3 bits wide, the alpha ones 3
        // bits each. The masks must keep these widths, or bits of a neighbouring field leak in.
        rgb[0] = (L >> 20) & 0xFu, rgb[1] = (H >> 28) & 0xFu, rgb[2] = (L >> 15) & 0x1Fu, rgb[3] = (H >> 15) & 7u;
        alpha[0] = (L >> 12) & 7u, alpha[1] = (H >> 12) & 7u, alpha[2] = (L >> 9) & 7u, alpha[3] = (H >> 9) & 7u;
    } else {
        rgb[0] = (L >> 5) & 0xFu, rgb[1] = (H >> 24) & 0xFu, rgb[2] = L & 0x1Fu, rgb[3] = (H >> 6) & 7u;
        alpha[0] = (H >> 21) & 7u, alpha[1] = (H >> 3) & 7u, alpha[2] = (H >> 18) & 7u, alpha[3] = H & 7u;
    }
    Color out;
    for (int ch = 0; ch < 3; ch++) {
        int v[4];
        for (uint32_t slot = 0; slot < 4; slot++) v[slot] = colorInput(slot, rgb[slot], ch, in, p);
        (&out.r)[ch] = clampCombined(combine(v[0], v[1], v[2], v[3]));
    }
    int a[4];
    for (uint32_t slot = 0; slot < 4; slot++) a[slot] = alphaInput(slot, alpha[slot], in, p);
    out.a = clampCombined(combine(a[0], a[1], a[2], a[3]));
    return out;
}

// One blender cycle: P * a + M * (b + 1), 5-bit factors, >> 5.
struct BlendInputs {
    Color combined; // P/M input 0: the combiner's output (cycle 0) or the first blend (cycle 1)
    int pixelAlpha = 0;
    Color shade;
    Color memory;
};

// Without blend the P colour passes unchanged. With it, an alpha of 255 gives the factors 31 and 0
// + 1, so P = 200 over M = 100 becomes 6300 >> 5 = 196; an alpha of 0 gives 0 and 32, which leaves
// M exactly.
Color blenderCycle(uint32_t omL, int cycle, const BlendInputs &in, const Params &p, bool blend) {
    // The second cycle's selectors lie two bits below the first's in each of the four fields.
    const uint32_t P = (omL >> (cycle == 0 ? 30 : 28)) & 3u;
    const uint32_t A = (omL >> (cycle == 0 ? 26 : 24)) & 3u;
    const uint32_t M = (omL >> (cycle == 0 ? 22 : 20)) & 3u;
    const uint32_t B = (omL >> (cycle == 0 ? 18 : 16)) & 3u;
    auto colorOf = [&](uint32_t sel) {
        switch (sel) {
        case 0: return in.combined;
        case 1: return in.memory;
        case 2: return p.blend;
        default: return p.fog;
        }
    };
    const Color pc = colorOf(P);
    if (!blend) return pc;
    const Color mc = colorOf(M);
    int a = 0;
    switch (A) {
    case 0: a = in.pixelAlpha; break;
    case 1: a = p.fog.a; break;
    case 2: a = in.shade.a; break;
    default: a = 0; break;
    }
    const int a5 = a >> 3;
    int b5 = 0;
    switch (B) {
    case 0: b5 = (~a & 0xFF) >> 3; break;
    case 1: b5 = in.memory.a >> 3; break;
    // 31 plus the 1 added below makes 32, so M counts in full and P is added on top of it; the
    // clamp catches sums above 255.
    case 2: b5 = 0xFF >> 3; break;
    default: b5 = 0; break;
    }
    // Only the three colours are blended. The alpha stays that of P, and render replaces it with
    // the pixel's alpha before storing.
    Color out = pc;
    for (int ch = 0; ch < 3; ch++) {
        (&out.r)[ch] = clampByte(((&pc.r)[ch] * a5 + (&mc.r)[ch] * (b5 + 1)) >> 5);
    }
    return out;
}

} // namespace

// The 128 rounds to nearest: 255 times 128 gives 32640, plus 128 is 32768, which shifts down to
// 128. The result may be negative or above 255, so callers pass it to clampCombined.
int combine(int a, int b, int c, int d) { return ((a - b) * c + d * 256 + 128) >> 8; }

// Only nine bits of the sum count. 300 saturates to 255 and -1, which is 0x1FF, becomes 0; but 510
// also lies in the upper quarter and gives 0, not 255.
int clampCombined(int sum) {
    const int nine = sum & 0x1FF;
    return nine >= 0x180 ? 0 : std::min(nine, 255);
}

// maskExtent is the repeat size itself, a power of two, with 0 for no repeat. Clamping comes
// first, so a clamped coordinate is still mirrored and masked afterwards.
int addressTexel(int coordinate, uint32_t mode, uint32_t maskExtent, int clampMax) {
    if ((mode & 2u) != 0u) coordinate = std::clamp(coordinate, 0, std::max(clampMax, 0));
    if (maskExtent != 0u) {
        // Every second repeat runs backwards: with an extent of 32, coordinate 32 becomes 31 and
        // 33 becomes 30.
        if ((mode & 1u) != 0u && (uint32_t(coordinate) & maskExtent) != 0u) coordinate = ~coordinate;
        coordinate = int(uint32_t(coordinate) & (maskExtent - 1u));
    }
    return coordinate;
}

namespace {

// Where texel (s, t) of a tile lies in TMEM: its byte offset in the tile and how its bytes are read.
struct TexelPlace {
    uint32_t offset = 0;
    uint32_t mask = 4095u;
    bool oddRow = false;
};

TexelPlace texelPlace(const Tile &tile, int s, int t, uint32_t tlut) {
    const bool rgba32 = tile.fmt == 0u && tile.siz == 3u;
    const uint32_t shift = rgba32 ? 2u : tile.siz;
    TexelPlace p;
    // Palettes lie in the upper half of texture memory and 32-bit RGBA splits each texel across
    // both halves, so in these cases the texels' own addresses wrap within the lower 2048 bytes.
    p.mask = (rgba32 || tlut != 0u) ? 2047u : 4095u;
    p.oddRow = (uint32_t(t) & 1u) != 0u;
    // Shifting up by the size and down by one gives bytes from half-byte units: 4-bit texel 5 lies
    // in byte 2, 16-bit texel 5 at byte 10. 32-bit RGBA takes two bytes per texel here, as its
    // other two are in the upper half.
    p.offset = uint32_t(t) * tile.stride + ((uint32_t(s) << shift) >> 1);
    return p;
}

// The byte at offset o of a tile (half: 0, or 2048 for the upper half). Odd rows hold the two
// 32-bit halves of every 64-bit word swapped.
int tileByte(const std::array<uint8_t, 4096> &tmem, const Tile &tile, const TexelPlace &p, uint32_t o, uint32_t half) {
    uint32_t a = tile.address + o;
    if (p.oddRow) {
        // A stride of 0 would divide by zero, so the tile then counts as a single row.
        const uint32_t rowStart = tile.stride != 0u ? (o / tile.stride) * tile.stride : 0u;
        // With a stride of 8, offset 9 is byte 1 of row 1 and is read from 13, byte 5 of that row.
        // Using o % 4 for the place within the 32-bit half needs a stride that is a multiple of 4.
        a = tile.address + rowStart + (((o - rowStart) / 4u) ^ 1u) * 4u + (o % 4u);
    }
    // The half is added after the wrap; otherwise the mask of 2047 would remove it again.
    return tmemByte(tmem, (a & p.mask) | half);
}

uint32_t paletteEntry(const Tile &tile, int b0, int nibble) {
    // An entry takes 8 bytes, as loadTLUT stores it four times, so a 4-bit palette of 16 entries
    // spans 128. Palette 2 with nibble 3 starts at 2048 + 256 + 24 = 2328.
    return tile.siz == 0u ? 2048u + tile.palette * 128u + uint32_t(nibble) * 8u : 2048u + uint32_t(b0) * 8u;
}

} // namespace

std::optional<uint16_t> copyWord(const std::array<uint8_t, 4096> &tmem, const Tile &tile, int s, int t, uint32_t tlut) {
    const TexelPlace p = texelPlace(tile, s, t, tlut);
    const int b0 = tileByte(tmem, tile, p, p.offset, 0u);
    // With a palette the raw entry is the word, whatever the tile's format. Without one, only a
    // 16-bit texel other than format 1 gives a word of its own.
    if (tlut != 0u) {
        const int nibble = (s & 1) == 0 ? (b0 >> 4) : (b0 & 15);
        const uint32_t entry = paletteEntry(tile, b0, nibble);
        return uint16_t(uint32_t(tmemByte(tmem, entry)) * 256u + tmemByte(tmem, entry + 1u));
    }
    if (tile.siz != 2u || tile.fmt == 1u) return std::nullopt;
    return uint16_t(uint32_t(b0) * 256u + uint32_t(tileByte(tmem, tile, p, p.offset + 1u, 0u)));
}

std::optional<uint16_t> copyBytePair(const std::array<uint8_t, 4096> &tmem, const Tile &tile, int s, int t, int copyTexel) {
    if (tile.siz > 1u || tile.fmt == 1u) return std::nullopt;
    const int tt = addressTexel(t, tile.cmt, tile.maskT, 0);
    // A texel's bits: its byte, or its half of the byte it shares.
    auto bits = [&](int s) {
        // Each texel is masked by itself, so a word that straddles the tile's edge takes its last
        // part from the other side.
        const int ss = addressTexel(s, tile.cms, tile.maskS, 0);
        const TexelPlace p = texelPlace(tile, ss, tt, 0u);
        const int b = tileByte(tmem, tile, p, p.offset, 0u);
        return tile.siz == 1u ? b : (ss & 1) == 0 ? b >> 4 : b & 15;
    };
    uint32_t word = 0;
    if (tile.siz == 1u) {
        // The first pixel of a group gets texels s and s + 1, the other three all get s + 2 and s
        // + 3: from s = 10, pixel 1 writes texels 12 and 13.
        const int first = s + (copyTexel == 0 ? 0 : 2);
        word = uint32_t(bits(first)) << 8 | uint32_t(bits(first + 1));
    } else {
        // Four 4-bit texels fill a word, beginning at an even texel: from s = 5 the first pixel
        // takes 4 to 7 and the others 8 to 11. The first texel ends up in the top bits.
        const int first = (s & ~1) + (copyTexel == 0 ? 0 : 4);
        for (int k = 0; k < 4; k++) word = (word << 4) | uint32_t(bits(first + k));
    }
    return uint16_t(word);
}

Color fetchTexel(const std::array<uint8_t, 4096> &tmem, const Tile &tile, int s, int t, uint32_t tlut) {
    const TexelPlace p = texelPlace(tile, s, t, tlut);
    const uint32_t off = p.offset;
    auto byteAt = [&](uint32_t o, uint32_t half) { return tileByte(tmem, tile, p, o, half); };
    const int b0 = byteAt(off, 0u);
    const int b1 = byteAt(off + 1u, 0u);
    const int nibble = (s & 1) == 0 ? (b0 >> 4) : (b0 & 15);
    // A palette setting overrides the tile's format: the texel's bits are only an index, and the
    // setting decides whether the entry is read as colour or as intensity with alpha. The
    // remaining setting gives opaque black.
    if (tlut != 0u) {
        const uint32_t entry = paletteEntry(tile, b0, nibble);
        const uint32_t v = uint32_t(tmemByte(tmem, entry)) * 256u + tmemByte(tmem, entry + 1u);
        if (tlut == 0x8000u) return rgba16(v);
        if (tlut == 0xC000u) return {int(v >> 8), int(v >> 8), int(v >> 8), int(v & 255u)};
        return {0, 0, 0, 255};
    }
    enum : uint32_t { RGBA = 0, YUV = 1, CI = 2, IA = 3, I = 4 };
    if (tile.fmt == YUV) return {0, 0, 0, 255};
    switch (tile.siz) {
    case 0: {
        if (tile.fmt == IA) {
            const int i = nibble & 14;
            // Spreads three bits of intensity over eight by repeating them: i = 14 gives 255 and i
            // = 10 gives 160 + 20 + 2 = 182. The nibble's lowest bit is the alpha.
            const int wide = (i << 4) | (i << 1) | (i >> 2);
            return {wide, wide, wide, (nibble & 1) ? 255 : 0};
        }
        // An indexed texel read without a palette shows its index, palette number included, in all
        // four channels. Other formats widen the nibble, so 15 becomes 255.
        const int e = tile.fmt == CI ? int(tile.palette) * 16 + nibble : nibble * 17;
        return {e, e, e, e};
    }
    case 1:
        if (tile.fmt == IA) return {(b0 >> 4) * 17, (b0 >> 4) * 17, (b0 >> 4) * 17, (b0 & 15) * 17};
        return {b0, b0, b0, b0};
    case 2:
        if (tile.fmt == RGBA) return rgba16(uint32_t(b0) * 256u + uint32_t(b1));
        if (tile.fmt == IA) return {b0, b0, b0, b1};
        // Formats without a 16-bit meaning of their own show their raw bytes, the high one in red
        // and blue and the low one in green and alpha.
        return {b0, b1, b0, b1};
    case 3: {
        // Red and green come from the lower half and blue and alpha from the same offset in the
        // upper half, where loadTile put them.
        if (tile.fmt == RGBA) return {b0, b1, byteAt(off, 2048u), byteAt(off + 1u, 2048u)};
        // Other 32-bit tiles show two of the texel's four bytes: odd texels the first two, even
        // texels the last two.
        if ((s & 1) != 0) return {b0, b1, b0, b1};
        const int b2 = byteAt(off + 2u, 0u), b3 = byteAt(off + 3u, 0u);
        return {b2, b3, b2, b3};
    }
    default: return {0, 0, 0, 255};
    }
}

// The image must hold rows times rowBytes bytes without gaps, while lineBytes is the step between
// rows in texture memory and may be larger. Addresses past the end wrap to the start.
void loadTile(std::array<uint8_t, 4096> &tmem, const std::vector<uint8_t> &image, uint32_t rowBytes, uint32_t rows, uint32_t address, uint32_t lineBytes,
              bool rgba32) {
    for (uint32_t row = 0; row < rows; row++) {
        // Flipping bit 2 of the offset swaps the 32-bit halves on odd rows. tileByte undoes this
        // swap when reading, so the two must change together.
        const uint32_t swap = (row & 1u) != 0u ? 4u : 0u;
        const uint8_t *source = image.data() + size_t(row) * rowBytes;
        const uint32_t base = address + row * lineBytes;
        if (!rgba32) {
            for (uint32_t k = 0; k < rowBytes; k++) tmem[(base + (k ^ swap)) & 4095u] = source[k];
            continue;
        }
        for (uint32_t texel = 0; texel < rowBytes / 4; texel++) {
            for (uint32_t k = 0; k < 2; k++) {
                // Each half receives two bytes per texel: on an even row texel 3 puts red and
                // green at offsets 6 and 7 of the lower half, blue and alpha at the same offsets
                // of the upper.
                const uint32_t offset = (texel * 2 + k) ^ swap;
                tmem[(base + offset) & 2047u] = source[texel * 4 + k];
                tmem[2048u + ((base + offset) & 2047u)] = source[texel * 4 + 2 + k];
            }
        }
    }
}

// first counts entries, not bytes: 16 begins at 2048 + 128, where paletteEntry looks for palette
// 1. The wrapped address is always even, so a + 1 stays inside the array.
void loadTLUT(std::array<uint8_t, 4096> &tmem, const std::vector<uint16_t> &entries, uint32_t first) {
    for (uint32_t k = 0; k < entries.size(); k++) {
        for (uint32_t copy = 0; copy < 4; copy++) {
            const uint32_t a = (2048u + 8u * (first + k) + 2u * copy) & 4095u;
            tmem[a] = uint8_t(entries[k] >> 8);
            tmem[a + 1] = uint8_t(entries[k]);
        }
    }
}

// Edges are in quarter pixels. A pixel counts if any of its quarters reaches the upper-left edge,
// and the lower-right edge is exclusive: ul = 5 keeps pixel 1, lr = 8 drops pixel 2 and lr = 9
// keeps it.
bool edgesKeep(int ul, int lr, int p) { return 4 * p + 3 >= ul && 4 * p < lr; }

// Stricter at the upper left than edgesKeep: the pixel's own corner must lie inside, so ul = 5
// begins at pixel 2. render gets the same start from (5 + 3) >> 2.
bool rectangleEdgesKeep(int ul, int lr, int p) { return 4 * p >= ul && 4 * p < lr; }

bool scissorKeeps(int ulx, int uly, int lrx, int lry, int x, int y, bool copyOrFill) {
    // In copy and fill mode the right edge's own column is included: lrx = 8 keeps column 2, which
    // the other modes drop. Rows follow the same rule in all modes.
    const bool column = copyOrFill ? 4 * x + 3 >= ulx && x <= (lrx >> 2) : edgesKeep(ulx, lrx, x);
    return column && edgesKeep(uly, lry, y);
}

// Steps are in 1/1024 texel per pixel and results in 1/32. Along x the start's quarter pixels
// count: a step of 1024 from ulx = 2 gives 1024 * 2 / 128 = 16, half a texel, at x = 1. Along y
// only whole rows from uly count. With flip, S follows y and T follows x.
std::array<int, 2> rectangleCoordinates(const Rectangle &r, int x, int y) {
    auto alongX = [&](int start, int step) { return floorDiv(int64_t(start) * 128 + int64_t(step) * (4 * int64_t(x) - r.ulx), 128); };
    auto alongY = [&](int start, int step) { return start + floorDiv(int64_t(step) * (int64_t(y) - (r.uly >> 2)), 32); };
    return r.flip ? std::array<int, 2>{alongY(r.s, r.dsdx), alongX(r.t, r.dtdy)} : std::array<int, 2>{alongX(r.s, r.dsdx), alongY(r.t, r.dtdy)};
}

PixelCoverage triangleCoverage(const std::array<int, 3> &x, const std::array<int, 3> &y, int px, int py) {
    const int corners[4][2] = {{px, py}, {px + 1, py}, {px, py + 1}, {px + 1, py + 1}};
    // The square is separated from the open triangle by one of the triangle's bounds or edges.
    if (*std::max_element(x.begin(), x.end()) <= px || *std::min_element(x.begin(), x.end()) >= px + 1 ||
        *std::max_element(y.begin(), y.end()) <= py || *std::min_element(y.begin(), y.end()) >= py + 1) {
        return PixelCoverage::Outside;
    }
    bool inside = true;
    for (int e = 0; e < 3; e++) {
        const int a = e, b = (e + 1) % 3, c = (e + 2) % 3;
        // The sign tells on which side of the edge a point lies. The products are taken in 64
        // bits, as large coordinates would overflow an int.
        auto side = [&](int qx, int qy) { return int64_t(x[b] - x[a]) * (qy - y[a]) - int64_t(y[b] - y[a]) * (qx - x[a]); };
        // The third corner defines the inner side of each edge, so either winding of the triangle
        // works. Zero means that the corners lie on one line.
        const int64_t towards = side(x[c], y[c]);
        if (towards == 0) return PixelCoverage::Outside; // no area
        bool allOut = true;
        for (const auto &p : corners) {
            const int64_t v = side(p[0], p[1]) * (towards > 0 ? 1 : -1);
            // Zero counts both as out and as inside: a square that only touches an edge from
            // outside is Outside, while one that touches it from within can still be Inside.
            allOut = allOut && v <= 0;
            inside = inside && v >= 0;
        }
        if (allOut) return PixelCoverage::Outside;
    }
    return inside ? PixelCoverage::Inside : PixelCoverage::Cut;
}

Plane trianglePlane(int32_t xh, int32_t dxhdy, int yh, int32_t value, int32_t perX, int32_t perEdge) {
    constexpr double Unit = 65536.0;
    Plane p;
    p.perX = double(perX) / Unit;
    // Along the major edge a scanline moves x by dxhdy, so the step per scanline straight down is
    // what remains of the edge's step.
    p.perY = double(perEdge) / Unit - p.perX * (double(dxhdy) / Unit);
    // Carries the value back to x = 0 and y = 0, so a caller gets any pixel from value + perX * x
    // + perY * y.
    p.value = double(value) / Unit - p.perX * (double(xh) / Unit) - p.perY * double(yh);
    return p;
}

// Off a pixel boundary, the value must be whole or lie at least 1/64 of the step along x above a
// whole number. With a step of 8 the margin is 0.125, so 5.05 is refused and 5.2 accepted.
bool triangleValueKnown(double value, double perX, bool majorEdgeOnPixelBoundary) {
    if (majorEdgeOnPixelBoundary) return true;
    const double above = value - std::floor(value);
    return above < WholeValueTolerance || above >= std::fabs(perX) / 64.0;
}

uint16_t fillPixel16(uint32_t fillWord, uint32_t imageAddress, uint32_t width, int x, int y) {
    const uint32_t address = imageAddress + 2u * (uint32_t(y) * width + uint32_t(x));
    // The fill word holds two pixels and the address picks the half, not x alone: an odd width or
    // an image starting at an odd pixel shifts the pattern. Address 0 takes the upper half,
    // address 2 the lower.
    return (address & 2u) == 0u ? uint16_t(fillWord >> 16) : uint16_t(fillWord & 0xFFFFu);
}

uint8_t fillPixel8(uint32_t fillWord, uint32_t imageAddress, uint32_t width, int x, int y) {
    const uint32_t address = imageAddress + uint32_t(y) * width + uint32_t(x);
    // The first of every four addresses takes the top byte: address 1 shifts by 16, address 3 by
    // 0.
    return uint8_t(fillWord >> (24 - 8 * (address & 3u)));
}

LevelOfDetail levelOfDetail(float texelsPerPixel, int maxLevel, float minLOD) {
    // The value has five fraction bits. Limiting it to 1023 first keeps the conversion to int in
    // range for very large steps.
    int lod = int(std::floor(std::min(std::fabs(texelsPerPixel), 1023.0f) * 32.0f));
    lod = std::max(lod, int(std::floor(minLOD * 32.0f)));
    const bool magnify = lod < 32;
    int level = 0;
    for (int v = lod >> 5; v > 1; v >>= 1) level++;
    const bool distant = (lod & 0x6000) != 0 || level >= maxLevel;
    LevelOfDetail out;
    // Three texels per pixel give lod = 96: level 1 and a fraction of (768 >> 1) & 0xFF = 128,
    // halfway between the levels for 2 and 4.
    out.fraction = ((lod << 3) >> level) & 0xFF;
    // This comes before the magnify case, so a draw with a single tile gets the fraction 0xFF even
    // when it is magnified.
    if (distant) {
        out.fraction = 0xFF;
        level = maxLevel;
    } else if (magnify) {
        out.fraction = 0;
    }
    out.tile = std::max(level, 0);
    return out;
}

Image render(const Scene &scene) {
    Image image;
    image.width = scene.width;
    image.height = scene.height;
    image.pixels.assign(size_t(scene.width) * size_t(scene.height), scene.clear);
    image.depth.assign(image.pixels.size(), scene.clearDepth);
    for (const Draw &draw : scene.draws) {
        const Words &w = draw.words;
        const uint32_t cycleType = (w.omH >> 20) & 3u;
        // Fill draws leave the image and the depth untouched here.
        if (cycleType == CycleFill) continue;
        const Quad &q = draw.quad;
        const bool texLOD = (w.omH & (1u << 16)) != 0u;
        // Stays at 0 for a draw without tiles, so that it never becomes a negative index limit.
        const int maxLevel = std::max(int(draw.tiles.size()) - 1, 0);
        float texelsPerPixel = float(std::max({std::fabs(q.dsdx), std::fabs(q.dtdx), std::fabs(q.dsdy), std::fabs(q.dtdy)}));
        int x0 = q.x0, y0 = q.y0, x1 = q.x1, y1 = q.y1;
        std::optional<Rectangle> rect = draw.rectangle;
        if (rect) {
            // Copy mode draws the lower-right edges' pixels and starts at whole pixels; under the
            // scissor's left edge it starts where the scissor does, its attribute along x not
            // stepped over the columns cut away. One- and two-cycle rectangles start at the first
            // pixel whose upper-left corner lies inside.
            if (cycleType == CycleCopy) {
                // Rounding the right edge up with | 3 includes its pixel: lrx = 40 becomes 43, and
                // x1 = 46 >> 2 = 11 makes pixel 10 the last one drawn.
                rect->ulx &= ~3, rect->uly &= ~3, rect->lrx |= 3, rect->lry |= 3;
                rect->ulx = std::max(rect->ulx, scene.scissor[0] & ~3);
                x0 = rect->ulx >> 2, y0 = rect->uly >> 2;
            } else {
                x0 = (rect->ulx + 3) >> 2, y0 = (rect->uly + 3) >> 2;
                // A rectangle that ends before the scissor begins draws nothing, though the two
                // edges may lie in one pixel that each alone would keep.
                if (rect->lrx <= scene.scissor[0] || rect->lry <= scene.scissor[1]) continue;
            }
            x1 = (rect->lrx + 3) >> 2, y1 = (rect->lry + 3) >> 2;
            texelsPerPixel = float(std::max(std::abs(rect->dsdx), std::abs(rect->dtdy))) / 1024.0f;
        }
        // The steps are constant over a draw, so one level serves all its pixels.
        const LevelOfDetail lod = levelOfDetail(texelsPerPixel, maxLevel, draw.params.primLODMin);
        for (int y = std::max(y0, 0); y < std::min(y1, scene.height); y++) {
            for (int x = std::max(x0, 0); x < std::min(x1, scene.width); x++) {
                if (!scissorKeeps(scene.scissor[0], scene.scissor[1], scene.scissor[2], scene.scissor[3], x, y, cycleType == CycleCopy)) continue;
                const double dx = double(x) - double(q.x0);
                const double dy = double(y) - double(q.y0);
                const size_t index = size_t(y) * size_t(scene.width) + size_t(x);
                int s = 0, t = 0, copyTexel = 0;
                if (rect && cycleType == CycleCopy) {
                    // Copy mode takes S and T once for four pixels in a row, stepped by the
                    // command's steps per four, and writes the four texels along S from there.
                    const int group = (x - x0) >> 2;
                    // Pixel 6 from the left is in group 1 with copyTexel 2. The group's number
                    // then stands in for x, so the command's step is applied once per four pixels.
                    copyTexel = (x - x0) & 3;
                    const std::array<int, 2> st = rectangleCoordinates(*rect, x0 + group, y);
                    s = st[0], t = st[1];
                } else if (rect) {
                    const std::array<int, 2> st = rectangleCoordinates(*rect, x, y);
                    s = st[0], t = st[1];
                } else {
                    s = wholePart((double(q.s) + double(q.dsdx) * dx + double(q.dsdy) * dy) * 32.0);
                    t = wholePart((double(q.t) + double(q.dtdx) * dx + double(q.dtdy) * dy) * 32.0);
                }

                // Depth: the primitive's own or the primitive depth of the parameters.
                const float z = (w.omL & (1u << 2)) != 0u ? draw.params.primDepth : q.z;
                const bool zCompare = (w.omL & (1u << 4)) != 0u && cycleType != CycleCopy;
                const bool zUpdate = (w.omL & (1u << 5)) != 0u && cycleType != CycleCopy;
                const bool decal = ((w.omL >> 10) & 3u) == 3u;
                if (zCompare) {
                    const float stored = image.depth[index];
                    // A decal passes only where its depth practically equals the stored one.
                    // Otherwise equal depths pass, so a later draw covers an earlier one at the
                    // same depth.
                    const bool pass = decal ? std::fabs(z - stored) <= 1.0f / 65536.0f : z <= stored;
                    if (!pass) continue;
                }

                Color texel0, texel1;
                if (!draw.tiles.empty()) {
                    const int base = texLOD ? lod.tile : 0;
                    // At the last level with a full fraction there is no next tile, so both texels
                    // come from the same one. The min below also covers a draw with a single tile,
                    // which is then sampled twice.
                    const int next = texLOD && lod.fraction == 0xFF && lod.tile == maxLevel ? base : base + 1;
                    texel0 = sampleTile(scene, draw, draw.tiles[size_t(std::min(base, maxLevel))], s, t, copyTexel);
                    texel1 = sampleTile(scene, draw, draw.tiles[size_t(std::min(next, maxLevel))], s, t);
                }
                if (cycleType == CycleCopy) {
                    // In copy mode the alpha test is just this: it drops texels with alpha 0 and
                    // ignores the blend colour's threshold.
                    if ((w.omL & 1u) != 0u && texel0.a == 0) continue;
                    image.pixels[index] = texel0;
                    if (scene.image16 && !draw.tiles.empty()) {
                        const std::optional<uint16_t> word = copyTexelWord(scene, draw, draw.tiles[0], s, t, copyTexel);
                        // For a 16-bit image the word actually written decides the colour, so it
                        // replaces the sampled texel when the tile gives one.
                        if (word) image.pixels[index] = rgba16(*word);
                    }
                    continue;
                }

                CombinerInputs in;
                for (int ch = 0; ch < 4; ch++) {
                    const double v = q.shade[size_t(ch)] + q.shadeDx[size_t(ch)] * dx + q.shadeDy[size_t(ch)] * dy;
                    // The integer part of the stepped value, as the console's 16.16 shade.
                    (&in.shade.r)[ch] = clampByte(wholePart(v));
                }
                in.lodFraction = lod.fraction;
                in.texel0 = texel0;
                in.texel1 = texel1;
                Color combined;
                if (cycleType == CycleTwo) {
                    combined = combineCycle(w, 0, in, draw.params);
                    in.combined = combined;
                    // The second cycle sees the texels swapped: its TEXEL0 is the next tile's.
                    std::swap(in.texel0, in.texel1);
                    combined = combineCycle(w, 1, in, draw.params);
                } else {
                    // One-cycle mode reads the second set of combiner fields; the blender below
                    // uses its first set in that mode.
                    combined = combineCycle(w, 1, in, draw.params);
                }

                // Coverage is full inside a primitive. Coverage times alpha leaves it alpha >> 5
                // eighths, and with anti-aliasing a pixel left without coverage is not written.
                if ((w.omL & (1u << 3)) != 0u && (w.omL & (1u << 12)) != 0u && combined.a < 32) continue;
                int pixelAlpha = combined.a;
                // Alpha is taken from coverage here, and coverage is full, so the combiner's alpha
                // does not count.
                if ((w.omL & (1u << 13)) != 0u && (w.omL & (1u << 12)) == 0u) pixelAlpha = 255;

                if ((w.omL & 1u) != 0u) {
                    // With bit 1 set the threshold is 0, so the test drops nothing.
                    const int threshold = (w.omL & 2u) != 0u ? 0 : draw.params.blend.a;
                    if (pixelAlpha < threshold) continue;
                }

                BlendInputs bi;
                bi.combined = combined;
                bi.pixelAlpha = pixelAlpha;
                bi.shade = in.shade;
                bi.memory = image.pixels[index];
                const bool force = (w.omL & (1u << 14)) != 0u;
                Color out;
                if (cycleType == CycleTwo) {
                    // The first of two blends always runs, and its result becomes input 0 of the
                    // second. The second blends only with the force bit and otherwise passes its P
                    // colour on.
                    bi.combined = blenderCycle(w.omL, 0, bi, draw.params, true);
                    out = blenderCycle(w.omL, 1, bi, draw.params, force);
                } else {
                    out = blenderCycle(w.omL, 0, bi, draw.params, force);
                }
                // The stored alpha is the pixel's own and not a blended one; later draws read it
                // as the memory alpha.
                out.a = pixelAlpha;
                image.pixels[index] = out;
                // Placed after every test, so a pixel dropped by alpha or coverage leaves the
                // depth as it was.
                if (zUpdate) image.depth[index] = z;
            }
        }
    }
    return image;
}

} // namespace rdpmodel
