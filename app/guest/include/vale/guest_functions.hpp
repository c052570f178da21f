// Host functions that game code, the native patches and mods call as guest functions: native
// stand-ins for a few libultra and compiler-runtime routines, and the readers of the program's
// settings, input and time.
//
// Each takes the guest memory base and the caller's registers: integer arguments in a0-a3 (their
// low 32 bits), singles in f12 and f14; results in v0 (and v1), sign-extended, or in f0. Guest
// addresses are the low 32 bits of their registers, so every access stays in the guest memory
// reservation. 64-bit values travel as register pairs, high word first. A function without a
// result leaves every register as it was. All are exported under these names with C linkage.
#pragma once

#include <cstdint>

#include "gamecode/guest_helpers.hpp"
#include "kiln/context.hpp"

namespace vale {

// The right stick with a radial dead zone of 0.05: shorter deflections read as (0, 0), longer ones
// are rescaled so the dead zone's edge maps to 0 and a full deflection keeps its length.
void camera_input_from_stick(float x, float y, float* out_x, float* out_y);

} // namespace vale

extern "C" {

// Memory, output and process (boot_osPiRawStartDma, kiln_load_overlays and kiln_puts are the
// game code bridge's: gamecode/guest_helpers.hpp).
void kiln_exit(uint8_t* rdram, kiln_context* ctx);
void kiln_time_us(uint8_t* rdram, kiln_context* ctx);            // v0: microseconds, 32 bits

// Settings and display.
void kiln_get_target_framerate(uint8_t* rdram, kiln_context* ctx); // a0 VIs per game frame
void kiln_get_aspect_ratio(uint8_t* rdram, kiln_context* ctx);     // f12 the game's ratio
void kiln_get_resolution_scale(uint8_t* rdram, kiln_context* ctx);
void kiln_high_precision_fb_enabled(uint8_t* rdram, kiln_context* ctx);
void kiln_get_targeting_mode(uint8_t* rdram, kiln_context* ctx);
void kiln_get_bgm_volume(uint8_t* rdram, kiln_context* ctx);
void kiln_get_sfx_volume(uint8_t* rdram, kiln_context* ctx);
void kiln_get_voice_volume(uint8_t* rdram, kiln_context* ctx);
void kiln_get_low_health_beeps_enabled(uint8_t* rdram, kiln_context* ctx);
void kiln_autosave_enabled(uint8_t* rdram, kiln_context* ctx);
void kiln_analog_cam_enabled(uint8_t* rdram, kiln_context* ctx);
void kiln_get_inverted_axes(uint8_t* rdram, kiln_context* ctx);        // a0, a1: words x and y
void kiln_get_analog_inverted_axes(uint8_t* rdram, kiln_context* ctx); // a0, a1: words x and y

// Input.
void kiln_update_inputs(uint8_t* rdram, kiln_context* ctx);
void kiln_get_gyro_deltas(uint8_t* rdram, kiln_context* ctx);   // a0, a1: floats x and y
void kiln_get_mouse_deltas(uint8_t* rdram, kiln_context* ctx);  // a0, a1: floats x and y
void kiln_get_camera_inputs(uint8_t* rdram, kiln_context* ctx); // a0, a1: floats x and y
void kiln_set_right_analog_suppressed(uint8_t* rdram, kiln_context* ctx);

// The game's compiler-runtime arithmetic.
void __f_to_ll_kiln(uint8_t* rdram, kiln_context* ctx);   // f12 -> v0:v1, saturating, NaN -> 0
void __ll_to_d_kiln(uint8_t* rdram, kiln_context* ctx);   // a0:a1 -> f0 double
void __ll_lshift_kiln(uint8_t* rdram, kiln_context* ctx); // a0:a1 << (a2:a3 mod 64) -> v0:v1
void __ll_rshift_kiln(uint8_t* rdram, kiln_context* ctx); // a0:a1 >> (a2:a3 mod 64), arithmetic
void kiln_powf(uint8_t* rdram, kiln_context* ctx);        // powf(f12, f14) -> f0

// libultra routines this program has no use for: they return at once.
void osDpGetCounters_kiln(uint8_t* rdram, kiln_context* ctx);
void osPiReadIo_kiln(uint8_t* rdram, kiln_context* ctx);
void osPfsInit_kiln(uint8_t* rdram, kiln_context* ctx);
void rmonPrintf_kiln(uint8_t* rdram, kiln_context* ctx);
void osUnmapTLB_kiln(uint8_t* rdram, kiln_context* ctx);
void __osGetTLBHi_kiln(uint8_t* rdram, kiln_context* ctx);

} // extern "C"
