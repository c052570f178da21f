// Name sets that classify the libultra and C-library functions of a game's symbol context.
// Read-only after static initialisation; names are compared exactly.
#pragma once

#include <string>
#include <unordered_set>

namespace Crucible {

// Libultra routines that the runtime supplies as native code (all of them are also ignored).
extern const std::unordered_set<std::string> reimplemented_funcs;
// Functions that are never translated.
extern const std::unordered_set<std::string> ignored_funcs;
// Functions translated under the suffix "_kiln" so that they never clash with the host's C
// library. An ignored name takes precedence (setjmp, longjmp).
extern const std::unordered_set<std::string> renamed_funcs;

} // namespace Crucible
