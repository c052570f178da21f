// Colours written as text, the way the menus' colour table writes them:
//   "#rgb", "#rgba", "#rrggbb", "#rrggbbaa"  hexadecimal digits, either case; a single digit d
//                                            stands for dd (17 x d)
//   "rgb(r, g, b)", "rgba(r, g, b, a)"       the word in lower case; each of r, g, b a whole
//                                            number ([+-] digits) or a percentage (a decimal
//                                            number and '%'; x 2.55, truncated); a a decimal
//                                            fraction of 1 (x 255, truncated) or a percentage;
//                                            every channel clamped to 0-255; a component is its
//                                            number alone, with white space around it only
//   a colour name                            any case: "black", "silver", "gray", "grey",
//                                            "white", "maroon", "red", "orange", "purple",
//                                            "fuchsia", "green", "lime", "olive", "yellow",
//                                            "navy", "blue", "teal", "aqua", "transparent",
//                                            "whitesmoke"
// Anything else, a wrong count of digits or components included, is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kilnui {

struct Color {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;

    bool operator==(const Color&) const = default;
};

// The colour the text writes, or nothing when the text is not a colour.
std::optional<Color> parse_color(std::string_view text);

} // namespace kilnui
