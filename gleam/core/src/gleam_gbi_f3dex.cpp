/*
 * Builds the opcode table for a microcode that keeps most GBI_F3D handlers but packs vertex
 * indices differently. Its own handlers read indices stored doubled, add two-triangle and
 * vertex-modifying commands, and pass branches and microcode loads on with the word that an
 * earlier rdpHalf1 command left in State. The table is written out in full here, without calling
 * GBI_F3D::setup.
 */
#include "gleam_gbi_f3dex.hpp"

#include "gleam_gbi_extended.hpp"
#include "gleam_gbi_f3d.hpp"
#include "gleam_gbi_rdp.hpp"
#include "gleam_interpreter.hpp"
#include "gleam_state.hpp"

namespace Gleam {

void GBI_F3DEX::setup(GBI *gbi) {
    gbi->constants = {
        {F3DENUM::MTX_MODELVIEW, 0},   {F3DENUM::MTX_PROJECTION, 1}, {F3DENUM::MTX_MUL, 0},       {F3DENUM::MTX_LOAD, 2},
        {F3DENUM::MTX_NOPUSH, 0},      {F3DENUM::MTX_PUSH, 4},       {F3DENUM::TEXTURE_ENABLE, 2}, {F3DENUM::SHADING_SMOOTH, 0x200},
        {F3DENUM::CULL_FRONT, 0x1000}, {F3DENUM::CULL_BACK, 0x2000}, {F3DENUM::CULL_BOTH, 0x3000},
    };
    gbi->resetFromTask = &GBI_F3D::reset;
    // Unlike GBI_F3D, the same reset is also registered for loads.
    gbi->resetFromLoad = &GBI_F3D::reset;
    GBIFunction *f = gbi->functions.data();
    f[0x00] = &GBI_EXTENDED::noOpHook;
    f[0x01] = &GBI_F3D::matrix;
    f[0x03] = &GBI_F3D::moveMem;
    f[0x04] = &vertex;
    f[0x06] = &GBI_F3D::runDl;
    f[0x09] = &GBI_F3D::sprite2DBase;
    f[0xAF] = &loadUCode;
    f[0xB0] = &branchZ;
    f[0xB1] = &tri2;
    f[0xB2] = &modifyVertex;
    f[0xB3] = &GBI_F3D::rdpHalf2;
    f[0xB4] = &GBI_F3D::rdpHalf1;
    f[0xB5] = &quad;
    f[0xB6] = &GBI_F3D::clearGeometryMode;
    f[0xB7] = &GBI_F3D::setGeometryMode;
    f[0xB8] = &GBI_F3D::endDl;
    f[0xB9] = &GBI_F3D::setOtherModeL;
    f[0xBA] = &GBI_F3D::setOtherModeH;
    f[0xBB] = &GBI_F3D::texture;
    f[0xBC] = &GBI_F3D::moveWord;
    f[0xBD] = &GBI_F3D::popMatrix;
    f[0xBE] = &cullDl;
    f[0xBF] = &tri1;
    f[0xC0] = &GBI_RDP::noOp;
    f[0xFD] = &GBI_F3D::setTextureImage;
    f[0xFE] = &GBI_F3D::setDepthImage;
    f[0xFF] = &GBI_F3D::setColorImage;
}

void GBI_F3DEX::vertex(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    // The count is stored as is, not minus one as in GBI_F3D. The destination is a doubled byte,
    // so reading from bit 17 halves it: 0x0A is vertex 5.
    state->rsp->setVertex(c->w1, uint8_t(c->p0(10, 6)), c->p0(17, 7));
}

void GBI_F3DEX::modifyVertex(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    // The low half-word is twice the vertex index; the byte above it is the offset inside the
    // vertex, which GBI_F3D::moveWord has to derive by dividing by 40.
    state->rsp->modifyVertex(c->p0(1, 15), c->p0(16, 8), c->w1);
}

void GBI_F3DEX::tri1(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    // Starting each field one bit up halves the doubled index: 0x0C is vertex 6.
    state->rsp->drawIndexedTri(c->p1(17, 7), c->p1(9, 7), c->p1(1, 7));
}

void GBI_F3DEX::tri2(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rsp->drawIndexedTri(c->p0(17, 7), c->p0(9, 7), c->p0(1, 7));
    state->rsp->drawIndexedTri(c->p1(17, 7), c->p1(9, 7), c->p1(1, 7));
}

void GBI_F3DEX::quad(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    const uint32_t a = c->p1(25, 7), b = c->p1(17, 7), cc = c->p1(9, 7), d = c->p1(1, 7);
    state->rsp->drawIndexedTri(a, b, cc);
    state->rsp->drawIndexedTri(a, cc, d);
}

void GBI_F3DEX::cullDl(State *, DisplayList **) {}

// The cursor's address is passed along so that the RSP can redirect the list. The 0xB4 command
// must come first, because rdpHalf1 is read here.
void GBI_F3DEX::branchZ(State *state, DisplayList **dl) { state->rsp->branchZ(state->rdpHalf1, (*dl)->p0(1, 11), (*dl)->w1, dl); }

void GBI_F3DEX::loadUCode(State *state, DisplayList **dl) {
    // Without an interpreter the command is skipped and the current table stays in use.
    if (state->ext.interpreter != nullptr) {
        state->ext.interpreter->loadUCodeGBI((*dl)->w1, state->rdpHalf1, false);
    }
}

} // namespace Gleam
