#include <dlfcn.h>

#include "kiln/native_library.hpp"

void* kiln::mods::native::open_library(const std::filesystem::path& path) {
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* kiln::mods::native::find_symbol(void* library, const char* name) {
    return library == nullptr ? nullptr : dlsym(library, name);
}

void kiln::mods::native::close_library(void* library) {
    if (library != nullptr) {
        dlclose(library);
    }
}
