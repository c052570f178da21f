// Files the program writes whole: dumps, presets, window placement, a texture pack's database.
// Whatever was found under the name being made (a link, a FIFO, a device) is removed, never
// followed or opened, so a write never reaches another file and never blocks.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace hostos {

// Writes size bytes to the open descriptor fd, again after an interrupted or partial write. False,
// with errno telling why, when a write fails.
bool write_all(int fd, const void* bytes, std::size_t size);

// Makes the file at path afresh (whatever is under the name is removed first; a folder is not)
// and writes size bytes into it. Empty on success; otherwise the reason (e.g. "No space left on
// device"), for the caller's own line naming the file, and nothing is left under the name.
std::string write_new_file(const std::filesystem::path& path, const void* bytes, std::size_t size);

// Writes size bytes as the whole file at path: into "<path>.temp" (by write_new_file), renamed
// over path once written, so that path is at every moment either the old file or the new one
// whole. Empty on success; otherwise the reason, and the temporary file is removed.
std::string write_whole_file(const std::filesystem::path& path, const void* bytes, std::size_t size);

inline std::string write_whole_file(const std::filesystem::path& path, std::string_view text) {
    return write_whole_file(path, text.data(), text.size());
}

} // namespace hostos
