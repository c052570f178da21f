// Value conversions and error reporting shared by the recompiler's TOML readers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "hostos/input_file.hpp"

namespace Crucible::toml_values {

// A 32-bit unsigned value: an integer in range, a finite integral float in range, or a boolean.
// Anything else counts as absent.
inline std::optional<uint32_t> get_u32(const toml::node* node) {
    if (node == nullptr) {
        return std::nullopt;
    }
    if (auto value = node->value_exact<int64_t>()) {
        if (*value >= 0 && *value <= 0xFFFFFFFFLL) {
            return static_cast<uint32_t>(*value);
        }
        return std::nullopt;
    }
    if (auto value = node->value_exact<double>()) {
        double d = *value;
        if (std::isfinite(d) && d == std::trunc(d) && d >= 0.0 && d <= 4294967295.0) {
            return static_cast<uint32_t>(d);
        }
        return std::nullopt;
    }
    if (auto value = node->value_exact<bool>()) {
        return *value ? 1u : 0u;
    }
    return std::nullopt;
}

inline std::optional<uint32_t> get_u32(const toml::table& table, std::string_view key) {
    return get_u32(table.get(key));
}

inline std::optional<std::string> get_string(const toml::table& table, std::string_view key) {
    if (const toml::node* node = table.get(key)) {
        if (auto value = node->value_exact<std::string>()) {
            return std::move(*value);
        }
    }
    return std::nullopt;
}

// Ends the current read with an error reported at a node's position.
[[noreturn]] inline void fail_at(const char* message, const toml::node& node) {
    throw toml::parse_error(message, node.source());
}

// The largest TOML file read: a symbol context with every relocation of a large game.
inline constexpr uint64_t max_toml_file_size = uint64_t(256) << 20;

// A file that is not a regular file of at most max_toml_file_size bytes (what() names it and the
// reason).
struct FileRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The parsed file, read without blocking and within max_toml_file_size. Throws FileRefused, or
// toml::parse_error for its syntax, which report_errors turns into one line.
inline toml::table parse_file(const std::filesystem::path& path) {
    const hostos::FileBytes read = hostos::read_whole_file(path, max_toml_file_size);
    if (!read.ok()) {
        throw FileRefused(read.error);
    }
    const std::string_view text(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size());
    return toml::parse(text, path.string());
}

// Runs a reader and turns a TOML error (the library's or one raised by fail_at) into the
// report on standard error and a false result.
template <typename Reader>
bool report_errors(Reader&& reader) {
    try {
        return reader();
    } catch (const FileRefused& refused) {
        std::fprintf(stderr, "Cannot read the TOML file %s\n", refused.what());
        return false;
    } catch (const toml::parse_error& err) {
        const toml::source_region& source = err.source();
        std::fprintf(stderr, "Syntax error parsing toml: %s (line %u, column %u):\n%s\n",
                     source.path ? source.path->c_str() : "", source.begin.line,
                     source.begin.column, std::string(err.description()).c_str());
        return false;
    }
}

} // namespace Crucible::toml_values
