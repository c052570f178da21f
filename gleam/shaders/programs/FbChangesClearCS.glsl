#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Zeroes the counter of changed pixels.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0, scalar) buffer OutputCount { uint count; } gOutputCount;

void main() {
    gOutputCount.count = 0u;
}
