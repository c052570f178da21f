// Where a call was made, for messages that name their caller.
#pragma once

namespace hostos {

// Taken as a defaulted parameter (`CallSite caller = CallSite::current()`), it holds the file,
// line and function of the call. It stands in for std::source_location, which the clang and
// standard library pairing of the fuzzing build cannot provide; the compiler builtins it uses
// work with every compiler the project is built with.
struct CallSite {
    const char* file = "";
    int line = 0;
    const char* function = "";

    static constexpr CallSite current(const char* file = __builtin_FILE(), int line = __builtin_LINE(),
                                      const char* function = __builtin_FUNCTION()) {
        return {file, line, function};
    }
};

} // namespace hostos
