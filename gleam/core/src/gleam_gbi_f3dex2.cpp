/*
 * Builds the opcode table for a microcode with its own opcode numbers and operand layouts, while
 * borrowing GBI_F3D and GBI_F3DEX handlers where the layout agrees. The local handlers undo this
 * encoding (end indices, byte counts, an inverted push flag, reversed shifts) and then call the
 * same RSP methods as the older microcodes. The mode, matrix and lighting state they change lives
 * in the RSP. Branches and microcode loads still depend on an earlier rdpHalf1 command, here
 * opcode 0xE1.
 */
#include "gleam_gbi_f3dex2.hpp"

#include <algorithm>

#include "gleam_gbi_extended.hpp"
#include "gleam_gbi_f3d.hpp"
#include "gleam_gbi_f3dex.hpp"
#include "gleam_gbi_rdp.hpp"
#include "gleam_interpreter.hpp"
#include "gleam_state.hpp"

namespace Gleam {

void GBI_F3DEX2::setup(GBI *gbi) {
    // Push and projection trade values compared with GBI_F3D, and the culling and smooth shading
    // bits move, so masks of the two families can't be mixed.
    gbi->constants = {
        {F3DENUM::MTX_MODELVIEW, 0},  {F3DENUM::MTX_PROJECTION, 4}, {F3DENUM::MTX_MUL, 0},       {F3DENUM::MTX_LOAD, 2},
        {F3DENUM::MTX_NOPUSH, 0},     {F3DENUM::MTX_PUSH, 1},       {F3DENUM::TEXTURE_ENABLE, 0}, {F3DENUM::SHADING_SMOOTH, 0x200000},
        {F3DENUM::CULL_FRONT, 0x200}, {F3DENUM::CULL_BACK, 0x400},  {F3DENUM::CULL_BOTH, 0x600},
    };
    gbi->resetFromTask = nullptr;
    gbi->resetFromLoad = nullptr;
    GBIFunction *f = gbi->functions.data();
    f[0x01] = &vertex;
    f[0x02] = &GBI_F3DEX::modifyVertex;
    f[0x03] = &GBI_F3DEX::cullDl;
    f[0x04] = &GBI_F3DEX::branchZ;
    f[0x05] = &tri1;
    f[0x06] = &tri2;
    f[0x07] = &quad;
    f[0x08] = &line3D;
    f[0xD5] = &special1;
    f[0xD6] = &dmaIO;
    f[0xD7] = &texture;
    f[0xD8] = &popMatrix;
    f[0xD9] = &geometryMode;
    f[0xDA] = &matrix;
    f[0xDB] = &moveWord;
    f[0xDC] = &moveMem;
    f[0xDD] = &GBI_F3DEX::loadUCode;
    f[0xDE] = &GBI_F3D::runDl;
    f[0xDF] = &GBI_F3D::endDl;
    f[0xE0] = &GBI_EXTENDED::noOpHook;
    f[0xE1] = &GBI_F3D::rdpHalf1;
    f[0xE2] = &setOtherModeL;
    f[0xE3] = &setOtherModeH;
    f[0xEF] = &setOtherMode;
    f[0xF1] = &GBI_F3D::rdpHalf2;
    f[0xFD] = &GBI_F3D::setTextureImage;
    f[0xFE] = &GBI_F3D::setDepthImage;
    f[0xFF] = &GBI_F3D::setColorImage;
}

void GBI_F3DEX2::vertex(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    const uint32_t count = c->p0(12, 8);
    // The command carries the end index: the first destination is the end minus the count.
    state->rsp->setVertex(c->w1, uint8_t(count), (c->p0(1, 7) - count) & 0xFF);
}

void GBI_F3DEX2::tri1(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rsp->drawIndexedTri(c->p0(17, 7), c->p0(9, 7), c->p0(1, 7));
}

void GBI_F3DEX2::tri2(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rsp->drawIndexedTri(c->p0(17, 7), c->p0(9, 7), c->p0(1, 7));
    state->rsp->drawIndexedTri(c->p1(17, 7), c->p1(9, 7), c->p1(1, 7));
}

// Each word holds one whole triangle, so the tri2 layout fits; GBI_F3DEX::quad instead unpacks
// four corners from the second word.
void GBI_F3DEX2::quad(State *state, DisplayList **dl) { tri2(state, dl); }

void GBI_F3DEX2::line3D(State *, DisplayList **) {}

void GBI_F3DEX2::special1(State *state, DisplayList **dl) {
    // The interpreter pointer may be null; the command is then ignored, as it is when no GBI is
    // current.
    const GBI *gbi = state->ext.interpreter != nullptr ? state->ext.interpreter->currentGBI : nullptr;
    if (gbi != nullptr && gbi->flags.H != 0 && (*dl)->p0(0, 8) == 1) {
        state->rsp->computeModelViewProj();
    }
}

void GBI_F3DEX2::dmaIO(State *, DisplayList **) {}

void GBI_F3DEX2::texture(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rsp->setTexture(uint8_t(c->p0(8, 3)), uint8_t(c->p0(11, 3)), uint8_t(c->p0(1, 7)), uint16_t(c->w1 >> 16), uint16_t(c->w1));
}

// The command carries a byte count; a matrix is 64 bytes.
void GBI_F3DEX2::popMatrix(State *state, DisplayList **dl) { state->rsp->popMatrix((*dl)->w1 >> 6); }

// One command carries both operands, where GBI_F3D has separate set and clear opcodes.
void GBI_F3DEX2::geometryMode(State *state, DisplayList **dl) { state->rsp->modifyGeometryMode((*dl)->p0(0, 24), (*dl)->w1); }

// The parameter byte stores the opposite of the push flag.
void GBI_F3DEX2::matrix(State *state, DisplayList **dl) {
    // With a push bit of 1, a byte of 0 becomes 1 and pushes, while 1 becomes 0 and does not. The
    // other bits pass unchanged.
    state->rsp->matrix((*dl)->w1, uint8_t((*dl)->p0(0, 8) ^ state->rsp->pushMatrixBit));
}

void GBI_F3DEX2::moveWord(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    RSP &rsp = *state->rsp;
    // The index is in bits 16 to 23 and the offset in the low half-word, the reverse of
    // GBI_F3D::moveWord.
    switch (c->p0(16, 8)) {
    case 0x00:
        rsp.insertMatrix(c->p0(0, 16), c->w1);
        break;
    case 0x02:
        // Lights take 24 bytes here and no extra one is counted: 48 gives 2.
        rsp.setLightCount((c->w1 / 24) & 0xFF);
        break;
    case 0x06:
        // Skipping the two low bits divides the offset by 4: 0x18 is segment 6.
        rsp.setSegment(c->p0(2, 4), c->w1);
        break;
    case 0x08:
        rsp.setFog(int16_t(c->w1 >> 16), int16_t(c->w1));
        break;
    case 0x0A:
        rsp.setLightColor((c->p0(0, 16) / 24) & 0xFF, c->w1);
        break;
    case 0x0C:
        // The sense is inverted: a zero operand marks the product as changed, any other value
        // clears the mark.
        rsp.setModelViewProjChanged(c->w1 == 0);
        break;
    default:
        // 0x04 (clipping ratio), 0x0E (perspective normal) and unknown indices.
        break;
    }
}

void GBI_F3DEX2::moveMem(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    RSP &rsp = *state->rsp;
    switch (c->p0(0, 8)) {
    case 0x08:
        rsp.setViewport(c->w1);
        break;
    case 0x0E:
        rsp.forceMatrix(c->w1);
        break;
    case 0x0A: {
        // Three units per index: the two look-at vectors, then the lights.
        const uint32_t offset = c->p0(8, 5);
        // Offset 3 gives index 1, the second look-at vector; offset 9 gives index 3, which is
        // light 1.
        const uint32_t index = offset / 3;
        if ((offset & 0x1E) < 6) {
            rsp.setLookAt(index, c->w1);
        } else {
            // The offset is at least 6 in this branch, so the index is at least 2 and the
            // subtraction can't wrap.
            rsp.setLight((index - 2) & 0xFF, c->w1);
        }
        break;
    }
    default:
        break;
    }
}

namespace {

// Length and shift from the encoding of 32 minus shift minus length and length minus 1.
void otherModeField(const DisplayList *c, uint32_t &length, uint32_t &shift) {
    // Signed on purpose: the subtraction below can go negative, and max must see that to clamp it
    // to 0.
    const int32_t lengthMinusOne = int32_t(c->p0(0, 8));
    length = uint32_t(lengthMinusOne) + 1;
    // For a field of length 2 at shift 20 the bytes hold 1 and 10, and 31 - 1 - 10 gives back 20.
    shift = uint32_t(std::max(0, 31 - lengthMinusOne - int32_t(c->p0(8, 8))));
}

} // namespace

void GBI_F3DEX2::setOtherModeL(State *state, DisplayList **dl) {
    uint32_t length, shift;
    otherModeField(*dl, length, shift);
    state->rsp->setOtherModeL(length, shift, (*dl)->w1);
}

void GBI_F3DEX2::setOtherModeH(State *state, DisplayList **dl) {
    uint32_t length, shift;
    otherModeField(*dl, length, shift);
    state->rsp->setOtherModeH(length, shift, (*dl)->w1);
}

// Replaces both mode words at once, with only 24 bits for the high one.
void GBI_F3DEX2::setOtherMode(State *state, DisplayList **dl) { state->rsp->setOtherMode((*dl)->p0(0, 24), (*dl)->w1); }

} // namespace Gleam
