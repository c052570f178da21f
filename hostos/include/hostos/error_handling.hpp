// Error reporting for the whole runtime.
#pragma once

#include <string_view>

#include "hostos/call_site.hpp"

namespace hostos::error_handling {

// Writes the text to standard error and shows it in the registered message box.
void message_box(const char* text);

// Prints "Exiting with exit status ..." (naming the source file without its folders) and ends the process at once with the status, without
// exit handlers or static destructors: std::quick_exit, which runs only the handlers registered
// with std::at_quick_exit. Standard output and error are flushed first.
[[noreturn]] void quick_exit(const char* file, int line, const char* function, int status);

// Writes the text to standard error and quick-exits with status 1, naming the caller.
[[noreturn]] void fatal_error(std::string_view text,
                              CallSite caller = CallSite::current());

} // namespace hostos::error_handling
