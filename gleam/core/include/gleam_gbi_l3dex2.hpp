// The second-generation line microcode's table: lines are not drawn.
#pragma once

#include "gleam_gbi.hpp"

namespace Gleam {

struct GBI_L3DEX2 {
    static void setup(GBI *gbi);
    static void line3D(State *state, DisplayList **dl);
};

} // namespace Gleam
