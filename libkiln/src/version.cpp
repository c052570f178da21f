#include "kiln/version.hpp"

#include <charconv>
#include <cstdint>

namespace {

// Parses the digits at the start of text as an unsigned 16-bit number. Returns the rest of the
// text, or nothing when there are no digits or the number does not fit.
bool parse_u16(std::string_view text, int& value, std::string_view& rest) {
    uint16_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{}) {
        return false;
    }
    value = number;
    rest = text.substr(static_cast<size_t>(end - text.data()));
    return true;
}

// Parses a number that must take the whole of text.
bool parse_whole_u16(std::string_view text, int& value) {
    std::string_view rest;
    return parse_u16(text, value, rest) && rest.empty();
}

} // namespace

bool kiln::Version::from_string(const std::string& text, Version& out) {
    std::string_view view = text;
    size_t first_dot = view.find('.');
    if (first_dot == std::string_view::npos) {
        return false;
    }
    size_t second_dot = view.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos) {
        return false;
    }

    Version parsed;
    std::string_view rest;
    if (!parse_whole_u16(view.substr(0, first_dot), parsed.major) ||
        !parse_whole_u16(view.substr(first_dot + 1, second_dot - first_dot - 1), parsed.minor) ||
        !parse_u16(view.substr(second_dot + 1), parsed.patch, rest)) {
        return false;
    }
    if (!rest.empty() && rest.front() != '-' && rest.front() != '+') {
        return false;
    }
    parsed.suffix = std::string(rest);
    out = parsed;
    return true;
}

std::string kiln::Version::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + suffix;
}

namespace {

kiln::Version& project_version() {
    static kiln::Version version;
    return version;
}

} // namespace

const kiln::Version& kiln::get_project_version() {
    return project_version();
}

void kiln::set_project_version(const Version& version) {
    project_version() = version;
}
