#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// World-space positions, normals and velocities of the vertices [vertexStart, vertexStart +
// vertexCount). Row-major matrices with row vectors: p × M is M * p here.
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
    uint v = gConstants.vertexStart + index;
    uint worldIndex = texelFetch(srcIndices, int(v)).r;
    vec3 P = vec3(texelFetch(srcPos, int(v * 3u)).r, texelFetch(srcPos, int(v * 3u + 1u)).r, texelFetch(srcPos, int(v * 3u + 2u)).r);
    vec3 V = vec3(texelFetch(srcVel, int(v * 3u)).r, texelFetch(srcVel, int(v * 3u + 1u)).r, texelFetch(srcVel, int(v * 3u + 2u)).r);
    vec3 N = vec3(texelFetch(srcNorm, int(v * 4u)).r, texelFetch(srcNorm, int(v * 4u + 1u)).r, texelFetch(srcNorm, int(v * 4u + 2u)).r);

    vec4 current = worldMats.values[worldIndex] * vec4(P - V * (1.0 - gConstants.curFrameWeight), 1.0);
    dstPos.values[v] = current;
    if (N == vec3(0.0)) {
        dstNorm.values[v] = vec4(0.0, 0.0, 0.0, 1.0);
    } else {
        dstNorm.values[v] = vec4(normalize((invTWorldMats.values[worldIndex] * vec4(N, 0.0)).xyz), 1.0);
    }
    vec4 previous = prevWorldMats.values[worldIndex] * vec4(P - V * (1.0 - gConstants.prevFrameWeight), 1.0);
    dstVel.values[v] = current - previous;
}
