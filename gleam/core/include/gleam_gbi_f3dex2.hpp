// The second-generation 3D microcode's command table: the reorganised opcode space, one command
// for the whole geometry mode and the matrix push flag inverted.
#pragma once

#include "gleam_gbi.hpp"

namespace Gleam {

struct GBI_F3DEX2 {
    static void setup(GBI *gbi);

    static void vertex(State *state, DisplayList **dl);
    static void tri1(State *state, DisplayList **dl);
    static void tri2(State *state, DisplayList **dl);
    static void quad(State *state, DisplayList **dl);
    static void line3D(State *state, DisplayList **dl);
    static void special1(State *state, DisplayList **dl);
    static void dmaIO(State *state, DisplayList **dl);
    static void texture(State *state, DisplayList **dl);
    static void popMatrix(State *state, DisplayList **dl);
    static void geometryMode(State *state, DisplayList **dl);
    static void matrix(State *state, DisplayList **dl);
    static void moveWord(State *state, DisplayList **dl);
    static void moveMem(State *state, DisplayList **dl);
    static void setOtherModeL(State *state, DisplayList **dl);
    static void setOtherModeH(State *state, DisplayList **dl);
    static void setOtherMode(State *state, DisplayList **dl);
};

} // namespace Gleam
