#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Applies the frame's vertex modifications to the screen positions: two words each, the index
// word (vertex << 1, bit 0 set for depth) and the value.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant, scalar) uniform RSPModifyCB {
    uint modifyCount;
} gConstants;

layout(set = 0, binding = 1) uniform utextureBuffer srcModifyPos;
layout(set = 0, binding = 2, scalar) buffer ScreenPos { vec4 values[]; } screenPos;

void main() {
    uint m = gl_GlobalInvocationID.x;
    if (m >= gConstants.modifyCount) {
        return;
    }
    uint indexWord = texelFetch(srcModifyPos, int(m * 2u)).r;
    uint value = texelFetch(srcModifyPos, int(m * 2u + 1u)).r;
    uint vertex = indexWord >> 1;
    // The words come from display lists: a vertex outside the buffer is ignored.
    if (vertex >= uint(screenPos.values.length())) {
        return;
    }
    if ((indexWord & 1u) != 0u) {
        screenPos.values[vertex].z = float(value) / 65536.0;
    } else {
        int x = int(value) >> 16;
        int y = int(value << 16) >> 16;
        screenPos.values[vertex].x = float(x) / 4.0;
        screenPos.values[vertex].y = float(y) / 4.0;
    }
}
