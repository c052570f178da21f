#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Downsampling by whole multipliers: each output pixel is the average of its block of
// ResolutionScale source texels, the blocks starting Misalignment texels in. Texels past the
// source's edge repeat its last row and column.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform BoxFilterCB {
    ivec2 Resolution;
    ivec2 ResolutionScale;
    ivec2 Misalignment;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) writeonly uniform image2D gOutput;

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(pixel, gConstants.Resolution))) {
        return;
    }
    ivec2 scale = max(gConstants.ResolutionScale, ivec2(1));
    ivec2 last = max(textureSize(gInput, 0) - 1, ivec2(0));
    ivec2 origin = pixel * scale + gConstants.Misalignment;
    vec4 sum = vec4(0.0);
    for (int y = 0; y < scale.y; y++) {
        for (int x = 0; x < scale.x; x++) {
            sum += texelFetch(gInput, clamp(origin + ivec2(x, y), ivec2(0), last), 0);
        }
    }
    imageStore(gOutput, pixel, sum / float(scale.x * scale.y));
}
