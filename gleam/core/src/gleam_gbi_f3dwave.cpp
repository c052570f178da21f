/*
 * Adapts the GBI_F3D table to a microcode whose vertex indices are multiplied by 5 instead of 10.
 * The base setup must run first, since the entries written after it replace its own.
 */
#include "gleam_gbi_f3dwave.hpp"

#include "gleam_gbi_f3d.hpp"
#include "gleam_state.hpp"

namespace Gleam {

void GBI_F3DWAVE::setup(GBI *gbi) {
    GBI_F3D::setup(gbi);
    gbi->functions[0x04] = &vertex;
    gbi->functions[0xB1] = &tri2;
    gbi->functions[0xB2] = &GBI_F3D::rdpHalf2;
    gbi->functions[0xB3] = &GBI_F3D::rdpHalf1;
    // Both half-word handlers sit one opcode lower here, so the inherited 0xB4 entry is removed.
    gbi->functions[0xB4] = nullptr;
    gbi->functions[0xB5] = &quad;
    gbi->functions[0xBF] = &tri1;
}

void GBI_F3DWAVE::vertex(State *state, DisplayList **dl) {
    // The count is not stored minus one; a destination byte of 15 is vertex 3.
    state->rsp->setVertex((*dl)->w1, uint8_t((*dl)->p0(9, 7)), (*dl)->p0(16, 8) / 5);
}

void GBI_F3DWAVE::tri1(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rsp->drawIndexedTri(c->p1(16, 8) / 5, c->p1(8, 8) / 5, c->p1(0, 8) / 5);
}

void GBI_F3DWAVE::tri2(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rsp->drawIndexedTri(c->p0(16, 8) / 5, c->p0(8, 8) / 5, c->p0(0, 8) / 5);
    state->rsp->drawIndexedTri(c->p1(16, 8) / 5, c->p1(8, 8) / 5, c->p1(0, 8) / 5);
}

void GBI_F3DWAVE::quad(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    const uint32_t a = (c->w1 >> 24) / 5, b = c->p1(16, 8) / 5, cc = c->p1(8, 8) / 5, d = c->p1(0, 8) / 5;
    state->rsp->drawIndexedTri(a, b, cc);
    state->rsp->drawIndexedTri(a, cc, d);
}

} // namespace Gleam
