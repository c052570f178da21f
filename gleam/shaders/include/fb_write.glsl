// Converts rows of a render target into native pixels. The target holds the image at the
// resolution scale: each native pixel takes the texel at the centre of its block. 16-bit colour
// pixels are dithered with the pattern (0 magic square, 1 Bayer, 2 noise from the seed,
// 3 none). Two 4-bit pixels share a byte, so the even pixel's invocation writes both; the last
// pixel of an odd row of them has no byte and is not written.
#include "native_pixels.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform FbWriteCB {
    uvec2 offset;
    uvec2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
    vec2 resolutionScale;
} gConstants;

layout(set = 0, binding = 1) writeonly uniform uimageBuffer gOutput;
#ifdef MULTISAMPLED_INPUT
layout(set = 1, binding = 0) uniform texture2DMS gInput;
#else
layout(set = 1, binding = 0) uniform texture2D gInput;
#endif

vec4 readTarget(uvec2 nativePixel) {
#ifdef MULTISAMPLED_INPUT
    ivec2 size = textureSize(gInput);
#else
    ivec2 size = textureSize(gInput, 0);
#endif
    vec2 scale = max(gConstants.resolutionScale, vec2(0.0));
    ivec2 texel = clamp(ivec2(floor((vec2(nativePixel) + 0.5) * scale)), ivec2(0), max(size - 1, ivec2(0)));
    // Sample 0 of a multisampled target; level 0 of a single-sampled one.
    return texelFetch(gInput, texel, 0);
}

const uint MagicSquare[16] = uint[16](0u, 6u, 1u, 7u, 4u, 2u, 5u, 3u, 1u, 7u, 0u, 6u, 5u, 3u, 4u, 2u);
const uint Bayer[16] = uint[16](0u, 4u, 1u, 5u, 4u, 0u, 5u, 1u, 3u, 7u, 2u, 6u, 7u, 3u, 6u, 2u);

uint ditherValue(uvec2 p) {
    uint cell = (p.y & 3u) * 4u + (p.x & 3u);
    switch (gConstants.ditherPattern) {
    case 0u:
        return MagicSquare[cell];
    case 1u:
        return Bayer[cell];
    case 2u: {
        uint h = gConstants.ditherRandomSeed ^ (p.x * 0x9E3779B1u) ^ (p.y * 0x85EBCA77u);
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        return h & 7u;
    }
    default:
        return 0u;
    }
}

uint pixelBits(uvec2 p) {
    vec4 value = readTarget(p);
    if (gConstants.fmt == DepthFmt && gConstants.siz == 2u) {
#ifdef DEPTH_INPUT
        return d16FromDepth(value.r);
#else
        return colorToRGBA5551(value, 0u);
#endif
    }
#ifdef DEPTH_INPUT
    // A depth image written in another format: its depth read as a 16-bit colour.
    value = depthAsColor(value.r);
#endif
    return colorToNative(value, gConstants.siz, gConstants.siz == 2u ? ditherValue(p) : 0u);
}

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(pixel, gConstants.resolution))) {
        return;
    }
    uint width = gConstants.resolution.x;
    uvec2 p = gConstants.offset + pixel;
    uint siz = gConstants.siz;
    int index = nativeElement(p.x, p.y, width, siz);
    if (siz == 0u) {
        // The odd pixel's byte is its even neighbour's; the last pixel of an odd row has none.
        if ((p.x & 1u) != 0u || !nativePixelStored(p.x, width, siz)) {
            return;
        }
        uint high = pixelBits(p);
        uint low = pixelBits(p + uvec2(1u, 0u));
        imageStore(gOutput, index, uvec4((high << 4) | low));
        return;
    }
    uint bits = pixelBits(p);
    imageStore(gOutput, index, uvec4(siz == 2u ? swap16(bits) : bits));
}
