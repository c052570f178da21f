#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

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
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInputColor;
layout(set = 0, binding = 2) uniform texture2D gInputTLUT;
layout(set = 0, binding = 3) writeonly uniform image2D gOutput;

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(pixel, gConstants.resolution))) {
        return;
    }
    vec4 color = texelFetch(gInputColor, ivec2(vec2(pixel) * gConstants.sampleScale), 0);
    vec4 tlut = texelFetch(gInputTLUT, ivec2(0), 0);
    imageStore(gOutput, ivec2(pixel), gConstants.tlutFormat != 0u ? tlut : color);
}
