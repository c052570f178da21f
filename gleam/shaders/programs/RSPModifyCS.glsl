#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant, scalar) uniform RSPModifyCB {
    uint modifyCount;
} gConstants;

layout(set = 0, binding = 1) uniform utextureBuffer srcModifyPos;
layout(set = 0, binding = 2, scalar) buffer ScreenPos { vec4 values[]; } screenPos;

void main() {
    uint index = gl_GlobalInvocationID.x;
    if (index >= gConstants.modifyCount) {
        return;
    }
    uint target = texelFetch(srcModifyPos, int(index * 2u)).r;
    uint value = texelFetch(srcModifyPos, int(index * 2u + 1u)).r;
    screenPos.values[target].z = uintBitsToFloat(value);
}
