#include "hostos/error_handling.hpp"

#include <cstdio>
#include <cstdlib>

#include "hostos/callbacks.hpp"

namespace hostos::error_handling {

void message_box(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    if (auto* callback = get_error_handling_callbacks().message_box) {
        callback(text);
    }
}

void quick_exit(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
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
