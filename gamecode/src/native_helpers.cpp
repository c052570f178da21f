/*
 * Computes 64-bit integer conversions, shifts and remainders on the host for translated guest
 * code. A routine reads its operands from the guest registers in the context, as word pairs or as
 * a floating-point value in f12, and either writes f0 or hands a 64-bit result to set_result_64.
 * native_helper_map then offers the routines by symbol name.
 */
#include "gamecode/native_helpers.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <kiln/registers.hpp>

namespace {

// The first register holds the high word: a0 = 0xFFFFFFFF with a1 = 0xFFFFFFFE reads as -2.
int64_t pair_a(const kiln_context* ctx) {
    return static_cast<int64_t>(kiln::join_words(kiln::arg_u32(ctx, 0), kiln::arg_u32(ctx, 1)));
}

int64_t pair_b(const kiln_context* ctx) {
    return static_cast<int64_t>(kiln::join_words(kiln::arg_u32(ctx, 2), kiln::arg_u32(ctx, 3)));
}

// The count of a 64-bit shift is a long long in a2:a3 like any second argument of the pair
// routines: its low word, in a3, modulo 64 (the game's own routines shift by the pair).
uint32_t shift_count(const kiln_context* ctx) {
    return kiln::arg_u32(ctx, 3) & 63;
}

// Truncation toward zero, saturating at the type's bounds; NaN gives 0.
int64_t to_signed(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // The bound is 2^63 because the type's maximum, 2^63 - 1, has no exact double; casting
    // anything from there up would be undefined.
    if (value >= 0x1p63) {
        return std::numeric_limits<int64_t>::max();
    }
    // Strict, since -2^63 itself fits the type and converts normally.
    if (value < -0x1p63) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

// Negative input gives 0 instead of wrapping, so -1.5 becomes 0.
uint64_t to_unsigned(double value) {
    if (std::isnan(value) || value <= 0.0) {
        return 0;
    }
    if (value >= 0x1p64) {
        return std::numeric_limits<uint64_t>::max();
    }
    return static_cast<uint64_t>(value);
}

// Truncating remainder; the most negative dividend by -1 gives 0 without a host fault.
int64_t remainder_of(int64_t a, int64_t b) {
    // A zero divisor gives 0 too. Otherwise the sign follows the dividend: -7 by 3 gives -1.
    if (b == 0 || b == -1) {
        return 0;
    }
    return a % b;
}

} // namespace

extern "C" void sv_ll_to_f(uint8_t*, kiln_context* ctx) {
    ctx->f0.fl = static_cast<float>(pair_a(ctx));
}

extern "C" void sv_ll_to_d(uint8_t*, kiln_context* ctx) {
    ctx->f0.d = static_cast<double>(pair_a(ctx));
}

extern "C" void sv_f_to_ll(uint8_t*, kiln_context* ctx) {
    kiln::set_result_64(ctx, static_cast<uint64_t>(to_signed(ctx->f12.fl)));
}

extern "C" void sv_d_to_ll(uint8_t*, kiln_context* ctx) {
    kiln::set_result_64(ctx, static_cast<uint64_t>(to_signed(ctx->f12.d)));
}

extern "C" void sv_f_to_ull(uint8_t*, kiln_context* ctx) {
    kiln::set_result_64(ctx, to_unsigned(ctx->f12.fl));
}

extern "C" void sv_d_to_ull(uint8_t*, kiln_context* ctx) {
    kiln::set_result_64(ctx, to_unsigned(ctx->f12.d));
}

// Shifts the pair as unsigned, so bits leaving the top are simply dropped.
extern "C" void sv_ll_lshift(uint8_t*, kiln_context* ctx) {
    kiln::set_result_64(ctx, static_cast<uint64_t>(pair_a(ctx)) << shift_count(ctx));
}

// Shifts the signed value, so the sign fills from the top: -8 by 1 gives -4.
extern "C" void sv_ll_rshift(uint8_t*, kiln_context* ctx) {
    kiln::set_result_64(ctx, static_cast<uint64_t>(pair_a(ctx) >> shift_count(ctx)));
}

extern "C" void sv_ll_mod(uint8_t*, kiln_context* ctx) {
    kiln::set_result_64(ctx, static_cast<uint64_t>(remainder_of(pair_a(ctx), pair_b(ctx))));
}

extern "C" void sv_ll_rem(uint8_t* rdram, kiln_context* ctx) {
    sv_ll_mod(rdram, ctx);
}

namespace gamecode {

const std::unordered_map<std::string, kiln_func_t>& native_helper_map() {
    // Built once, on the first call; callers share this one map by reference.
    static const std::unordered_map<std::string, kiln_func_t> map = [] {
        std::unordered_map<std::string, kiln_func_t> helpers;
        helpers.max_load_factor(1.0f);
        helpers = {
            {"__ll_to_f", sv_ll_to_f},     {"__ll_to_d", sv_ll_to_d},   {"__f_to_ll", sv_f_to_ll},
            {"__d_to_ll", sv_d_to_ll},     {"__f_to_ull", sv_f_to_ull}, {"__d_to_ull", sv_d_to_ull},
            {"__ll_lshift", sv_ll_lshift}, {"__ll_rshift", sv_ll_rshift}, {"__ll_mod", sv_ll_mod},
            {"__ll_rem", sv_ll_rem},
        };
        return helpers;
    }();
    return map;
}

} // namespace gamecode
