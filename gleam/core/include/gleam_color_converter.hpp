// Conversions between the console's pixel formats and float colours.
#pragma once

#include <cstdint>

#include "gleam_vector_math.hpp"

namespace Gleam {

struct ColorConverter {
    struct RGBA16 {
        static uint16_t toRGBA(const float4 &color);
        static float4 toRGBAF(uint16_t value);
    };

    struct RGBA32 {
        static uint32_t toRGBA(const float4 &color);
        static float4 toRGBAF(uint32_t value);
    };

    struct D16 {
        static float toF(uint16_t value);
    };
};

} // namespace Gleam
