// The second-generation table with a branch on a vertex's W in place of the depth branch.
#pragma once

#include "gleam_gbi.hpp"

namespace Gleam {

struct GBI_F3DZEX2 {
    static void setup(GBI *gbi);
    static void branchW(State *state, DisplayList **dl);
};

} // namespace Gleam
