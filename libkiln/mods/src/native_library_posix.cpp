/*
 * Opens and closes native libraries through the dynamic loader, and finds their symbols and the
 * symbols' sizes.
 */
#include <dlfcn.h>
#include <link.h>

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

bool kiln::mods::native::symbol_size(const void* address, size_t& size) {
    Dl_info info{};
    void* entry = nullptr;
    // The loader also matches addresses inside a symbol, so the start is compared: only a symbol's
    // exact address gets a size.
    if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr ||
        info.dli_saddr != address) {
        return false;
    }
    size = static_cast<const ElfW(Sym)*>(entry)->st_size;
    return true;
}
