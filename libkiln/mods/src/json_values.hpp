// File and JSON reading shared by the manifest reader and the mod list reader.
#pragma once

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiln::mods::json_values {

// Reads the rest of an opened file, at most `max_size` bytes of it: nothing when the stream is
// not open or the file is longer.
inline std::optional<std::string> read_limited(std::ifstream& stream, size_t max_size) {
    if (!stream.is_open()) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    while (stream.read(buffer, sizeof(buffer)) || stream.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(stream.gcount()));
        if (text.size() > max_size) {
            return std::nullopt;
        }
    }
    return text;
}

// Reads an array of strings into `out`. Anything else, or an array holding a non-string,
// gives false with `out` empty.
inline bool get_to_vec(const nlohmann::json& value, std::vector<std::string>& out) {
    if (!value.is_array()) {
        return false;
    }
    out.clear();
    for (const nlohmann::json& element : value) {
        if (!element.is_string()) {
            out.clear();
            return false;
        }
        out.push_back(element.get<std::string>());
    }
    return true;
}

} // namespace kiln::mods::json_values
