/*
 * Works out whole-pixel positions and sizes for tile copies, and for framebuffers reread at
 * another texel size. No width or height leaves here as zero or above MaxTextureDimension.
 */
#include "gleam_framebuffer_operations.hpp"

#include <algorithm>
#include <cmath>

namespace Gleam {

namespace {

uint32_t scaled(float value, uint32_t low) {
    const double r = std::round(double(value));
    // Written as a negated test so that NaN, which fails every comparison, returns low instead of
    // reaching the integer cast.
    if (!(r >= double(low))) {
        return low;
    }
    return r >= double(MaxTextureDimension) ? MaxTextureDimension : uint32_t(r);
}

} // namespace

TileCopyGeometry scaleTileCopy(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, float2 scale) {
    TileCopyGeometry g;
    const float w = right > left ? float(right - left) : 0.0f;
    const float h = bottom > top ? float(bottom - top) : 0.0f;
    g.width = scaled(scale.x * w, 1);
    g.height = scaled(scale.y * h, 1);
    g.left = scaled(scale.x * float(left), 0);
    g.top = scaled(scale.y * float(top), 0);
    return g;
}

ReinterpretGeometry reinterpretGeometry(uint32_t width, uint32_t height, uint8_t sourceSiz, uint8_t destinationSiz) {
    ReinterpretGeometry g;
    uint64_t w = width;
    if (destinationSiz > sourceSiz) {
        // Each siz step halves the width here: 320 wide from siz 0 to 2 gives d = 2, width 80,
        // texelScale 4. The other branch doubles it.
        const uint32_t d = std::min<uint32_t>(destinationSiz - sourceSiz, 31);
        w >>= d;
        g.texelScale = float(1u << d);
    } else if (destinationSiz < sourceSiz) {
        const uint32_t d = std::min<uint32_t>(sourceSiz - destinationSiz, 31);
        w <<= d;
        g.texelScale = 1.0f / float(1u << d);
    }
    g.width = uint32_t(std::clamp<uint64_t>(w, 1, MaxTextureDimension));
    g.height = std::clamp<uint32_t>(height, 1, MaxTextureDimension);
    return g;
}

} // namespace Gleam
