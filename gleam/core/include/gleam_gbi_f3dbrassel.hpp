// The game's own 3D microcode: the first-generation table with a command that draws up to four
// triangles, and a second move-word in place of the matrix pop.
#pragma once

#include "gleam_gbi.hpp"

namespace Gleam {

struct GBI_F3DBRASSEL {
    static void setup(GBI *gbi);
    // Up to four triangles with 4-bit vertex indices: byte k of w1 holds the first two indices of
    // triangle k (low nibble first), nibble k of w0 its third.
    static void triX(State *state, DisplayList **dl);
};

} // namespace Gleam
