// The 2D sprite microcodes' command tables: object texture loads and whole-screen backgrounds,
// copied or scaled, cut into TMEM-sized strips as the microcode does.
#pragma once

#include <cstdint>

#include "gleam_gbi.hpp"

namespace Gleam {

struct GBI_S2DEX {
    static void setup(GBI *gbi);
    static void reset(State *state);

    static void objRenderMode(State *state, DisplayList **dl);
    static void moveWord(State *state, DisplayList **dl);
    // A texture rectangle when the next command is the half-word command.
    static void rdpHalf0(State *state, DisplayList **dl);
    // The four object-load commands only load the object's texture.
    static void objLoadTxtr(State *state, DisplayList **dl);
    static void objLoadTxSprite(State *state, DisplayList **dl);
    static void objLoadTxRect(State *state, DisplayList **dl);
    static void objLoadTxRectR(State *state, DisplayList **dl);
    static void bgCopy(State *state, DisplayList **dl);
    static void bg1Cyc(State *state, DisplayList **dl);

    // The texture load of an object record in guest layout (24 bytes).
    static void doLoadTxtr(State *state, const uint8_t *record);
};

struct GBI_S2DEX2 {
    static void setup(GBI *gbi);
    static void reset(State *state);
    static void resetFromLoad(State *state);

    static void moveWord(State *state, DisplayList **dl);
    static void rdpHalf0(State *state, DisplayList **dl);
};

} // namespace Gleam
