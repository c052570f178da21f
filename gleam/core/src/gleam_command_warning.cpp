/*
 * Builds a warning's message from a printf-style format, measuring the text first and then writing
 * it.
 */
#include "gleam_command_warning.hpp"

#include <cstdarg>
#include <cstdio>

namespace Gleam {

CommandWarning CommandWarning::format(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list measureArgs;
    // Measuring uses up its va_list, so it gets a copy and the original stays fresh for writing.
    va_copy(measureArgs, args);
    const int length = vsnprintf(nullptr, 0, format, measureArgs);
    va_end(measureArgs);

    CommandWarning warning;
    if (length > 0) {
        // The string's own terminator slot takes vsnprintf's terminating zero.
        warning.message.resize(static_cast<size_t>(length));
        vsnprintf(warning.message.data(), static_cast<size_t>(length) + 1, format, args);
    }
    va_end(args);
    return warning;
}

} // namespace Gleam
