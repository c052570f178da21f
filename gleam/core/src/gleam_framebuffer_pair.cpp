/*
 * Gathers the game calls drawn to one pair of color and depth images, split into consecutive
 * projections, and keeps running summaries of them: depth use, dither votes and merged rectangles.
 * A projection has to be opened with changeProjection before addGameCall, which always appends to
 * the last one. The counters, not the vector sizes, say how many projections, calls and lights are
 * live, since reset leaves those vectors filled for reuse.
 */
#include "gleam_framebuffer_pair.hpp"

namespace Gleam {

void Projection::reset() {
    type = Type::None;
    transformIndex = 0;
    gameCallCount = 0;
    pointLightCount = 0;
    flag = 0;
    rect.reset();
    lightManager.reset();
}

void Projection::addGameCall(const GameCall &call) {
    gameCallCount++;
    adjustVector(gameCalls, gameCallCount);
    gameCalls[gameCallCount - 1] = call;
    if (!call.callDesc.rect.isNull()) {
        rect.merge(call.callDesc.rect);
    }
}

void Projection::addPointLight(const interop::PointLight &light) {
    pointLightCount++;
    adjustVector(pointLights, pointLightCount);
    pointLights[pointLightCount - 1] = light;
}

// The projections themselves stay as they are; changeProjection clears each slot when it is taken
// again. fillRectOnly starts true because addGameCall can only lower it, so a pair without calls
// reports true.
void FramebufferPair::reset() {
    depthClearFlag = false;
    flushReason = FlushReason::None;
    displayListAddress = 0;
    displayListCounter = 0;
    projectionCount = 0;
    gameCallCount = 0;
    depthRead = false;
    depthWrite = false;
    anyChanged = false;
    colorChanged = false;
    depthChanged = false;
    fillRectOnly = true;
    ditherPatterns = {};
    drawRect.reset();
    colorRect.reset();
    depthRect.reset();
    discards.clear();
    startOperations.clear();
    endOperations.clear();
}

void FramebufferPair::addGameCall(const GameCall &call) {
    Projection &projection = projections[projectionCount - 1];
    projection.addGameCall(call);
    const interop::OtherMode &otherMode = call.callDesc.otherMode;
    // Bits 4 and 5 of the low mode word are depth compare and depth update. One call that sets a
    // bit keeps its flag raised until reset.
    depthRead |= (otherMode.L & 0x10) != 0;
    depthWrite |= (otherMode.L & 0x20) != 0;
    fillRectOnly = fillRectOnly && projection.type == Projection::Type::Rectangle && otherMode.cycleType() == 3;
    gameCallCount++;
    // Copy and fill modes write their pixels as they are: they vote for no dithering (3), so that
    // an image made of copied texels goes back to RAM unchanged.
    ditherPatterns[otherMode.cycleType() >= 2 ? 3 : (otherMode.H >> 6) & 3]++;
}

// Looks at the last projection only. An earlier one with the same index and type doesn't count,
// because calls are appended to the last.
bool FramebufferPair::inProjection(uint32_t transformIndex, Projection::Type type) const {
    if (projectionCount == 0) {
        return false;
    }
    const Projection &last = projections[projectionCount - 1];
    return last.transformIndex == transformIndex && last.type == type;
}

uint32_t FramebufferPair::changeProjection(uint32_t transformIndex, Projection::Type type) {
    projectionCount++;
    adjustVector(projections, projectionCount);
    Projection &last = projections[projectionCount - 1];
    // Clears what an earlier use left in the slot. It has to come before the two assignments, as
    // it wipes type and transformIndex too.
    last.reset();
    last.type = type;
    last.transformIndex = transformIndex;
    return projectionCount - 1;
}

bool FramebufferPair::isEmpty() const { return gameCallCount == 0 && startOperations.empty() && endOperations.empty(); }

bool FramebufferPair::earlyPresentCandidate() const {
    if (gameCallCount != 1) {
        return true;
    }
    // Exactly one call exists here, so at most one projection passes the count test and its
    // gameCalls[0] is that call.
    for (uint32_t p = 0; p < projectionCount; p++) {
        const Projection &projection = projections[p];
        if (projection.gameCallCount == 0 || projection.type != Projection::Type::Rectangle) {
            continue;
        }
        const interop::OtherMode &otherMode = projection.gameCalls[0].callDesc.otherMode;
        int passes = 0;
        switch (otherMode.cycleType()) {
        case 0:
            passes = 1;
            break;
        case 1:
            passes = 2;
            break;
        default:
            passes = 0;
            break;
        }
        // With bit 0x4000 clear one pass fewer is examined: cycle type 1 goes from two to one, so
        // only the first pattern below is tested, and type 0 goes to none and is skipped.
        if ((otherMode.L & 0x4000) == 0) {
            passes = passes > 0 ? passes - 1 : 0;
        }
        if (passes == 0) {
            continue;
        }
        if ((otherMode.L & 0x0CCC0000) == 0x0C840000) {
            return false;
        }
        // The mask and value of the first test, both shifted right by two bits: the same pattern
        // in the neighbouring fields, tested only when two passes remain.
        if (passes != 1 && (otherMode.L & 0x03330000) == 0x03210000) {
            return false;
        }
    }
    return true;
}

const char *FramebufferPair::flushReasonText(FlushReason reason) {
    switch (reason) {
    case FlushReason::SamplingFromColorImage:
        return "The next framebuffer pair samples from this color image.";
    case FlushReason::SamplingFromDepthImage:
        return "The next framebuffer pair samples from this depth image.";
    case FlushReason::ColorImageChanged:
        return "The color image was changed.";
    case FlushReason::DepthImageChanged:
        return "The depth image was changed.";
    case FlushReason::ProcessDisplayListsEnd:
        return "All display lists were processed.";
    default:
        return "No valid reason provided.";
    }
}

} // namespace Gleam
