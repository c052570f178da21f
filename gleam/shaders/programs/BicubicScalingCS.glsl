#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform BicubicCB {
    uvec2 InputResolution;
    uvec2 OutputResolution;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) writeonly uniform image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(pixel, gConstants.OutputResolution))) {
        return;
    }
    vec2 uv = (vec2(pixel) + 0.5) / vec2(gConstants.OutputResolution);
    imageStore(gOutput, ivec2(pixel), textureLod(sampler2D(gInput, gSampler), uv, 0.0));
}
