// Pixel formats of the render hardware interface: DXGI formats, numbered in DXGI order.
#pragma once

#include <cstdint>

namespace Gleam {

enum class RenderFormat : uint32_t {
    UNKNOWN,
    R32G32B32A32_TYPELESS,
    R32G32B32A32_FLOAT,
    R32G32B32A32_UINT,
    R32G32B32A32_SINT,
    R32G32B32_TYPELESS,
    R32G32B32_FLOAT,
    R32G32B32_UINT,
    R32G32B32_SINT,
    R16G16B16A16_TYPELESS,
    R16G16B16A16_FLOAT,
    R16G16B16A16_UNORM,
    R16G16B16A16_UINT,
    R16G16B16A16_SNORM,
    R16G16B16A16_SINT,
    R32G32_TYPELESS,
    R32G32_FLOAT,
    R32G32_UINT,
    R32G32_SINT,
    R8G8B8A8_TYPELESS,
    R8G8B8A8_UNORM,
    R8G8B8A8_UINT,
    R8G8B8A8_SNORM,
    R8G8B8A8_SINT,
    B8G8R8A8_UNORM,
    R16G16_TYPELESS,
    R16G16_FLOAT,
    R16G16_UNORM,
    R16G16_UINT,
    R16G16_SNORM,
    R16G16_SINT,
    R32_TYPELESS,
    D32_FLOAT,
    R32_FLOAT,
    R32_UINT,
    R32_SINT,
    R8G8_TYPELESS,
    R8G8_UNORM,
    R8G8_UINT,
    R8G8_SNORM,
    R8G8_SINT,
    R16_TYPELESS,
    R16_FLOAT,
    D16_UNORM,
    R16_UNORM,
    R16_UINT,
    R16_SNORM,
    R16_SINT,
    R8_TYPELESS,
    R8_UNORM,
    R8_UINT,
    R8_SNORM,
    R8_SINT,
    BC1_TYPELESS,
    BC1_UNORM,
    BC1_UNORM_SRGB,
    BC2_TYPELESS,
    BC2_UNORM,
    BC2_UNORM_SRGB,
    BC3_TYPELESS,
    BC3_UNORM,
    BC3_UNORM_SRGB,
    BC4_TYPELESS,
    BC4_UNORM,
    BC4_SNORM,
    BC5_TYPELESS,
    BC5_UNORM,
    BC5_SNORM,
    BC6H_TYPELESS,
    BC6H_UF16,
    BC6H_SF16,
    BC7_TYPELESS,
    BC7_UNORM,
    BC7_UNORM_SRGB,
};

namespace detail {

inline constexpr uint32_t RenderFormatCount = 74;

// Bytes per texel, or per 4x4 block for the block-compressed formats (BC1 and later).
inline constexpr uint8_t RenderFormatSizes[RenderFormatCount] = {
    1,                              // UNKNOWN
    16, 16, 16, 16,                 // R32G32B32A32
    12, 12, 12, 12,                 // R32G32B32
    8,  8,  8,  8,  8, 8,           // R16G16B16A16
    8,  8,  8,  8,                  // R32G32
    4,  4,  4,  4,  4, 4,           // R8G8B8A8, B8G8R8A8_UNORM
    4,  4,  4,  4,  4, 4,           // R16G16
    4,  4,  4,  4,  4,              // R32, D32
    2,  2,  2,  2,  2,              // R8G8
    2,  2,  2,  2,  2, 2, 2,        // R16, D16
    1,  1,  1,  1,  1,              // R8
    8,  8,  8,                      // BC1
    16, 16, 16,                     // BC2
    16, 16, 16,                     // BC3
    8,  8,  8,                      // BC4
    1,  16, 16,                     // BC5
    1,  16, 16,                     // BC6H
    1,  16, 16,                     // BC7
};

// The DXGI number of every format.
inline constexpr uint8_t RenderFormatDXGI[RenderFormatCount] = {
    0,                              // UNKNOWN
    1,  2,  3,  4,                  // R32G32B32A32
    5,  6,  7,  8,                  // R32G32B32
    9,  10, 11, 12, 13, 14,         // R16G16B16A16
    15, 16, 17, 18,                 // R32G32
    27, 28, 30, 31, 32,             // R8G8B8A8 (the sRGB format, 29, is left out)
    87,                             // B8G8R8A8_UNORM
    33, 34, 35, 36, 37, 38,         // R16G16
    39, 40, 41, 42, 43,             // R32_TYPELESS, D32_FLOAT, R32
    48, 49, 50, 51, 52,             // R8G8
    53, 54, 55, 56, 57, 58, 59,     // R16_TYPELESS, R16_FLOAT, D16_UNORM, R16
    60, 61, 62, 63, 64,             // R8
    70, 71, 72,                     // BC1
    73, 74, 75,                     // BC2
    76, 77, 78,                     // BC3
    79, 80, 81,                     // BC4
    82, 83, 84,                     // BC5
    94, 95, 96,                     // BC6H
    97, 98, 99,                     // BC7
};

static_assert(sizeof(RenderFormatSizes) == RenderFormatCount && sizeof(RenderFormatDXGI) == RenderFormatCount);

} // namespace detail

// Bytes per texel, or per 4x4 block of a block-compressed format; 1 for unknown values.
constexpr uint32_t RenderFormatSize(RenderFormat format) {
    const uint32_t index = static_cast<uint32_t>(format);
    return index < detail::RenderFormatCount ? detail::RenderFormatSizes[index] : 1;
}

// The format of a DXGI format number (as a DDS header carries it); UNKNOWN for the DXGI
// formats left out of RenderFormat.
constexpr RenderFormat toRenderFormat(uint32_t dxgiFormat) {
    if (dxgiFormat == 0) return RenderFormat::UNKNOWN;
    for (uint32_t i = 1; i < detail::RenderFormatCount; i++) {
        if (detail::RenderFormatDXGI[i] == dxgiFormat) return static_cast<RenderFormat>(i);
    }
    return RenderFormat::UNKNOWN;
}

} // namespace Gleam
