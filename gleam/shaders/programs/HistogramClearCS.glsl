#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, scalar) buffer LuminanceHistogram { uint bins[]; } gHistogram;

void main() {
    uint index = gl_LocalInvocationIndex;
    if (index < uint(gHistogram.bins.length())) {
        gHistogram.bins[index] = 0u;
    }
}
