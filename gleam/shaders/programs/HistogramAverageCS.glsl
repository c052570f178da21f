#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// The average luminance of a histogram made by LuminanceHistogramCS, eased towards from the
// previous average: the mean bin of the pixels outside bin 0 (the black ones), mapped back
// through the same logarithmic range, and the stored value moved towards it by
// 1 - exp(-timeDelta * tau). With only black pixels the target is the range's lowest luminance.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform HistogramAverageCB {
    uint pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
} gConstants;

layout(set = 0, binding = 1, scalar) readonly buffer LuminanceHistogram { uint bins[]; } gHistogram;
layout(set = 0, binding = 2, r32f) uniform image2D LuminanceOutput;

void main() {
    if (gl_GlobalInvocationID.x != 0u || gl_GlobalInvocationID.y != 0u) {
        return;
    }
    float weighted = 0.0;
    uint binCount = min(uint(gHistogram.bins.length()), 256u);
    for (uint bin = 1u; bin < binCount; bin++) {
        weighted += float(bin) * float(gHistogram.bins[bin]);
    }
    uint black = gHistogram.bins.length() > 0 ? gHistogram.bins[0] : 0u;
    uint lit = gConstants.pixelCount > black ? gConstants.pixelCount - black : 0u;
    float meanBin = lit > 0u ? weighted / float(lit) : 1.0;
    float target = exp2((meanBin - 1.0) / 254.0 * gConstants.luminanceRange + gConstants.minLuminance);
    float previous = imageLoad(LuminanceOutput, ivec2(0)).r;
    float adapted = previous + (target - previous) * (1.0 - exp(-gConstants.timeDelta * gConstants.tau));
    imageStore(LuminanceOutput, ivec2(0), vec4(adapted));
}
