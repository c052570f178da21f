// A first-generation 3D variant whose vertex indices are stored times 5, with a double-triangle
// command and the RDP half-words moved down by one opcode.
#pragma once

#include "gleam_gbi.hpp"

namespace Gleam {

struct GBI_F3DWAVE {
    static void setup(GBI *gbi);
    static void vertex(State *state, DisplayList **dl);
    static void tri1(State *state, DisplayList **dl);
    static void tri2(State *state, DisplayList **dl);
    static void quad(State *state, DisplayList **dl);
};

} // namespace Gleam
