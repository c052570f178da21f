// What the debugger computes without widgets: colours, counts, names, the VI dump, the blender
// summary, picking, warning targets and the replacement path check.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>

#include "gleam_color_converter.hpp"
#include "gleam_debugger_views.hpp"
#include "gleam_vi.hpp"
#include "synthetic_workload.hpp"

namespace Gleam::test {
namespace {

using CallIndices = DebuggerInspector::CallIndices;

// The result of findGameCall() is dereferenced unchecked, so the indices must name a call that
// exists in the frame.
uint32_t colorOf(const Workload &w, CallIndices c) { return findGameCall(w, c)->highlightColor; }

TEST(DebuggerColors, PackedFromTheirFloatValues) {
    const DebuggerColors &colors = debuggerColors();
    EXPECT_EQ(colors.highlight, ColorConverter::RGBA32::toRGBA(float4(1.0f, 0.0f, 1.0f, 0.5f)));
    // Red is the top byte of a packed colour. The tests below rely on this when they shift by 24.
    EXPECT_EQ(colors.highlight >> 24, 0xFFu);
    EXPECT_EQ(colors.someNativeSamplers, ColorConverter::RGBA32::toRGBA(float4(0.25f, 0.25f, 0.75f, 0.5f)));
    EXPECT_EQ(colors.noTiles, colors.transformGroupZero);
}

TEST(DebuggerColors, NativeSamplerKinds) {
    Workload w;
    w.drawData.rdpTiles.resize(3);
    // Any value other than 0 counts as native, so tiles 0 and 2 are native and tile 1 is not.
    w.drawData.rdpTiles[0].nativeSampler = 4;
    w.drawData.rdpTiles[2].nativeSampler = 1;
    const DebuggerColors &colors = debuggerColors();
    struct Case {
        uint32_t first, count, expected;
    } cases[] = {
        {0, 2, colors.someNativeSamplers}, // one of two tiles native: blue
        {1, 1, colors.noNativeSampler},    // none: red
        {2, 1, colors.allNativeSamplers},  // all: green
        {0, 0, colors.noTiles},            // no tiles: grey
        {2, 5, colors.someNativeSamplers}, // tiles past the array count as not native
    };
    for (const Case &c : cases) {
        GameCall call;
        call.callDesc.tileIndex = c.first;
        call.callDesc.tileCount = c.count;
        EXPECT_EQ(nativeSamplerColor(w, call), c.expected) << c.first << "+" << c.count;
    }
}

// The workload maps matrix 0 to no group, matrices 1 and 2 to the group with id 7, and matrix 3 to
// the group with id 0. A group with id 0 has a fixed colour of its own and is not the same as
// having no group.
TEST(DebuggerColors, TransformGroupsAreStableAndOutOfRangeIndicesMeanNoGroup) {
    Workload w;
    syntheticWorkload(w);
    const GameCall a = triangleCall(0, 1, 1), b = triangleCall(0, 1, 2), zero = triangleCall(0, 1, 3);
    EXPECT_EQ(transformGroupColor(w, a), transformGroupColor(w, b)); // both in group id 7
    EXPECT_EQ(transformGroupColor(w, zero), debuggerColors().transformGroupZero);
    // Without a group the matrix index seeds the colour: blue-ish, not the red of a group.
    const uint32_t none = transformGroupColor(w, triangleCall(0, 1, 0));
    EXPECT_EQ(none >> 24, 0u);
    EXPECT_NE(transformGroupColor(w, a) >> 24, 0u);
    // A matrix index past the group table, and 0xFFFF (no matrix), read no group.
    for (uint16_t index : {uint16_t(50), uint16_t(0xFFFF)}) {
        const uint32_t color = transformGroupColor(w, triangleCall(0, 1, index));
        EXPECT_EQ(color >> 24, 0u) << index;
        // Asking again must give the same colour, so that an unmatched call does not flicker
        // between frames.
        EXPECT_EQ(color, transformGroupColor(w, triangleCall(0, 1, index))) << index;
    }
    // Matrix 1 now points to group 40 while only three groups exist, so the call is coloured as if
    // it had none.
    w.drawData.worldTransformGroupIndices[1] = 40; // a group index past the groups
    EXPECT_EQ(transformGroupColor(w, a) >> 24, 0u);
}

TEST(DebuggerColoring, PassCountsAndColoursEveryCallButTheHoveredOne) {
    Workload w;
    syntheticWorkload(w);
    DebuggerInspector debugger;
    debugger.viewTransformGroups = true;
    debugger.renderer.framebufferIndex = 1;
    // With depth chosen, the address shown is pair 1's depth image at 0x400000, not its colour
    // image at 0x300000.
    debugger.renderer.framebufferDepth = true;
    const DebuggerFrameStats stats = colorAndCountCalls(debugger, w);
    EXPECT_EQ(stats.drawCalls, 6u);
    EXPECT_EQ(stats.triangles, 10u);
    EXPECT_EQ(stats.framebufferPairs, 2u);
    EXPECT_EQ(stats.rdramSynchronizations, 1u);
    EXPECT_EQ(debugger.renderer.framebufferAddress, 0x400000u);
    // Without a hovered popup row the frame's first call is coloured like every other.
    EXPECT_NE(colorOf(w, {0, 0, 0}), 0u);
    // This call uses matrix 1 and call (0, 1, 0) uses matrix 2, and both belong to group 1.
    const uint32_t groupColor = colorOf(w, {0, 0, 1});
    EXPECT_EQ(colorOf(w, {0, 1, 0}), groupColor); // the same group in another projection
    EXPECT_EQ(colorOf(w, {1, 0, 0}), 0u); // rectangles get no group colour

    // Equal in the next frame; the hovered call keeps the colour it has.
    findGameCall(w, {0, 0, 1})->highlightColor = debuggerColors().highlight;
    debugger.popupHoveredCall = CallIndices{0, 0, 1};
    colorAndCountCalls(debugger, w);
    EXPECT_EQ(colorOf(w, {0, 0, 1}), debuggerColors().highlight);
    debugger.popupHoveredCall.reset();
    colorAndCountCalls(debugger, w);
    EXPECT_EQ(colorOf(w, {0, 0, 1}), groupColor);

    debugger.viewTransformGroups = false;
    debugger.viewNativeSamplers = true;
    colorAndCountCalls(debugger, w);
    // The call's tiles have native samplers 1 and 0, hence "some". Unlike the group view, this
    // view also colours rectangles, which have no tiles in this frame.
    EXPECT_EQ(colorOf(w, {0, 0, 0}), debuggerColors().someNativeSamplers);
    EXPECT_EQ(colorOf(w, {1, 0, 0}), debuggerColors().noTiles);
    debugger.viewNativeSamplers = false;
    colorAndCountCalls(debugger, w);
    // With both views off, the pass still writes every call, so the colours of the earlier view do
    // not stay behind.
    EXPECT_EQ(colorOf(w, {0, 0, 0}), 0u);
}

TEST(DebuggerNames, PairsProjectionsAndTextureParameters) {
    Workload w;
    syntheticWorkload(w);
    // The name is built from the index alone, so 12 is fine in a frame of two pairs. A projection
    // name needs the projection's type, so one in the absent pair 5 becomes "Unknown".
    EXPECT_EQ(framebufferPairName(w, 12), "Framebuffers #12");
    EXPECT_EQ(projectionName(w, 0, 0), "Perspective #0");
    EXPECT_EQ(projectionName(w, 0, 1), "Orthographic #1");
    EXPECT_EQ(projectionName(w, 1, 0), "Rectangle #0");
    EXPECT_EQ(projectionName(w, 5, 3), "Unknown #3");
    EXPECT_EQ(textureFormatName(0), "G_IM_FMT_RGBA");
    // A format without a name keeps its number in the text, so the reader still sees the raw
    // value.
    EXPECT_EQ(textureFormatName(1), "Unknown (1)");
    EXPECT_EQ(textureFormatName(4), "G_IM_FMT_I");
    EXPECT_EQ(textureFormatName(7), "Unknown (7)");
    EXPECT_EQ(pixelSizeName(3), "G_IM_SIZ_32b");
    EXPECT_EQ(addressingName(3), "G_TX_MIRROR | G_TX_CLAMP");
    EXPECT_EQ(addressingName(4), "Unknown (4)");
    EXPECT_STREQ(flushReasonText(2), "The next framebuffer pair samples from this depth image.");
    EXPECT_STREQ(flushReasonText(0), "No valid reason provided.");
    EXPECT_STREQ(flushReasonText(6), "No valid reason provided.");
}

// Each indent level becomes two spaces and each line ends with a newline. The tests can then match
// a whole line with its depth, and "  Leap A: 3093\n" cannot match a longer number.
std::string joined(const std::vector<DebuggerLine> &lines) {
    std::string text;
    for (const DebuggerLine &line : lines) {
        text += std::string(size_t(line.indent) * 2, ' ') + line.text + (line.sameLine.empty() ? "" : " " + line.sameLine) + "\n";
    }
    return text;
}

// Each register packs several fields. BURST 0x3E52239 splits from the low end into 0x39 = 57 for
// the horizontal sync width, 0x22 = 34 for the colour width, 5 for the vertical sync width and
// 0x3E = 62 for the colour start. The paired registers hold one value in each half, such as 0x6C =
// 108 and 0x2EC = 748 in H_START.
TEST(DebuggerVI, FieldsOfKnownBits) {
    VI vi;
    vi.STATUS = 0x3 | (1u << 4) | (2u << 8) | (0xAu << 12) | (1u << 16);
    vi.ORIGIN = 0x1234;
    vi.BURST = 0x3E52239;
    vi.H_SYNC = (0x15u << 16) | 0xC15;
    vi.LEAP = (0xC15u << 16) | 0xC16;
    vi.H_START = (0x6Cu << 16) | 0x2EC;
    vi.V_START = (0x25u << 16) | 0x1FF;
    const std::string text = joined(viRegisterLines(vi));
    for (const char *expected : {"  Type: TYPE_32_BIT\n", "  Divot Enable: 1\n", "  Gamma Dither Enable: 0\n", "  Anti-Aliasing Mode: RESAMP_ONLY\n",
                                 "  Pixel Advance: 10\n", "  Dither Filter: 1\n", "Origin: 4660 / 0x1234\n", "  H Sync Width: 57\n",
                                 "  Color Width: 34\n", "  V Sync Width: 5\n", "  Color Start: 62\n", "  H Sync: 3093\n", "  Leap: 21\n",
                                 "  Leap A: 3093\n", "  Leap B: 3094\n", "  H Start: 108\n", "  H End: 748\n", "  V Start: 37\n", "  V End: 511\n"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin\n" << text;
    }
    // The anti-aliasing mode sits in bits 8 and 9. Its value 3 has no name in the dump and must
    // print as "Unknown" rather than index past the names.
    vi.STATUS = 3u << 8;
    EXPECT_NE(joined(viRegisterLines(vi)).find("Anti-Aliasing Mode: Unknown\n"), std::string::npos);
}

TEST(DebuggerBlender, SummaryCases) {
    struct Case {
        const char *name;
        uint32_t L, H;
        // Bit 14 of L forces blending, and bits 20 and 21 of H select the cycle type: 0 for one
        // cycle, 1 for two, 2 for copy. The last cycle is computed only when blending is forced,
        // so two cycles give 2 forced and 1 otherwise, and one cycle gives 1 or 0. In 0x00500000,
        // bits 22 and 20 set M to 1 for both cycles.
        int used, computed, simple, approximation;
    } cases[] = {
        {"one cycle, no force blender", 0, 0, 1, 0, 1, 0},
        {"copy mode", 1u << 14, 2u << 20, 0, 0, 1, 0},
        {"two cycles forced, P0 M1 A0 B0", (1u << 14) | 0x00500000u, 1u << 20, 2, 2, 0, 1},
        {"the same with cycle 0's P = 2", (1u << 14) | 0x00500000u | (2u << 30), 1u << 20, 2, 2, 0, 2},
        {"two cycles, not forced", 0x00500000u, 1u << 20, 2, 1, 1, 0},
        {"one cycle forced, framebuffer colour that can overflow", (1u << 14) | (1u << 30) | (2u << 18), 0, 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        const BlenderSummary s = blenderSummary(c.L, c.H);
        EXPECT_EQ(s.cyclesUsed, c.used) << c.name;
        EXPECT_EQ(s.cyclesComputed, c.computed) << c.name;
        EXPECT_EQ(s.simpleEmulation, c.simple) << c.name;
        EXPECT_EQ(s.approximation, c.approximation) << c.name;
    }
    // Zero cycles computed: no approximation line, no divisor, both cycles' inputs shown.
    const std::string none = joined(blenderLines(blenderSummary(0, 0)));
    EXPECT_EQ(none.find("approximation"), std::string::npos);
    EXPECT_EQ(none.find(" / ("), std::string::npos);
    EXPECT_NE(none.find("Cycle #1:\n  P: CC_OR_BLENDER\n  M: CC_OR_BLENDER\n  A: CC_ALPHA\n  B: ONE_MINUS_A\n"), std::string::npos) << none;
    // These are the mode bits of the workload's second call, for which the panel prints the same
    // approximation.
    const std::string two = joined(blenderLines(blenderSummary((1u << 14) | 0x00500000u, 1u << 20)));
    EXPECT_NE(two.find("Blender approximation: 1\n"), std::string::npos) << two;
    EXPECT_NE(two.find("  Color = (CC_OR_BLENDER * CC_ALPHA + FRAMEBUFFER_COLOR * ONE_MINUS_A) / (CC_ALPHA + ONE_MINUS_A)\n"), std::string::npos) << two;
    EXPECT_NE(two.find("  Uses framebuffer color: 1\n"), std::string::npos);
}

TEST(DebuggerPicking, CandidatesNearestFirst) {
    Workload w;
    syntheticWorkload(w);
    struct Case {
        const char *name;
        float2 point;
        std::vector<CallIndices> expected;
    } cases[] = {
        // Rectangles: the later-drawn call first. Triangles: nearer z first; the square behind the
        // far plane (z 1.5) is not listed, each square once although two triangles cover (20, 20).
        {"overlap", {20.0f, 20.0f}, {{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0}}},
        {"only the first rectangle", {5.0f, 5.0f}, {{0, 0, 1}, {1, 0, 0}, {0, 0, 0}}},
        {"outside everything", {150.0f, 150.0f}, {}},
        // A click while ImGui knows no mouse position, and points whose quarter pixels leave the
        // 32-bit range (2^30 is 2^32 quarter pixels), lie in no rectangle, not at the corner (0, 0).
        {"no mouse position", {-FLT_MAX, -FLT_MAX}, {}},
        {"not a number", {std::nanf(""), std::nanf("")}, {}},
        {"past the fixed-point range", {1073741824.0f, 1073741824.0f}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pickCalls(w, c.point), c.expected) << c.name;
    }
    // Face indices past the screen positions are skipped, not read.
    w.drawData.faceIndices[0] = 1000;
    w.drawData.faceIndices[3] = 1000;
    EXPECT_EQ(pickCalls(w, {20.0f, 20.0f}), (std::vector<CallIndices>{{0, 0, 1}, {1, 0, 1}, {1, 0, 0}}));
    // A degenerate triangle covers nothing.
    Workload flat;
    syntheticWorkload(flat);
    for (float4 &p : flat.drawData.screenPositions) p.y = 0.0f;
    // The point lies on the top edge of the first rectangle, which counts as inside. The second
    // rectangle starts at y = 10 and is not hit.
    EXPECT_EQ(pickCalls(flat, {20.0f, 0.0f}), (std::vector<CallIndices>{{1, 0, 0}}));
}

// One inspector handles the three warnings in turn, so each step also shows that the highlight of
// the previous one is replaced. The load and the tile lead to the call whose range contains them,
// while the third warning names its call directly and leaves both highlights empty.
TEST(DebuggerWarnings, SelectWhatTheyReferTo) {
    Workload w;
    syntheticWorkload(w);
    DebuggerInspector debugger;
    ASSERT_TRUE(selectWarningTarget(debugger, w, w.commandWarnings[1]));
    EXPECT_EQ(debugger.selectedCall, (CallIndices{0, 0, 0}));
    EXPECT_EQ(debugger.highlightedTileIndex, 1u);
    EXPECT_EQ(debugger.highlightedLoadIndex, DebuggerInspector::NoIndex);
    EXPECT_TRUE(debugger.revealSelection);
    ASSERT_TRUE(selectWarningTarget(debugger, w, w.commandWarnings[0]));
    EXPECT_EQ(debugger.highlightedLoadIndex, 0u);
    ASSERT_TRUE(selectWarningTarget(debugger, w, w.commandWarnings[2]));
    EXPECT_EQ(debugger.selectedCall, (CallIndices{1, 0, 1}));
    EXPECT_EQ(debugger.highlightedLoadIndex, DebuggerInspector::NoIndex);
    EXPECT_EQ(debugger.highlightedTileIndex, DebuggerInspector::NoIndex);

    // A load no call holds, or a call outside the frame, changes nothing.
    DebuggerInspector untouched;
    CommandWarning stray = w.commandWarnings[0];
    // The frame's only load belongs to call (0, 0, 0) and has index 0, so no call's range contains
    // 5.
    stray.loadOperation.index = 5;
    EXPECT_FALSE(selectWarningTarget(untouched, w, stray));
    CommandWarning gone = w.commandWarnings[2];
    gone.gameCall.fbPairIndex = 9;
    EXPECT_FALSE(selectWarningTarget(untouched, w, gone));
    EXPECT_FALSE(untouched.revealSelection);
    EXPECT_EQ(untouched.highlightedLoadIndex, DebuggerInspector::NoIndex);
}

// An empty result means the file is refused. The paths are compared folder by folder after ".." is
// resolved: "sv_debugger_pack_other" begins with the pack's name but is a different folder. The
// pack folder itself is no file inside it and is refused too. The test creates none of these
// paths, so the answer does not depend on the files being there.
TEST(DebuggerReplacementPath, OnlyFilesInsideThePackFolder) {
    const std::filesystem::path pack = std::filesystem::temp_directory_path() / "sv_debugger_pack";
    struct Case {
        std::filesystem::path chosen;
        std::string expected;
    } cases[] = {
        {pack / "a.png", "a.png"},
        {pack / "sub" / ".." / "sub" / "b.dds", "sub/b.dds"},
        {pack.parent_path() / "elsewhere" / "c.png", ""},
        {pack / ".." / "sv_debugger_pack_other" / "d.png", ""},
        {pack, ""},
        {"/", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(replacementRelativePath(c.chosen, pack), c.expected) << c.chosen;
    }
}

} // namespace
} // namespace Gleam::test
