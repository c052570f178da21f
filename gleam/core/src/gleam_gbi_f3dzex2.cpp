/*
 * Takes the GBI_F3DEX2 table and puts branchW on opcode 0x04; it needs rdpHalf1 from an earlier
 * command.
 */
#include "gleam_gbi_f3dzex2.hpp"

#include "gleam_gbi_f3dex2.hpp"
#include "gleam_state.hpp"

namespace Gleam {

void GBI_F3DZEX2::setup(GBI *gbi) {
    GBI_F3DEX2::setup(gbi);
    gbi->functions[0x04] = &branchW;
}

void GBI_F3DZEX2::branchW(State *state, DisplayList **dl) { state->rsp->branchW(state->rdpHalf1, (*dl)->p0(1, 7), (*dl)->w1, dl); }

} // namespace Gleam
