// Runtime functions that translated code calls where native code cannot go on by itself:
// coprocessor-0 status accesses, fatal traps, and the 64-bit integer arithmetic entry points
// that replace the game's compiler-support routines.
#pragma once

#include <cstdint>

#include "kiln/context.hpp"

namespace kiln {
// The FR bit of the status register: selects the floating-point register model.
inline constexpr uint32_t status_fr_bit = 0x4000000;
} // namespace kiln

extern "C" {

// Writes the status register. Only the FR bit may change; any other changed bit ends the
// process with status 1.
void cop0_status_write(kiln_context* ctx, uint32_t value);
// The status register, sign-extended from 32 bits.
gpr cop0_status_read(kiln_context* ctx);

// A jump-table index out of range: prints the location and ends the process with status 1.
[[noreturn]] void switch_error(const char* func, uint32_t vram, uint32_t jtbl);
// A MIPS break instruction: prints the location and ends the process with status 1.
[[noreturn]] void do_break(uint32_t vram);

// 64-bit arithmetic on register pairs: A = a0:a1, B = a2:a3 (low words of each register);
// the result goes to v0 (high word) and v1 (low word), each sign-extended.
void __udivdi3_kiln(uint8_t* rdram, kiln_context* ctx);
void __ull_div_kiln(uint8_t* rdram, kiln_context* ctx);
void __divdi3_kiln(uint8_t* rdram, kiln_context* ctx);
void __ll_div_kiln(uint8_t* rdram, kiln_context* ctx);
void __umoddi3_kiln(uint8_t* rdram, kiln_context* ctx);
void __ull_rem_kiln(uint8_t* rdram, kiln_context* ctx);
void __ll_mul_kiln(uint8_t* rdram, kiln_context* ctx);
// A as an unsigned 64-bit integer, converted into f0 (double, or the low word as a float).
void __ull_to_d_kiln(uint8_t* rdram, kiln_context* ctx);
void __ull_to_f_kiln(uint8_t* rdram, kiln_context* ctx);

} // extern "C"
