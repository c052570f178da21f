// The part of the emulated RSP's state that the draw-call recorder reads, at its reset values.
// Vertex loading, matrices and lighting build on it.
#pragma once

#include <cstdint>

namespace Gleam {

struct State;

struct RSP {
    State *state = nullptr;
    uint32_t geometryModeStack[16] = {};
    int32_t geometryModeStackSize = 1;
    uint32_t lightCount = 0;
    // Kept across resets.
    uint32_t objRenderMode = 0;
    uint8_t noNearClipping = 0;
    uint32_t cullBothMask = 0;
    uint32_t cullFrontMask = 0;
    uint32_t shadingSmoothMask = 0;
    uint8_t vertexTestZState = 0;
    uint32_t vertexTestZIndex = 0;

    explicit RSP(State *state) : state(state) {}
    void reset();
    void clearExtended();
    uint32_t geometryMode() const { return geometryModeStack[geometryModeStackSize - 1]; }
};

} // namespace Gleam
