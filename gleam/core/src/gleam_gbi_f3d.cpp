/*
 * Fills a GBI's opcode table with static handlers that turn display list commands into calls on
 * the RSP held by State. Each handler receives the address of the cursor: most only read bit
 * fields from the current command, while runDl, endDl and the forced matrix in moveMem move the
 * cursor itself. What has to outlive a command, such as return addresses and rdpHalf1, is kept in
 * State. Other microcodes borrow single handlers, or run this setup first and then overwrite table
 * entries.
 */
#include "gleam_gbi_f3d.hpp"

#include "gleam_gbi_extended.hpp"
#include "gleam_gbi_rdp.hpp"
#include "gleam_state.hpp"

namespace Gleam {

void GBI_F3D::setup(GBI *gbi) {
    // These encodings belong to the microcode: push is 4 and projection 1 here, while GBI_F3DEX2
    // has them the other way round.
    gbi->constants = {
        {F3DENUM::MTX_MODELVIEW, 0},   {F3DENUM::MTX_PROJECTION, 1}, {F3DENUM::MTX_MUL, 0},   {F3DENUM::MTX_LOAD, 2},
        {F3DENUM::MTX_NOPUSH, 0},      {F3DENUM::MTX_PUSH, 4},       {F3DENUM::TEXTURE_ENABLE, 2}, {F3DENUM::SHADING_SMOOTH, 0x200},
        {F3DENUM::CULL_FRONT, 0x1000}, {F3DENUM::CULL_BACK, 0x2000}, {F3DENUM::CULL_BOTH, 0x3000},
    };
    gbi->resetFromTask = &reset;
    gbi->resetFromLoad = nullptr;
    GBIFunction *f = gbi->functions.data();
    f[0x00] = &GBI_EXTENDED::noOpHook;
    f[0x01] = &matrix;
    f[0x03] = &moveMem;
    f[0x04] = &vertex;
    f[0x06] = &runDl;
    f[0x09] = &sprite2DBase;
    f[0xB3] = &rdpHalf2;
    f[0xB4] = &rdpHalf1;
    f[0xB5] = &quad;
    f[0xB6] = &clearGeometryMode;
    f[0xB7] = &setGeometryMode;
    f[0xB8] = &endDl;
    f[0xB9] = &setOtherModeL;
    f[0xBA] = &setOtherModeH;
    f[0xBB] = &texture;
    f[0xBC] = &moveWord;
    f[0xBD] = &popMatrix;
    f[0xBE] = &cullDl;
    f[0xBF] = &tri1;
    f[0xC0] = &GBI_RDP::noOp;
    f[0xFD] = &setTextureImage;
    f[0xFE] = &setDepthImage;
    f[0xFF] = &setColorImage;
}

void GBI_F3D::reset(State *state) {
    state->rsp->setLookAtVectors({0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    state->rsp->setFog(0x100, 0);
}

void GBI_F3D::matrix(State *state, DisplayList **dl) { state->rsp->matrix((*dl)->w1, uint8_t((*dl)->p0(16, 8))); }

void GBI_F3D::popMatrix(State *state, DisplayList **dl) {
    // A non-zero operand pops nothing, and a pop is one matrix; GBI_F3DEX2::popMatrix takes a byte
    // count instead.
    if ((*dl)->w1 == 0) {
        state->rsp->popMatrix(1);
    }
}

void GBI_F3D::moveMem(State *state, DisplayList **dl) {
    const uint32_t index = (*dl)->p0(16, 8);
    const uint32_t address = (*dl)->w1;
    RSP &rsp = *state->rsp;
    switch (index) {
    case 0x80:
        rsp.setViewport(address);
        break;
    case 0x82:
        rsp.setLookAt(1, address);
        break;
    case 0x84:
        rsp.setLookAt(0, address);
        break;
    case 0x86:
    case 0x88:
    case 0x8A:
    case 0x8C:
    case 0x8E:
    case 0x90:
    case 0x92:
    case 0x94:
        // Lights are two index steps apart: 0x86 is light 0, 0x8A is (0x8A - 0x86) / 2 = 2 and
        // 0x94 is light 7.
        rsp.setLight((index - 0x86) / 2, address);
        break;
    case 0x9E:
        // The matrix takes this command and the three after it.
        rsp.forceMatrix(address);
        *dl += 3;
        break;
    default:
        break;
    }
}

void GBI_F3D::vertex(State *state, DisplayList **dl) {
    // The 4-bit count is stored minus one, so 0 loads one vertex and 15 loads sixteen.
    state->rsp->setVertex((*dl)->w1, uint8_t((*dl)->p0(20, 4) + 1), (*dl)->p0(16, 4));
}

void GBI_F3D::runDl(State *state, DisplayList **dl) {
    // A clear bit 16 means a call: the cursor is saved before it is overwritten, so that endDl can
    // return. A set bit is a jump that leaves no return address.
    if ((*dl)->p0(16, 1) == 0) {
        state->pushReturnAddress(*dl);
    }
    *dl = state->rsp->branchCursor((*dl)->w1);
}

void GBI_F3D::endDl(State *state, DisplayList **dl) { *dl = state->popReturnAddress(); }

void GBI_F3D::sprite2DBase(State *, DisplayList **) {}

void GBI_F3D::cullDl(State *, DisplayList **) {}

void GBI_F3D::tri1(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    // Indices arrive multiplied by 10, so a byte of 20 is vertex 2.
    state->rsp->drawIndexedTri(c->p1(16, 8) / 10, c->p1(8, 8) / 10, c->p1(0, 8) / 10);
}

void GBI_F3D::quad(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    const uint32_t a = c->w1 >> 24, b = c->p1(16, 8), d = c->p1(0, 8), cc = c->p1(8, 8);
    // The two triangles share the edge from a to cc.
    state->rsp->drawIndexedTri(a / 10, b / 10, cc / 10);
    state->rsp->drawIndexedTri(a / 10, cc / 10, d / 10);
}

void GBI_F3D::moveWord(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    RSP &rsp = *state->rsp;
    switch (c->p0(0, 8)) {
    case 0x02:
        // The operand counts in steps of 32 with one extra: 0x60 gives 3 - 1 = 2. The mask drops
        // the high bits, so 0x80000060 also gives 2.
        rsp.setLightCount(((c->w1 >> 5) - 1) & 0xFF);
        break;
    case 0x06:
        // The offset starts at bit 8 and steps by 4 per segment; reading from bit 10 divides it,
        // so 0x18 is segment 6.
        rsp.setSegment(c->p0(10, 4), c->w1);
        break;
    case 0x08:
        rsp.setFog(int16_t(c->w1 >> 16), int16_t(c->w1));
        break;
    case 0x0A: {
        const uint32_t offset = c->p0(8, 16);
        // Offsets 0x00 to 0xE0 in steps of 0x20 select lights 0 to 7; others, such as 0x24, are
        // ignored.
        if (offset % 0x20 == 0 && offset <= 0xE0) {
            rsp.setLightColor(offset / 32, c->w1);
        }
        break;
    }
    case 0x0C: {
        const uint32_t offset = c->p0(8, 16);
        // A vertex spans 40 bytes: offset 92 is byte 12 of vertex 2.
        rsp.modifyVertex(offset / 40, offset % 40, c->w1);
        break;
    }
    default:
        break;
    }
}

void GBI_F3D::texture(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rsp->setTexture(uint8_t(c->p0(8, 3)), uint8_t(c->p0(11, 3)), uint8_t(c->p0(0, 8)), uint16_t(c->w1 >> 16), uint16_t(c->w1));
}

void GBI_F3D::setOtherModeH(State *state, DisplayList **dl) { state->rsp->setOtherModeH((*dl)->p0(0, 8), (*dl)->p0(8, 8), (*dl)->w1); }

void GBI_F3D::setOtherModeL(State *state, DisplayList **dl) { state->rsp->setOtherModeL((*dl)->p0(0, 8), (*dl)->p0(8, 8), (*dl)->w1); }

void GBI_F3D::setGeometryMode(State *state, DisplayList **dl) { state->rsp->setGeometryMode((*dl)->w1); }

void GBI_F3D::clearGeometryMode(State *state, DisplayList **dl) { state->rsp->clearGeometryMode((*dl)->w1); }

// Kept for a later command: GBI_F3DEX::branchZ and loadUCode read it.
void GBI_F3D::rdpHalf1(State *state, DisplayList **dl) { state->rdpHalf1 = (*dl)->w1; }

void GBI_F3D::rdpHalf2(State *state, DisplayList **dl) { state->rdpHalf2 = (*dl)->w1; }

void GBI_F3D::setColorImage(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    // The 12-bit field is stored minus one: 319 becomes 320.
    state->rsp->setColorImage(uint8_t(c->p0(21, 3)), uint8_t(c->p0(19, 2)), uint16_t(c->p0(0, 12) + 1), c->w1);
}

void GBI_F3D::setDepthImage(State *state, DisplayList **dl) { state->rsp->setDepthImage((*dl)->w1); }

void GBI_F3D::setTextureImage(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rsp->setTextureImage(uint8_t(c->p0(21, 3)), uint8_t(c->p0(19, 2)), uint16_t(c->p0(0, 12) + 1), c->w1);
}

} // namespace Gleam
