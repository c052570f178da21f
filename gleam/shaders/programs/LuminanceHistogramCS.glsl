#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Counts the input's pixels into 256 bins by the logarithm of their luminance: bin 0 takes the
// pixels darker than 2^-16, bins 1 to 255 split the range from minLuminance (log2) over
// 1 / oneOverLuminanceRange (log2 units) evenly, clamped at both ends.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform LuminanceHistogramCB {
    uint inputWidth;
    uint inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D HDRTexture;
layout(set = 0, binding = 2, scalar) buffer LuminanceHistogram { uint bins[]; } gHistogram;

uint luminanceBin(float luminance) {
    if (luminance < 1.0 / 65536.0) {
        return 0u;
    }
    float position = clamp((log2(luminance) - gConstants.minLuminance) * gConstants.oneOverLuminanceRange, 0.0, 1.0);
    return uint(position * 254.0 + 1.0);
}

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (pixel.x >= gConstants.inputWidth || pixel.y >= gConstants.inputHeight) {
        return;
    }
    vec3 color = texelFetch(HDRTexture, ivec2(pixel), 0).rgb;
    float luminance = dot(color, vec3(0.2126, 0.7152, 0.0722));
    atomicAdd(gHistogram.bins[luminanceBin(luminance)], 1u);
}
