/*
 * Runtime support for guest code: status register access, stops for states that cannot continue,
 * and 64-bit arithmetic helpers. The arithmetic helpers share one path: operands are joined from
 * pairs of argument words, and the result goes back into the context. The fatal paths print one
 * line and leave through a common exit that does not return.
 */
#include "kiln/traps.hpp"

#include <cstdio>
#include <cstdlib>

#include "kiln/registers.hpp"

namespace {

// Ends the process at once; output already printed still reaches its stream.
[[noreturn]] void exit_failure() {
    // _Exit skips stdio flushing, exit handlers and static destructors, so both streams are
    // flushed by hand first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

uint64_t operand_a(const kiln_context* ctx) {
    return kiln::join_words(kiln::arg_u32(ctx, 0), kiln::arg_u32(ctx, 1));
}

uint64_t operand_b(const kiln_context* ctx) {
    return kiln::join_words(kiln::arg_u32(ctx, 2), kiln::arg_u32(ctx, 3));
}

uint64_t unsigned_div(uint64_t a, uint64_t b) {
    return b == 0 ? 0 : a / b;
}

// A zero divisor gives back a itself, which together with the quotient 0 of unsigned_div keeps a =
// q * b + r true.
uint64_t unsigned_rem(uint64_t a, uint64_t b) {
    return b == 0 ? a : a % b;
}

// Truncating signed division in two's complement: dividing by -1 negates with wrap-around, so
// the smallest value stays itself instead of overflowing.
uint64_t signed_div(uint64_t a, uint64_t b) {
    if (b == 0) {
        return 0;
    }
    if (static_cast<int64_t>(b) == -1) {
        // Unsigned subtraction wraps: 5 gives 0xFFFFFFFFFFFFFFFB, the bits of -5. The signed
        // division INT64_MIN / -1 would be undefined behaviour.
        return 0 - a;
    }
    return static_cast<uint64_t>(static_cast<int64_t>(a) / static_cast<int64_t>(b));
}

} // namespace

extern "C" void cop0_status_write(kiln_context* ctx, uint32_t value) {
    // XOR keeps just the differing bits. The FR bit is applied and dropped from the set; a bit
    // left over ends the process before status_reg is stored.
    uint32_t changed = ctx->status_reg ^ value;
    if (changed & kiln::status_fr_bit) {
        kiln::set_float_mode(ctx, (value & kiln::status_fr_bit) != 0);
        changed &= ~kiln::status_fr_bit;
    }
    if (changed != 0) {
        std::printf("Unhandled status register bits changed: 0x%08X\n", changed);
        exit_failure();
    }
    ctx->status_reg = value;
}

extern "C" gpr cop0_status_read(kiln_context* ctx) {
    return kiln::sign_extend(ctx->status_reg);
}

extern "C" void switch_error(const char* func, uint32_t vram, uint32_t jtbl) {
    std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", func, vram, jtbl);
    exit_failure();
}

extern "C" void do_break(uint32_t vram) {
    std::printf("Encountered break at original vram 0x%08X\n", vram);
    exit_failure();
}

extern "C" void __udivdi3_kiln(uint8_t*, kiln_context* ctx) {
    kiln::set_result_64(ctx, unsigned_div(operand_a(ctx), operand_b(ctx)));
}

extern "C" void __ull_div_kiln(uint8_t* rdram, kiln_context* ctx) {
    __udivdi3_kiln(rdram, ctx);
}

extern "C" void __divdi3_kiln(uint8_t*, kiln_context* ctx) {
    kiln::set_result_64(ctx, signed_div(operand_a(ctx), operand_b(ctx)));
}

extern "C" void __ll_div_kiln(uint8_t* rdram, kiln_context* ctx) {
    __divdi3_kiln(rdram, ctx);
}

extern "C" void __umoddi3_kiln(uint8_t*, kiln_context* ctx) {
    kiln::set_result_64(ctx, unsigned_rem(operand_a(ctx), operand_b(ctx)));
}

extern "C" void __ull_rem_kiln(uint8_t* rdram, kiln_context* ctx) {
    __umoddi3_kiln(rdram, ctx);
}

// The low 64 bits of a product are the same for signed and unsigned operands, so one unsigned
// multiply serves both.
extern "C" void __ll_mul_kiln(uint8_t*, kiln_context* ctx) {
    kiln::set_result_64(ctx, operand_a(ctx) * operand_b(ctx));
}

extern "C" void __ull_to_d_kiln(uint8_t*, kiln_context* ctx) {
    ctx->f0.d = static_cast<double>(operand_a(ctx));
}

extern "C" void __ull_to_f_kiln(uint8_t*, kiln_context* ctx) {
    ctx->f0.fl = static_cast<float>(operand_a(ctx));
}
