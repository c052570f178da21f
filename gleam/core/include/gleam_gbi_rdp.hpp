// The RDP commands: in display lists with their full 8-bit opcodes 0xC0 to 0xFF, and in raw
// RDP streams with 6-bit command numbers, where the triangle commands exist too.
#pragma once

#include <cstdint>

#include "gleam_gbi.hpp"

namespace Gleam {

struct GBI_RDP {
    // Fills a display-list table (hle) or a raw-stream table.
    static void setup(GBI *gbi, bool hle);
    // Decodes the raw triangle at cmd when it lies within maxCommands commands and draws it;
    // returns the pointer past it.
    static DisplayList *decodeTriangles(State *state, DisplayList *cmd, uint32_t maxCommands);

    static void noOp(State *state, DisplayList **dl);
    static void setColorImage(State *state, DisplayList **dl);
    static void setDepthImage(State *state, DisplayList **dl);
    static void setTextureImage(State *state, DisplayList **dl);
    static void setCombine(State *state, DisplayList **dl);
    static void setTile(State *state, DisplayList **dl);
    static void setTileSize(State *state, DisplayList **dl);
    static void loadTile(State *state, DisplayList **dl);
    static void loadBlock(State *state, DisplayList **dl);
    static void loadTLUT(State *state, DisplayList **dl);
    static void setEnvColor(State *state, DisplayList **dl);
    static void setBlendColor(State *state, DisplayList **dl);
    static void setFogColor(State *state, DisplayList **dl);
    static void setFillColor(State *state, DisplayList **dl);
    static void setPrimColor(State *state, DisplayList **dl);
    static void setOtherMode(State *state, DisplayList **dl);
    static void setPrimDepth(State *state, DisplayList **dl);
    static void setScissor(State *state, DisplayList **dl);
    static void setConvert(State *state, DisplayList **dl);
    static void setKeyR(State *state, DisplayList **dl);
    static void setKeyGB(State *state, DisplayList **dl);
    static void fillRect(State *state, DisplayList **dl);
    static void texrect(State *state, DisplayList **dl);
    static void texrectFlip(State *state, DisplayList **dl);
    static void texrectLLE(State *state, DisplayList **dl);
    static void texrectFlipLLE(State *state, DisplayList **dl);
    static void fullSync(State *state, DisplayList **dl);
    static void tri(State *state, DisplayList **dl);
};

} // namespace Gleam
