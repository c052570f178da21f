/*
 * Calls status register, fatal trap and 64-bit arithmetic entry points directly and compares what
 * they leave in a kiln_context. Each test sets the registers it needs, makes the call and reads
 * the registers back, so the context is the only channel for operands and results. Calls that end
 * the process run inside exit tests, which check both the exit code and the printed message. The
 * arithmetic cases go through a table of whole 64-bit values that are split into register halves
 * on the way in and again for the comparison.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "kiln/registers.hpp"
#include "kiln/traps.hpp"

namespace {

kiln_context fresh_context() {
    kiln_context ctx{};
    kiln::set_float_mode(&ctx, false);
    return ctx;
}

// Runs a fatal call with stdout sent to stderr, where death tests look for the message.
#define EXPECT_STDOUT_EXIT(statement, text)                                                   \
    EXPECT_EXIT(                                                                              \
        {                                                                                     \
            dup2(STDERR_FILENO, STDOUT_FILENO);                                               \
            statement;                                                                        \
        },                                                                                    \
        ::testing::ExitedWithCode(1), text)

} // namespace

TEST(StatusRegister, FrChangesMoveTheOddFloatViewBothWays) {
    kiln_context ctx = fresh_context();
    // Seeded directly rather than through cop0_status_write, so that the first write below differs
    // from the held value in the FR bit alone; a change in bit 0, for one, would end the process.
    ctx.status_reg = 0x20000001;
    auto* base = reinterpret_cast<uint8_t*>(&ctx);

    // f_odd points into the context itself, so its distance from the start of the context tells
    // which view is active: 264 with FR set and 260 with it clear, four bytes apart.
    cop0_status_write(&ctx, 0x20000001 | kiln::status_fr_bit);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd) - base, 264);
    EXPECT_EQ(ctx.mips3_float_mode, 1);
    EXPECT_EQ(ctx.status_reg, 0x20000001 | kiln::status_fr_bit);

    cop0_status_write(&ctx, 0x20000001);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd) - base, 260);
    EXPECT_EQ(ctx.mips3_float_mode, 0);
    EXPECT_EQ(ctx.status_reg, 0x20000001u);

    // Writing the value already held is always accepted and changes nothing.
    cop0_status_write(&ctx, 0x20000001);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd) - base, 260);
}

TEST(StatusRegister, ReadIsSignExtended) {
    kiln_context ctx = fresh_context();
    // Bit 31 is set, so the upper half must fill with ones; a zero-extending read would give
    // 0x0000000080000004 instead.
    ctx.status_reg = 0x80000004;
    EXPECT_EQ(cop0_status_read(&ctx), 0xFFFFFFFF80000004ull);
}

TEST(TrapsDeathTest, EndTheProcessWithTheirMessage) {
    // The threadsafe style runs the test binary again for each exit test instead of carrying on
    // from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kiln_context ctx = fresh_context();
    // The write asks for FR and bit 0 together, yet the message names only 0x00000001: the FR bit
    // is masked out of the report.
    EXPECT_STDOUT_EXIT(cop0_status_write(&ctx, kiln::status_fr_bit | 0x1),
                       "Unhandled status register bits changed: 0x00000001\n");
    EXPECT_STDOUT_EXIT(switch_error("func_80001000", 0x80001010, 0x80050000),
                       "Switch-case out of bounds in func_80001000 at 0x80001010 for jump table at 0x80050000\n");
    EXPECT_STDOUT_EXIT(do_break(0x80001234), "Encountered break at original vram 0x80001234\n");
}

namespace {

// Operands and result are whole 64-bit values here; the halves appear only when load_operands and
// the checks split them.
struct Math64Case {
    const char* name;
    kiln_func_t func;
    uint64_t a;
    uint64_t b;
    uint64_t expected;
};

// Puts the high word of a in r4 and its low word in r5, and b likewise in r6 and r7. For a = -100,
// r4 becomes all ones and r5 becomes 0xFFFFFFFFFFFFFF9C.
void load_operands(kiln_context& ctx, uint64_t a, uint64_t b) {
    // Registers hold sign-extended words; only their low halves count.
    ctx.r4 = kiln::sign_extend(static_cast<uint32_t>(a >> 32));
    ctx.r5 = kiln::sign_extend(static_cast<uint32_t>(a));
    ctx.r6 = kiln::sign_extend(static_cast<uint32_t>(b >> 32));
    ctx.r7 = kiln::sign_extend(static_cast<uint32_t>(b));
}

} // namespace

TEST(Math64, IntegerEntryPointsSplitTheirResultOverV0AndV1) {
    constexpr uint64_t min64 = 0x8000000000000000ull;
    constexpr uint64_t minus1 = ~0ull;
    // Division by zero and the minimum divided by -1 are undefined in C++, so the helpers need
    // fixed answers for them: a quotient of 0, a remainder equal to the dividend, and the minimum
    // itself.
    const Math64Case cases[] = {
        {"udiv", __udivdi3_kiln, 100, 7, 14},
        {"udiv large", __ull_div_kiln, 0xFFFFFFFFFFFFFFFEull, 2, 0x7FFFFFFFFFFFFFFFull},
        {"udiv by zero", __udivdi3_kiln, 1234, 0, 0},
        {"sdiv", __divdi3_kiln, static_cast<uint64_t>(-100), 7, static_cast<uint64_t>(-14)},
        {"sdiv by zero", __ll_div_kiln, 55, 0, 0},
        {"sdiv min by -1", __ll_div_kiln, min64, minus1, min64},
        {"sdiv by -1", __divdi3_kiln, 5, minus1, static_cast<uint64_t>(-5)},
        {"urem", __umoddi3_kiln, 100, 7, 2},
        {"urem by zero", __ull_rem_kiln, 0x123456789ull, 0, 0x123456789ull},
        {"mul", __ll_mul_kiln, 0xFFFFFFFF, 2, 0x1FFFFFFFEull},
        {"mul wraps", __ll_mul_kiln, min64, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kiln_context ctx{};
        // r8 carries neither an operand nor a result, so its marker must survive the call.
        ctx.r8 = 0x5A5A;
        load_operands(ctx, c.a, c.b);
        // The memory argument is null because these helpers work on registers alone.
        c.func(nullptr, &ctx);
        // Each half is sign-extended on its own. For 0x7FFFFFFFFFFFFFFF, r2 is 0x7FFFFFFF while r3
        // is 0xFFFFFFFFFFFFFFFF.
        EXPECT_EQ(ctx.r2, kiln::sign_extend(static_cast<uint32_t>(c.expected >> 32)));
        EXPECT_EQ(ctx.r3, kiln::sign_extend(static_cast<uint32_t>(c.expected)));
        EXPECT_EQ(ctx.r8, 0x5A5Au);
    }
}

// The expected registers are written out as literals, so a mistake in sign_extend cannot cancel
// itself out as it could in the table test.
TEST(Math64, DocumentedRegisterValues) {
    kiln_context ctx{};
    load_operands(ctx, 0x8000000000000000ull, ~0ull);
    __ll_div_kiln(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF80000000ull);
    EXPECT_EQ(ctx.r3, 0u);

    ctx = {};
    // This operand is left without sign extension. The product 0x1FFFFFFFE splits into a high word
    // of 1 and a low word of 0xFFFFFFFE, which is then extended.
    ctx.r5 = 0xFFFFFFFF;
    ctx.r7 = 2;
    __ll_mul_kiln(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 1u);
    EXPECT_EQ(ctx.r3, 0xFFFFFFFFFFFFFFFEull);

    // A sign-extended a1 contributes only its low word.
    ctx = {};
    // If the upper half of r5 leaked into the dividend, r2 would come back as all ones instead of
    // 0.
    ctx.r5 = 0xFFFFFFFF80000000ull;
    ctx.r7 = 1;
    __udivdi3_kiln(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(ctx.r3, 0xFFFFFFFF80000000ull);
}

TEST(Math64, ConversionsWriteOnlyF0) {
    kiln_context ctx{};
    // Both words all ones make 2^64 - 1, which a double cannot hold exactly; the literal in the
    // check rounds to the same double, 2^64.
    ctx.r4 = 0xFFFFFFFF;
    ctx.r5 = 0xFFFFFFFF;
    ctx.r2 = 77;
    __ull_to_d_kiln(nullptr, &ctx);
    EXPECT_EQ(ctx.f0.d, 18446744073709551615.0);
    EXPECT_EQ(ctx.r2, 77u);

    // The marker in the upper half shows that a float result replaces only the low 32 bits of f0.
    ctx.f0.u64 = 0xDEADBEEF00000000ull;
    ctx.r4 = 0;
    ctx.r5 = 3;
    __ull_to_f_kiln(nullptr, &ctx);
    EXPECT_EQ(ctx.f0.fl, 3.0f);
    EXPECT_EQ(ctx.f0.u32h, 0xDEADBEEFu);
}
