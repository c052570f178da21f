// Native versions of the game's libultra 64-bit arithmetic and conversion routines that the
// runtime has no entry point for. They are never called by name: the live build binds each at
// the guest address of the libultra routine it stands for, through native_helper_map.
//
// Register pairs: a 64-bit integer argument is (low word of a0) << 32 | (low word of a1), the
// second one a2:a3; a 64-bit result goes to v0 (high word) and v1 (low word), each
// sign-extended. Floats come in f12 and go out in f0 (a single in the low half only). Nothing
// else is changed. Conversions to integers saturate, and NaN gives 0.
#pragma once

#include <string>
#include <unordered_map>

#include <kiln/context.hpp>

extern "C" {
void sv_ll_to_f(uint8_t* rdram, kiln_context* ctx);   // signed a0:a1 -> f0 single
void sv_ll_to_d(uint8_t* rdram, kiln_context* ctx);   // signed a0:a1 -> f0 double
void sv_f_to_ll(uint8_t* rdram, kiln_context* ctx);   // f12 single -> signed v0:v1
void sv_d_to_ll(uint8_t* rdram, kiln_context* ctx);   // f12 double -> signed v0:v1
void sv_f_to_ull(uint8_t* rdram, kiln_context* ctx);  // f12 single -> unsigned v0:v1
void sv_d_to_ull(uint8_t* rdram, kiln_context* ctx);  // f12 double -> unsigned v0:v1
void sv_ll_lshift(uint8_t* rdram, kiln_context* ctx); // a0:a1 << (a2:a3 mod 64)
void sv_ll_rshift(uint8_t* rdram, kiln_context* ctx); // a0:a1 >> (a2:a3 mod 64), arithmetic
// Truncating remainder of signed a0:a1 by a2:a3 (the dividend's sign); 0 for a divisor of 0.
// Both names give the same result: the game's __ll_mod is not a floored modulo.
void sv_ll_mod(uint8_t* rdram, kiln_context* ctx);
void sv_ll_rem(uint8_t* rdram, kiln_context* ctx);
}

namespace gamecode {

// The ten helpers by the libultra name they stand for ("__ll_mod" -> sv_ll_mod).
const std::unordered_map<std::string, kiln_func_t>& native_helper_map();

} // namespace gamecode
