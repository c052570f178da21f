/*
 * Starts from the GBI_F3D table, then replaces the vertex loader, adds opcode 0x07 for vertex
 * colors and borrows GBI_F3DBRASSEL::triX for 0xB1; the base setup must run first.
 */
#include "gleam_gbi_f3dnx.hpp"

#include "gleam_gbi_f3d.hpp"
#include "gleam_gbi_f3dbrassel.hpp"
#include "gleam_state.hpp"

namespace Gleam {

void GBI_F3DNX::setup(GBI *gbi) {
    GBI_F3D::setup(gbi);
    gbi->functions[0x04] = &vertex;
    gbi->functions[0x07] = &vertexColor;
    gbi->functions[0xB1] = &GBI_F3DBRASSEL::triX;
}

void GBI_F3DNX::vertex(State *state, DisplayList **dl) {
    state->rsp->setVertexNX((*dl)->w1, uint8_t((*dl)->p0(20, 4) + 1), (*dl)->p0(16, 4));
}

void GBI_F3DNX::vertexColor(State *state, DisplayList **dl) { state->rsp->setVertexColorNX((*dl)->w1); }

} // namespace Gleam
