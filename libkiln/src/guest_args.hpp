// Unpacking guest arguments and writing guest results in the runtime's game functions.
#pragma once

#include <cstdint>

#include "kiln/context.hpp"
#include "kiln/memory.hpp"

namespace kiln {

// The low 32 bits of a register: a 32-bit argument or guest address.
inline uint32_t arg_u32(gpr reg) {
    return static_cast<uint32_t>(reg);
}

// Stack argument k (k >= 4) of the calling function: the word at sp + 4k.
inline uint32_t stack_arg(uint8_t* rdram, const kiln_context* ctx, uint32_t k) {
    return guest_u32(rdram, arg_u32(ctx->r29) + 4 * k);
}

// Stores a 32-bit result in v0, sign-extended.
inline void set_result(kiln_context* ctx, uint32_t value) {
    ctx->r2 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

} // namespace kiln
