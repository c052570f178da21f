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

layout(set = 0, binding = 1) uniform utextureBuffer gNewInput;
layout(set = 0, binding = 2) uniform utextureBuffer gCurInput;
layout(set = 0, binding = 3, scalar) buffer OutputCount { uint count; } gOutputCount;
layout(set = 1, binding = 0) writeonly uniform image2D gOutputChangeColor;
layout(set = 1, binding = 1) writeonly uniform image2D gOutputChangeDepth;
layout(set = 1, binding = 2) writeonly uniform uimage2D gOutputChangeBoolean;

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(pixel, gConstants.resolution))) {
        return;
    }
    int index = int((gConstants.offset.y + pixel.y) * gConstants.resolution.x + gConstants.offset.x + pixel.x);
    uint newValue = texelFetch(gNewInput, index).r;
    uint curValue = texelFetch(gCurInput, index).r;
    bool changed = newValue != curValue;
    if (changed) {
        atomicAdd(gOutputCount.count, 1u);
    }
    imageStore(gOutputChangeColor, ivec2(pixel), vec4(float(newValue & 0xFFu) / 255.0));
    imageStore(gOutputChangeDepth, ivec2(pixel), vec4(float(newValue) / 65535.0));
    imageStore(gOutputChangeBoolean, ivec2(pixel), uvec4(changed ? 1u : 0u));
}
