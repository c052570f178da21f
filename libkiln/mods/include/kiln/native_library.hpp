// Native mod libraries: the platform's shared libraries, opened with every symbol bound at once
// and kept local to the library.
#pragma once

#include <cstddef>
#include <filesystem>

namespace kiln::mods::native {

// Appended to a library's name to make its file name.
inline constexpr const char* library_extension = ".so";

// The opened library, or null.
void* open_library(const std::filesystem::path& path);
// The address of a symbol of an opened library, or null.
void* find_symbol(void* library, const char* name);
void close_library(void* library);
// The size in bytes the library declares for the symbol at an address found by find_symbol;
// false when it is not known.
bool symbol_size(const void* address, size_t& size);

} // namespace kiln::mods::native
