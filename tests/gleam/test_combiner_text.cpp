// The colour combiner's formula texts, as the debugger shows them.
#include <string>

#include <gtest/gtest.h>

#include "gleam_color_combiner.hpp"

using interop::ColorCombiner;

namespace {

// A combiner with one cycle's colour fields set to raw values (the rest zero).
ColorCombiner colorFields(bool second, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // The shifts follow the two words of the set-combine command. The fields are not masked, so a
    // and b must fit 4 bits, c 5 bits and d 3 bits, or they spill into their neighbours.
    ColorCombiner cc{0, 0};
    if (second) {
        cc.L = (a << 5) | c;
        cc.H = (b << 24) | (d << 6);
    } else {
        cc.L = (a << 20) | (c << 15);
        cc.H = (b << 28) | (d << 15);
    }
    return cc;
}

// The alpha counterpart of colorFields, where each input has 3 bits. The second cycle's four
// inputs all sit in H, while the first cycle splits them between L (a, c) and H (b, d).
ColorCombiner alphaFields(bool second, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    ColorCombiner cc{0, 0};
    if (second) {
        cc.H = (a << 21) | (b << 3) | (c << 18) | d;
    } else {
        cc.L = (a << 12) | (c << 9);
        cc.H = (b << 12) | (d << 9);
    }
    return cc;
}

} // namespace

// Whole command words, opcode byte included, that select the same inputs in both cycles. In
// 0xFC121824 the first cycle's a is (L >> 20) & 15 = 1 and its c is (L >> 15) & 31 = 4, hence
// C_TEXEL0(1) and C_SHADE(4).
TEST(CombinerText, ExamplesInBothCycles) {
    const ColorCombiner texelTimesShade{0xFC121824, 0xFF33FFFF};
    for (uint8_t cycle : {0, 1}) {
        EXPECT_EQ(texelTimesShade.cycleColorText(cycle), "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)");
        EXPECT_EQ(texelTimesShade.cycleAlphaText(cycle), "(A_TEXEL0(1) - A_ZERO(7)) * A_SHADE(4) + A_ZERO(7)");
    }
    const ColorCombiner shade{0xFCFFFFFF, 0xFFFE793C};
    for (uint8_t cycle : {0, 1}) {
        EXPECT_EQ(shade.cycleColorText(cycle), "(C_ZERO(15) - C_ZERO(15)) * C_ZERO(31) + C_SHADE(4)");
        EXPECT_EQ(shade.cycleAlphaText(cycle), "(A_ZERO(7) - A_ZERO(7)) * A_ZERO(7) + A_SHADE(4)");
    }
}

TEST(CombinerText, EdgeCases) {
    struct Case {
        ColorCombiner cc;
        uint8_t cycle;
        bool alpha;
        const char *text;
    };
    // The same number names different inputs depending on its slot: 6 is C_ONE in a and d,
    // C_KEY_CENTER in b and C_KEY_SCALE in c. The rows with cycle 2, 7 and 255 expect the second
    // cycle's fields, so any nonzero cycle must count as the second.
    const Case cases[] = {
        {colorFields(false, 12, 9, 0, 0), 0, false, "(C_ZERO(12) - C_ZERO(9)) * C_COMBINED(0) + C_COMBINED(0)"},
        {colorFields(false, 6, 6, 6, 6), 0, false, "(C_ONE(6) - C_KEY_CENTER(6)) * C_KEY_SCALE(6) + C_ONE(6)"},
        {colorFields(false, 7, 7, 7, 7), 0, false, "(C_NOISE(7) - C_K4(7)) * C_COMBINED_ALPHA(7) + C_ZERO(7)"},
        {colorFields(true, 15, 8, 15, 5), 1, false, "(C_ZERO(15) - C_ZERO(8)) * C_K5(15) + C_ENVIRONMENT(5)"},
        {colorFields(true, 3, 2, 16, 1), 2, false, "(C_PRIMITIVE(3) - C_TEXEL1(2)) * C_ZERO(16) + C_TEXEL0(1)"},
        {colorFields(true, 3, 2, 31, 1), 255, false, "(C_PRIMITIVE(3) - C_TEXEL1(2)) * C_ZERO(31) + C_TEXEL0(1)"},
        {colorFields(false, 0, 0, 14, 0), 0, false, "(C_COMBINED(0) - C_COMBINED(0)) * C_PRIM_LOD_FRAC(14) + C_COMBINED(0)"},
        {alphaFields(false, 0, 0, 0, 0), 0, true, "(A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_COMBINED(0)"},
        {alphaFields(true, 6, 6, 6, 6), 7, true, "(A_ONE(6) - A_ONE(6)) * A_PRIM_LOD_FRAC(6) + A_ONE(6)"},
        {alphaFields(true, 5, 3, 2, 1), 1, true, "(A_ENVIRONMENT(5) - A_PRIMITIVE(3)) * A_TEXEL1(2) + A_TEXEL0(1)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.alpha ? c.cc.cycleAlphaText(c.cycle) : c.cc.cycleColorText(c.cycle), c.text);
    }
    // These take the input enumeration rather than a raw field and give the name without its
    // number. Values outside it need a fallback text, even at the top of the 32-bit range.
    EXPECT_EQ(ColorCombiner::colorInputText(ColorCombiner::C_ZERO), "C_ZERO");
    EXPECT_EQ(ColorCombiner::colorInputText(ColorCombiner::C_COMBINED_ALPHA), "C_COMBINED_ALPHA");
    EXPECT_EQ(ColorCombiner::colorInputText(ColorCombiner::ColorInput(21)), "C_UNKNOWN");
    EXPECT_EQ(ColorCombiner::colorInputText(ColorCombiner::ColorInput(0xFFFFFFFF)), "C_UNKNOWN");
}
