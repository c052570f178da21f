/*
 * Bridges guest calls to host services: each exported function decodes its arguments from the
 * register context, asks the host or computes, and stores the answer in a result register or at
 * guest addresses passed in a0 and a1. The small helpers at the top hold the shared conventions
 * for floats, booleans, 64-bit pairs and paired outputs. Nothing is kept in this code between
 * calls; settings, input and time come from the host modules on every call.
 */
#include "vale/guest_functions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "hostos/game_status.hpp"
#include "hostos/gfx.hpp"
#include "hostos/renderer.hpp"
#include "hostos/time.hpp"
#include "kiln/memory.hpp"
#include "kiln/registers.hpp"
#include "kilnui/menus.hpp"
#include "kilnui/setting_values.hpp"
#include "vale/input_devices.hpp"
#include "vale/render_capabilities.hpp"

namespace {

// Writes only the low half of f0; the high half keeps its old bits.
void set_float_result(kiln_context* ctx, float value) {
    ctx->f0.fl = value;
}

void set_bool_result(kiln_context* ctx, bool value) {
    ctx->r2 = value ? 1 : 0;
}

// Maps percent to a fraction, so 50 gives 0.5. The cast comes first because an integer division
// would drop the fraction.
float volume_fraction(int volume) {
    return static_cast<float>(volume) / 100.0f;
}

// Stores one word per axis, 1 for inverted and 0 for not. InvertBoth sets both, and a mode that is
// none of the three named here clears both.
void write_inverted_axes(uint8_t* rdram, const kiln_context* ctx, vale::CameraInvertMode mode) {
    const bool x = mode == vale::CameraInvertMode::InvertX || mode == vale::CameraInvertMode::InvertBoth;
    const bool y = mode == vale::CameraInvertMode::InvertY || mode == vale::CameraInvertMode::InvertBoth;
    kiln::guest_s32(rdram, kiln::arg_u32(ctx, 0)) = x ? 1 : 0;
    kiln::guest_s32(rdram, kiln::arg_u32(ctx, 1)) = y ? 1 : 0;
}

void write_float_pair(uint8_t* rdram, const kiln_context* ctx, float x, float y) {
    *kiln::guest_ptr<float>(rdram, kiln::arg_u32(ctx, 0)) = x;
    *kiln::guest_ptr<float>(rdram, kiln::arg_u32(ctx, 1)) = y;
}

// Joins two consecutive argument registers: first = 0 takes a0 as the high word and a1 as the low
// word.
uint64_t arg_pair(const kiln_context* ctx, int first) {
    return kiln::join_words(kiln::arg_u32(ctx, first), kiln::arg_u32(ctx, first + 1));
}

} // namespace

void vale::camera_input_from_stick(float x, float y, float* out_x, float* out_y) {
    constexpr float dead_zone = 0.05f;
    const float length = std::sqrt(y * y + x * x);
    // Returning here also keeps a centred stick, with length 0, away from the divisions below.
    if (length < dead_zone) {
        *out_x = 0.0f;
        *out_y = 0.0f;
        return;
    }
    // Dividing by the length keeps the direction while the magnitude is rescaled. A stick at
    // (0.525, 0) has scale 0.475 / 0.95 = 0.5 and reads as (0.5, 0).
    const float scale = (length - dead_zone) / (1.0f - dead_zone);
    *out_x = (x / length) * scale;
    *out_y = (y / length) * scale;
}

extern "C" void kiln_exit(uint8_t*, kiln_context*) {
    hostos::quit();
}

extern "C" void kiln_time_us(uint8_t*, kiln_context* ctx) {
    const int64_t microseconds = hostos::time_since_start().count() / 1000;
    // Only the low 32 bits are kept, so the value wraps after about 71 minutes. Intervals must be
    // taken as 32-bit unsigned differences.
    kiln::set_result_s32(ctx, static_cast<uint32_t>(microseconds));
}

extern "C" void kiln_get_target_framerate(uint8_t*, kiln_context* ctx) {
    const int32_t vis_per_frame = kiln::arg_s32(ctx, 0);
    // Converts VIs per frame to a rate at 60 VIs a second: 3 gives 20. Zero is handled apart to
    // avoid dividing by it.
    const int32_t original = vis_per_frame == 0 ? 0 : 60 / vis_per_frame;
    kiln::set_result_s32(ctx, hostos::get_target_framerate(static_cast<uint32_t>(original)));
}

extern "C" void kiln_get_aspect_ratio(uint8_t*, kiln_context* ctx) {
    const float game_ratio = ctx->f12.fl;
    float result = game_ratio;
    // Expanding only ever widens the picture. For a game ratio of 1.333, a 1920x1080 window gives
    // 1.778, while a 1000x800 window (1.25) leaves 1.333.
    if (hostos::renderer::get_graphics_config().ar_option == hostos::renderer::AspectRatio::Expand) {
        int width = 0;
        int height = 0;
        kilnui::get_window_size(width, height);
        // A window without height (minimised) has no ratio of its own.
        if (height > 0) {
            result = std::max(game_ratio, static_cast<float>(width) / static_cast<float>(height));
        }
    }
    set_float_result(ctx, result);
}

extern "C" void kiln_get_resolution_scale(uint8_t*, kiln_context* ctx) {
    set_float_result(ctx, hostos::get_resolution_scale());
}

extern "C" void kiln_high_precision_fb_enabled(uint8_t*, kiln_context* ctx) {
    set_bool_result(ctx, vale::renderer::GleamHighPrecisionFBEnabled());
}

extern "C" void kiln_get_targeting_mode(uint8_t*, kiln_context* ctx) {
    // The guest receives the enumerator's number, so the enum's values are part of the interface
    // with guest code.
    kiln::set_result_s32(ctx, static_cast<uint32_t>(vale::get_targeting_mode()));
}

extern "C" void kiln_get_bgm_volume(uint8_t*, kiln_context* ctx) {
    set_float_result(ctx, volume_fraction(vale::get_bgm_volume()));
}

extern "C" void kiln_get_sfx_volume(uint8_t*, kiln_context* ctx) {
    set_float_result(ctx, volume_fraction(vale::get_sfx_volume()));
}

extern "C" void kiln_get_voice_volume(uint8_t*, kiln_context* ctx) {
    set_float_result(ctx, volume_fraction(vale::get_voice_volume()));
}

extern "C" void kiln_get_low_health_beeps_enabled(uint8_t*, kiln_context* ctx) {
    set_bool_result(ctx, vale::get_low_health_beeps_enabled());
}

extern "C" void kiln_autosave_enabled(uint8_t*, kiln_context* ctx) {
    set_bool_result(ctx, vale::get_autosave_mode() == vale::AutosaveMode::On);
}

extern "C" void kiln_analog_cam_enabled(uint8_t*, kiln_context* ctx) {
    set_bool_result(ctx, vale::get_analog_cam_mode() == vale::AnalogCamMode::On);
}

extern "C" void kiln_get_inverted_axes(uint8_t* rdram, kiln_context* ctx) {
    write_inverted_axes(rdram, ctx, vale::get_camera_invert_mode());
}

extern "C" void kiln_get_analog_inverted_axes(uint8_t* rdram, kiln_context* ctx) {
    write_inverted_axes(rdram, ctx, vale::get_analog_camera_invert_mode());
}

extern "C" void kiln_update_inputs(uint8_t*, kiln_context*) {
    kiln::poll_inputs();
}

extern "C" void kiln_get_gyro_deltas(uint8_t* rdram, kiln_context* ctx) {
    float x = 0.0f;
    float y = 0.0f;
    kiln::get_gyro_deltas(&x, &y);
    write_float_pair(rdram, ctx, x, y);
}

extern "C" void kiln_get_mouse_deltas(uint8_t* rdram, kiln_context* ctx) {
    float x = 0.0f;
    float y = 0.0f;
    kiln::get_mouse_deltas(&x, &y);
    write_float_pair(rdram, ctx, x, y);
}

// Reads the right stick, applies the radial dead zone and only then writes to guest memory. The
// intermediate values stay in host locals, since the guest addresses are resolved in
// write_float_pair.
extern "C" void kiln_get_camera_inputs(uint8_t* rdram, kiln_context* ctx) {
    float x = 0.0f;
    float y = 0.0f;
    kiln::get_right_analog(&x, &y);
    float out_x = 0.0f;
    float out_y = 0.0f;
    vale::camera_input_from_stick(x, y, &out_x, &out_y);
    write_float_pair(rdram, ctx, out_x, out_y);
}

extern "C" void kiln_set_right_analog_suppressed(uint8_t*, kiln_context* ctx) {
    // Any nonzero a0 turns suppression on; 0 turns it off.
    kiln::set_right_analog_suppressed(kiln::arg_u32(ctx, 0) != 0);
}

extern "C" void __f_to_ll_kiln(uint8_t*, kiln_context* ctx) {
    const float value = ctx->f12.fl;
    int64_t result;
    // NaN compares false with everything, so without this test it would reach the final cast,
    // which is undefined for it.
    if (std::isnan(value)) {
        result = 0;
    } else if (value >= 9223372036854775808.0f) { // 2^63
        result = std::numeric_limits<int64_t>::max();
    } else if (value < -9223372036854775808.0f) {
        // The comparison above is strict because -2^63 itself fits in the result type and converts
        // normally.
        result = std::numeric_limits<int64_t>::min();
    } else {
        // The value is now in range, and the cast drops the fraction towards zero: -2.7 becomes
        // -2.
        result = static_cast<int64_t>(value);
    }
    kiln::set_result_64(ctx, static_cast<uint64_t>(result));
}

extern "C" void __ll_to_d_kiln(uint8_t*, kiln_context* ctx) {
    // The pair is read as signed before converting. Magnitudes above 2^53 may be rounded, as a
    // double has 53 significant bits.
    ctx->f0.d = static_cast<double>(static_cast<int64_t>(arg_pair(ctx, 0)));
}

extern "C" void __ll_lshift_kiln(uint8_t*, kiln_context* ctx) {
    // The low six bits of the count sit in a3, so a2 is not needed. The mask also keeps the host
    // shift defined: a count of 64 shifts by 0 and 65 by 1.
    const uint32_t shift = kiln::arg_u32(ctx, 3) & 63;
    kiln::set_result_64(ctx, arg_pair(ctx, 0) << shift);
}

extern "C" void __ll_rshift_kiln(uint8_t*, kiln_context* ctx) {
    const uint32_t shift = kiln::arg_u32(ctx, 3) & 63;
    // The signed cast makes the shift copy the sign bit, so -8 shifted by 1 gives -4. Shifting the
    // unsigned pair would bring in zeros.
    kiln::set_result_64(ctx, static_cast<uint64_t>(static_cast<int64_t>(arg_pair(ctx, 0)) >> shift));
}

extern "C" void kiln_powf(uint8_t*, kiln_context* ctx) {
    // Both arguments are floats, which selects the single-precision overload of std::pow.
    set_float_result(ctx, std::pow(ctx->f12.fl, ctx->f14.fl));
}

// These bodies touch neither registers nor guest memory, so a caller that reads v0 afterwards
// finds whatever it held before the call.
extern "C" void osDpGetCounters_kiln(uint8_t*, kiln_context*) {}
extern "C" void osPiReadIo_kiln(uint8_t*, kiln_context*) {}
extern "C" void osPfsInit_kiln(uint8_t*, kiln_context*) {}
extern "C" void rmonPrintf_kiln(uint8_t*, kiln_context*) {}
extern "C" void osUnmapTLB_kiln(uint8_t*, kiln_context*) {}
extern "C" void __osGetTLBHi_kiln(uint8_t*, kiln_context*) {}
