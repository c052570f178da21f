// Draw-call records, pixel converters and the colour-combiner decoding.
#include <gtest/gtest.h>

#include "gleam_color_converter.hpp"
#include "gleam_command_warning.hpp"
#include "gleam_draw_call.hpp"

using namespace Gleam;
using CC = interop::ColorCombiner;

// Expected values are exact literals or the same float division the converter should perform, so
// EXPECT_EQ can compare floats without a tolerance.
TEST(ColorConverter, KnownAnswers) {
    // Channels round to nearest with ties toward zero: 127.5 -> 127, 127.51 -> 128.
    EXPECT_EQ(ColorConverter::RGBA32::toRGBA({127.5f / 255.0f, 127.51f / 255.0f, 1.0f, 0.0f}), 0x7F80FF00u);
    // Out-of-range input clamps: -1 gives 00 and 2 gives FF. NaN must give 00, and 0.5 is the tie
    // 127.5, which goes down to 7F.
    EXPECT_EQ(ColorConverter::RGBA32::toRGBA({-1.0f, 2.0f, std::nanf(""), 0.5f}), 0x00FF007Fu);

    // RGBA16: 5 bits per colour channel, alpha bit set when the rounded alpha is not zero.
    EXPECT_EQ(ColorConverter::RGBA16::toRGBA({1.0f, 1.0f, 1.0f, 0.001f}), 0xFFFEu);
    // The alpha bit turns on between these two inputs: 0.001 * 255 = 0.255 rounds to 0, while
    // 0.003 * 255 = 0.765 rounds to 1.
    EXPECT_EQ(ColorConverter::RGBA16::toRGBA({1.0f, 1.0f, 1.0f, 0.003f}), 0xFFFFu);
    // Blue rounds to 127 first and then loses its low three bits: 127 >> 3 = 15, stored as 15 << 1
    // = 0x1E beside the alpha bit.
    EXPECT_EQ(ColorConverter::RGBA16::toRGBA({1.0f, 0.0f, 0.5f, 1.0f}), 0xF81Fu & ~0x20u);  // b 127 -> 15

    const float4 c = ColorConverter::RGBA16::toRGBAF(0xF83F);  // r 31, g 0, b 31, alpha bit
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 1.0f);
    EXPECT_EQ(c.w, 1.0f);
    // Widening 5 bits to 8 repeats the top bits at the bottom, so 31 becomes 248 | 7 = 255 and
    // reaches exactly 1.0, while 1 becomes 8 | 0 = 8.
    EXPECT_EQ(ColorConverter::RGBA16::toRGBAF(0x0842).x, float((1 << 3) | (1 >> 2)) / 255.0f);
    EXPECT_EQ(ColorConverter::RGBA16::toRGBAF(0x0842).w, 0.0f);

    const float4 d = ColorConverter::RGBA32::toRGBAF(0x11223344);
    EXPECT_EQ(d.x, 0x11 / 255.0f);
    EXPECT_EQ(d.w, 0x44 / 255.0f);

    // Depth: exponent 7 gives 0x3F800 + mantissa, exponent 0 gives mantissa << 6.
    EXPECT_EQ(ColorConverter::D16::toF(0xFFFC), float(0x3F800 + 0x7FF) / 262143.0f);
    // The low two bits lie below the mantissa and must not change the depth. Both inputs give
    // 0x3FFFF / 262143 = 1.0.
    EXPECT_EQ(ColorConverter::D16::toF(0xFFFF), ColorConverter::D16::toF(0xFFFC));
    EXPECT_EQ(ColorConverter::D16::toF(0), 0.0f);
    EXPECT_EQ(ColorConverter::D16::toF(0x0004), float(1 << 6) / 262143.0f);
    // Exponent 1, mantissa 1: (1 << 5) - 0x20000 + 0x40000.
    EXPECT_EQ(ColorConverter::D16::toF(0x2004), float(0x20020) / 262143.0f);
}

TEST(ColorCombiner, DecodesTheModulatePair) {
    // The set-combine command 0xFC121824 0xFF33FFFF: (TEXEL0 - 0) * SHADE + 0 in both cycles,
    // for colour and alpha.
    const CC cc{0xFC121824, 0xFF33FFFF};
    // Each cycle has its own bit fields, so both are decoded. Colour A, for example, is 1 in bits
    // 20-23 of the first word for the first cycle and 1 in bits 5-8 for the second.
    for (bool second : {false, true}) {
        EXPECT_EQ(cc.decodeColorInput(0, second), CC::C_TEXEL0);
        EXPECT_EQ(cc.decodeColorInput(1, second), CC::C_ZERO);
        EXPECT_EQ(cc.decodeColorInput(2, second), CC::C_SHADE);
        EXPECT_EQ(cc.decodeColorInput(3, second), CC::C_ZERO);
        EXPECT_EQ(cc.decodeAlphaInput(0, second), CC::A_TEXEL0);
        EXPECT_EQ(cc.decodeAlphaInput(1, second), CC::A_ZERO);
        EXPECT_EQ(cc.decodeAlphaInput(2, second), CC::A_SHADE);
        EXPECT_EQ(cc.decodeAlphaInput(3, second), CC::A_ZERO);
    }
    // Slots run from 0 to 3 (A, B, C, D); an index past them has to read as zero.
    EXPECT_EQ(cc.decodeColorInput(4, false), CC::C_ZERO);
    EXPECT_EQ(cc.decodeAlphaInput(4, false), CC::A_ZERO);
}

// Each raw field value through each slot of the first cycle.
TEST(ColorCombiner, SlotTables) {
    // A and B are 4 bits wide, C is 5 and D is 3. A 0 in a column whose slot is too narrow for the
    // raw value is only a filler, which the range checks in the loop skip.
    struct Row {
        uint32_t raw;
        uint32_t a, b, c, d;
    };
    const Row colorRows[] = {
        {3, CC::C_PRIMITIVE, CC::C_PRIMITIVE, CC::C_PRIMITIVE, CC::C_PRIMITIVE},
        {6, CC::C_ONE, CC::C_KEY_CENTER, CC::C_KEY_SCALE, CC::C_ONE},
        {7, CC::C_NOISE, CC::C_K4, CC::C_COMBINED_ALPHA, CC::C_ZERO},
        {8, CC::C_ZERO, CC::C_ZERO, CC::C_TEXEL0_ALPHA, 0},
        {14, CC::C_ZERO, CC::C_ZERO, CC::C_PRIM_LOD_FRAC, 0},
        {15, CC::C_ZERO, CC::C_ZERO, CC::C_K5, 0},
        {16, 0, 0, CC::C_ZERO, 0},
        {31, 0, 0, CC::C_ZERO, 0},
    };
    for (const Row &row : colorRows) {
        SCOPED_TRACE(row.raw);
        // First-cycle A and C go to bits 20 and 15 of the first word, B and D to bits 28 and 15 of
        // the second. The masks keep a wide value out of neighbouring fields: raw 16 would
        // otherwise set bit 24.
        const CC cc{(row.raw & 0xF) << 20 | row.raw << 15, (row.raw & 0xF) << 28 | (row.raw & 7) << 15};
        if (row.raw < 16) {
            EXPECT_EQ(cc.decodeColorInput(0, false), row.a);
            EXPECT_EQ(cc.decodeColorInput(1, false), row.b);
        }
        EXPECT_EQ(cc.decodeColorInput(2, false), row.c);
        // From raw 8 up the mask has cut D to another value, 8 becoming 0, so there is nothing to
        // compare.
        if (row.raw < 8) {
            EXPECT_EQ(cc.decodeColorInput(3, false), row.d);
        }
    }

    const uint32_t alphaABD[8] = {CC::A_COMBINED, CC::A_TEXEL0, CC::A_TEXEL1, CC::A_PRIMITIVE, CC::A_SHADE, CC::A_ENVIRONMENT, CC::A_ONE, CC::A_ZERO};
    // C differs from the other alpha slots at raw 0 and raw 6 only, where it selects the two LOD
    // fractions instead of the combined alpha and one.
    const uint32_t alphaC[8] = {CC::A_LOD_FRACTION, CC::A_TEXEL0, CC::A_TEXEL1, CC::A_PRIMITIVE, CC::A_SHADE, CC::A_ENVIRONMENT, CC::A_PRIM_LOD_FRAC, CC::A_ZERO};
    for (uint32_t raw = 0; raw < 8; raw++) {
        // A and C sit at bits 12 and 9 of the first word, B and D at the same bits of the second,
        // so one pattern in both words fills all four slots.
        const CC cc{raw << 12 | raw << 9, raw << 12 | raw << 9};
        EXPECT_EQ(cc.decodeAlphaInput(0, false), alphaABD[raw]);
        EXPECT_EQ(cc.decodeAlphaInput(1, false), alphaABD[raw]);
        EXPECT_EQ(cc.decodeAlphaInput(2, false), alphaC[raw]);
        EXPECT_EQ(cc.decodeAlphaInput(3, false), alphaABD[raw]);
    }
}

TEST(ColorCombiner, UsesTexture) {
    // Combiners made of one input in colour A of each cycle; everything else reads zero.
    auto combiner = [](uint32_t firstA, uint32_t secondA) {
        const uint32_t zeroLower = 0xFFFFFFFF;                                    // B 15, D 7, alpha fields 7
        const uint32_t zeroUpper = (31u << 15) | (7u << 12) | (7u << 9) | 31u;  // C 31, alpha A and C 7
        // The OR works because zeroUpper leaves bits 20-23 and 5-8 clear for the two A inputs.
        return CC{zeroUpper | firstA << 20 | secondA << 5, zeroLower};
    };
    // The cycle type starts at bit 20: 0 is one cycle, 1 two cycle, 2 copy and 3 fill.
    auto mode = [](uint32_t cycleType) { return interop::OtherMode{0, cycleType << 20}; };
    const uint32_t None = 15;  // colour A raw 15 reads zero

    struct Row {
        const char *name;
        CC cc;
        uint32_t cycleType;
        bool bothTexels;
        bool tile0, tile1;
    };
    // Copy uses tile 0 and fill no tile, whatever the combiner says. One-cycle mode reads the
    // second cycle's fields, so TEXEL0 in the first is ignored. In two-cycle mode the texels swap
    // in the second cycle, so TEXEL1 there means tile 0.
    const Row rows[] = {
        {"copy", combiner(None, None), 2, false, true, false},
        {"fill", combiner(CC::C_TEXEL0, CC::C_TEXEL0), 3, false, false, false},
        {"one cycle, texel1 counts for tile 0", combiner(None, CC::C_TEXEL1), 0, false, true, false},
        {"one cycle, nothing", combiner(CC::C_TEXEL0, None), 0, false, false, false},
        {"one cycle both texels", combiner(None, CC::C_TEXEL1), 0, true, false, true},
        {"two cycle first", combiner(CC::C_TEXEL1, None), 1, false, false, true},
        {"two cycle, second reads texel1 as tile 0", combiner(None, CC::C_TEXEL1), 1, false, true, false},
        {"two cycle, second reads texel0 as tile 1", combiner(None, CC::C_TEXEL0), 1, false, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.cc.usesTexture(mode(row.cycleType), 0, row.bothTexels), row.tile0);
        EXPECT_EQ(row.cc.usesTexture(mode(row.cycleType), 1, row.bothTexels), row.tile1);
    }

    // Alpha references count too: second-cycle alpha A = TEXEL0 in one-cycle mode.
    CC alphaOnly = combiner(None, None);
    // The field holds 7, which reads zero. It must be cleared first, since 7 ORed with any 3-bit
    // value stays 7.
    alphaOnly.H = (alphaOnly.H & ~(7u << 21)) | (CC::A_TEXEL0 << 21);
    EXPECT_TRUE(alphaOnly.usesTexture(mode(0), 0, false));
    EXPECT_TRUE(alphaOnly.usesTexture(mode(0), 0, true));
    EXPECT_FALSE(alphaOnly.usesTexture(mode(0), 1, true));
}

TEST(DrawCall, AttributesAndStatus) {
    EXPECT_EQ(DrawCall::attributeName(DrawAttribute::Scissor), "Scissor");
    EXPECT_EQ(DrawCall::attributeName(DrawAttribute::Lights), "Lights");
    EXPECT_EQ(DrawCall::attributeName(DrawAttribute::Extended), "Extended");
    // Numbers without a name, including 100 far past the named ones, must still return a usable
    // string. The streamed value shows which one failed.
    for (uint32_t unnamed : {3u, 4u, 6u, 10u, 17u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 27u, 28u, 100u}) {
        EXPECT_EQ(DrawCall::attributeName(static_cast<DrawAttribute>(unnamed)), "Unknown") << unnamed;
    }

    DrawStatus status(DrawStatus::AllChanged);
    EXPECT_TRUE(status.isChanged(DrawAttribute::ExtendedRDP));
    status.reset();
    EXPECT_FALSE(status.isChanged());
    status.setChanged(DrawAttribute::Combine);
    EXPECT_EQ(status.changed, 1u << 7);
    EXPECT_TRUE(status.isChanged(DrawAttribute::Combine));
    status.clearChange(DrawAttribute::Combine);
    EXPECT_FALSE(status.isChanged());
    // The bit number wraps at 32: 33 becomes bit 1, hence the value 2. Shifting a 32-bit value by
    // 33 directly would be undefined.
    status.setChanged(static_cast<DrawAttribute>(33));
    EXPECT_EQ(status.changed, 2u);
}

TEST(DrawCall, ResetStateAndRectScale) {
    DrawCall call;
    EXPECT_EQ(call.minWorldMatrix, 0xFFFF);
    EXPECT_TRUE(call.rect.isNull());
    EXPECT_TRUE(call.scissorRect.isNull());
    EXPECT_EQ(call.rectLeftOrigin, 0x0800);
    EXPECT_EQ(call.scissorRightOrigin, 0x0800);
    EXPECT_FALSE(call.identityRectScale());

    // The scales have 10 fraction bits, so 0x0400 is 1.0 and 0xFC00, as a signed 16-bit value, is
    // -1024 or -1.0. A mirrored axis still counts as identity.
    call.rectDsdx = 0x0400;
    call.rectDtdy = int16_t(0xFC00);
    EXPECT_TRUE(call.identityRectScale());
    call.rectDsdx = int16_t(0xFC00);
    EXPECT_TRUE(call.identityRectScale());
    // One axis at 2.0 is enough to fail, although the other is still -1.0.
    call.rectDtdy = 0x0800;
    EXPECT_FALSE(call.identityRectScale());
}

TEST(CommandWarning, FormatsTheWholeMessage) {
    EXPECT_EQ(CommandWarning::format("%c", 'x').message, "x");
    EXPECT_EQ(CommandWarning::format("%s", "").message, "");
    // The formatted result is 8 + 500 = 508 characters long, so a formatter that cuts at a short
    // fixed buffer would fail here.
    const std::string longText(500, 'a');
    EXPECT_EQ(CommandWarning::format("Tile %u: %s", 7u, longText.c_str()).message, "Tile 7: " + longText);
}
