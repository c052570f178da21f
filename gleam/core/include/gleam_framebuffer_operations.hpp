// The sizes and push-constant blocks of the framebuffer operations' GPU passes: tile copies from
// an upscaled render target and the reinterpretation of a copy as another pixel size.
#pragma once

#include <cstdint>

#include "gleam_vector_math.hpp"

namespace Gleam {

// The largest side of a render target or copy texture.
constexpr uint32_t MaxTextureDimension = 16384;

struct TileCopyGeometry {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 1;
    uint32_t height = 1;
};

// A native rectangle [left, right) x [top, bottom) at a resolution scale, rounded to nearest
// (halves away from zero); sides of at least 1, everything within MaxTextureDimension.
TileCopyGeometry scaleTileCopy(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, float2 scale);

// Copy textures grow in steps of 32 texels.
constexpr uint32_t tileCopyTextureSize(uint32_t size) { return (size + 31) & ~31u; }

struct ReinterpretGeometry {
    uint32_t width = 1;
    uint32_t height = 1;
    // Source texels per destination texel along a row.
    float texelScale = 1.0f;
};

// A copy of width x height texels of sourceSiz read as destinationSiz texels: the row holds the
// same bytes, so the width scales by the size ratio.
ReinterpretGeometry reinterpretGeometry(uint32_t width, uint32_t height, uint8_t sourceSiz, uint8_t destinationSiz);

struct TextureCopyPushConstants {
    float sourceX;
    float sourceY;
    float width;
    float height;
};

static_assert(sizeof(TextureCopyPushConstants) == 16);

struct ReinterpretPushConstants {
    uint32_t width;
    uint32_t height;
    float texelScale;
    uint32_t sourceSiz;
    uint32_t sourceFmt;
    uint32_t destinationSiz;
    uint32_t destinationFmt;
    // paletteMode + 1 with a palette, else 0.
    uint32_t palette;
    uint32_t ditherPattern;
    uint32_t ditherSeed;
    uint32_t origin[2];
    uint32_t usesHDR;
    // The tile's palette number (0-15).
    uint32_t tilePalette;
};

static_assert(sizeof(ReinterpretPushConstants) == 56);

} // namespace Gleam
