#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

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
    dstWorldNorm.values[vertex] = srcWorldPos.values[vertex] * float(srcCol.values[vertex] & 1u);
}
