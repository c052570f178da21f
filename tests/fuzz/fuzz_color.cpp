// Colour texts of the menus' theme: a text reads the same every time; an accepted one reads as
// the same colour when written back as "#rrggbbaa", and as the same red, green and blue when
// written back as "rgb(r, g, b)".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "fuzz_check.hpp"
#include "kilnui/color_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<kilnui::Color> color = kilnui::parse_color(text);
    std::optional<kilnui::Color> again = kilnui::parse_color(text);
    SV_FUZZ_CHECK(color.has_value() == again.has_value());
    if (!color) {
        return 0;
    }
    SV_FUZZ_CHECK(*color == *again);
    SV_FUZZ_CHECK(!text.empty());
    if (text[0] == '#') {
        SV_FUZZ_CHECK(text.size() == 4 || text.size() == 5 || text.size() == 7 || text.size() == 9);
    }
    if (text.starts_with("rgb")) {
        // "rgb(" or "rgba(", and nothing after the closing parenthesis.
        SV_FUZZ_CHECK((text.starts_with("rgb(") || text.starts_with("rgba(")) && text.back() == ')');
        // Each component is its number alone: no other parenthesis inside.
        SV_FUZZ_CHECK(text.find(')') == text.size() - 1 && text.rfind('(') == text.find('('));
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x%02x", color->r, color->g, color->b, color->a);
    std::optional<kilnui::Color> from_hex = kilnui::parse_color(hex);
    SV_FUZZ_CHECK(from_hex && *from_hex == *color);
    char rgb[64];
    std::snprintf(rgb, sizeof rgb, "rgb(%d, %d, %d)", color->r, color->g, color->b);
    std::optional<kilnui::Color> from_rgb = kilnui::parse_color(rgb);
    SV_FUZZ_CHECK(from_rgb && from_rgb->r == color->r && from_rgb->g == color->g && from_rgb->b == color->b &&
                  from_rgb->a == 255);
    return 0;
}
