#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Resizes the input to the output's resolution with a bicubic (Catmull-Rom) kernel over the 4 x 4
// input texels around each output pixel's centre; texels past the input's edges repeat the edge.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform BicubicCB {
    uvec2 InputResolution;
    uvec2 OutputResolution;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) writeonly uniform image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

// Catmull-Rom weights of the four taps at offsets -1, 0, 1, 2 for a fraction f.
vec4 catmullRom(float f) {
    float f2 = f * f;
    float f3 = f2 * f;
    return vec4(-0.5 * f3 + f2 - 0.5 * f, 1.5 * f3 - 2.5 * f2 + 1.0, -1.5 * f3 + 2.0 * f2 + 0.5 * f, 0.5 * f3 - 0.5 * f2);
}

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(pixel, gConstants.OutputResolution)) || any(equal(gConstants.InputResolution, uvec2(0)))) {
        return;
    }
    vec2 position = (vec2(pixel) + 0.5) * vec2(gConstants.InputResolution) / vec2(gConstants.OutputResolution) - 0.5;
    vec2 base = floor(position);
    vec2 f = position - base;
    vec4 wx = catmullRom(f.x);
    vec4 wy = catmullRom(f.y);
    ivec2 last = ivec2(gConstants.InputResolution) - 1;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; j++) {
        vec4 row = vec4(0.0);
        for (int i = 0; i < 4; i++) {
            ivec2 texel = clamp(ivec2(base) + ivec2(i - 1, j - 1), ivec2(0), last);
            row += wx[i] * texelFetch(gInput, texel, 0);
        }
        sum += wy[j] * row;
    }
    imageStore(gOutput, ivec2(pixel), sum);
}
