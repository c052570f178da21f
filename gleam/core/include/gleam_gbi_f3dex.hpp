// The extended 3D microcode's command table: vertex indices stored times two, two triangles per
// command, a conditional depth branch and the microcode switch.
#pragma once

#include "gleam_gbi.hpp"

namespace Gleam {

struct GBI_F3DEX {
    static void setup(GBI *gbi);

    static void vertex(State *state, DisplayList **dl);
    static void modifyVertex(State *state, DisplayList **dl);
    static void tri1(State *state, DisplayList **dl);
    static void tri2(State *state, DisplayList **dl);
    static void quad(State *state, DisplayList **dl);
    static void cullDl(State *state, DisplayList **dl);
    // Branches to the address of the preceding half-word command when the vertex is nearer.
    static void branchZ(State *state, DisplayList **dl);
    // Switches the microcode: text from w1, data from the preceding half-word command.
    static void loadUCode(State *state, DisplayList **dl);
};

} // namespace Gleam
