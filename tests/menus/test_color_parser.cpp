#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kilnui/color_parser.hpp"

namespace {

using kilnui::Color;

struct Case {
    const char* text;
    std::optional<Color> expected;
};

const Case cases[] = {
    // Hexadecimal: one digit per channel is doubled; only 3, 4, 6 or 8 digits.
    {"#F0F", Color{255, 0, 255, 255}},
    {"#1234", Color{17, 34, 51, 68}},
    {"#a0B1c2", Color{160, 177, 194, 255}},
    {"#0000007f", Color{0, 0, 0, 127}},
    {"#12345", std::nullopt},
    {"#", std::nullopt},
    {"#1234567", std::nullopt},
    {"#GGG", std::nullopt},
    {"#12 ", std::nullopt},
    // rgba: the alpha is a fraction of 1 or a percentage, never a 0-255 number.
    {"rgba(255, 0, 0, 0.5)", Color{255, 0, 0, 127}},
    {"rgba(255, 0, 0, 50%)", Color{255, 0, 0, 127}},
    {"rgba(255, 0, 0, 128)", Color{255, 0, 0, 255}},
    {"rgba(255,0,0,-1)", Color{255, 0, 0, 0}},
    {"rgba(1, 2, 3, 1e400)", Color{1, 2, 3, 255}},
    {"rgba(1, 2, 3, nan)", std::nullopt},
    // rgb: whole numbers or percentages, clamped.
    {"rgb(300, -5, 50%)", Color{255, 0, 127, 255}},
    {"rgb(+7, 12.5%, 0%)", Color{7, 31, 0, 255}},
    {"rgb( 1 ,2,3 )", Color{1, 2, 3, 255}},
    {"rgba(1, 2, 3, .5)", Color{1, 2, 3, 127}},
    // A component is its number and nothing else: not a number followed by other text (the
    // parenthesis and what follows it included), not a fraction where a whole number goes.
    {"rgb(1,2,3) x)", std::nullopt},
    {"rgb(1,2,3))", std::nullopt},
    {"rgb(100%, 0%, 12abc)", std::nullopt},
    {"rgb(1x, 2, 3)", std::nullopt},
    {"rgb(1 2, 3, 4)", std::nullopt},
    {"rgb(1.5, 2, 3)", std::nullopt},
    {"rgb(1e2, 2, 3)", std::nullopt},
    {"rgb(50 %, 0, 0)", std::nullopt},
    {"rgb(5%0, 0, 0)", std::nullopt},
    {"rgb(50%%, 0, 0)", std::nullopt},
    {"rgba(1, 2, 3, 0.5x)", std::nullopt},
    {"rgba(1, 2, 3, 0.5) x)", std::nullopt},
    {"rgba(1, 2, 3, 5e)", std::nullopt},
    // Not colours: no closing parenthesis, text after it, another word, a component without a
    // number.
    {"rgb( 1 ,2,3 ", std::nullopt},
    {"rgb(1, 2, 3) trailing", std::nullopt},
    {"rgb(1, 2, 3) ", std::nullopt},
    {"rgb(1, 2, 3)(", std::nullopt},
    {"rgbfoo(1,2,3", std::nullopt},
    {"rgbfoo(1,2,3)", std::nullopt},
    {"rgb (1, 2, 3)", std::nullopt},
    {"rgbaa(1, 2, 3, 1)", std::nullopt},
    {"rgb(x, y, z)", std::nullopt},
    {"rgb(x, , 7)", std::nullopt},
    {"rgb(1, 2, %)", std::nullopt},
    {"rgb(1, -, 3)", std::nullopt},
    {"rgba(1, 2, 3, )", std::nullopt},
    {"rgba(1, 2, 3, .)", std::nullopt},
    {"rgb(1, 2)", std::nullopt},
    {"rgb(1, 2, 3, 4)", std::nullopt},
    {"rgba(1, 2, 3)", std::nullopt},
    {"rgb 1, 2, 3", std::nullopt},
    {"RGB(1, 2, 3)", std::nullopt},
    {"RGB(", std::nullopt},
    // Names in any case.
    {"WhiteSmoke", Color{245, 245, 245, 255}},
    {"transparent", Color{0, 0, 0, 0}},
    {"GREY", Color{128, 128, 128, 255}},
    {"orange", Color{255, 165, 0, 255}},
    {"rebeccapurple", std::nullopt},
    {" red", std::nullopt},
    {"", std::nullopt},
};

TEST(ColorParser, Table) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<Color> parsed = kilnui::parse_color(c.text);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(static_cast<int>(parsed->r), c.expected->r);
            EXPECT_EQ(static_cast<int>(parsed->g), c.expected->g);
            EXPECT_EQ(static_cast<int>(parsed->b), c.expected->b);
            EXPECT_EQ(static_cast<int>(parsed->a), c.expected->a);
        }
    }
}

} // namespace
