#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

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
    imageStore(gOutput, pixel, texelFetch(gInput, pixel * scale + gConstants.Misalignment, 0));
}
