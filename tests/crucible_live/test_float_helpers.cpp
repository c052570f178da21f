/*
 * Checks the conversions from float and double to 32-bit and 64-bit integers, and the control
 * register that sets the host's rounding mode. The round, ceil and floor helpers must give one
 * result under the four modes, while the cvt helpers must follow the mode that set_cop1_cs chose
 * before the call. That mode belongs to the running thread and outlasts a test body, so the
 * fixture puts it back to 0, round to nearest, before the next test starts.
 */
#include "crucible/float_helpers.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <future>
#include <thread>

namespace {

using namespace Crucible;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();
constexpr double inf_d = std::numeric_limits<double>::infinity();

// Restores the default rounding mode after a test that changes it.
class FloatHelpers : public testing::Test {
protected:
    void TearDown() override { set_cop1_cs(0); }
};

TEST_F(FloatHelpers, FixedRulesIgnoreTheRoundingMode) {
    struct Case {
        const char* what;
        int64_t (*call)();
        int64_t expected;
    };
    // Words are widened to 64 bits so that one column holds both sizes. Halves round away from
    // zero: 2.5 gives 3. A round to a word goes through 64 bits and keeps the low word: 3e9 - 2^32
    // = -1294967296, 1e30 saturates to INT64_MAX with the low word -1, and minus infinity to
    // INT64_MIN with the low word 0.
    const Case cases[] = {
        {"round.w.s 2.5", [] { return int64_t{do_round_w_s(2.5f)}; }, 3},
        {"round.w.s -2.5", [] { return int64_t{do_round_w_s(-2.5f)}; }, -3},
        {"round.w.s 3.5", [] { return int64_t{do_round_w_s(3.5f)}; }, 4},
        {"round.w.d 2.5", [] { return int64_t{do_round_w_d(2.5)}; }, 3},
        {"round.l.d -2.5", [] { return do_round_l_d(-2.5); }, -3},
        {"round.l.s 0.49", [] { return do_round_l_s(0.49f); }, 0},
        {"ceil.w.d -0.5", [] { return int64_t{do_ceil_w_d(-0.5)}; }, 0},
        {"floor.w.d -0.5", [] { return int64_t{do_floor_w_d(-0.5)}; }, -1},
        {"ceil.l.s 1.25", [] { return do_ceil_l_s(1.25f); }, 2},
        {"floor.l.d -1.25", [] { return do_floor_l_d(-1.25); }, -2},
        // Beyond the 32-bit range: ceil and floor saturate, round keeps the low word.
        {"ceil.w.s 3e9", [] { return int64_t{do_ceil_w_s(3e9f)}; }, 0x7FFFFFFF},
        {"floor.w.d -3e9", [] { return int64_t{do_floor_w_d(-3e9)}; }, INT32_MIN},
        {"round.w.s 3e9", [] { return int64_t{do_round_w_s(3e9f)}; }, -1294967296},
        {"round.l.d 1e30", [] { return do_round_l_d(1e30); }, INT64_MAX},
        {"floor.l.s -1e30", [] { return do_floor_l_s(-1e30f); }, INT64_MIN},
        {"round.w.d 1e30 (saturated low word)", [] { return int64_t{do_round_w_d(1e30)}; }, -1},
        // Infinities saturate as values beyond the range do; -0 gives 0.
        {"round.w.s inf", [] { return int64_t{do_round_w_s(inf_f)}; }, -1},
        {"round.w.d -inf", [] { return int64_t{do_round_w_d(-inf_d)}; }, 0},
        {"ceil.w.s inf", [] { return int64_t{do_ceil_w_s(inf_f)}; }, INT32_MAX},
        {"floor.w.d -inf", [] { return int64_t{do_floor_w_d(-inf_d)}; }, INT32_MIN},
        {"round.l.s -inf", [] { return do_round_l_s(-inf_f); }, INT64_MIN},
        {"ceil.l.d inf", [] { return do_ceil_l_d(inf_d); }, INT64_MAX},
        {"floor.w.s -0", [] { return int64_t{do_floor_w_s(-0.0f)}; }, 0},
        // The ends of the ranges: 2^63 is the first double beyond int64, -2^63 the last within.
        {"ceil.l.d 2^63", [] { return do_ceil_l_d(9223372036854775808.0); }, INT64_MAX},
        {"floor.l.d -2^63", [] { return do_floor_l_d(-9223372036854775808.0); }, INT64_MIN},
        {"round.l.d 2^63 - 1024", [] { return do_round_l_d(9223372036854774784.0); }, 0x7FFFFFFFFFFFFC00},
        {"round.w.d 2^31 - 0.5", [] { return int64_t{do_round_w_d(2147483647.5)}; }, INT32_MIN},
        {"floor.w.d 2^31 - 0.5", [] { return int64_t{do_floor_w_d(2147483647.5)}; }, INT32_MAX},
        {"round.w.d 0.49999999999999994", [] { return int64_t{do_round_w_d(0.49999999999999994)}; }, 0},
    };
    for (int mode : {0, 1, 2, 3}) {
        set_cop1_cs(mode);
        for (const Case& c : cases) {
            EXPECT_EQ(c.call(), c.expected) << c.what << " in mode " << mode;
        }
    }
}

TEST_F(FloatHelpers, CvtFollowsTheRoundingMode) {
    struct Case {
        uint32_t mode;
        int32_t w_of_2_5;
        int64_t l_of_minus_2_5;
    };
    // The modes are 0 nearest with ties to even, 1 towards zero, 2 up and 3 down. Halves tell them
    // apart: 2.5 gives 3 in mode 2 alone, and -2.5 gives -3 in mode 3 alone.
    const Case cases[] = {{0, 2, -2}, {1, 2, -2}, {2, 3, -2}, {3, 2, -3}};
    for (const Case& c : cases) {
        set_cop1_cs(c.mode);
        EXPECT_EQ(do_cvt_w_s(2.5f), c.w_of_2_5) << "mode " << c.mode;
        EXPECT_EQ(do_cvt_w_d(2.5), c.w_of_2_5) << "mode " << c.mode;
        EXPECT_EQ(do_cvt_l_s(-2.5f), c.l_of_minus_2_5) << "mode " << c.mode;
        EXPECT_EQ(do_cvt_l_d(-2.5), c.l_of_minus_2_5) << "mode " << c.mode;
    }
    set_cop1_cs(0);
    // The cvt helpers keep the low word of a 64-bit result just as round does, so 3e9 wraps while
    // infinity gives -1.
    EXPECT_EQ(do_cvt_w_d(3e9), -1294967296);
    EXPECT_EQ(do_cvt_w_s(inf_f), -1);
    EXPECT_EQ(do_cvt_w_d(-inf_d), 0);
    EXPECT_EQ(do_cvt_l_s(inf_f), INT64_MAX);
    // This is the next double below -2^63, so it lies outside the range and saturates.
    EXPECT_EQ(do_cvt_l_d(-9223372036854777856.0), INT64_MIN);
    EXPECT_EQ(do_cvt_w_d(2147483646.5), 2147483646); // ties to even
    EXPECT_EQ(do_cvt_w_d(-0.5), 0);
}

TEST_F(FloatHelpers, NanGivesZero) {
    // The four tables share one order, so the index printed on a failure names the operation: 0
    // round, 1 ceil, 2 floor, 3 cvt.
    int32_t (*words_s[])(float) = {do_round_w_s, do_ceil_w_s, do_floor_w_s, do_cvt_w_s};
    int32_t (*words_d[])(double) = {do_round_w_d, do_ceil_w_d, do_floor_w_d, do_cvt_w_d};
    int64_t (*longs_s[])(float) = {do_round_l_s, do_ceil_l_s, do_floor_l_s, do_cvt_l_s};
    int64_t (*longs_d[])(double) = {do_round_l_d, do_ceil_l_d, do_floor_l_d, do_cvt_l_d};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(words_s[i](nan_f), 0) << i;
        EXPECT_EQ(words_d[i](nan_d), 0) << i;
        EXPECT_EQ(longs_s[i](nan_f), 0) << i;
        EXPECT_EQ(longs_d[i](nan_d), 0) << i;
    }
}

TEST_F(FloatHelpers, ControlRegisterKeepsOnlyTheRoundingField) {
    set_cop1_cs(0x01000003);
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    EXPECT_EQ(get_cop1_cs(), 3u);
    const int modes[] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    for (uint32_t field = 0; field < 4; field++) {
        // Sets the thirty bits above the field, none of which may show when the register is read
        // back. The field values 0 to 3 are the indexes of `modes`.
        set_cop1_cs(0xFFFFFFFC | field);
        EXPECT_EQ(std::fegetround(), modes[field]);
        EXPECT_EQ(get_cop1_cs(), field);
    }
}

TEST_F(FloatHelpers, RoundingModeIsPerThread) {
    // A thread that is already running keeps its mode when another thread changes its own.
    std::promise<void> changed;
    // No rounding field can read as 99, so a reader that did not store its result is noticed.
    uint32_t other = 99;
    // Started before the mode changes, because a new thread begins with the floating-point
    // environment of its creator. The promise then holds its read back until the change is made;
    // the lambda is mutable because waiting uses the future it owns.
    std::thread reader([&, done = changed.get_future()]() mutable {
        done.wait();
        other = get_cop1_cs();
    });
    set_cop1_cs(2);
    changed.set_value();
    reader.join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(get_cop1_cs(), 2u);
}

} // namespace
