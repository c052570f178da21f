// Reading arguments from and writing results to a guest register context, following the MIPS
// o32 convention that translated code uses: a0-a3 in r4-r7, further argument words on the guest
// stack from sp + 0x10, results in v0 (r2) and v1 (r3).
#pragma once

#include <cstdint>

#include "kiln/context.hpp"
#include "kiln/memory.hpp"

namespace kiln {

// The low 32 bits of a0 (n = 0) to a3 (n = 3).
inline uint32_t arg_u32(const kiln_context* ctx, int n) {
    const gpr* args = &ctx->r4;
    return static_cast<uint32_t>(args[n]);
}

inline int32_t arg_s32(const kiln_context* ctx, int n) {
    return static_cast<int32_t>(arg_u32(ctx, n));
}

// Stack argument word k (k >= 4), at sp + 4k.
inline uint32_t stack_arg_u32(uint8_t* rdram, const kiln_context* ctx, int k) {
    return guest_u32(rdram, ctx->r29 + 4 * k);
}

// A 64-bit value split over two 32-bit words, high word first.
constexpr uint64_t join_words(uint32_t high, uint32_t low) {
    return (static_cast<uint64_t>(high) << 32) | low;
}

constexpr gpr sign_extend(uint32_t value) {
    return static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

inline void set_result_s32(kiln_context* ctx, uint32_t value) {
    ctx->r2 = sign_extend(value);
}

inline void set_result_u32(kiln_context* ctx, uint32_t value) {
    ctx->r2 = value;
}

// A 64-bit result: v0 takes the high word, v1 the low word, each sign-extended.
inline void set_result_64(kiln_context* ctx, uint64_t value) {
    ctx->r2 = sign_extend(static_cast<uint32_t>(value >> 32));
    ctx->r3 = sign_extend(static_cast<uint32_t>(value));
}

} // namespace kiln
