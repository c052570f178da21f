/*
 * Loads a shared library and looks up functions by name; open records the loader's name for the
 * library, which find needs to tell its own symbols from others.
 */
#include "hybrid_library.hpp"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>

namespace gamecode::detail {

bool HybridLibrary::open(const char* path) {
    // RTLD_NOW binds undefined functions here, so a missing one fails the load instead of a later
    // call; RTLD_LOCAL keeps the symbols out of other libraries' lookups.
    handle_ = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        std::fprintf(stderr, "hybrid: dlopen failed: %s\n", ::dlerror());
        return false;
    }
    link_map* map = nullptr;
    if (::dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        std::fprintf(stderr, "hybrid: dlopen failed: %s\n", ::dlerror());
        handle_ = nullptr;
        return false;
    }
    file_name_ = map->l_name;
    return true;
}

kiln_func_t HybridLibrary::find(const std::string& name) const {
    void* symbol = handle_ ? ::dlsym(handle_, name.c_str()) : nullptr;
    Dl_info info;
    if (symbol == nullptr || ::dladdr(symbol, &info) == 0 || info.dli_fname == nullptr ||
        file_name_ != info.dli_fname) {
        return nullptr;
    }
    return reinterpret_cast<kiln_func_t>(symbol);
}

} // namespace gamecode::detail
