// What the display-list debugger shows and computes, without any widget: the colours it paints
// draw calls with, the frame's counts, the names of pairs, projections and texture parameters, the
// VI register dump, the blender summary of a call, picking calls under a point of the console's
// screen and the path of a replacement texture inside the loaded pack.
//
// Every index read from a workload is checked against the array it indexes: a call, load, tile or
// vertex outside its array is skipped, never read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gleam_debugger_inspector.hpp"
#include "gleam_framebuffer_pair.hpp"
#include "gleam_game_call.hpp"
#include "gleam_vector_math.hpp"

namespace Gleam {

struct CommandWarning;
struct VI;
struct Workload;

// The packed RGBA32 colours (R in the top byte) the debugger writes into calls.
struct DebuggerColors {
    uint32_t highlight;
    uint32_t transformGroupZero;
    uint32_t noTiles;
    uint32_t noNativeSampler;
    uint32_t someNativeSamplers;
    uint32_t allNativeSamplers;
};

const DebuggerColors &debuggerColors();

// The live counts of a workload's pairs, a pair's projections and a projection's calls, never
// past the arrays that hold them.
uint32_t livePairCount(const Workload &workload);
inline uint32_t liveProjectionCount(const FramebufferPair &pair) { return std::min<uint32_t>(pair.projectionCount, uint32_t(pair.projections.size())); }
inline uint32_t liveCallCount(const Projection &projection) { return std::min<uint32_t>(projection.gameCallCount, uint32_t(projection.gameCalls.size())); }

// Calls fn(indices, projection, call) for every live call of the workload, in drawing order.
template <typename WorkloadType, typename Function> void forEachGameCall(WorkloadType &workload, Function &&fn);

// The call at these indices, or null when any index is outside the workload's live counts.
const GameCall *findGameCall(const Workload &workload, const DebuggerInspector::CallIndices &indices);
GameCall *findGameCall(Workload &workload, const DebuggerInspector::CallIndices &indices);

// Colour of a call by how many of its tiles use a native sampler: none red, some blue, all
// green; grey without tiles.
uint32_t nativeSamplerColor(const Workload &workload, const GameCall &call);
// Colour of a call of a perspective or orthographic projection by its transform group: grey for
// group 0, otherwise a colour drawn from the group's id (or the matrix index without a group), so
// equal groups get equal colours in every frame.
uint32_t transformGroupColor(const Workload &workload, const GameCall &call);

struct DebuggerFrameStats {
    uint32_t drawCalls = 0;
    uint32_t triangles = 0;
    uint32_t framebufferPairs = 0;
    uint32_t rdramSynchronizations = 0;
};

// The colouring and counting pass over every call: stores the viewed pair's image address into
// the view settings and gives every call (but the one hovered in the picking popup) the colour
// of the active colour mode, or none.
DebuggerFrameStats colorAndCountCalls(DebuggerInspector &debugger, Workload &workload);

std::string framebufferPairName(const Workload &workload, uint32_t framebufferPairIndex);
// "Perspective #0"; a projection outside the workload reads "Unknown #<index>".
std::string projectionName(const Workload &workload, uint32_t framebufferPairIndex, uint32_t projectionIndex);
const char *projectionTypeName(Projection::Type type);
const char *flushReasonText(uint32_t reason);

// Names of texture parameters; a value without a name reads "Unknown (<value>)".
std::string textureFormatName(uint32_t fmt);
std::string pixelSizeName(uint32_t siz);
std::string addressingName(uint32_t cm);

// One line of a text section: its depth of indentation, the label and what follows it on the
// same line (empty for none).
struct DebuggerLine {
    int indent = 0;
    std::string text;
    std::string sameLine;
};

// The VI section's lines, in order.
std::vector<DebuggerLine> viRegisterLines(const VI &vi);

struct BlenderSummary {
    struct Cycle {
        uint32_t P = 0, A = 0, M = 0, B = 0;
        bool passthrough = false;
        bool numeratorCanOverflow = false;
        bool usesFramebufferColor = false;
    };

    int cyclesUsed = 0;
    int cyclesComputed = 0;
    int simpleEmulation = 1;
    int approximation = 0;
    Cycle cycles[2];
};

BlenderSummary blenderSummary(uint32_t otherModeL, uint32_t otherModeH);
// The summary's lines as the "Other mode low" node ends with them.
std::vector<DebuggerLine> blenderLines(const BlenderSummary &summary);

// The calls that cover a point of the console's screen (320x240 units), nearest first, each once;
// empty when none does.
std::vector<DebuggerInspector::CallIndices> pickCalls(const Workload &workload, float2 point);

// The path of a chosen file relative to the pack folder; empty when it does not lie inside it
// (an empty, absolute or parent-climbing relative path).
std::string replacementRelativePath(const std::filesystem::path &chosen, const std::filesystem::path &packFolder);

// What clicking a warning selects: the call it names, or the last call whose load (kind 0) or
// tile (kind 1) range holds its index, with that load or tile to reveal. False, with nothing
// changed, when no call matches.
bool selectWarningTarget(DebuggerInspector &debugger, const Workload &workload, const CommandWarning &warning);

// Tests drive the panels without a mouse: the next button, checkbox or selectable drawn with
// pressLabel counts as clicked once, and openHeaders opens every collapsing header.
struct DebuggerTestHooks {
    std::string pressLabel;
    bool openHeaders = false;
};

DebuggerTestHooks &debuggerTestHooks();

template <typename WorkloadType, typename Function> void forEachGameCall(WorkloadType &workload, Function &&fn) {
    const uint32_t pairCount = livePairCount(workload);
    for (uint32_t i = 0; i < pairCount; i++) {
        auto &pair = workload.fbPairs[i];
        const uint32_t projectionCount = liveProjectionCount(pair);
        for (uint32_t j = 0; j < projectionCount; j++) {
            auto &projection = pair.projections[j];
            const uint32_t callCount = liveCallCount(projection);
            for (uint32_t k = 0; k < callCount; k++) {
                fn(DebuggerInspector::CallIndices{i, j, k}, projection, projection.gameCalls[k]);
            }
        }
    }
}

} // namespace Gleam
