#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Zeroes every bin of the histogram, whatever the dispatch's size: each invocation clears the bins
// at its index and every invocation count after it.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, scalar) buffer LuminanceHistogram { uint bins[]; } gHistogram;

void main() {
    uvec3 groups = gl_NumWorkGroups;
    uint invocations = groups.x * groups.y * groups.z * 64u;
    uint groupIndex = (gl_WorkGroupID.z * groups.y + gl_WorkGroupID.y) * groups.x + gl_WorkGroupID.x;
    uint count = uint(gHistogram.bins.length());
    for (uint index = groupIndex * 64u + gl_LocalInvocationIndex; index < count; index += invocations) {
        gHistogram.bins[index] = 0u;
    }
}
