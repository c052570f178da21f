// The extended display-list commands. A magic no-op (0x474C6D in w0's low 24 bits) tells the
// game that the set exists, switches it on with an opcode of the game's choosing, off again, or
// calls and branches; every command with that opcode then goes to extendedOp, which runs the
// handler of the id in w0's low 24 bits.
#pragma once

#include <array>

#include "gleam_gbi.hpp"

namespace Gleam {

struct GBI_EXTENDED {
    static constexpr uint32_t Magic = 0x474C6D;
    static constexpr uint32_t CommandCount = 45;

    static std::array<GBIFunction, CommandCount> Map;

    static void initialize();
    // On the microcode's no-op opcode: the magic no-op, or an ordinary no-op.
    static void noOpHook(State *state, DisplayList **dl);
    static void extendedOp(State *state, DisplayList **dl);
    // The decoder shared by the two matrix-group commands.
    static void matrixGroupCommand(State *state, DisplayList **dl, bool idIsAddress, bool editGroup);

    static void noOp(State *state, DisplayList **dl);
    static void print(State *state, DisplayList **dl);
    static void texrectV1(State *state, DisplayList **dl);
    static void fillrectV1(State *state, DisplayList **dl);
    static void setViewportV1(State *state, DisplayList **dl);
    static void setScissorV1(State *state, DisplayList **dl);
    static void setRectAlignV1(State *state, DisplayList **dl);
    static void setViewportAlignV1(State *state, DisplayList **dl);
    static void setScissorAlignV1(State *state, DisplayList **dl);
    static void setRefreshRateV1(State *state, DisplayList **dl);
    static void vertexZTestV1(State *state, DisplayList **dl);
    static void endVertexZTestV1(State *state, DisplayList **dl);
    static void matrixGroupV1(State *state, DisplayList **dl);
    static void popMatrixGroupV1(State *state, DisplayList **dl);
    static void forceUpscale2DV1(State *state, DisplayList **dl);
    static void forceTrueBilerpV1(State *state, DisplayList **dl);
    static void forceScaleLODV1(State *state, DisplayList **dl);
    static void forceBranchV1(State *state, DisplayList **dl);
    static void setRenderToRAMV1(State *state, DisplayList **dl);
    static void editGroupByAddressV1(State *state, DisplayList **dl);
    static void vertexV1(State *state, DisplayList **dl);
    static void pushViewportV1(State *state, DisplayList **dl);
    static void popViewportV1(State *state, DisplayList **dl);
    static void pushScissorV1(State *state, DisplayList **dl);
    static void popScissorV1(State *state, DisplayList **dl);
    static void pushOtherModeV1(State *state, DisplayList **dl);
    static void popOtherModeV1(State *state, DisplayList **dl);
    static void pushCombineV1(State *state, DisplayList **dl);
    static void popCombineV1(State *state, DisplayList **dl);
    static void pushProjectionMatrixV1(State *state, DisplayList **dl);
    static void popProjectionMatrixV1(State *state, DisplayList **dl);
    static void pushEnvColorV1(State *state, DisplayList **dl);
    static void popEnvColorV1(State *state, DisplayList **dl);
    static void pushBlendColorV1(State *state, DisplayList **dl);
    static void popBlendColorV1(State *state, DisplayList **dl);
    static void pushFogColorV1(State *state, DisplayList **dl);
    static void popFogColorV1(State *state, DisplayList **dl);
    static void pushFillColorV1(State *state, DisplayList **dl);
    static void popFillColorV1(State *state, DisplayList **dl);
    static void pushPrimColorV1(State *state, DisplayList **dl);
    static void popPrimColorV1(State *state, DisplayList **dl);
    static void pushGeometryModeV1(State *state, DisplayList **dl);
    static void popGeometryModeV1(State *state, DisplayList **dl);
    static void setDitherNoiseStrengthV1(State *state, DisplayList **dl);
    static void setRDRAMExtendedV1(State *state, DisplayList **dl);
};

} // namespace Gleam
