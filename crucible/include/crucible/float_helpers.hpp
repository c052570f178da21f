// Float rounding and conversion helpers that translated code calls by address, and the mapping of
// the FPU control/status register onto the host's rounding mode.
//
// The generated code does plain float arithmetic, comparisons, int-to-float conversions and
// truncating conversions itself; these helpers cover the MIPS conversions whose rounding rule the
// host does not offer inline. They keep no state: the only state is the calling host thread's
// rounding mode, so a guest thread's ctc1 affects only its own host thread.
//
// Out-of-range values saturate and NaN gives 0. round.w and cvt.w convert through 64 bits and
// keep the low word of that result; ceil.w and floor.w saturate at the 32-bit limits.
#pragma once

#include <cstdint>

namespace Crucible {

// Round to nearest, ties away from zero (not to even), whatever the current mode.
int32_t do_round_w_s(float value);
int32_t do_round_w_d(double value);
int64_t do_round_l_s(float value);
int64_t do_round_l_d(double value);
// Toward plus infinity.
int32_t do_ceil_w_s(float value);
int32_t do_ceil_w_d(double value);
int64_t do_ceil_l_s(float value);
int64_t do_ceil_l_d(double value);
// Toward minus infinity.
int32_t do_floor_w_s(float value);
int32_t do_floor_w_d(double value);
int64_t do_floor_l_s(float value);
int64_t do_floor_l_d(double value);
// In the current rounding mode.
int32_t do_cvt_w_s(float value);
int32_t do_cvt_w_d(double value);
int64_t do_cvt_l_s(float value);
int64_t do_cvt_l_d(double value);

// What cfc1 of the FPU control/status register reads: the rounding-mode field (bits 0-1) of the
// host thread's mode; every other bit reads 0.
uint32_t get_cop1_cs();
// ctc1: sets the host thread's rounding mode from bits 0-1 (0 nearest, 1 toward zero, 2 toward
// plus infinity, 3 toward minus infinity); the other bits are not kept.
void set_cop1_cs(uint32_t value);

} // namespace Crucible
