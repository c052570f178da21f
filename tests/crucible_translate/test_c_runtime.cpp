// The C runtime's word divides: their results are words sign-extended to the register's 64 bits,
// whatever the quotient's top bit, as the 64-bit MIPS registers hold them.

#include <cstdint>

#include <gtest/gtest.h>

extern "C" {
void c_runtime_probe_div(uint32_t a, uint32_t b, uint64_t* lo, uint64_t* hi);
void c_runtime_probe_divu(uint32_t a, uint32_t b, uint64_t* lo, uint64_t* hi);
}

namespace {

TEST(CRuntime, WordDividesSignExtendTheirQuotientAndRemainder) {
    struct Case {
        bool is_unsigned;
        uint32_t a, b;
        uint64_t lo, hi;
    };
    const Case cases[] = {
        {true, 0xFFFFFFFF, 1, 0xFFFFFFFFFFFFFFFF, 0},
        {true, 0x80000000, 1, 0xFFFFFFFF80000000, 0},
        {true, 0xFFFFFFFF, 0x80000000, 1, 0x7FFFFFFF},
        {true, 0xFFFFFFFE, 0xFFFFFFFF, 0, 0xFFFFFFFFFFFFFFFE},
        {true, 7, 2, 3, 1},
        {true, 5, 0, 0xFFFFFFFFFFFFFFFF, 5},
        {false, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFF80000000, 0},
        {false, 0xFFFFFFF9, 2, 0xFFFFFFFFFFFFFFFD, 0xFFFFFFFFFFFFFFFF},
    };
    for (const Case& c : cases) {
        uint64_t lo = 0, hi = 0;
        (c.is_unsigned ? c_runtime_probe_divu : c_runtime_probe_div)(c.a, c.b, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << (c.is_unsigned ? "divu " : "div ") << std::hex << c.a << " / " << c.b;
        EXPECT_EQ(hi, c.hi) << (c.is_unsigned ? "divu " : "div ") << std::hex << c.a << " % " << c.b;
    }
}

} // namespace
