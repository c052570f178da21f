// Crash-safe writes for the runtime's own files (reads go through hostos/input_file.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>
#include <vector>

namespace kiln {

// Writes path + ".temp", flushes it to disk and renames it over path, so that path holds either
// its old or its new content whatever happens. The temporary file is removed on failure.
bool write_file_atomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Writes bytes to temp (made or truncated), flushes them to disk and calls replace, which renames
// temp over its file, all while holding a lock on temp: two writers of one file (two instances of
// the program) take turns rather than write into one temporary file together. False, with the
// reason in error, when temp cannot be opened, written or flushed (it is then removed) or when
// replace fails.
bool write_through_temp(const std::filesystem::path& temp, std::span<const uint8_t> bytes,
                        const std::function<bool(std::error_code& error)>& replace, std::error_code& error);

// Renames temp over path and flushes the folder; when the rename fails, temp is removed and the
// reason is in error.
bool rename_temp_over(const std::filesystem::path& temp, const std::filesystem::path& path, std::error_code& error);

// One line on stderr naming the file that could not be written and why: the failed write left
// the file as it was.
void report_write_failure(const std::filesystem::path& path, const std::error_code& error);

// Flushes a file that was written through another stream to disk.
bool sync_file(const std::filesystem::path& path);

// Flushes the folder entry of path (a rename inside it) to disk. Errors are ignored.
void sync_parent_folder(const std::filesystem::path& path);

// path with text appended to its whole file name ("general.json" -> "general.json.bak").
std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix);

} // namespace kiln
