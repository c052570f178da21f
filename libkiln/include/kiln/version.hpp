// Program and mod versions: "major.minor.patch" with an optional "-..." or "+..." suffix.
#pragma once

#include <string>

namespace kiln {

struct Version {
    int major = -1;
    int minor = -1;
    int patch = -1;
    std::string suffix; // keeps its leading '-' or '+'

    // Parses text such as "1.2.0-dev". Each number is 0 to 65535. On failure returns false and
    // leaves out untouched.
    static bool from_string(const std::string& text, Version& out);

    // The three numbers joined by '.', followed by the suffix.
    std::string to_string() const;
};

} // namespace kiln
