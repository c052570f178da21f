/*
 * Takes the GBI_F3DEX2 table and puts its own line3D on opcode 0x08.
 */
#include "gleam_gbi_l3dex2.hpp"

#include "gleam_gbi_f3dex2.hpp"

namespace Gleam {

void GBI_L3DEX2::setup(GBI *gbi) {
    GBI_F3DEX2::setup(gbi);
    gbi->functions[0x08] = &line3D;
}

void GBI_L3DEX2::line3D(State *, DisplayList **) {}

} // namespace Gleam
