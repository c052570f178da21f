// Files the program writes whole: dumps, presets, window placement. The new content goes to
// "<name>.temp" beside the file and is renamed over it once written, so the file is at every
// moment either the old one or the new one whole; a write that fails removes its temporary file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace hostos {

// Writes size bytes as the whole file at path. Empty on success; otherwise the reason (e.g. "No
// space left on device"), for the caller's own line naming the file.
std::string write_whole_file(const std::filesystem::path& path, const void* bytes, std::size_t size);

inline std::string write_whole_file(const std::filesystem::path& path, std::string_view text) {
    return write_whole_file(path, text.data(), text.size());
}

} // namespace hostos
