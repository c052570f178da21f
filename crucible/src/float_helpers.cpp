// Compiled with -frounding-math: the conversions below must see the rounding mode of the moment.
#include "crucible/float_helpers.hpp"

#include <cfenv>
#include <cmath>
#include <limits>

namespace Crucible {
namespace {

// An integral double to int64, saturating; NaN gives 0.
int64_t saturate_64(double value) {
    // 2^63 is exact as a double, while the largest int64, 2^63 - 1, is not and would round up to
    // it. Hence >= at the top and a strict < at the bottom: -2^63 itself fits and goes through the
    // cast.
    constexpr double two_63 = 9223372036854775808.0;
    // NaN fails both range checks below, so without this test it would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= two_63) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value < -two_63) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

int32_t saturate_32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Both int32 limits are exact as doubles, so a value equal to a limit may return early with
    // the same result.
    if (value >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// The low word of the saturated 64-bit result.
int32_t low_word(double value) {
    // Wraps where saturate_32 clamps: 4294967296.0 gives 0 here and 2147483647 there.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(saturate_64(value))));
}

// Indexed by the two-bit mode, so the order must stay the inverse of the switch in get_cop1_cs.
constexpr int host_modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};

} // namespace

int32_t do_round_w_s(float value) { return low_word(std::round(static_cast<double>(value))); }
int32_t do_round_w_d(double value) { return low_word(std::round(value)); }
int64_t do_round_l_s(float value) { return saturate_64(std::round(static_cast<double>(value))); }
int64_t do_round_l_d(double value) { return saturate_64(std::round(value)); }

int32_t do_ceil_w_s(float value) { return saturate_32(std::ceil(static_cast<double>(value))); }
int32_t do_ceil_w_d(double value) { return saturate_32(std::ceil(value)); }
int64_t do_ceil_l_s(float value) { return saturate_64(std::ceil(static_cast<double>(value))); }
int64_t do_ceil_l_d(double value) { return saturate_64(std::ceil(value)); }

int32_t do_floor_w_s(float value) { return saturate_32(std::floor(static_cast<double>(value))); }
int32_t do_floor_w_d(double value) { return saturate_32(std::floor(value)); }
int64_t do_floor_l_s(float value) { return saturate_64(std::floor(static_cast<double>(value))); }
int64_t do_floor_l_d(double value) { return saturate_64(std::floor(value)); }

// A float widens to double exactly, so rounding the double rounds the float.
int32_t do_cvt_w_s(float value) { return low_word(std::nearbyint(static_cast<double>(value))); }
// nearbyint follows the host rounding mode that set_cop1_cs leaves behind: 2.5 gives 2 in mode 0
// and 3 in mode 2.
int32_t do_cvt_w_d(double value) { return low_word(std::nearbyint(value)); }
int64_t do_cvt_l_s(float value) { return saturate_64(std::nearbyint(static_cast<double>(value))); }
int64_t do_cvt_l_d(double value) { return saturate_64(std::nearbyint(value)); }

uint32_t get_cop1_cs() {
    switch (std::fegetround()) {
    case FE_TOWARDZERO:
        return 1;
    case FE_UPWARD:
        return 2;
    case FE_DOWNWARD:
        return 3;
    // FE_TONEAREST, and also a mode that the host cannot determine.
    default:
        return 0;
    }
}

void set_cop1_cs(uint32_t value) {
    // Only the low two bits count: 6 selects FE_UPWARD, and the index stays within the table.
    std::fesetround(host_modes[value & 3]);
}

} // namespace Crucible
