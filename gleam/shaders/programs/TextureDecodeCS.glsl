#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Decodes a tile from the RDP's texture memory (4096 bytes, one texel per byte) into RGBA
// colours: RGBA, CI, IA and I texels of 4, 8, 16 and 32 bits, palettes in the upper half, the
// two 32-bit words of every 64-bit word swapped on odd rows. YUV texels come out opaque black.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform TextureDecodeCB {
    uvec2 Resolution;
    uint fmt;     // 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I
    uint siz;     // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint address; // in bytes
    uint stride;  // bytes per row
    uint tlut;    // 0 none, 0x8000 RGBA16 palette, 0xC000 IA16 palette
    uint palette;
} gConstants;

layout(set = 0, binding = 1) uniform utexture1D TMEM;
layout(set = 0, binding = 2, rgba8) writeonly uniform image2D RGBA32;

const uint FormatRGBA = 0u;
const uint FormatYUV = 1u;
const uint FormatCI = 2u;
const uint FormatIA = 3u;
const uint FormatI = 4u;

uint tmemAt(uint index) {
    return texelFetch(TMEM, int(index & 4095u), 0).r;
}

// The byte at offset o of the texture, from the low (half 0) or high (half 2048) half of TMEM.
uint textureByte(uint o, uint upperHalf, bool oddRow, uint mask) {
    uint a;
    if (oddRow) {
        // A stride of 0 puts every offset in the row that starts at 0.
        uint rowStart = gConstants.stride != 0u ? (o / gConstants.stride) * gConstants.stride : 0u;
        a = gConstants.address + rowStart + (((o - rowStart) / 4u) ^ 1u) * 4u + (o % 4u);
    } else {
        a = gConstants.address + o;
    }
    return tmemAt(((a & mask) | upperHalf) & 4095u);
}

vec4 rgba5551(uint v) {
    uvec3 c = uvec3(v >> 11, (v >> 6) & 31u, (v >> 1) & 31u);
    c = (c << 3) | (c >> 2);
    return vec4(vec3(c) / 255.0, float(v & 1u));
}

vec4 bytes255(uint r, uint g, uint b, uint a) {
    return vec4(float(r), float(g), float(b), float(a)) / 255.0;
}

const vec4 OpaqueBlack = vec4(0.0, 0.0, 0.0, 1.0);

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (pixel.x >= gConstants.Resolution.x || pixel.y >= gConstants.Resolution.y) {
        return;
    }

    // Formats 5-7 name no format: the texture unit reads them as intensity.
    uint fmt = min(gConstants.fmt, FormatI);
    uint siz = gConstants.siz;
    bool oddRow = (pixel.y & 1u) != 0u;
    bool oddX = (pixel.x & 1u) != 0u;
    bool rgba32 = fmt == FormatRGBA && siz == 3u;
    uint s = rgba32 ? 2u : siz;
    uint mask = (rgba32 || gConstants.tlut != 0u) ? 2047u : 4095u;
    uint off = pixel.y * gConstants.stride + ((pixel.x << s) >> 1);

    uint b0 = textureByte(off, 0u, oddRow, mask);
    uint b1 = textureByte(off + 1u, 0u, oddRow, mask);
    uint n = oddX ? (b0 & 15u) : (b0 >> 4);

    vec4 color = OpaqueBlack;
    if (gConstants.tlut != 0u) {
        uint e = (siz == 0u) ? 2048u + gConstants.palette * 128u + n * 8u : 2048u + b0 * 8u;
        uint v = tmemAt(e) * 256u + tmemAt(e + 1u);
        if (gConstants.tlut == 0x8000u) {
            color = rgba5551(v);
        } else if (gConstants.tlut == 0xC000u) {
            uint i = v >> 8;
            color = bytes255(i, i, i, v & 255u);
        }
    } else {
        uint o2 = rgba32 ? off : off + 2u;
        uint half2 = rgba32 ? 2048u : 0u;
        uint b2 = textureByte(o2, half2, oddRow, mask);
        uint b3 = textureByte(o2 + 1u, half2, oddRow, mask);
        if (siz == 0u) {
            if (fmt == FormatRGBA || fmt == FormatI) {
                uint e = n * 17u;
                color = bytes255(e, e, e, e);
            } else if (fmt == FormatIA) {
                uint i = n & 14u;
                i = (i << 4) | (i << 1) | (i >> 2);
                color = vec4(vec3(float(i) / 255.0), float(n & 1u));
            } else if (fmt == FormatCI) {
                uint e = gConstants.palette * 16u + n;
                color = bytes255(e, e, e, e);
            }
        } else if (siz == 1u) {
            if (fmt == FormatRGBA || fmt == FormatCI || fmt == FormatI) {
                color = bytes255(b0, b0, b0, b0);
            } else if (fmt == FormatIA) {
                uint i = (b0 >> 4) * 17u;
                color = bytes255(i, i, i, (b0 & 15u) * 17u);
            }
        } else if (siz == 2u) {
            uint v = b0 * 256u + b1;
            if (fmt == FormatRGBA) {
                color = rgba5551(v);
            } else if (fmt == FormatIA) {
                color = bytes255(b0, b0, b0, b1);
            } else if (fmt == FormatCI || fmt == FormatI) {
                color = bytes255(b0, b1, b0, b1);
            }
        } else if (siz == 3u) {
            if (fmt == FormatRGBA) {
                color = bytes255(b0, b1, b2, b3);
            } else if (fmt == FormatCI || fmt == FormatIA || fmt == FormatI) {
                color = oddX ? bytes255(b0, b1, b0, b1) : bytes255(b2, b3, b2, b3);
            }
        }
    }

    imageStore(RGBA32, ivec2(pixel), color);
}
