// The render thread's choice of the framebuffer that presents a frame and the size each
// framebuffer pair is drawn at.
#include <gtest/gtest.h>

#include "gleam_workload_drawer.hpp"

namespace Gleam {
namespace {

// Short description of one framebuffer pair for the cases below, turned into a real pair by
// addPair.
struct PairSpec {
    uint32_t address;
    bool drawn;
    // A pair whose one call is a rectangle blended over memory (a fade) never presents early.
    bool fadeOnly;
};

// Appends a pair to the workload. The vector only grows and fbPairCount says how many entries are
// in use, so an entry may be a reused one and is reset before it is filled.
void addPair(Workload &w, const PairSpec &spec) {
    w.fbPairCount++;
    if (w.fbPairs.size() < w.fbPairCount) w.fbPairs.resize(w.fbPairCount);
    FramebufferPair &pair = w.fbPairs[w.fbPairCount - 1];
    pair.reset();
    pair.colorAddress = spec.address;
    pair.colorSiz = 2;
    pair.colorWidth = 320;
    // Rectangles are in quarter pixels: 1280 by 960 is 320 by 240. An undrawn pair keeps the
    // default, empty rectangle.
    pair.colorRect = spec.drawn ? FixedRect(0, 0, 1280, 960) : FixedRect();
    if (spec.fadeOnly) {
        // Only a fade gets a call. The other pairs have none and still count as candidates, so it
        // is this one call that rules the pair out.
        pair.changeProjection(0, Projection::Type::Rectangle);
        GameCall call;
        call.callDesc.otherMode.H = 0;
        call.callDesc.otherMode.L = 0x0C840000 | 0x4000;
        pair.addGameCall(call);
    }
}

// Candidates are listed newest first, one per image, and the first one already shown presents.
// With pairs 0x100, 0x200, 0x100 and 0x100 shown, the candidates are 0x100, 0x200 and pair 2
// presents, not pair 0. An image whose newest drawn pair is a fade drops out altogether, even if
// an older pair of it was drawn normally.
TEST(PresentTarget, NewestShownCandidatePresents) {
    struct Case {
        const char *name;
        // In drawing order, so the last one is the newest.
        std::vector<PairSpec> pairs;
        // Addresses the present thread showed.
        std::vector<uint32_t> shown;
        // Expected addresses in search order, newest first; the order is compared too.
        std::vector<uint32_t> candidates;
        // Index into pairs, or -1 if no candidate was shown.
        int32_t presentPair;
    };
    const std::vector<Case> cases = {
        {"nothing shown yet", {{0x100, true, false}, {0x200, true, false}}, {}, {0x200, 0x100}, -1},
        {"the newest shown pair", {{0x100, true, false}, {0x200, true, false}}, {0x100, 0x200}, {0x200, 0x100}, 1},
        {"an older shown pair", {{0x100, true, false}, {0x200, true, false}}, {0x100}, {0x200, 0x100}, 0},
        {"undrawn pairs are skipped", {{0x100, true, false}, {0x200, false, false}}, {0x200}, {0x100}, -1},
        {"one entry per image, the newest pair", {{0x100, true, false}, {0x200, true, false}, {0x100, true, false}}, {0x100}, {0x100, 0x200}, 2},
        {"a lone fade is no candidate", {{0x100, true, false}, {0x200, true, true}}, {0x100, 0x200}, {0x100}, 0},
        {"a fade hides an older pair of its image", {{0x100, true, false}, {0x100, true, true}}, {0x100}, {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Workload w;
        for (const PairSpec &spec : c.pairs) addPair(w, spec);
        FramebufferManager manager;
        // Registers a framebuffer at the address and marks it as shown; addresses not listed stay
        // unknown to the manager.
        for (uint32_t address : c.shown) manager.get(address, 2, 320, 240)->presentChanged = true;
        // Both containers start with a stale entry, because the search has to clear what the
        // caller passes in before it fills them.
        std::vector<uint32_t> candidates = {0xDEAD};
        std::unordered_set<uint32_t> set = {0xDEAD};
        const PresentTargetSearch search = findPresentTarget(w, manager, candidates, set);
        EXPECT_EQ(candidates, c.candidates);
        EXPECT_FALSE(set.contains(0xDEAD));
        EXPECT_EQ(search.presentPairIndex, c.presentPair);
        if (c.presentPair >= 0) {
            const FramebufferPair &pair = w.fbPairs[c.presentPair];
            EXPECT_EQ(search.presentKey.address, pair.colorAddress);
            EXPECT_EQ(search.presentKey.width, 320u);
            EXPECT_EQ(search.presentKey.siz, 2u);
            EXPECT_EQ(search.presentKey.type, uint32_t(Framebuffer::Type::Color));
        } else {
            // Without a presenting pair the key must be empty, so that it matches no real target.
            EXPECT_TRUE(search.presentKey.isEmpty());
        }
    }
}

// Above a certain height the scale is halved, but not below 1. At 3x, 360 rows are drawn at 1.5:
// 320 * 1.5 = 480 by 360 * 1.5 = 540, and the downsample factor 3 becomes 1 by integer division.
// 240 rows keep their scale, and 480 rows at 1x stay at 1x.
TEST(PairTargetSize, TallFramebuffersAreDrawnAtHalfScale) {
    struct Case {
        const char *name;
        // Lower edge in quarter pixels; 239 * 4 + 1 reaches into row 239 and so counts as 240
        // rows.
        int32_t bottom;
        // Two factors, because a widened picture is scaled more across than down: 2.5 by 2 turns
        // 320 by 240 into 800 by 480.
        float2 scale;
        uint32_t downsample;
        float2 expectedScale;
        uint32_t expectedDownsample;
        uint32_t expectedWidth;
        uint32_t expectedHeight;
    };
    const std::vector<Case> cases = {
        {"native", 240 * 4, {1, 1}, 1, {1, 1}, 1, 320, 240},
        {"2x, 240 rows", 240 * 4, {2, 2}, 2, {2, 2}, 2, 640, 480},
        {"partial row rounds up", 239 * 4 + 1, {1, 1}, 1, {1, 1}, 1, 320, 240},
        {"2x, 480 rows", 480 * 4, {2, 2}, 2, {1, 1}, 1, 320, 480},
        {"4x, 480 rows", 480 * 4, {4, 4}, 4, {2, 2}, 2, 640, 960},
        {"3x, 360 rows", 360 * 4, {3, 3}, 3, {1.5f, 1.5f}, 1, 480, 540},
        {"1x, 480 rows stays", 480 * 4, {1, 1}, 1, {1, 1}, 1, 320, 480},
        {"widened 2x, 240 rows", 240 * 4, {2.5f, 2}, 1, {2.5f, 2}, 1, 800, 480},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferPair pair;
        pair.colorWidth = 320;
        pair.colorRect = FixedRect(0, 0, 320 * 4, c.bottom);
        const PairTargetSize size = computePairTargetSize(pair, c.scale, c.downsample);
        EXPECT_FALSE(size.skipped);
        // The native width is that of the colour image and does not change with the scale.
        EXPECT_EQ(size.nativeWidth, 320u);
        EXPECT_FLOAT_EQ(size.resolutionScale.x, c.expectedScale.x);
        EXPECT_FLOAT_EQ(size.resolutionScale.y, c.expectedScale.y);
        EXPECT_EQ(size.downsampleMultiplier, c.expectedDownsample);
        EXPECT_EQ(size.scaledWidth, c.expectedWidth);
        EXPECT_EQ(size.scaledHeight, c.expectedHeight);
    }

    // Its rectangle was never set, so it is empty and there is nothing to size; a width alone does
    // not make a pair drawable.
    FramebufferPair undrawn;
    undrawn.colorWidth = 320;
    EXPECT_TRUE(computePairTargetSize(undrawn, {1, 1}, 1).skipped);
}

} // namespace
} // namespace Gleam
