// Property checks inside fuzz entries: a failed check prints what was expected and aborts, which
// both the fuzzer and the seeded test report as a failure.
#pragma once

#include <cstdio>
#include <cstdlib>

#define SV_FUZZ_CHECK(condition)                                                                   \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
