// A first-generation 3D variant with 12-byte vertices whose colours come from a colour table.
#pragma once

#include "gleam_gbi.hpp"

namespace Gleam {

struct GBI_F3DNX {
    static void setup(GBI *gbi);
    static void vertex(State *state, DisplayList **dl);
    static void vertexColor(State *state, DisplayList **dl);
};

} // namespace Gleam
