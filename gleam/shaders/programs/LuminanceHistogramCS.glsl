#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform LuminanceHistogramCB {
    uint inputWidth;
    uint inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D HDRTexture;
layout(set = 0, binding = 2, scalar) buffer LuminanceHistogram { uint bins[]; } gHistogram;

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (pixel.x >= gConstants.inputWidth || pixel.y >= gConstants.inputHeight) {
        return;
    }
    vec3 color = texelFetch(HDRTexture, ivec2(pixel), 0).rgb;
    float luminance = dot(color, vec3(0.2126, 0.7152, 0.0722));
    float position = clamp((luminance - gConstants.minLuminance) * gConstants.oneOverLuminanceRange, 0.0, 1.0);
    atomicAdd(gHistogram.bins[uint(position * 255.0)], 1u);
}
