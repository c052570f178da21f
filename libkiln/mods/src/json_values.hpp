// JSON reading shared by the manifest reader and the mod list reader.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiln::mods::json_values {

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
