/*
 * Turns a colour text into four 8-bit channels, or nothing when the text breaks the format.
 * parse_color chooses one route from the first characters: '#' leads to parse_hex, a lower-case
 * "rgb" to parse_rgb, and the rest is looked up by name. On the rgb route the components are
 * split, each is checked whole, and only then converted, so the converters rely on well-formed
 * input. The C locale object is the one thing kept between calls.
 */
#include "kilnui/color_parser.hpp"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// Names must be in lower case, because the lookup folds the caller's text and not the table.
struct NamedColor {
    std::string_view name;
    kilnui::Color color;
};

constexpr std::array<NamedColor, 20> html_colours{{
    {"black", {0, 0, 0, 255}},
    {"silver", {192, 192, 192, 255}},
    {"gray", {128, 128, 128, 255}},
    {"grey", {128, 128, 128, 255}},
    {"white", {255, 255, 255, 255}},
    {"maroon", {128, 0, 0, 255}},
    {"red", {255, 0, 0, 255}},
    {"orange", {255, 165, 0, 255}},
    {"purple", {128, 0, 128, 255}},
    {"fuchsia", {255, 0, 255, 255}},
    {"green", {0, 128, 0, 255}},
    {"lime", {0, 255, 0, 255}},
    {"olive", {128, 128, 0, 255}},
    {"yellow", {255, 255, 0, 255}},
    {"navy", {0, 0, 128, 255}},
    {"blue", {0, 0, 255, 255}},
    {"teal", {0, 128, 128, 255}},
    {"aqua", {0, 255, 255, 255}},
    {"transparent", {0, 0, 0, 0}},
    {"whitesmoke", {245, 245, 245, 255}},
}};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Needs 3, 4, 6 or 8 digits, which parse_color's length check ensures: an odd count above 4 would
// read past the text, and more than 8 digits would write past `channels`.
std::optional<kilnui::Color> parse_hex(std::string_view digits) {
    const size_t per_channel = digits.size() <= 4 ? 1 : 2;
    // Alpha stays 255 when the text has no fourth channel.
    std::array<uint8_t, 4> channels{0, 0, 0, 255};
    for (size_t channel = 0; channel * per_channel < digits.size(); channel++) {
        int value = 0;
        for (size_t i = 0; i < per_channel; i++) {
            int digit = hex_digit(digits[channel * per_channel + i]);
            if (digit < 0) {
                return std::nullopt;
            }
            value = value * 16 + digit;
        }
        // d x 17 equals d x 16 + d, the digit written twice: 'a' is 10 and gives 170, as "aa"
        // does.
        channels[channel] = static_cast<uint8_t>(per_channel == 1 ? value * 17 : value);
    }
    return kilnui::Color{channels[0], channels[1], channels[2], channels[3]};
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Empty pieces are kept, so "1,,3" gives three components and a trailing comma adds an empty one;
// the later checks refuse them. The views point into the caller's text.
std::vector<std::string_view> split_components(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        size_t comma = text.find(',');
        out.push_back(trim(text.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return out;
        }
        text.remove_prefix(comma + 1);
    }
}

// The leading decimal number of the text: [+-] digits [. digits] [e [+-] digits]; empty when the
// text does not start with one.
std::string leading_decimal(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        i++;
    }
    size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        i++, digits++;
    }
    if (i < text.size() && text[i] == '.') {
        i++;
        while (i < text.size() && is_digit(text[i])) {
            i++, digits++;
        }
    }
    // Digits on either side of the point are enough: ".5" and "5." pass, "." and "+" do not.
    if (digits == 0) {
        return {};
    }
    // The exponent is taken only when a digit follows; "1e" yields just "1", and the length
    // comparison in is_whole_decimal then refuses it.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            j++;
        }
        if (j < text.size() && is_digit(text[j])) {
            while (j < text.size() && is_digit(text[j])) {
                j++;
            }
            i = j;
        }
    }
    return std::string(text.substr(0, i));
}

// The C locale's decimal point, whatever locale the process has chosen.
locale_t c_locale() {
    // Made once and kept for the life of the process. Under a locale with a decimal comma, plain
    // strtof would stop at the point and read "0.5" as 0.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// The component's text when it is one decimal number and nothing else.
bool is_whole_decimal(std::string_view text) {
    // This also keeps out forms strtof would take, such as "inf", "nan", "0x10" and leading white
    // space.
    return !text.empty() && leading_decimal(text).size() == text.size();
}

// [+-] digits and nothing else.
bool is_whole_integer(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// A number the component holds whole (checked before); too large a number reads as infinite.
float decimal_float(std::string_view text) {
    // The copy supplies the terminating null that a string_view does not promise.
    return strtof_l(std::string(text).c_str(), nullptr, c_locale());
}

double decimal_double(std::string_view text) {
    return strtod_l(std::string(text).c_str(), nullptr, c_locale());
}

// Truncated toward zero and clamped to 0-255; NaN reads as 0.
template <typename T>
uint8_t channel_from(T value) {
    // Written as a negation so that NaN, which fails every comparison, lands here too. Both clamps
    // must precede the cast, which is undefined for values out of range.
    if (!(value > T(0))) {
        return 0;
    }
    if (value >= T(255)) {
        return 255;
    }
    return static_cast<uint8_t>(value);
}

// Needs a final '%', which is dropped unchecked. "50%" gives about 127.5, stored as 127.
uint8_t percentage_channel(std::string_view component) {
    component.remove_suffix(1);
    return channel_from(decimal_float(component) * 2.55f);
}

uint8_t integer_channel(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    int value = 0;
    for (; i < text.size() && is_digit(text[i]); i++) {
        // Capping at 1000 prevents overflow however many digits follow, since the next step
        // reaches at most 10009, and the capped value still ends as 255.
        value = std::min(value * 10 + (text[i] - '0'), 1000);
    }
    return negative ? 0 : static_cast<uint8_t>(std::min(value, 255));
}

bool is_percentage(std::string_view component) { return !component.empty() && component.back() == '%'; }

// A percentage: a decimal number, then '%'.
bool is_whole_percentage(std::string_view component) {
    return is_percentage(component) && is_whole_decimal(component.substr(0, component.size() - 1));
}

// Red, green and blue: a whole number or a percentage, and nothing else.
bool is_colour_channel(std::string_view component) {
    // "1.5" is refused here, though alpha accepts it.
    return is_whole_percentage(component) || is_whole_integer(component);
}

// Alpha: a fraction of 1 or a percentage, and nothing else.
bool is_alpha_channel(std::string_view component) {
    return is_whole_percentage(component) || is_whole_decimal(component);
}

// "rgb(r, g, b)" or "rgba(r, g, b, a)" and nothing more: the word, the parentheses around the
// components, nothing after them, and each component its number alone.
std::optional<kilnui::Color> parse_rgb(std::string_view text) {
    const bool with_alpha = text.starts_with("rgba(");
    if (!with_alpha && !text.starts_with("rgb(")) {
        return std::nullopt;
    }
    if (!text.ends_with(')')) {
        return std::nullopt;
    }
    const size_t open = with_alpha ? 4 : 3;
    // Drops the word and both parentheses: "rgb(1,2,3)" has 10 characters, so 5 are taken from
    // index 4.
    std::vector<std::string_view> components = split_components(text.substr(open + 1, text.size() - open - 2));
    // The count is tested first because the checks after it index up to the third or fourth
    // component.
    if (components.size() != (with_alpha ? 4u : 3u) ||
        !std::all_of(components.begin(), components.begin() + 3, is_colour_channel) ||
        (with_alpha && !is_alpha_channel(components[3]))) {
        return std::nullopt;
    }
    std::array<uint8_t, 3> rgb{};
    for (size_t i = 0; i < 3; i++) {
        rgb[i] = is_percentage(components[i]) ? percentage_channel(components[i]) : integer_channel(components[i]);
    }
    uint8_t alpha = 255;
    if (with_alpha) {
        const std::string_view a = components[3];
        // 0.5 gives 127.5, stored as 127; 1 or more is fully opaque.
        alpha = is_percentage(a) ? percentage_channel(a) : channel_from(decimal_double(a) * 255.0);
    }
    return kilnui::Color{rgb[0], rgb[1], rgb[2], alpha};
}

} // namespace

std::optional<kilnui::Color> kilnui::parse_color(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    if (text[0] == '#') {
        // The length includes the '#', so these are 3, 4, 6 and 8 digits.
        switch (text.size()) {
        case 4:
        case 5:
        case 7:
        case 9:
            return parse_hex(text.substr(1));
        default:
            return std::nullopt;
        }
    }
    if (text.starts_with("rgb")) {
        return parse_rgb(text);
    }
    std::string lower(text);
    // Folds ASCII letters only, independent of the locale. White space is not trimmed, so " red"
    // matches nothing.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    for (const NamedColor& named : html_colours) {
        if (named.name == lower) {
            return named.color;
        }
    }
    return std::nullopt;
}
