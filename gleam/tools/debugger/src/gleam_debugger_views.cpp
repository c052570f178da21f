/*
 * Turns a captured Workload, the VI registers and the blender mode words into the colors, counts,
 * text lines and call selections that a debugger displays. Calls are addressed by a triple of
 * framebuffer pair, projection and call index, and findGameCall checks such a triple against the
 * current workload before it is used. Most functions only read their inputs and return fresh
 * values. The exceptions are colorAndCountCalls, which writes highlight colors into the workload
 * and an address into the debugger, and selectWarningTarget, which changes the debugger's
 * selection. blenderLines expects a summary built by blenderSummary.
 */
#include "gleam_debugger_views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "gleam_color_converter.hpp"
#include "gleam_command_warning.hpp"
#include "gleam_math.hpp"
#include "gleam_vi.hpp"
#include "gleam_workload.hpp"

namespace Gleam {

namespace {

uint32_t pack(float r, float g, float b, float a) { return ColorConverter::RGBA32::toRGBA(float4(r, g, b, a)); }

// The arguments go through C varargs, so each must be a plain value that matches its specifier; a
// std::string has to be passed as c_str(). Text beyond 255 characters is cut off, because snprintf
// bounds the write and still terminates the buffer.
template <typename... Args> std::string format(const char *text, Args... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), text, args...);
    return buffer;
}

// A null entry marks a hole in the table and is treated like a value past its end. The number is
// printed signed, so 0xFFFFFFFF reads "Unknown (-1)".
std::string nameOrUnknown(const char *const *names, size_t count, uint32_t value) {
    if (value < count && names[value] != nullptr) {
        return names[value];
    }
    return format("Unknown (%d)", int(value));
}


} // namespace

const DebuggerColors &debuggerColors() {
    // The values are positional, so their order has to follow the field order of DebuggerColors.
    // They are packed once, on the first call, and the returned reference stays valid afterwards.
    static const DebuggerColors colors = {
        pack(1.0f, 0.0f, 1.0f, 0.5f),   pack(0.25f, 0.25f, 0.25f, 0.5f), pack(0.25f, 0.25f, 0.25f, 0.5f),
        pack(0.75f, 0.25f, 0.25f, 0.5f), pack(0.25f, 0.25f, 0.75f, 0.5f), pack(0.25f, 0.75f, 0.25f, 0.5f),
    };
    return colors;
}

// Takes the smaller of the stored count and the real vector size, so an index below the result is
// within both. A count of 3 with 2 stored pairs gives 2.
uint32_t livePairCount(const Workload &workload) { return std::min<uint32_t>(workload.fbPairCount, uint32_t(workload.fbPairs.size())); }

// Checks the indices from the outside in, since each list can only be reached through an element
// of the one before. Returns nullptr as soon as one is out of range. The pointer refers into the
// workload and owns nothing, so it must not be kept once the workload's lists change.
const GameCall *findGameCall(const Workload &workload, const DebuggerInspector::CallIndices &indices) {
    if (indices.framebufferPairIndex >= livePairCount(workload)) {
        return nullptr;
    }
    const FramebufferPair &pair = workload.fbPairs[indices.framebufferPairIndex];
    if (indices.projectionIndex >= liveProjectionCount(pair)) {
        return nullptr;
    }
    const Projection &projection = pair.projections[indices.projectionIndex];
    if (indices.callIndex >= liveCallCount(projection)) {
        return nullptr;
    }
    return &projection.gameCalls[indices.callIndex];
}

GameCall *findGameCall(Workload &workload, const DebuggerInspector::CallIndices &indices) {
    // Casting const away is valid here because the workload came in as non-const; as_const picks
    // the other overload, which would otherwise be this one calling itself.
    return const_cast<GameCall *>(findGameCall(std::as_const(workload), indices));
}

uint32_t nativeSamplerColor(const Workload &workload, const GameCall &call) {
    const DebuggerColors &colors = debuggerColors();
    const DrawCall &desc = call.callDesc;
    if (desc.tileCount == 0) {
        return colors.noTiles;
    }
    uint32_t native = 0;
    const std::vector<interop::RDPTile> &tiles = workload.drawData.rdpTiles;
    for (uint32_t t = 0; t < desc.tileCount; t++) {
        // The sum is made in 64 bits so that a large tileIndex cannot wrap around to a small index
        // that looks valid.
        const uint64_t index = uint64_t(desc.tileIndex) + t;
        // A tile past the end of the list counts as not native. A call with 3 tiles, of which 2
        // are native and 1 is out of range, therefore gets the "some" color and not the "all"
        // color.
        if (index < tiles.size() && tiles[index].nativeSampler != 0) {
            native++;
        }
    }
    if (native == desc.tileCount) {
        return colors.allNativeSamplers;
    }
    return native > 0 ? colors.someNativeSamplers : colors.noNativeSampler;
}

// Follows the call's first world matrix to its group index and from there to the group's matrixId.
// If a step is out of range, groupId stays at 0xFFFFFFFF, which stands for no group in the rest of
// the function.
uint32_t transformGroupColor(const Workload &workload, const GameCall &call) {
    const DrawData &data = workload.drawData;
    const uint32_t matrixIndex = call.callDesc.minWorldMatrix;
    // 0xFFFF: the call has no world matrix, so no group either.
    uint32_t groupId = 0xFFFFFFFF;
    if (matrixIndex != 0xFFFF && matrixIndex < data.worldTransformGroupIndices.size()) {
        const uint32_t groupIndex = data.worldTransformGroupIndices[matrixIndex];
        if (groupIndex < data.transformGroups.size()) {
            groupId = data.transformGroups[groupIndex].matrixId;
        }
    }
    // Group 0 has one fixed color, so it is handled before the random shades are drawn.
    if (groupId == 0) {
        return debuggerColors().transformGroupZero;
    }
    // Calls in the same group start from the same seed. Without a group the matrix index is the
    // seed instead, so that ungrouped calls can still be told apart by matrix.
    uint32_t seed = groupId == 0xFFFFFFFF ? matrixIndex : groupId;
    const float r1 = pseudoRandom(seed);
    const float r2 = pseudoRandom(seed);
    // Ungrouped shades have no red and grouped shades have no blue, which keeps the two kinds
    // distinct whatever the random numbers are.
    if (groupId == 0xFFFFFFFF) {
        return pack(0.0f, 0.25f * r1, 0.25f + 0.75f * r2, 0.5f);
    }
    return pack(0.25f + 0.75f * r1, 0.25f * r2, 0.0f, 0.5f);
}

// Walks the pairs first, for the address and the synchronization count, and then every visited
// call, for the totals and the highlight. The highlight is rewritten on each run, so a change of
// view option takes effect at the next run.
DebuggerFrameStats colorAndCountCalls(DebuggerInspector &debugger, Workload &workload) {
    DebuggerFrameStats stats;
    stats.framebufferPairs = workload.fbPairCount;
    const uint32_t pairCount = livePairCount(workload);
    for (uint32_t i = 0; i < pairCount; i++) {
        const FramebufferPair &pair = workload.fbPairs[i];
        // The comparison is signed, so a negative framebufferIndex matches no pair. The renderer's
        // address then keeps its earlier value.
        if (int64_t(i) == debugger.renderer.framebufferIndex) {
            debugger.renderer.framebufferAddress = debugger.renderer.framebufferDepth ? pair.depthAddress : pair.colorAddress;
        }
        // Counts the final pair and each pair that a later one samples from. With 3 pairs, where
        // only the first was flushed for color image sampling, the result is 2.
        if (i + 1 == workload.fbPairCount || pair.flushReason == FramebufferPair::FlushReason::SamplingFromColorImage ||
            pair.flushReason == FramebufferPair::FlushReason::SamplingFromDepthImage) {
            stats.rdramSynchronizations++;
        }
    }
    forEachGameCall(workload, [&](const DebuggerInspector::CallIndices &indices, const Projection &projection, GameCall &call) {
        stats.drawCalls++;
        stats.triangles += call.callDesc.triangleCount;
        // The hovered call has already been counted above; only its color is left alone, so that a
        // highlight set elsewhere is not overwritten.
        if (debugger.popupHoveredCall == indices) {
            return;
        }
        // The sampler view wins when both views are on. The group view applies only to projections
        // that use a viewport, and other calls fall through to the reset below.
        if (debugger.viewNativeSamplers) {
            call.highlightColor = nativeSamplerColor(workload, call);
        } else if (debugger.viewTransformGroups && projection.usesViewport()) {
            call.highlightColor = transformGroupColor(workload, call);
        } else {
            // The color is stored in the call itself, so without this reset a view that was
            // switched off would leave its colors behind.
            call.highlightColor = 0;
        }
    });
    return stats;
}

std::string framebufferPairName(const Workload &, uint32_t framebufferPairIndex) { return "Framebuffers #" + std::to_string(framebufferPairIndex); }

const char *projectionTypeName(Projection::Type type) {
    switch (type) {
    case Projection::Type::Perspective:
        return "Perspective";
    case Projection::Type::Orthographic:
        return "Orthographic";
    case Projection::Type::Rectangle:
        return "Rectangle";
    case Projection::Type::Triangle:
        return "Triangle";
    default:
        return "Unknown";
    }
}

// Indices that are out of range still produce a name: the type stays None, which has no case in
// projectionTypeName, so projection 7 becomes "Unknown #7".
std::string projectionName(const Workload &workload, uint32_t framebufferPairIndex, uint32_t projectionIndex) {
    Projection::Type type = Projection::Type::None;
    if (framebufferPairIndex < livePairCount(workload)) {
        const FramebufferPair &pair = workload.fbPairs[framebufferPairIndex];
        if (projectionIndex < liveProjectionCount(pair)) {
            type = pair.projections[projectionIndex].type;
        }
    }
    return std::string(projectionTypeName(type)) + " #" + std::to_string(projectionIndex);
}

// Takes a plain integer, so the compiler will not notice if the reasons are renumbered. Zero and
// values above 5 get the fallback text.
const char *flushReasonText(uint32_t reason) {
    switch (reason) {
    case 1:
        return "The next framebuffer pair samples from this color image.";
    case 2:
        return "The next framebuffer pair samples from this depth image.";
    case 3:
        return "The color image was changed.";
    case 4:
        return "The depth image was changed.";
    case 5:
        return "All display lists were processed.";
    default:
        return "No valid reason provided.";
    }
}

std::string textureFormatName(uint32_t fmt) {
    // The position in the table is the format value. Value 1 is left null, so it is shown as
    // "Unknown (1)".
    static const char *const names[] = {"G_IM_FMT_RGBA", nullptr, "G_IM_FMT_CI", "G_IM_FMT_IA", "G_IM_FMT_I"};
    return nameOrUnknown(names, std::size(names), fmt);
}

std::string pixelSizeName(uint32_t siz) {
    static const char *const names[] = {"G_IM_SIZ_4b", "G_IM_SIZ_8b", "G_IM_SIZ_16b", "G_IM_SIZ_32b"};
    return nameOrUnknown(names, std::size(names), siz);
}

std::string addressingName(uint32_t cm) {
    // Bit 0 is mirror and bit 1 is clamp, so 0 means wrap and 3 means both.
    static const char *const names[] = {"G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP", "G_TX_MIRROR | G_TX_CLAMP"};
    return nameOrUnknown(names, std::size(names), cm);
}

std::vector<DebuggerLine> viRegisterLines(const VI &vi) {
    // Both tables have an entry for all four values of their two-bit field, so the masked index
    // cannot run past the end.
    static const char *const typeNames[] = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
    static const char *const aaNames[] = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY", "Unknown"};
    const uint32_t s = vi.STATUS;
    auto bit = [](uint32_t value, uint32_t b) { return (value >> b) & 1u; };
    // Extracts count bits starting at bit first; count must stay below 32, or the shift is
    // undefined. For 0x006C02EC, bits(value, 16, 10) gives 0x6C, which is 108, and bits(value, 0,
    // 10) gives 0x2EC, which is 748.
    auto bits = [](uint32_t value, uint32_t first, uint32_t count) { return (value >> first) & ((1u << count) - 1u); };
    std::vector<DebuggerLine> lines = {
        {0, "Status:", ""},
        {1, "Type:", typeNames[s & 3]},
        {1, format("Gamma Dither Enable: %u", bit(s, 2)), ""},
        {1, format("Gamma Correction Enable: %u", bit(s, 3)), ""},
        {1, format("Divot Enable: %u", bit(s, 4)), ""},
        {1, format("V Bus Clock Enable: %u", bit(s, 5)), ""},
        {1, format("Serrate: %u", bit(s, 6)), ""},
        {1, format("Test Mode: %u", bit(s, 7)), ""},
        {1, "Anti-Aliasing Mode:", aaNames[bits(s, 8, 2)]},
        {1, format("Reserved: %u", bit(s, 10)), ""},
        {1, format("Diagnostics: %u", bit(s, 11)), ""},
        {1, format("Pixel Advance: %u", bits(s, 12, 4)), ""},
        {1, format("Dither Filter: %u", bit(s, 16)), ""},
        {0, format("Origin: %u / 0x%X", vi.ORIGIN, vi.ORIGIN), ""},
        {0, format("Width: %u", vi.WIDTH), ""},
        {0, format("Intr: %u", vi.V_INTR), ""},
        {0, format("V Current Line: %u", vi.V_CURRENT), ""},
    };
    // BURST and V_BURST are split into the same four fields, so one lambda serves both. It appends
    // to lines, so where it is called decides where the block appears.
    auto burst = [&](const char *heading, uint32_t value) {
        lines.push_back({0, heading, ""});
        lines.push_back({1, format("H Sync Width: %u", bits(value, 0, 8)), ""});
        lines.push_back({1, format("Color Width: %u", bits(value, 8, 8)), ""});
        lines.push_back({1, format("V Sync Width: %u", bits(value, 16, 4)), ""});
        lines.push_back({1, format("Color Start: %u", bits(value, 20, 10)), ""});
    };
    burst("Burst:", vi.BURST);
    lines.push_back({0, format("V Sync: %u", vi.V_SYNC), ""});
    lines.push_back({0, "H Sync:", ""});
    lines.push_back({1, format("H Sync: %u", bits(vi.H_SYNC, 0, 12)), ""});
    lines.push_back({1, format("Leap: %u", bits(vi.H_SYNC, 16, 5)), ""});
    lines.push_back({0, "Leap:", ""});
    lines.push_back({1, format("Leap A: %u", bits(vi.LEAP, 16, 12)), ""});
    lines.push_back({1, format("Leap B: %u", bits(vi.LEAP, 0, 12)), ""});
    lines.push_back({0, "H Region:", ""});
    // The start sits in the upper half of the register and the end in the lower half; V_START
    // below is split the same way.
    lines.push_back({1, format("H Start: %u", bits(vi.H_START, 16, 10)), ""});
    lines.push_back({1, format("H End: %u", bits(vi.H_START, 0, 10)), ""});
    lines.push_back({0, "V Region:", ""});
    lines.push_back({1, format("V Start: %u", bits(vi.V_START, 16, 10)), ""});
    lines.push_back({1, format("V End: %u", bits(vi.V_START, 0, 10)), ""});
    burst("V Burst:", vi.V_BURST);
    lines.push_back({0, "X Transform:", ""});
    lines.push_back({1, format("X Scale: %f", vi.xScaleFloat()), ""});
    lines.push_back({1, format("X Offset: %f", vi.xOffsetFloat()), ""});
    lines.push_back({0, "Y Transform:", ""});
    lines.push_back({1, format("Y Scale: %f", vi.yScaleFloat()), ""});
    lines.push_back({1, format("Y Offset: %f", vi.yOffsetFloat()), ""});
    return lines;
}

// L and H are the low and high words of the other-modes state. The mux selectors are decoded for
// both cycles, but the three flags are set only for cycles that are computed, so the flags of a
// skipped cycle keep their defaults.
BlenderSummary blenderSummary(uint32_t L, uint32_t H) {
    BlenderSummary summary;
    const uint32_t cycleType = (H >> 20) & 3;
    // Cycle type 0 is one-cycle mode and 1 is two-cycle mode. Copy and fill, 2 and 3, do not use
    // the blender and give 0.
    summary.cyclesUsed = cycleType == 0 ? 1 : (cycleType == 1 ? 2 : 0);
    const bool forceBlender = ((L >> 14) & 1) != 0;
    // Without the force-blend bit the last cycle is not computed: two-cycle mode drops from 2 to 1
    // and one-cycle mode from 1 to 0. The max keeps copy and fill at 0 instead of -1.
    summary.cyclesComputed = forceBlender ? summary.cyclesUsed : std::max(summary.cyclesUsed - 1, 0);
    for (int c = 0; c < 2; c++) {
        BlenderSummary::Cycle &cycle = summary.cycles[c];
        // Each selector has two bits, and the field for cycle 1 lies directly below the one for
        // cycle 0. With 0x0050 in the upper half of L, both cycles decode to P = 0, A = 0, M = 1,
        // B = 0, a plain alpha blend over the framebuffer color.
        cycle.P = (L >> (30 - 2 * c)) & 3;
        cycle.A = (L >> (26 - 2 * c)) & 3;
        cycle.M = (L >> (22 - 2 * c)) & 3;
        cycle.B = (L >> (18 - 2 * c)) & 3;
        if (c < summary.cyclesComputed) {
            // The cycle just returns one of its inputs in these cases. With B as one minus A and P
            // equal to M, the weights add up to one on the same color; with A or B at zero, only
            // one term is left.
            cycle.passthrough = (cycle.B == 0 && cycle.P == cycle.M) || cycle.A == 3 || cycle.B == 3;
            // When B is one minus A (selector 0), the weights sum to exactly one and the numerator
            // cannot exceed the range. Other weights for B may add up to more.
            cycle.numeratorCanOverflow = !cycle.passthrough && cycle.B != 0;
            cycle.usesFramebufferColor = cycle.P == 1 || cycle.M == 1;
        }
    }
    const BlenderSummary::Cycle &c0 = summary.cycles[0];
    const BlenderSummary::Cycle &c1 = summary.cycles[1];
    if (summary.cyclesComputed == 1) {
        summary.simpleEmulation = (c0.usesFramebufferColor && c0.numeratorCanOverflow) ? 0 : 1;
    } else if (summary.cyclesComputed == 2) {
        // With two cycles, the first may read the framebuffer color only if it passes an input
        // through, since otherwise the second cycle would depend on a blended result. The second
        // cycle is complex only when it reads that color and can also overflow.
        const bool complex = (c0.usesFramebufferColor && c0.numeratorCanOverflow) || (c0.usesFramebufferColor && !c0.passthrough) ||
                             (c1.usesFramebufferColor && c1.numeratorCanOverflow);
        summary.simpleEmulation = complex ? 0 : 1;
    }
    if (summary.cyclesComputed == 2 && summary.simpleEmulation == 0) {
        // The mask leaves out only the P selector of cycle 0, which is tested separately. It
        // requires both cycles to be the same alpha blend of input 0 over the framebuffer color.
        if (c0.P == 0 && (L & 0x3FFF0000u) == 0x00500000u) {
            // This narrower case must be tested first, because every mode that matches it would
            // also pass the test below. That one ignores both A selectors and accepts any first P
            // other than the framebuffer color.
            summary.approximation = 1;
        } else if (c0.P != 1 && (L & 0x30FF0000u) == 0x00500000u) {
            summary.approximation = 2;
        }
    }
    return summary;
}

// The name tables are indexed directly by the selectors, so each must be in the range 0 to 3, as
// blenderSummary guarantees with its masks.
std::vector<DebuggerLine> blenderLines(const BlenderSummary &summary) {
    static const char *const pmNames[] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
    static const char *const aNames[] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
    static const char *const bNames[] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};
    std::vector<DebuggerLine> lines = {
        {0, format("Blender cycles used: %d", summary.cyclesUsed), ""},
        {0, format("Blender cycles computed: %d", summary.cyclesComputed), ""},
        {0, format("Blender simple emulation: %d", summary.simpleEmulation), ""},
    };
    if (summary.simpleEmulation == 0) {
        lines.push_back({0, format("Blender approximation: %d", summary.approximation), ""});
    }
    for (int c = 0; c < 2; c++) {
        const BlenderSummary::Cycle &cycle = summary.cycles[c];
        lines.push_back({0, format("Cycle #%d:", c), ""});
        lines.push_back({1, format("P: %s", pmNames[cycle.P]), ""});
        lines.push_back({1, format("M: %s", pmNames[cycle.M]), ""});
        lines.push_back({1, format("A: %s", aNames[cycle.A]), ""});
        lines.push_back({1, format("B: %s", bNames[cycle.B]), ""});
        std::string color = format("Color = (%s * %s + %s * %s)", pmNames[cycle.P], aNames[cycle.A], pmNames[cycle.M], bNames[cycle.B]);
        // Only the last computed cycle shows the division by the sum of the weights. With no
        // computed cycles the comparison is against -1, so neither line gets it.
        if (c == summary.cyclesComputed - 1) {
            color += format(" / (%s + %s)", aNames[cycle.A], bNames[cycle.B]);
        }
        lines.push_back({1, color, ""});
        if (summary.simpleEmulation == 0) {
            lines.push_back({1, format("Passthrough: %d", int(cycle.passthrough)), ""});
            lines.push_back({1, format("Numerator can overflow: %d", int(cycle.numeratorCanOverflow)), ""});
            lines.push_back({1, format("Uses framebuffer color: %d", int(cycle.usesFramebufferColor)), ""});
        }
    }
    return lines;
}

namespace {

// Where the point falls in the triangle, or nothing when it lies outside or the triangle is
// degenerate.
std::optional<float> coveredDepth(float2 point, const float4 &a, const float4 &b, const float4 &c) {
    const float2 a2(a.x, a.y), b2(b.x, b.y), c2(c.x, c.y);
    const float2 ab = b2 - a2, ac = c2 - a2;
    // This is twice the signed area. Zero means the corners lie on one line, where barycentric
    // coordinates do not exist.
    if (ab.x * ac.y - ab.y * ac.x == 0.0f) {
        return std::nullopt;
    }
    const float2 uv = barycentricCoordinates(point, a2, b2, c2);
    // Written as a negated condition so that NaN coordinates, for which every comparison is false,
    // are rejected too. Points exactly on an edge count as inside.
    if (!(uv.x >= 0.0f && uv.y >= 0.0f && uv.x + uv.y <= 1.0f)) {
        return std::nullopt;
    }
    // Interpolates depth, with uv.x as the weight of b and uv.y as that of c. For depths 0.2, 0.6
    // and 0.4 and uv (0.5, 0.25) the result is 0.2 + 0.2 + 0.05 = 0.45.
    return a.z + (b.z - a.z) * uv.x + (c.z - a.z) * uv.y;
}

} // namespace

// Returns the calls under the point with the smallest sort key first. Triangles use their
// interpolated depth as the key, while rectangles use a value derived from draw order, so both
// kinds can share one list.
std::vector<DebuggerInspector::CallIndices> pickCalls(const Workload &workload, float2 point) {
    using CallIndices = DebuggerInspector::CallIndices;
    std::vector<std::pair<float, CallIndices>> candidates;
    const DrawData &data = workload.drawData;
    // In quarter pixels, halves away from zero. A point past what a rectangle's corners can hold
    // (ImGui's position for no mouse, -FLT_MAX, or a NaN) lies in no rectangle: it is not wrapped
    // into the 32-bit range, where it came out as (0, 0), the picture's top-left corner.
    const float qx = std::round(point.x * 4.0f);
    const float qy = std::round(point.y * 4.0f);
    // The upper bound is exclusive because 2147483648 is one more than an int32_t can hold. This
    // has to be decided before the casts, since converting a float that is out of range is
    // undefined.
    const bool fixedInRange = qx >= -2147483648.0f && qx < 2147483648.0f && qy >= -2147483648.0f && qy < 2147483648.0f;
    const int32_t fx = fixedInRange ? int32_t(qx) : 0;
    const int32_t fy = fixedInRange ? int32_t(qy) : 0;
    const float callTotal = float(std::max<uint32_t>(workload.gameCallCount, 1));
    uint32_t g = 0;
    forEachGameCall(workload, [&](const CallIndices &indices, const Projection &projection, const GameCall &call) {
        // Incremented before any return, so calls that are not hit still count and the number
        // remains the position in visiting order.
        const uint32_t callNumber = g++;
        if (projection.type == Projection::Type::Rectangle) {
            if (fixedInRange && call.callDesc.rect.contains(fx, fy)) {
                // Later rectangles get smaller keys and so sort in front: with 4 calls, number 0
                // gets 1.0 and number 3 gets 0.25.
                candidates.push_back({1.0f - float(callNumber) / callTotal, indices});
            }
            return;
        }
        for (uint32_t t = 0; t < call.callDesc.triangleCount; t++) {
            float4 corners[3];
            for (uint32_t v = 0; v < 3; v++) {
                if (projection.usesViewport()) {
                    // There are three indices per triangle from faceIndexStart on, added in 64
                    // bits so that the sum cannot wrap.
                    const uint64_t face = uint64_t(call.faceIndexStart) + 3 * uint64_t(t) + v;
                    // Both the position in the index list and the vertex number found there are
                    // checked. The return leaves only the lambda, so the rest of this call is
                    // skipped and the walk goes on with the next call.
                    if (face >= data.faceIndices.size() || data.faceIndices[face] >= data.screenPositions.size()) return;
                    corners[v] = data.screenPositions[data.faceIndices[face]];
                } else {
                    const uint64_t vertex = uint64_t(call.rawVertexStart) + 3 * uint64_t(t) + v;
                    // Each raw vertex takes four floats. Vertex 2 occupies floats 8 to 11, so the
                    // list must hold at least 12.
                    if (vertex * 4 + 4 > data.triPositions.size()) return;
                    const float *p = &data.triPositions[vertex * 4];
                    corners[v] = float4(p[0], p[1], p[2], p[3]);
                }
            }
            const std::optional<float> z = coveredDepth(point, corners[0], corners[1], corners[2]);
            if (z.has_value() && *z >= 0.0f && *z <= 1.0f) {
                candidates.push_back({*z, indices});
                // The first triangle hit within the depth range settles the call, and the
                // remaining ones are not tested.
                return;
            }
        }
    });
    // The stable sort keeps calls with equal keys in visiting order, so the result does not vary
    // between runs.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<CallIndices> calls;
    std::set<CallIndices> seen;
    for (const auto &candidate : candidates) {
        // insert reports true only the first time a triple is seen, so a repeated one would keep
        // its frontmost place.
        if (seen.insert(candidate.second).second) {
            calls.push_back(candidate.second);
        }
    }
    return calls;
}

// Returns false without touching the debugger if the warning's target is not in this workload or
// its index type is not handled.
bool selectWarningTarget(DebuggerInspector &debugger, const Workload &workload, const CommandWarning &warning) {
    using CallIndices = DebuggerInspector::CallIndices;
    if (warning.indexType == CommandWarning::IndexType::GameCall) {
        const CallIndices call = {warning.gameCall.fbPairIndex, warning.gameCall.projectionIndex, warning.gameCall.callIndex};
        if (findGameCall(workload, call) == nullptr) {
            return false;
        }
        debugger.selectedCall = call;
        // Clears both highlights, as an index left from an earlier selection would not relate to
        // the newly selected call.
        debugger.highlightedLoadIndex = DebuggerInspector::NoIndex;
        debugger.highlightedTileIndex = DebuggerInspector::NoIndex;
        debugger.revealSelection = true;
        return true;
    }
    const bool load = warning.indexType == CommandWarning::IndexType::LoadOperation;
    if (!load && warning.indexType != CommandWarning::IndexType::TextureTile) {
        return false;
    }
    const uint32_t index = load ? warning.loadOperation.index : warning.textureTile.index;
    std::optional<CallIndices> found;
    forEachGameCall(workload, [&](const CallIndices &indices, const Projection &, const GameCall &call) {
        const DrawCall &desc = call.callDesc;
        const uint64_t first = load ? desc.loadIndex : desc.tileIndex;
        const uint64_t count = load ? desc.loadCount : desc.tileCount;
        // The first comparison protects the unsigned subtraction from wrapping. A first of 10 and
        // a count of 3 accept 10 to 12, and a count of 0 accepts nothing. If several calls cover
        // the index, the last one visited wins.
        if (index >= first && index - first < count) {
            found = indices;
        }
    });
    if (!found.has_value()) {
        return false;
    }
    debugger.selectedCall = *found;
    if (load) {
        debugger.highlightedLoadIndex = index;
    } else {
        debugger.highlightedTileIndex = index;
    }
    debugger.revealSelection = true;
    return true;
}

// One instance is shared by all callers and created on first use. The reference is mutable, so a
// hook set by one caller is seen by the others.
DebuggerTestHooks &debuggerTestHooks() {
    static DebuggerTestHooks hooks;
    return hooks;
}

std::string replacementRelativePath(const std::filesystem::path &chosen, const std::filesystem::path &packFolder) {
    std::error_code error;
    // Resolves links and dot segments in the part that exists, and the remainder need not exist.
    // Both paths need this, because lexically_relative compares them purely as text. The
    // error_code overload reports file system errors without throwing.
    const std::filesystem::path file = std::filesystem::weakly_canonical(chosen, error);
    if (error) return {};
    const std::filesystem::path folder = std::filesystem::weakly_canonical(packFolder, error);
    if (error) return {};
    const std::filesystem::path relative = file.lexically_relative(folder);
    // The empty check must come first, since begin() of an empty path cannot be dereferenced.
    // Comparing the whole first component refuses ".." but still accepts a folder whose name
    // merely starts with two dots.
    if (relative.empty() || relative.is_absolute() || relative == "." || *relative.begin() == "..") {
        return {};
    }
    // The generic form uses forward slashes on every platform, so the stored path does not depend
    // on where it was made.
    return relative.generic_string();
}

} // namespace Gleam
