/*
 * Calls the native helpers directly, each with a null first argument and a register context built
 * by hand. A 64-bit integer travels as two registers, high word first: operands in r4:r5 and
 * r6:r7, the result in r2:r3. Floating-point operands go in f12 and results come back in f0. The
 * contexts start out patterned, so a test can check the untouched slots as well as the result.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "gamecode/native_helpers.hpp"

namespace {

constexpr uint64_t all_ones = 0xFFFFFFFFFFFFFFFFull;

// Every register slot filled with a distinct pattern, so that a change outside the result shows.
kiln_context patterned_context() {
    kiln_context ctx;
    auto* words = reinterpret_cast<uint64_t*>(&ctx);
    for (size_t i = 0; i < 64; i++) {
        words[i] = 0xA5A5000000000000ull | i;
    }
    ctx.f_odd = nullptr;
    ctx.status_reg = 0x12345678;
    ctx.mips3_float_mode = 0;
    return ctx;
}

// Whether every 64-bit slot but those listed is as patterned_context left it.
void expect_only_changed(const kiln_context& ctx, std::initializer_list<size_t> changed) {
    const auto* words = reinterpret_cast<const uint64_t*>(&ctx);
    for (size_t i = 0; i < 64; i++) {
        // A listed slot is only exempt, not required to change, so the result value needs its own
        // check.
        if (std::find(changed.begin(), changed.end(), i) == changed.end()) {
            EXPECT_EQ(words[i], 0xA5A5000000000000ull | i) << "slot " << i;
        }
    }
}

// Slot numbers in the 64-word view: r2, r3, and f0 right after the 32 general registers.
constexpr size_t v0 = 2, v1 = 3, f0 = 32;

void set_pair(kiln_context& ctx, uint64_t a0, uint64_t a1) {
    ctx.r4 = a0;
    ctx.r5 = a1;
}

// Drops the upper 32 bits of both registers, so a missing sign extension does not show here: r2 =
// 0xFFFFFFFF and r3 = 0xFFFFFFFE still give -2.
int64_t result(const kiln_context& ctx) {
    return static_cast<int64_t>((ctx.r2 << 32) | (ctx.r3 & 0xFFFFFFFF));
}

} // namespace

TEST(NativeHelpers, MapHoldsTheTenLibultraNames) {
    const auto& map = gamecode::native_helper_map();
    EXPECT_EQ(map.size(), 10u);
    EXPECT_EQ(map.at("__ll_mod"), sv_ll_mod);
    EXPECT_EQ(map.at("__ll_rem"), sv_ll_rem);
    EXPECT_EQ(map.at("__f_to_ull"), sv_f_to_ull);
    EXPECT_FALSE(map.contains("__ull_rshift"));
    EXPECT_FALSE(map.contains("__ull_divremi"));
}

TEST(NativeHelpers, IntegerToFloatUsesOnlyTheLowWords) {
    struct Case {
        uint64_t a0, a1;
        double as_double;
        float as_single;
    };
    // The first two rows fill the upper half of one register, then the other, and both must read
    // as -1. 2^63 - 1 has 63 significant bits and rounds up to 2^63 in both formats.
    const Case cases[] = {
        {0xFFFFFFFFFFFFFFFFull, 0x00000000FFFFFFFFull, -1.0, -1.0f},
        {0x00000000FFFFFFFFull, 0xDEADBEEFFFFFFFFFull, -1.0, -1.0f},
        {0x7FFFFFFF, 0xFFFFFFFF, 0x1p63, 0x1p63f},
        {0, 16777217, 16777217.0, 16777216.0f}, // ties to even
        {0, 16777219, 16777219.0, 16777220.0f},
    };
    for (const Case& c : cases) {
        kiln_context ctx = patterned_context();
        set_pair(ctx, c.a0, c.a1);
        sv_ll_to_d(nullptr, &ctx);
        EXPECT_EQ(ctx.f0.d, c.as_double);

        ctx = patterned_context();
        set_pair(ctx, c.a0, c.a1);
        const uint32_t high_before = ctx.f0.u32h;
        sv_ll_to_f(nullptr, &ctx);
        EXPECT_EQ(ctx.f0.fl, c.as_single);
        EXPECT_EQ(ctx.f0.u32h, high_before) << "a single result keeps the slot's upper half";
    }
}

TEST(NativeHelpers, FloatToIntegerTruncatesAndSaturates) {
    struct Case {
        double value;
        bool single;
        bool is_unsigned;
        uint64_t expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Signed, 2^63 is one past the maximum and clamps, while -2^63 fits exactly. Unsigned, -1.0
    // clamps to 0 and -0.5 truncates to it. The rows marked single hold values that the cast to
    // float keeps unchanged.
    const Case cases[] = {
        {-2.5, true, false, static_cast<uint64_t>(-2)},
        {2.9, false, false, 2},
        {nan, true, false, 0},
        {nan, false, true, 0},
        {0x1p63, false, false, 0x7FFFFFFFFFFFFFFFull},
        {-0x1p70, true, false, 0x8000000000000000ull},
        {-0x1p63, false, false, 0x8000000000000000ull},
        {-1.0, true, true, 0},
        {-0.5, false, true, 0},
        {0x1p64, true, true, all_ones},
        {0x1p63, false, true, 0x8000000000000000ull},
        {std::numeric_limits<double>::infinity(), false, true, all_ones},
    };
    for (const Case& c : cases) {
        kiln_context ctx = patterned_context();
        if (c.single) {
            ctx.f12.fl = static_cast<float>(c.value);
        } else {
            ctx.f12.d = c.value;
        }
        // Kept as raw bits, because a NaN would compare unequal to itself as a double.
        const uint64_t f12 = ctx.f12.u64;
        kiln_func_t helper = c.is_unsigned ? (c.single ? sv_f_to_ull : sv_d_to_ull) : (c.single ? sv_f_to_ll : sv_d_to_ll);
        helper(nullptr, &ctx);
        EXPECT_EQ(static_cast<uint64_t>(result(ctx)), c.expected) << c.value;
        // Each register must hold its half sign-extended, which result() masks away:
        // 0x8000000000000000 means r2 = 0xFFFFFFFF80000000 and r3 = 0.
        EXPECT_EQ(ctx.r2, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(c.expected >> 32))));
        EXPECT_EQ(ctx.r3, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(c.expected))));
        EXPECT_EQ(ctx.f12.u64, f12);
    }
}

// The count is a long long in a2:a3, as the game's code passes it: a2 holds its high word (0 or
// sign bits for any real count), a3 the low word that counts modulo 64.
TEST(NativeHelpers, ShiftsTakeTheLowWordOfTheCountPairModulo64) {
    struct Case {
        kiln_func_t helper;
        uint32_t high, low;
        uint64_t count;
        uint64_t expected;
    };
    // 65 mod 64 shifts by 1. Right shifts are arithmetic, so bit 63 shifted by 63 gives all ones,
    // and 126 mod 64 = 62 brings bit 62 down to 1.
    const Case cases[] = {
        {sv_ll_lshift, 0, 1, 4, 16},
        {sv_ll_lshift, 0, 1, 65, 2},
        {sv_ll_lshift, 0x12345678, 0x9ABCDEF0, 64, 0x123456789ABCDEF0ull},
        {sv_ll_lshift, 0, 0x80000000, 1, 0x100000000ull},
        {sv_ll_lshift, 0, 1, 0x100000000ull | 4, 16}, // the high word does not count
        {sv_ll_rshift, 0xFFFFFFFF, 0xFFFFFF00, 4, static_cast<uint64_t>(-16)},
        {sv_ll_rshift, 0xFFFFFFFF, 0xFFFFFFF8, 1, static_cast<uint64_t>(-4)},
        {sv_ll_rshift, 0x80000000, 0, 63, all_ones},
        {sv_ll_rshift, 0x40000000, 0, 126, 1},
        {sv_ll_rshift, 0x40000000, 0, static_cast<uint64_t>(-2), 1}, // a negative count, -2 mod 64
    };
    for (const Case& c : cases) {
        kiln_context ctx = patterned_context();
        set_pair(ctx, c.high, c.low);
        ctx.r6 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(c.count >> 32)));
        ctx.r7 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(c.count)));
        c.helper(nullptr, &ctx);
        EXPECT_EQ(static_cast<uint64_t>(result(ctx)), c.expected) << c.count;
        // Slots 4 to 7 hold the operands instead of the pattern, so they are exempt along with the
        // result.
        expect_only_changed(ctx, {v0, v1, 4, 5, 6, 7});
    }
}

TEST(NativeHelpers, RemainderTruncatesForBothNames) {
    struct Case {
        int64_t a, b, expected;
    };
    // The sign follows the dividend. A zero divisor gives 0, and so does the minimum with -1,
    // though C++ defines neither for the plain operator. 2^63 leaves 2 when divided by 3, hence
    // -2.
    const Case cases[] = {
        {7, -2, 1},
        {-7, 2, -1},
        {-7, -2, -1},
        {123456789012345, 0, 0},
        {std::numeric_limits<int64_t>::min(), -1, 0},
        {std::numeric_limits<int64_t>::min(), 3, -2},
    };
    for (kiln_func_t helper : {sv_ll_mod, sv_ll_rem}) {
        for (const Case& c : cases) {
            kiln_context ctx = patterned_context();
            // The halves go in zero-extended here: -7 becomes 0xFFFFFFFF and 0xFFFFFFF9.
            set_pair(ctx, static_cast<uint64_t>(c.a) >> 32, static_cast<uint32_t>(c.a));
            ctx.r6 = static_cast<uint64_t>(c.b) >> 32;
            ctx.r7 = static_cast<uint32_t>(c.b);
            helper(nullptr, &ctx);
            EXPECT_EQ(result(ctx), c.expected) << c.a << " % " << c.b;
            expect_only_changed(ctx, {v0, v1, 4, 5, 6, 7});
        }
    }
}

TEST(NativeHelpers, ConversionsChangeOnlyTheirResult) {
    // The pattern itself serves as the operand, since only the changed slots matter. The operand
    // registers are not listed, so they must survive too.
    kiln_context ctx = patterned_context();
    sv_ll_to_d(nullptr, &ctx);
    expect_only_changed(ctx, {f0});
    ctx = patterned_context();
    sv_d_to_ll(nullptr, &ctx);
    expect_only_changed(ctx, {v0, v1});
}
