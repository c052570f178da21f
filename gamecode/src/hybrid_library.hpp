// A dynamic library of native versions of game functions (hybrid mode of the live build).
#pragma once

#include <string>

#include <kiln/context.hpp>

namespace gamecode::detail {

class HybridLibrary {
public:
    // Opens the library for good (its code may run at any time); false with
    // "hybrid: dlopen failed: ..." on standard error.
    bool open(const char* path);
    // The library's own definition of a name, or null. Definitions in the libraries it depends
    // on do not count: a C library's acos is not the game's.
    kiln_func_t find(const std::string& name) const;

private:
    void* handle_ = nullptr;
    std::string file_name_;
};

} // namespace gamecode::detail
