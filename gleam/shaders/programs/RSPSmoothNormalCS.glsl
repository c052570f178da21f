#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Smooth world normals of a run of triangles: one invocation per face index of the run. A vertex's
// normal is the sum of the area-weighted normals (cross products of the edges) of every triangle of
// the run that has a corner at the same world position with the same colour, normalized; a vertex
// whose triangles have no area gets a zero normal. Vertices met more than once get the same value
// from every invocation that writes them.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant, scalar) uniform RSPSmoothNormalCB {
    uint indexStart;
    uint indexCount;
} gConstants;

layout(set = 0, binding = 1, scalar) readonly buffer SrcWorldPos { vec4 values[]; } srcWorldPos;
layout(set = 0, binding = 2, scalar) readonly buffer SrcCol { uint values[]; } srcCol;
layout(set = 0, binding = 3, scalar) readonly buffer SrcFaceIndices { uint values[]; } srcFaceIndices;
layout(set = 0, binding = 4, scalar) buffer DstWorldNorm { vec4 values[]; } dstWorldNorm;

void main() {
    uint index = gl_GlobalInvocationID.x;
    if (index >= gConstants.indexCount) {
        return;
    }
    uint vertex = srcFaceIndices.values[gConstants.indexStart + index];
    vec3 position = srcWorldPos.values[vertex].xyz;
    uint color = srcCol.values[vertex];
    vec3 sum = vec3(0.0);
    uint faceCount = gConstants.indexCount / 3u;
    for (uint face = 0u; face < faceCount; face++) {
        uint first = gConstants.indexStart + face * 3u;
        uint corners[3] = uint[3](srcFaceIndices.values[first], srcFaceIndices.values[first + 1u], srcFaceIndices.values[first + 2u]);
        bool touches = false;
        for (uint k = 0u; k < 3u; k++) {
            touches = touches || (srcWorldPos.values[corners[k]].xyz == position && srcCol.values[corners[k]] == color);
        }
        if (touches) {
            vec3 p0 = srcWorldPos.values[corners[0]].xyz;
            sum += cross(srcWorldPos.values[corners[1]].xyz - p0, srcWorldPos.values[corners[2]].xyz - p0);
        }
    }
    float length2 = dot(sum, sum);
    dstWorldNorm.values[vertex] = vec4(length2 > 0.0 ? sum * inversesqrt(length2) : vec3(0.0), 0.0);
}
