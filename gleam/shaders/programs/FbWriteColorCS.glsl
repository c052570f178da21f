#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform FbCommonCB {
    uvec2 offset;
    uvec2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
} gConstants;

layout(set = 0, binding = 1) writeonly uniform uimageBuffer gOutput;
layout(set = 1, binding = 0) uniform texture2D gInput;

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(pixel, gConstants.resolution))) {
        return;
    }
    vec4 value = texelFetch(gInput, ivec2(gConstants.offset + pixel), 0);
    int index = int(pixel.y * gConstants.resolution.x + pixel.x);
    imageStore(gOutput, index, uvec4(uint(value.r * 65535.0)));
}
