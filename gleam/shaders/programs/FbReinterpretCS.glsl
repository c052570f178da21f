#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"
#include "native_pixels.glsl"

// Reads a copy of an emulated image back as another pixel size and format, the way the console
// samples those bytes: a row holds the same bytes either way, so a narrower texel is a bit field
// of a wider pixel (its high bits first) and a wider texel joins consecutive pixels. Each texel
// is decoded as the texture unit decodes it from texture memory. Colour indices go through the
// palette when there is one: the TMEM bytes from its first entry on, each entry a 16-bit value
// (high byte first) repeated over 8 bytes; a 4-bit texel indexes it by its own value, a wider one
// by its first byte.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform FbReinterpretCB {
    uvec2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat;
    uint ditherPattern;
    uint ditherRandomSeed;
    uvec2 ditherOffset;
    uint usesHDR;
    // The tile's palette number (0-15): a 4-bit CI texel without a palette reads as it plus
    // 16 times this.
    uint tilePalette;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInputColor;
layout(set = 0, binding = 2) uniform utexture1D gInputTLUT;
layout(set = 0, binding = 3) writeonly uniform image2D gOutput;

const uint FmtRGBA = 0u;
const uint FmtYUV = 1u;
const uint FmtCI = 2u;
const uint FmtIA = 3u;
const uint FmtI = 4u;

// A source texel's bits as the console holds the pixel: 32-bit pixels are R, G, B, A from the
// most significant byte down.
uint sourceBits(ivec2 p) {
    ivec2 size = textureSize(gInputColor, 0);
    p = clamp(p, ivec2(0), size - 1);
    vec4 color = texelFetch(gInputColor, p, 0);
    uint siz = gConstants.srcSiz;
    if (siz == 3u) {
        return (channel8(color.r) << 24) | (channel8(color.g) << 16) | (channel8(color.b) << 8) | channel8(color.a);
    }
    return colorToNative(color, siz, 0u);
}

// Palette entry n in the form the texture's TLUT mode (other-mode H bits 14-15 in place, here
// plus 1) gives it: RGBA 5551 or intensity and alpha bytes; any other mode is opaque black.
vec4 paletteColor(uint n) {
    int last = max(textureSize(gInputTLUT, 0) - 1, 0);
    int e = int(n * 8u);
    uint v = (texelFetch(gInputTLUT, min(e, last), 0).r << 8) | texelFetch(gInputTLUT, min(e + 1, last), 0).r;
    uint mode = gConstants.tlutFormat - 1u;
    if (mode == 0x8000u) {
        return rgba5551ToColor(v);
    }
    if (mode == 0xC000u) {
        float i = float(v >> 8) / 255.0;
        return vec4(i, i, i, float(v & 0xFFu) / 255.0);
    }
    return vec4(0.0, 0.0, 0.0, 1.0);
}

float unit(uint v, uint bits) {
    return float(v) / float((1u << bits) - 1u);
}

vec4 bytes255(uint r, uint g, uint b, uint a) {
    return vec4(float(r), float(g), float(b), float(a)) / 255.0;
}

// Texel x of a row, its bits v. Formats 5-7 name no format: the texture unit reads them as
// intensity. YUV texels are opaque black.
vec4 decodeTexel(uint v, uint x) {
    uint siz = min(gConstants.dstSiz, 3u);
    uint fmt = min(gConstants.dstFmt, FmtI);
    uint bits = 4u << siz;
    if (gConstants.tlutFormat != 0u) {
        return paletteColor(siz == 0u ? v : v >> (bits - 8u));
    }
    if (fmt == FmtYUV) {
        return vec4(0.0, 0.0, 0.0, 1.0);
    }
    if (siz == 0u) {
        if (fmt == FmtIA) {
            float i = unit(v >> 1, 3u);
            return vec4(i, i, i, float(v & 1u));
        }
        if (fmt == FmtCI) {
            return vec4(float(((gConstants.tilePalette & 15u) << 4) | v) / 255.0);
        }
        return vec4(unit(v, 4u));
    }
    if (siz == 1u) {
        if (fmt == FmtIA) {
            float i = unit(v >> 4, 4u);
            return vec4(i, i, i, unit(v & 15u, 4u));
        }
        return vec4(unit(v, 8u));
    }
    uint b0 = (v >> (bits - 8u)) & 0xFFu;
    uint b1 = (v >> (bits - 16u)) & 0xFFu;
    if (siz == 2u) {
        if (fmt == FmtRGBA) {
            return rgba5551ToColor(v);
        }
        if (fmt == FmtIA) {
            return bytes255(b0, b0, b0, b1);
        }
        return bytes255(b0, b1, b0, b1);
    }
    uint b2 = (v >> 8) & 0xFFu;
    uint b3 = v & 0xFFu;
    if (fmt == FmtRGBA) {
        return bytes255(b0, b1, b2, b3);
    }
    // Other 32-bit texels: an odd texel shows its first two bytes, an even one its last two.
    return (x & 1u) != 0u ? bytes255(b0, b1, b0, b1) : bytes255(b2, b3, b2, b3);
}

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(pixel, gConstants.resolution))) {
        return;
    }
    uint srcBits = 4u << min(gConstants.srcSiz, 3u);
    uint dstBits = 4u << min(gConstants.dstSiz, 3u);
    int y = int(pixel.y);
    uint value = 0u;
    if (dstBits <= srcBits) {
        // A bit field of one source pixel.
        uint ratio = srcBits / dstBits;
        uint sx = uint(float(pixel.x) * gConstants.sampleScale);
        uint part = pixel.x % ratio;
        uint bits = sourceBits(ivec2(int(sx), y));
        uint shift = srcBits - dstBits * (part + 1u);
        uint mask = dstBits >= 32u ? 0xFFFFFFFFu : ((1u << dstBits) - 1u);
        value = (bits >> shift) & mask;
    } else {
        // Consecutive source pixels, the first in the high bits.
        uint ratio = dstBits / srcBits;
        uint sx = uint(float(pixel.x) * gConstants.sampleScale);
        for (uint i = 0u; i < ratio; i++) {
            value = (value << srcBits) | sourceBits(ivec2(int(sx + i), y));
        }
    }
    imageStore(gOutput, ivec2(pixel), decodeTexel(value, pixel.x));
}
