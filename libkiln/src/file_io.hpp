// Crash-safe writes for the runtime's own files (reads go through hostos/input_file.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace kiln {

// Writes path + ".temp", flushes it to disk and renames it over path, so that path holds either
// its old or its new content whatever happens. The temporary file is removed on failure.
bool write_file_atomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Flushes a file that was written through another stream to disk.
bool sync_file(const std::filesystem::path& path);

// Flushes the folder entry of path (a rename inside it) to disk. Errors are ignored.
void sync_parent_folder(const std::filesystem::path& path);

// path with text appended to its whole file name ("general.json" -> "general.json.bak").
std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix);

} // namespace kiln
