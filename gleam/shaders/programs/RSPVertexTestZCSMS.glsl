#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(push_constant, scalar) uniform RSPVertexTestZCB {
    vec2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
} gConstants;

layout(set = 0, binding = 1, scalar) readonly buffer ScreenPos { vec4 values[]; } screenPos;
layout(set = 0, binding = 2, scalar) readonly buffer SrcFaceIndices { uint values[]; } srcFaceIndices;
layout(set = 0, binding = 3, scalar) buffer DstFaceIndices { uint values[]; } dstFaceIndices;
layout(set = 1, binding = 0, scalar) uniform FbParams { uvec4 fbWords; uint fbFlags; } gFramebufferParams;
layout(set = 1, binding = 1) uniform texture2D gBackgroundColor;
layout(set = 1, binding = 2) uniform texture2DMS gBackgroundDepth;

void main() {
    vec4 position = screenPos.values[gConstants.vertexIndex];
    ivec2 pixel = ivec2(position.xy * gConstants.resolutionScale);
    float depth = texelFetch(gBackgroundDepth, pixel, 0).r + texelFetch(gBackgroundColor, pixel, 0).a * 0.0;
    bool visible = position.z <= depth || gFramebufferParams.fbFlags == 0xFFFFFFFFu;
    for (uint i = 0u; i < gConstants.indexCount; i++) {
        dstFaceIndices.values[gConstants.dstIndexStart + i] = visible ? srcFaceIndices.values[gConstants.srcIndexStart + i] : 0u;
    }
}
