// The first-generation 3D microcode's command table, and the handlers the later families share
// with it (display-list calls and ends, RDP half-words, images).
#pragma once

#include "gleam_gbi.hpp"

namespace Gleam {

struct GBI_F3D {
    static void setup(GBI *gbi);
    // The table's reset at the start of a task.
    static void reset(State *state);

    static void matrix(State *state, DisplayList **dl);
    static void popMatrix(State *state, DisplayList **dl);
    static void moveMem(State *state, DisplayList **dl);
    static void vertex(State *state, DisplayList **dl);
    static void runDl(State *state, DisplayList **dl);
    static void endDl(State *state, DisplayList **dl);
    static void sprite2DBase(State *state, DisplayList **dl);
    static void cullDl(State *state, DisplayList **dl);
    static void tri1(State *state, DisplayList **dl);
    static void quad(State *state, DisplayList **dl);
    static void moveWord(State *state, DisplayList **dl);
    static void texture(State *state, DisplayList **dl);
    static void setOtherModeH(State *state, DisplayList **dl);
    static void setOtherModeL(State *state, DisplayList **dl);
    static void setGeometryMode(State *state, DisplayList **dl);
    static void clearGeometryMode(State *state, DisplayList **dl);
    static void rdpHalf1(State *state, DisplayList **dl);
    static void rdpHalf2(State *state, DisplayList **dl);
    static void setColorImage(State *state, DisplayList **dl);
    static void setDepthImage(State *state, DisplayList **dl);
    static void setTextureImage(State *state, DisplayList **dl);
};

} // namespace Gleam
