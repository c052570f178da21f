#include "gleam_gbi_f3dbrassel.hpp"

#include "gleam_gbi_f3d.hpp"
#include "gleam_state.hpp"

namespace Gleam {

void GBI_F3DBRASSEL::setup(GBI *gbi) {
    GBI_F3D::setup(gbi);
    gbi->functions[0xB1] = &triX;
    // This microcode pops no matrices: the opcode is a second move-word.
    gbi->functions[0xBD] = &GBI_F3D::moveWord;
}

void GBI_F3DBRASSEL::triX(State *state, DisplayList **dl) {
    uint32_t a = (*dl)->w1;
    uint32_t b = (*dl)->w0;
    if (a == 0) {
        return;
    }
    while (true) {
        state->rsp->drawIndexedTri(a & 0xF, (a >> 4) & 0xF, b & 0xF);
        if (a <= 0xFF) {
            break;
        }
        a >>= 8;
        b >>= 4;
    }
}

} // namespace Gleam
