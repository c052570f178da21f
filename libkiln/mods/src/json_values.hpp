// File and JSON reading shared by the manifest reader and the mod list reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostos/input_file.hpp"

namespace kiln::mods::json_values {

// The whole file at path, or path + suffix, when it is a regular file of at most max_size bytes;
// nothing otherwise, with one line naming the file unless it is missing.
inline std::optional<std::string> read_limited(const std::filesystem::path& path, uint64_t max_size,
                                               const char* suffix = "") {
    std::filesystem::path file = path;
    file += suffix;
    hostos::FileBytes read = hostos::read_whole_file(file, max_size);
    if (!read.ok()) {
        if (!read.missing) {
            std::fprintf(stderr, "[WARN] %s\n", read.error.c_str());
        }
        return std::nullopt;
    }
    return std::string(read.bytes.begin(), read.bytes.end());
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
