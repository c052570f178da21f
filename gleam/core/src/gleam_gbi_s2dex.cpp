/*
 * Fills the command tables of two sprite microcodes and runs the commands they do not share with
 * other microcodes: background drawing and object texture loads. A handler reads a record from
 * guest memory and turns its fixed-point fields into RDP calls. Backgrounds load texels through
 * tile 7 and draw them through tile 0, in strips that fit texture memory unless the optional fast
 * path draws the image as one rectangle. Render mode, object buffer and texture status words live
 * in the RSP between commands; the reset of GBI_S2DEX2 clears all three, that of GBI_S2DEX just
 * the render mode.
 */
#include "gleam_gbi_s2dex.hpp"

#include <algorithm>
#include <cstring>

#include "gleam_common.hpp"
#include "gleam_gbi_extended.hpp"
#include "gleam_gbi_f3d.hpp"
#include "gleam_gbi_f3dex.hpp"
#include "gleam_gbi_f3dex2.hpp"
#include "gleam_gbi_rdp.hpp"
#include "gleam_state.hpp"

namespace Gleam {

namespace {

// A guest record read in place: 16-bit fields at their offset XOR 2, bytes at XOR 3.
struct GuestRecord {
    const uint8_t *base;
    uint32_t u32(uint32_t offset) const {
        uint32_t v;
        std::memcpy(&v, base + offset, 4);
        return v;
    }
    // On a little-endian host the first halfword of a guest word is its upper half, so u16(0)
    // reads host bytes 2 and 3 and u16(2) reads bytes 0 and 1. Offsets must be even.
    uint16_t u16(uint32_t offset) const {
        uint16_t v;
        std::memcpy(&v, base + (offset ^ 2), 2);
        return v;
    }
    int16_t s16(uint32_t offset) const { return int16_t(u16(offset)); }
    uint8_t u8(uint32_t offset) const { return base[offset ^ 3]; }
};

// A background record; null when it does not lie inside guest memory.
const uint8_t *backgroundRecord(State *state, uint32_t address) {
    constexpr uint32_t Size = 40;
    // The whole 40 bytes must fit: a record cut off by the end of memory is refused, so its fields
    // can be read without further checks.
    const uint32_t physical = state->rsp->fromSegmentedMasked(address);
    return rdramBytesFrom(physical, Size) == Size ? state->rdram + physical : nullptr;
}

// Lengths of the image and frame are in quarter units (1280 is 320 texels), while imageX, imageY
// and imageYorig are in 1/32 texel. The scales have 10 fraction bits, so 1024 is one texel per
// pixel. bgCopy reads scaleH as a strip height instead.
struct Background {
    uint16_t imageX, imageW;
    int16_t frameX;
    uint16_t frameW, imageY, imageH;
    int16_t frameY;
    uint16_t frameH;
    uint32_t imagePtr;
    uint16_t imageLoad;
    uint8_t imageFmt, imageSiz;
    uint16_t imagePal;
    // The low byte of imagePal, read again by itself: the tiles take this byte, the replacement
    // check takes the full halfword.
    uint8_t palette;
    uint16_t imageFlip;
    uint16_t scaleW, scaleH;
    int32_t imageYorig;

    explicit Background(const GuestRecord &r)
        : imageX(r.u16(0)), imageW(r.u16(2)), frameX(r.s16(4)), frameW(r.u16(6)), imageY(r.u16(8)), imageH(r.u16(10)), frameY(r.s16(12)),
          frameH(r.u16(14)), imagePtr(r.u32(16)), imageLoad(r.u16(20)), imageFmt(r.u8(22)), imageSiz(r.u8(23)), imagePal(r.u16(24)), palette(r.u8(25)),
          imageFlip(r.u16(26)), scaleW(r.u16(28)), scaleH(r.u16(30)), imageYorig(int32_t(r.u32(32))) {}
};

// Images of more than 0xFFF texels a row (or rows), of none, or of no known pixel size cannot be
// cut into loads: such a background draws nothing.
bool loadableBackground(const Background &bg) { return int16_t(bg.imageW * 8) >= 1 && int16_t(bg.imageH * 8) >= 1 && bg.imageSiz <= 3; }

// C++ division drops the fraction towards zero, which would misplace strips above the image
// origin. Here -7 / 2 gives -4, not -3. The divisor must not be zero; bg1Cyc passes values of at
// least 1.
int64_t floorDivide(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

void objLoad(State *state, DisplayList **dl) {
    RSP &rsp = *state->rsp;
    // The low byte holds the size less one: 0x17 copies 24 bytes. 0xFF wraps to 0, which copies
    // nothing and runs the load on what the buffer already held.
    const uint32_t size = ((*dl)->p0(0, 8) + 1) & 0xFF;
    const uint32_t address = rsp.fromSegmentedMasked((*dl)->w1) & 0xFFFFF8;
    // The start is clamped so that the pointer never passes the end of guest memory, and the count
    // is cut to the bytes that remain there.
    std::memcpy(rsp.objectBuffer.data(), state->rdram + std::min(address, RDRAMSize), rdramBytesFrom(address, size));
    GBI_S2DEX::doLoadTxtr(state, rsp.objectBuffer.data());
}

// The next command of the list, when it lies inside guest memory.
bool nextOpcodeIs(State *state, const DisplayList *cmd, uint32_t opcode) { return state->commandsInRDRAM(cmd, 2) && (cmd[1].w0 >> 24) == opcode; }

// The replacement and framebuffer-copy checks of the fast path. True when the whole background is
// drawn at once; a sprite command named by the replacement key is open in any case.
bool fastPathChecks(State *state, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, const Background &bg, uint64_t &hash) {
    RDP &rdp = *state->rdp;
    hash = 0;
    if (rdp.loadTileReplacementCheck(7, uls, ult, lrs, lrt, bg.imageSiz, bg.imageFmt, bg.imageLoad, bg.imagePal, hash)) {
        state->startSpriteCommand(hash);
        return true;
    }
    const bool copy = rdp.loadTileCopyCheck(7, uls, ult, lrs, lrt);
    state->startSpriteCommand(hash);
    return copy;
}

bool fastPathEnabled(const State *state) { return state->ext.enhancementConfig != nullptr && state->ext.enhancementConfig->s2dexFramebufferFastPath; }

} // namespace

void GBI_S2DEX::setup(GBI *gbi) {
    gbi->constants = {
        {F3DENUM::MTX_MODELVIEW, 0},   {F3DENUM::MTX_PROJECTION, 1}, {F3DENUM::MTX_MUL, 0},       {F3DENUM::MTX_LOAD, 2},
        {F3DENUM::MTX_NOPUSH, 0},      {F3DENUM::MTX_PUSH, 4},       {F3DENUM::TEXTURE_ENABLE, 2}, {F3DENUM::SHADING_SMOOTH, 0x200},
        {F3DENUM::CULL_FRONT, 0x1000}, {F3DENUM::CULL_BACK, 0x2000}, {F3DENUM::CULL_BOTH, 0x3000},
    };
    gbi->resetFromTask = &reset;
    gbi->resetFromLoad = nullptr;
    // The table is indexed by the top byte of a command. Just the listed opcodes are written here;
    // other entries keep what they held.
    GBIFunction *f = gbi->functions.data();
    f[0x00] = &GBI_EXTENDED::noOpHook;
    f[0x01] = &bg1Cyc;
    f[0x02] = &bgCopy;
    f[0x06] = &GBI_F3D::runDl;
    f[0xAF] = &GBI_F3DEX::loadUCode;
    f[0xB1] = &objRenderMode;
    f[0xB3] = &GBI_F3D::rdpHalf2;
    f[0xB4] = &GBI_F3D::rdpHalf1;
    f[0xB8] = &GBI_F3D::endDl;
    f[0xB9] = &GBI_F3D::setOtherModeL;
    f[0xBA] = &GBI_F3D::setOtherModeH;
    f[0xBC] = &moveWord;
    f[0xC1] = &objLoadTxtr;
    f[0xC2] = &objLoadTxSprite;
    f[0xC3] = &objLoadTxRect;
    f[0xC4] = &objLoadTxRectR;
    f[0xE4] = &rdpHalf0;
    f[0xFD] = &GBI_F3D::setTextureImage;
    f[0xFE] = &GBI_F3D::setDepthImage;
    f[0xFF] = &GBI_F3D::setColorImage;
}

// The texture status words are kept, so a load already recorded there can still be skipped after
// this reset.
void GBI_S2DEX::reset(State *state) { state->rsp->objRenderMode = 0; }

void GBI_S2DEX::objRenderMode(State *state, DisplayList **dl) { state->rsp->setObjRenderMode((*dl)->w1); }

void GBI_S2DEX::moveWord(State *state, DisplayList **dl) {
    // No fog in this microcode.
    if ((*dl)->p0(0, 8) != 0x08) {
        GBI_F3D::moveWord(state, dl);
    }
}

// Opcode 0xE4 counts as a texture rectangle if 0xB4 follows it, the opcode that setup binds to
// rdpHalf1. With any other follower the command is ignored.
void GBI_S2DEX::rdpHalf0(State *state, DisplayList **dl) {
    if (nextOpcodeIs(state, *dl, 0xB4)) {
        GBI_RDP::texrect(state, dl);
    }
}

void GBI_S2DEX::objLoadTxtr(State *state, DisplayList **dl) { objLoad(state, dl); }
void GBI_S2DEX::objLoadTxSprite(State *state, DisplayList **dl) { objLoad(state, dl); }
void GBI_S2DEX::objLoadTxRect(State *state, DisplayList **dl) { objLoad(state, dl); }
void GBI_S2DEX::objLoadTxRectR(State *state, DisplayList **dl) { objLoad(state, dl); }

// Loads one texture described by a 24-byte record, unless its status word says that it is already
// in place. Tile 7 is set up for the load and stays changed afterwards.
void GBI_S2DEX::doLoadTxtr(State *state, const uint8_t *bytes) {
    const GuestRecord record{bytes};
    const uint32_t type = record.u32(0), image = record.u32(4), flag = record.u32(16), mask = record.u32(20);
    const uint16_t tmem = record.u16(8), tsize = record.u16(10), tline = record.u16(12), sid = record.u16(14);
    RSP &rsp = *state->rsp;
    RDP &rdp = *state->rdp;
    // The console's status ids are 0, 4, 8 and 12: one of four words.
    uint32_t &status = rsp.textureStatus[(sid >> 2) & 3];
    // A match means the texture is loaded. With flag and mask both 0 the load is always skipped; a
    // flag with bits outside the mask can never match, so that texture loads each time.
    if ((status & mask) == flag) {
        return;
    }
    // Bits outside the mask belong to other textures that share the word and must survive.
    status = (status & ~mask) | (flag & mask);
    rdp.setTextureImage(0, 2, uint16_t(tsize + 1), rsp.fromSegmented(image));
    // The sign-extended byte acts as a mask on the texel count: 0xFC keeps it as a multiple of
    // four, 0 removes it. With tsize 63 and 0xFC, t is 64 and the line field below becomes 64 >> 2
    // = 16 words, the length of 64 texels of 16 bits.
    const uint32_t t = uint32_t(tsize + 1) & uint32_t(int32_t(int8_t(type >> 16)));
    // Packed as in a set-tile command: format from bit 21, size from bit 19, line from bit 9, TMEM
    // address from bit 0. A type byte of 0x10 gives format 0 and size 2.
    const uint32_t v = (((type >> 8) & 0xFF) << 16) | (t << 7) | tmem;
    rdp.setTile(7, uint8_t(v >> 21), uint8_t((v >> 19) & 3), uint16_t((v >> 9) & 0x1FF), uint16_t(v & 0x1FF), 0, 0, 0, 0, 0, 0, 0);
    // Shifted down by 12 this is tsize * 4 plus the top four bits of tline; the low 12 bits of
    // tline go in separately. For tsize 63 and tline 0x07C the tile load ends at 252 and 124,
    // which is texel 63 of row 31.
    const uint32_t x = (uint32_t(tsize & 0x3FF) << 14) | tline;
    // The low six bits pick the kind of load. Any other value loads nothing, though the status
    // word and tile 7 have changed by then.
    switch (type & 0x3F) {
    case 0x33:
        rdp.loadBlock(7, 0, 0, uint16_t(x >> 12), tline & 0xFFF);
        break;
    case 0x34:
        rdp.loadTile(7, 0, 0, uint16_t(x >> 12), tline & 0xFFF);
        break;
    case 0x30:
        rdp.loadTLUT(7, 0, 0, uint16_t(x >> 12), 0);
        break;
    default:
        break;
    }
}

// Draws an unscaled background in copy mode. The record gives the strip height itself, so unlike
// bg1Cyc nothing is computed from the size of texture memory.
void GBI_S2DEX::bgCopy(State *state, DisplayList **dl) {
    const uint8_t *bytes = backgroundRecord(state, (*dl)->w1);
    if (bytes == nullptr) {
        return;
    }
    const Background bg{GuestRecord{bytes}};
    if (!loadableBackground(bg)) {
        state->endSpriteCommand();
        return;
    }
    const uint16_t tmemH = bg.scaleH;
    RSP &rsp = *state->rsp;
    RDP &rdp = *state->rdp;
    // A row in 64-bit words: imageW / 4 texels of 4 << imageSiz bits (a 32-bit row in TMEM is
    // split into two halves of 16 bits a texel).
    const uint32_t shift = bg.imageSiz == 3 ? 4 : 6 - uint32_t(bg.imageSiz);
    const uint16_t line = uint16_t(bg.imageW >> shift);
    rsp.setTextureImage(bg.imageFmt, bg.imageSiz, uint16_t(bg.imageW >> 2), bg.imagePtr);
    rdp.setTile(7, bg.imageFmt, bg.imageSiz, line, 0, bg.palette, 0, 0, 0, 0, 0, 0);
    // Tile 0 has the same line and TMEM address as tile 7, so it samples exactly what tile 7
    // loads.
    rdp.setTile(0, bg.imageFmt, bg.imageSiz, line, 0, bg.palette, 0, 0, 0, 0, 0, 0);
    // Load and copy-mode rectangle edges include the last texel or pixel, hence one unit, 4
    // quarters, less: 1280 ends at 1276.
    const uint16_t lrs = uint16_t(bg.imageW - 4), lrt = uint16_t(bg.imageH - 4);
    const int32_t frameLRX = int32_t(bg.frameX) + bg.frameW - 4, frameLRY = int32_t(bg.frameY) + bg.frameH - 4;

    uint64_t hash = 0;
    if (fastPathEnabled(state) && fastPathChecks(state, 0, 0, lrs, lrt, bg, hash)) {
        // The whole image as one rectangle.
        rdp.setTileReplacementHash(0, hash);
        rdp.setTileSize(0, 0, 0, lrs, lrt);
        rdp.loadTile(7, 0, 0, lrs, lrt);
        // The horizontal step 0x1000 is four texels, since copy mode writes four pixels at a time;
        // the vertical step 0x400 is one row.
        rdp.drawTexRect(bg.frameX, bg.frameY, frameLRX, frameLRY, 0, 0, 0, 0x1000, 0x400, false);
        // The hash must not stay on tile 0, or later draws through that tile would carry it too.
        rdp.clearTileReplacementHash(0);
        state->endSpriteCommand();
        return;
    }

    // Strips of as many rows as TMEM holds (half as many for colour-indexed images); a strip of
    // less than a row draws nothing.
    const int32_t rows = tmemH >> (bg.imageFmt == 2 ? 1 : 0);
    if (rows >= 1) {
        // Set once for all strips: each one is loaded to the start of TMEM and drawn from t = 0.
        rdp.setTileSize(0, 0, 0, lrs, uint16_t(rows - 4));
        if (bg.imageH >= rows) {
            const uint32_t strips = uint32_t(bg.imageH) / uint32_t(rows);
            state->chargeWalk(strips);
            for (uint32_t i = 0; i < strips; i++) {
                // With imageH 960 and rows 24 there are 40 strips; strip 1 loads from 24 to 44,
                // which is rows 6 to 11, and lands 24 quarter lines below frameY.
                const uint16_t t = uint16_t(uint32_t(rows) * i);
                rdp.loadTile(7, 0, t, lrs, uint16_t(t + rows - 4));
                rdp.drawTexRect(bg.frameX, int32_t(bg.frameY) + t, frameLRX, int32_t(bg.frameY) + t + rows - 4, 0, 0, 0, 0x1000, 0x400, false);
            }
        }
    }
    state->endSpriteCommand();
}

// Draws a scaled, scrolled and possibly mirrored background. It clips the frame, finds the texel
// at its visible corner, works out how many rows fit in TMEM, then walks down the screen one load
// at a time, wrapping at the image edges.
void GBI_S2DEX::bg1Cyc(State *state, DisplayList **dl) {
    const uint8_t *bytes = backgroundRecord(state, (*dl)->w1);
    if (bytes == nullptr) {
        return;
    }
    const Background bg{GuestRecord{bytes}};
    RSP &rsp = *state->rsp;
    RDP &rdp = *state->rdp;
    const bool flip = (bg.imageFlip & 1) != 0;

    // 1. The visible part of the frame.
    const int32_t sW = std::max<int32_t>(bg.scaleW, 1), sH = std::max<int32_t>(bg.scaleH, 1);
    const int32_t scaledW = int32_t((uint32_t(bg.imageW) << 10) / uint32_t(sW));
    const int32_t scaledH = int32_t((uint32_t(bg.imageH) << 10) / uint32_t(sH));
    // The frame may not reach past the scaled image. A scaled width of 1280 allows (1280 - 1) & ~3
    // = 1276, so a frame of 1280 has an excess of 4.
    const int32_t excessW = std::max<int32_t>(int32_t(bg.frameW) - ((scaledW - 1) & ~3), 0);
    const int32_t excessH = std::max<int32_t>(int32_t(bg.frameH) - ((scaledH - 1) & ~3), 0);
    // A mirrored image is anchored at the right of its frame, so the excess is cut from the left.
    const int32_t x0 = int16_t(bg.frameX + (flip ? excessW : 0));
    const FixedRect &scissor = rdp.scissor();
    const int32_t drawnW = int32_t(bg.frameW) - excessW;
    const int32_t clipLeft = std::max<int32_t>(scissor.ulx - x0, 0);
    const int32_t clipRight = std::max<int32_t>(x0 - scissor.lrx + drawnW, 0);
    const int32_t drawnH = int32_t(bg.frameH) - excessH;
    const int32_t clipTop = std::max<int32_t>(scissor.uly - bg.frameY, 0);
    const int32_t clipBottom = std::max<int32_t>(bg.frameY + drawnH - scissor.lry, 0);
    const int32_t visW = int16_t(drawnW - clipLeft - clipRight);
    const int32_t visH = int16_t(drawnH - clipTop - clipBottom);
    if (visW < 1 || visH < 1) {
        return;
    }

    if (!loadableBackground(bg)) {
        state->endSpriteCommand();
        return;
    }
    const int32_t W8 = int16_t(bg.imageW * 8), H8 = int16_t(bg.imageH * 8);

    // 2. The bilinear margin.
    int32_t B = (rsp.objRenderMode >> 3) & 1;
    const bool fixBilerp = state->ext.enhancementConfig != nullptr && state->ext.enhancementConfig->s2dexFixBilerpMismatch;
    // Bits 12 and 13 of the high mode word are the texture filter, with 2 for bilinear. Without
    // that filter the extra row and texel are not needed, and the enhancement drops them.
    if (B != 0 && ((rdp.otherMode.H >> 12) & 3) != 2 && fixBilerp) {
        B = 0;
    }

    // 3. The texture position.
    // Products of a 16-bit length and a scale, and the image's origin moved row by row, can pass
    // 31 bits: they are taken in 64 bits.
    int32_t u = int16_t(bg.imageX + ((int16_t(flip ? clipRight : clipLeft) * sW) >> 7));
    int32_t v = int32_t(bg.imageY) + int32_t((int64_t(clipTop) * sH) >> 7);
    int64_t yOrig = bg.imageYorig;
    // Passing the right edge continues one row lower, as the rows do in memory. In both loops v
    // and yOrig move together, so v - yOrig, on which the strip grid rests, stays the same.
    while (u >= W8) {
        u = int16_t(u - W8);
        v += 32;
        yOrig += 32;
    }
    while (int16_t(v) >= H8) {
        v = int16_t(int16_t(v) - H8);
        yOrig -= H8;
    }
    const int32_t xStart = int16_t(x0 + clipLeft);
    const int32_t xEnd = int16_t(xStart + visW);
    const uint16_t yStart = uint16_t(bg.frameY + clipTop);
    // The upper half holds the visible width in 1/32 texels, and B << 21 adds one texel (32) to
    // it. wrapX is then 1 if a row runs past the right edge of the image.
    const uint32_t spanBits = ((uint32_t(sW * visW) << 9) & 0xFFFF0000u) + (uint32_t(B) << 21);
    const int32_t wrapX = u + (int32_t(spanBits) >> 16) >= W8 ? 1 : 0;

    // 4. TMEM geometry: texels a line holds, rows a load holds, screen lines a load covers.
    const int32_t P = 0x200 >> bg.imageSiz;
    int32_t texels, capacity;
    if (bg.imageSiz == 3) {
        texels = 0x2800;
        capacity = 0x1E0;
    } else {
        texels = int32_t(std::min<int64_t>(B * 32 + ((int64_t(bg.frameW) * sW) >> 7), W8));
        // Colour-indexed images get half of TMEM, because the palette occupies the other half.
        capacity = bg.imageFmt == 2 ? 0x100 : 0x200;
    }
    // One spare word covers a start inside a word. A line of 320 texels at 16 bits takes 80 + 1 =
    // 81 words; 512 / 81 is 6 rows, or 5 once the bilinear row is set aside.
    const int32_t lineWords = int16_t((texels + P - 1) / P + 1);
    const int32_t rowsPerLoad = lineWords != 0 ? capacity / lineWords - B : 0;
    if (rowsPerLoad < 1) {
        state->endSpriteCommand();
        return;
    }
    // Screen lines per load, with 10 fraction bits: 5 rows at scale 1024 give 5120, or 5 lines; at
    // scale 512 they give 10 lines.
    const int64_t L = (int64_t(rowsPerLoad) << 20) / sH;
    if (L <= 0) {
        state->endSpriteCommand();
        return;
    }
    // Strips are counted from the image origin, not from the visible top, so their seams move with
    // the picture. With 5 rows a load, scale 1024 and v 7 rows below yOrig, A is 7168 and L 5120,
    // so Q is 1, R is 2048 and tRow is 2: drawing starts at the third row of the second load.
    const int64_t A = floorDivide((int64_t(int16_t(v)) - yOrig) * 32, sH) * 1024;
    const int64_t Q = floorDivide(A, L);
    const int64_t R = A - ((Q * L) & ~int64_t(0x3FF));
    const int32_t tRow = int32_t((((R >> 10) * sH) >> 10));
    const int32_t tFrac = int32_t((((R >> 10) * sH) >> 5) & 0x1F);
    int32_t startRow = int16_t(Q * rowsPerLoad + (uint32_t(yOrig) >> 5) + tRow);
    const int32_t imageRows4 = bg.imageH >> 2;
    if (startRow < 0) {
        startRow += imageRows4;
    } else if (startRow >= imageRows4) {
        startRow -= imageRows4;
    }

    // 5. Addresses.
    const uint32_t imageAddr = rsp.fromSegmented(bg.imagePtr);
    const int32_t uOffset = (u / P) * 8;
    const int32_t lineBytes = ((W8 / P) & 0x1FFF) * 8;
    const uint32_t rowBase = imageAddr + (uint32_t(uOffset) & 0xFFF8);
    uint32_t loadAddr = rowBase + uint32_t(int32_t(int16_t(startRow)) * lineBytes);
    // The address advances by whole words, and the rest becomes the start coordinate. With 16-bit
    // texels, u = 320 skips 2 words (16 bytes) and leaves 64, or 2 texels.
    int32_t sStart = u & (P - 1);
    if (flip) {
        // Tile 0 mirrors around zero, so counting up from a negative coordinate reads the texels
        // from right to left.
        sStart = -int32_t((uint32_t(u & (P - 1))) + ((uint32_t(sW * visW) << 9) >> 16));
    }
    const uint8_t siz2 = bg.imageSiz == 3 ? 3 : 2;

    // 6. Tiles.
    rdp.setTile(7, 0, siz2, uint16_t(lineWords), 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, bg.imageFmt, bg.imageSiz, uint16_t(lineWords), 0, bg.palette, 1, 1, 15, 15, 0, 0);

    // 7. The whole background at once.
    if (fastPathEnabled(state)) {
        const uint16_t uLR = uint16_t(bg.imageW + sStart), tLR = uint16_t(bg.imageH + tFrac);
        rdp.setTextureImage(0, siz2, uint16_t(lineBytes >> 1), loadAddr);
        rdp.setTileSize(0, uint16_t(sStart), uint16_t(tFrac), uLR, tLR);
        uint64_t hash = 0;
        if (fastPathChecks(state, uint16_t(sStart), uint16_t(tFrac), uLR, tLR, bg, hash)) {
            const int32_t yS = int16_t(yStart & 0xFFFC);
            rdp.setTileReplacementHash(0, hash);
            rdp.loadTile(7, uint16_t(sStart), uint16_t(tFrac), uLR, tLR);
            rdp.drawTexRect(xStart, yS, xEnd, yS + visH, 0, int16_t(sStart), int16_t(tFrac), int16_t(sW), int16_t(sH), false);
            rdp.clearTileReplacementHash(0);
            state->endSpriteCommand();
            return;
        }
    }

    // 8. Strips.
    const int32_t imgRows = H8 >> 5;
    rdp.setTileSize(0, 0, 0, 0, 0);
    int32_t rowsLeft = int16_t(imgRows - startRow);
    if (visH < 4) {
        state->endSpriteCommand();
        return;
    }

    // One strip of rows into TMEM, wrapping around the bottom (and the right) of the image.
    const int32_t tileLRS = (lineWords * 16 - 16) & 0xFFF0;
    auto lrtFor = [&](int32_t k) { return uint16_t(bg.imageSiz == 3 ? 0 : k * 4 - 1); };
    auto image = [&](uint32_t address) { rdp.setTextureImage(0, siz2, uint16_t(lineBytes >> 1), address); };
    auto tile7 = [&](int32_t tmem) { rdp.setTile(7, 0, siz2, uint16_t(lineWords), uint16_t(tmem & 0xFFFF), 0, 0, 0, 0, 0, 0, 0); };
    // Each load takes B rows more than it advances by, so the extra row is loaded again as the
    // first row of the next strip. At the image bottom the loads must run in this order: wrapped
    // rows, the split last row, then the rows above, because later loads overwrite filler rows
    // left by earlier ones.
    auto load = [&](int32_t rows) {
        const int32_t need = B + rows;
        const int32_t before = int16_t(rowsLeft - wrapX);
        if (before >= need) {
            image(loadAddr);
            rdp.loadTile(7, 0, 0, uint16_t(tileLRS), lrtFor(need));
            loadAddr += uint32_t(rows * lineBytes);
            rowsLeft -= rows;
            return;
        }
        int32_t after = int16_t(need - rowsLeft);
        if (after > 0) {
            int32_t r = rowsLeft;
            uint32_t source = imageAddr + uint32_t(uOffset);
            // Odd rows of a tile load are stored with their word halves swapped, so a load has to
            // start on an even TMEM row. With 3 rows left and 6 needed, it starts at row 2 from
            // one line above the image; that filler row is overwritten below.
            if ((rowsLeft & 1) != 0) {
                after += 1;
                r -= 1;
                source = ((imageAddr + uint32_t(uOffset) - uint32_t(lineBytes)) & 0xFFFFFF) | (imageAddr & 0xFF000000);
            }
            tile7(r * lineWords);
            image(source);
            rdp.loadTile(7, 0, 0, uint16_t(tileLRS), lrtFor(after));
        }
        if (wrapX != 0) {
            // The last image row is split at the right edge: its left w words come from the row
            // itself, the rest from the image's first row. If its TMEM row is odd, both parts
            // start one row higher and load two rows.
            int32_t r = before;
            uint32_t source = imageAddr;
            uint32_t a = loadAddr + uint32_t(before * lineBytes);
            if ((before & 1) != 0) {
                r = before - 1;
                source = ((imageAddr - uint32_t(lineBytes)) & 0xFFFFFF) | (imageAddr & 0xFF000000);
                a -= uint32_t(lineBytes);
            }
            const int32_t w = (lineBytes - uOffset) >> 3;
            const uint16_t lrt = bg.imageSiz == 3 ? 0 : uint16_t(((before & 1) << 2) | 3);
            tile7(r * lineWords + w);
            image(source);
            rdp.loadTile(7, 0, 0, uint16_t(((lineWords - w) * 16 - 16) & 0xFFF0), lrt);
            tile7(r * lineWords);
            image(a);
            rdp.loadTile(7, 0, 0, uint16_t((w * 16 - 16) & 0xFFF0), lrt);
        }
        // Back to TMEM address 0, which the plain path above relies on without setting it.
        tile7(0);
        if (before >= 1) {
            image(loadAddr);
            rdp.loadTile(7, 0, 0, uint16_t(lineWords * 16 - 16), lrtFor(before));
        }
        const int32_t oldRowsLeft = rowsLeft;
        rowsLeft = int16_t(rowsLeft - rows);
        if (rowsLeft < 1) {
            // Past the bottom the walk resumes near the top: with 240 rows, 3 left and 5 used, the
            // next load starts at row 2 with 238 left.
            rowsLeft = imgRows - (rows - oldRowsLeft);
            loadAddr = imageAddr + uint32_t(uOffset) + uint32_t(int32_t(int16_t(rows - oldRowsLeft)) * lineBytes);
        } else {
            loadAddr += uint32_t(rows * lineBytes);
        }
    };
    // Rows passed over without drawing.
    auto skip = [&](int32_t rows) {
        rowsLeft -= rows;
        if (rowsLeft > 0) {
            loadAddr += uint32_t(rows * lineBytes);
        } else {
            loadAddr = rowBase - uint32_t(lineBytes * rowsLeft);
            rowsLeft += imgRows;
        }
    };
    auto draw = [&](int32_t y, int32_t lines, int32_t t) {
        rdp.drawTexRect(xStart, y << 2, xEnd, (y + lines) << 2, 0, int16_t(sStart), int16_t(t), int16_t(sW), int16_t(sH), false);
    };

    int32_t y = int16_t(yStart) >> 2;
    int32_t remaining = visH >> 2;
    // Lines still covered by the first load. In the example above, 5120 - 2048 = 3072 gives 3
    // lines for its remaining 3 rows.
    int64_t acc = ((Q * L) & 0x3FF) + L - R;
    int32_t n = int16_t(acc >> 10);
    bool done = false;
    if (n >= 1) {
        const int32_t rem = int16_t(remaining - n);
        int32_t rows, lines;
        if (rem >= 0) {
            rows = rowsPerLoad - tRow;
            lines = n;
        } else {
            // The frame ends inside this load, so the rows for the missing lines are dropped, less
            // one kept for rounding. With 5 rows, scale 1024 and 2 lines too many, 4 rows are
            // loaded.
            rows = std::min<int32_t>(rowsPerLoad, int16_t(rowsPerLoad - tRow + ((rem * sH) >> 10) + 1));
            lines = remaining;
        }
        load(rows);
        draw(y, lines, tFrac);
        y += lines;
        remaining = rem;
        acc = (((Q * L) & 0x3FF) + L) & 0x3FF;
        done = remaining < 1;
    } else {
        skip(rowsPerLoad - tRow);
    }
    // A load that covers more screen lines than the 16-bit line count holds never yields lines:
    // the walk stops once passed-over loads outnumber the lines a 10-bit fraction can need.
    constexpr uint32_t SkipLimit = 2048;
    uint32_t skips = 0;
    uint64_t strips = 1;
    while (!done && remaining > 0 && skips < SkipLimit) {
        strips++;
        // The fraction of a line carries over between loads. At scale 1000, L is 5242, or 5 lines
        // and 122/1024; starting from no fraction, the ninth load draws 6 lines, which keeps rows
        // and lines in step.
        acc += L;
        n = int16_t(acc >> 10);
        if (n > 0) {
            skips = 0;
            acc &= 0x3FF;
            const int32_t rem = int16_t(remaining - n);
            const int32_t rows = rem >= 0 ? rowsPerLoad : std::min<int32_t>(rowsPerLoad, int16_t(rowsPerLoad + 1 + ((rem * sH) >> 10)));
            const int32_t lines = rem >= 0 ? n : remaining;
            load(rows);
            draw(y, lines, 0);
            y += lines;
            remaining = rem;
        } else {
            skip(rowsPerLoad);
            skips++;
        }
    }
    state->chargeWalk(strips);
    state->endSpriteCommand();
}

void GBI_S2DEX2::setup(GBI *gbi) {
    gbi->constants = {
        {F3DENUM::MTX_MODELVIEW, 0},  {F3DENUM::MTX_PROJECTION, 4}, {F3DENUM::MTX_MUL, 0},       {F3DENUM::MTX_LOAD, 2},
        {F3DENUM::MTX_NOPUSH, 0},     {F3DENUM::MTX_PUSH, 1},       {F3DENUM::TEXTURE_ENABLE, 0}, {F3DENUM::SHADING_SMOOTH, 0x200000},
        {F3DENUM::CULL_FRONT, 0x200}, {F3DENUM::CULL_BACK, 0x400},  {F3DENUM::CULL_BOTH, 0x600},
    };
    gbi->resetFromTask = &reset;
    // Unlike GBI_S2DEX, loading this microcode from within a display list also resets its state.
    gbi->resetFromLoad = &resetFromLoad;
    GBIFunction *f = gbi->functions.data();
    f[0x05] = &GBI_S2DEX::objLoadTxtr;
    f[0x06] = &GBI_S2DEX::objLoadTxSprite;
    f[0x07] = &GBI_S2DEX::objLoadTxRect;
    f[0x08] = &GBI_S2DEX::objLoadTxRectR;
    f[0x09] = &GBI_S2DEX::bg1Cyc;
    f[0x0A] = &GBI_S2DEX::bgCopy;
    f[0x0B] = &GBI_S2DEX::objRenderMode;
    f[0xDB] = &moveWord;
    f[0xDD] = &GBI_F3DEX::loadUCode;
    f[0xDE] = &GBI_F3D::runDl;
    f[0xDF] = &GBI_F3D::endDl;
    f[0xE0] = &GBI_EXTENDED::noOpHook;
    f[0xE1] = &GBI_F3D::rdpHalf1;
    f[0xE2] = &GBI_F3DEX2::setOtherModeL;
    f[0xE3] = &GBI_F3DEX2::setOtherModeH;
    f[0xE4] = &rdpHalf0;
    f[0xEF] = &GBI_F3DEX2::setOtherMode;
    f[0xF1] = &GBI_F3D::rdpHalf2;
    f[0xFD] = &GBI_F3D::setTextureImage;
    f[0xFE] = &GBI_F3D::setDepthImage;
    f[0xFF] = &GBI_F3D::setColorImage;
}

void GBI_S2DEX2::reset(State *state) {
    RSP &rsp = *state->rsp;
    rsp.objRenderMode = 0;
    rsp.objectBuffer.fill(0);
    // With a status of 0 the next load that has a non-zero flag cannot be skipped as already done.
    rsp.textureStatus.fill(0);
}

void GBI_S2DEX2::resetFromLoad(State *state) { reset(state); }

void GBI_S2DEX2::moveWord(State *state, DisplayList **dl) {
    // The index is in bits 16 to 23 here, not in the low byte as for GBI_S2DEX; the fog index is
    // again left out.
    if ((*dl)->p0(16, 8) != 0x08) {
        GBI_F3DEX2::moveWord(state, dl);
    }
}

void GBI_S2DEX2::rdpHalf0(State *state, DisplayList **dl) {
    // Same test as in GBI_S2DEX, but rdpHalf1 has opcode 0xE1 in this table.
    if (nextOpcodeIs(state, *dl, 0xE1)) {
        GBI_RDP::texrect(state, dl);
    }
}

} // namespace Gleam
