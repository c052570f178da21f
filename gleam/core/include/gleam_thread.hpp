// Naming and sleeping of the calling thread.
#pragma once

#include <cstdint>
#include <string>

namespace Gleam {

struct Thread {
    // Names longer than the platform allows are cut to fit.
    static void setCurrentThreadName(const std::string &name);
    static void sleepMilliseconds(uint32_t milliseconds);
};

} // namespace Gleam
