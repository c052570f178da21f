#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform HistogramAverageCB {
    uint pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
} gConstants;

layout(set = 0, binding = 1, scalar) readonly buffer LuminanceHistogram { uint bins[]; } gHistogram;
layout(set = 0, binding = 2) writeonly uniform image2D LuminanceOutput;

void main() {
    if (gl_GlobalInvocationID.x != 0u || gl_GlobalInvocationID.y != 0u) {
        return;
    }
    float average = float(gHistogram.bins[0]) / float(max(gConstants.pixelCount, 1u));
    imageStore(LuminanceOutput, ivec2(0), vec4(gConstants.minLuminance + average * gConstants.luminanceRange));
}
