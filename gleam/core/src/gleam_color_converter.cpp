/*
 * Converts colours between floats and packed 16-bit or 32-bit values, and 16-bit depth to floats;
 * each float channel is packed through toChannel8.
 */
#include "gleam_color_converter.hpp"

#include <algorithm>
#include <cmath>

namespace Gleam {

// A float channel to 8 bits, rounded to nearest with ties toward zero. NaN becomes 0.
static uint32_t toChannel8(float value) {
    // fmax picks 0 over a NaN, and the clamp keeps the cast below within range, where it would
    // otherwise be undefined.
    const float scaled = std::fmin(std::fmax(value * 255.0f, 0.0f), 255.0f);
    const uint32_t truncated = static_cast<uint32_t>(scaled);
    return (scaled - static_cast<float>(truncated)) > 0.5f ? truncated + 1 : truncated;
}

uint16_t ColorConverter::RGBA16::toRGBA(const float4 &color) {
    const uint32_t r = toChannel8(color.x), g = toChannel8(color.y), b = toChannel8(color.z), a = toChannel8(color.w);
    // Colour channels drop their low 3 bits without rounding, while any non-zero 8-bit alpha sets
    // the alpha bit.
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | (a != 0 ? 1 : 0));
}

float4 ColorConverter::RGBA16::toRGBAF(uint16_t value) {
    auto channel = [value](uint32_t shift) {
        const uint32_t c5 = (value >> shift) & 0x1F;
        // Repeating the top bits at the bottom makes 31 become 255, exactly 1.0, and 16 become
        // 132.
        return static_cast<float>((c5 << 3) | (c5 >> 2)) / 255.0f;
    };
    return {channel(11), channel(6), channel(1), (value & 1) ? 1.0f : 0.0f};
}

uint32_t ColorConverter::RGBA32::toRGBA(const float4 &color) {
    return (toChannel8(color.x) << 24) | (toChannel8(color.y) << 16) | (toChannel8(color.z) << 8) | toChannel8(color.w);
}

float4 ColorConverter::RGBA32::toRGBAF(uint32_t value) {
    auto channel = [value](uint32_t shift) { return static_cast<float>((value >> shift) & 0xFF) / 255.0f; };
    return {channel(24), channel(16), channel(8), channel(0)};
}

float ColorConverter::D16::toF(uint16_t value) {
    // Exponent in the top 3 bits, an 11-bit mantissa, and 2 bits of dz that are ignored.
    const int32_t exponent = value >> 13;
    const int32_t mantissa = (value >> 2) & 0x7FF;
    // Each exponent continues where the one before ended: exponent 0 starts at 0 in steps of 64,
    // exponent 1 at 131072 in steps of 32. Exponent 7 with mantissa 2047 gives 262143, that is
    // 1.0.
    const int32_t depth = (mantissa << std::max(6 - exponent, 0)) - (0x40000 >> exponent) + 0x40000;
    return static_cast<float>(depth) / 262143.0f;
}

} // namespace Gleam
