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

// The program's own version: unset (-1.-1.-1) until the runtime's start records it.
const Version& get_project_version();
void set_project_version(const Version& version);

} // namespace kiln
