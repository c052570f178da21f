#include "gleam_rsp.hpp"

namespace Gleam {

void RSP::reset() {
    geometryModeStack[0] = 0x00800000;
    geometryModeStackSize = 1;
    lightCount = 0;
    clearExtended();
}

void RSP::clearExtended() {
    vertexTestZState = 0;
    vertexTestZIndex = 0;
}

} // namespace Gleam
