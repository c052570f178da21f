// The colour and depth image pair a workload draws into, with its projections, game calls and
// pending framebuffer operations.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gleam_framebuffer.hpp"
#include "gleam_game_call.hpp"
#include "gleam_math.hpp"

namespace Gleam {

struct FramebufferPair {
    enum class FlushReason : uint32_t {
        None = 0,
        SamplingFromColorImage = 1,
        SamplingFromDepthImage = 2,
        ColorImageChanged = 3,
        DepthImageChanged = 4,
        ProcessDisplayListsEnd = 5,
    };

    uint32_t colorAddress = 0;
    uint8_t colorFmt = 0;
    uint8_t colorSiz = 0;
    uint16_t colorWidth = 0;
    bool colorChanged = false;
    uint32_t depthAddress = 0;
    bool depthChanged = false;
    // The pair drew only fill rectangles into a 16-bit image the next pair uses as depth.
    bool depthClearFlag = false;
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    // Grown, never shrunk; the live length is projectionCount.
    std::vector<Projection> projections;
    uint32_t projectionCount = 0;
    uint32_t gameCallCount = 0;
    bool depthRead = false;
    bool depthWrite = false;
    bool anyChanged = false;
    bool fillRectOnly = true;
    std::vector<uint32_t> discards;
    std::vector<FramebufferOperation> startOperations;
    std::vector<FramebufferOperation> endOperations;
    std::array<uint32_t, 4> ditherPatterns = {};
    // The union of the scissors of its draws.
    FixedRect drawRect;
    FixedRect colorRect;
    FixedRect depthRect;
    FlushReason flushReason = FlushReason::None;

    // Leaves the image fields to the caller.
    void reset();
    void addGameCall(const GameCall &call);
    bool inProjection(uint32_t transformIndex, Projection::Type type) const;
    uint32_t changeProjection(uint32_t transformIndex, Projection::Type type);
    // No game calls and no operations; discards do not count.
    bool isEmpty() const;
    bool earlyPresentCandidate() const;
    static const char *flushReasonText(FlushReason reason);
};

} // namespace Gleam
