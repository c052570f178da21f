#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant, scalar) uniform RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
} gConstants;

layout(set = 0, binding = 1) uniform itextureBuffer srcPos;
layout(set = 0, binding = 2) uniform itextureBuffer srcVel;
layout(set = 0, binding = 3) uniform itextureBuffer srcNorm;
layout(set = 0, binding = 4) uniform utextureBuffer srcIndices;
layout(set = 0, binding = 5, scalar) readonly buffer WorldMats { mat4 values[]; } worldMats;
layout(set = 0, binding = 6, scalar) readonly buffer InvTWorldMats { mat4 values[]; } invTWorldMats;
layout(set = 0, binding = 7, scalar) readonly buffer PrevWorldMats { mat4 values[]; } prevWorldMats;
layout(set = 0, binding = 8, scalar) buffer DstPos { vec4 values[]; } dstPos;
layout(set = 0, binding = 9, scalar) buffer DstNorm { vec4 values[]; } dstNorm;
layout(set = 0, binding = 10, scalar) buffer DstVel { vec4 values[]; } dstVel;

void main() {
    uint index = gl_GlobalInvocationID.x;
    if (index >= gConstants.vertexCount) {
        return;
    }
    uint vertex = gConstants.vertexStart + index;
    uint world = texelFetch(srcIndices, int(vertex)).r;
    vec4 position = vec4(float(texelFetch(srcPos, int(vertex * 3u)).r), float(texelFetch(srcPos, int(vertex * 3u + 1u)).r),
                         float(texelFetch(srcPos, int(vertex * 3u + 2u)).r), 1.0);
    vec4 velocity = vec4(float(texelFetch(srcVel, int(vertex * 3u)).r), 0.0, 0.0, 0.0);
    vec4 normal = vec4(float(texelFetch(srcNorm, int(vertex * 4u)).r), 0.0, 0.0, 0.0);
    vec4 current = worldMats.values[world] * (position + velocity * gConstants.prevFrameWeight);
    dstPos.values[vertex] = current * gConstants.curFrameWeight;
    dstNorm.values[vertex] = invTWorldMats.values[world] * normal;
    dstVel.values[vertex] = current - prevWorldMats.values[world] * position;
}
