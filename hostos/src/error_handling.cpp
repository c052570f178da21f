#include "hostos/error_handling.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostos/callbacks.hpp"

namespace hostos::error_handling {

void message_box(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    if (auto* callback = get_error_handling_callbacks().message_box) {
        callback(text);
    }
}

void quick_exit(const char* file, int line, const char* function, int status) {
    // The source file by its name alone: no message for the user carries a path of the build.
    const char* slash = file != nullptr ? std::strrchr(file, '/') : nullptr;
    const char* name = slash != nullptr ? slash + 1 : file;
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, name, line);
    std::fflush(stdout);
    std::fflush(stderr);
    // Runs the handlers registered with std::at_quick_exit (the program writes what must not be
    // lost), but no exit handlers and no static destructors.
    std::quick_exit(status);
}

void fatal_error(std::string_view text, CallSite caller) {
    std::fprintf(stderr, "%.*s", static_cast<int>(text.size()), text.data());
    quick_exit(caller.file, caller.line, caller.function, 1);
}

} // namespace hostos::error_handling
