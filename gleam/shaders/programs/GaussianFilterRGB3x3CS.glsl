#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// A 3 x 3 Gaussian blur of the colour channels (weights 1 2 1 by 1 2 1, over 16); alpha is the
// centre texel's. Texels past the edges repeat the edge.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform TextureCB {
    uvec2 TextureSize;
    vec2 TexelSize;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) writeonly uniform image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(pixel, gConstants.TextureSize))) {
        return;
    }
    const float weights[3] = float[3](1.0, 2.0, 1.0);
    ivec2 last = ivec2(gConstants.TextureSize) - 1;
    vec3 sum = vec3(0.0);
    for (int j = -1; j <= 1; j++) {
        for (int i = -1; i <= 1; i++) {
            ivec2 texel = clamp(ivec2(pixel) + ivec2(i, j), ivec2(0), last);
            sum += weights[i + 1] * weights[j + 1] * texelFetch(gInput, texel, 0).rgb;
        }
    }
    float alpha = texelFetch(gInput, ivec2(pixel), 0).a;
    imageStore(gOutput, ivec2(pixel), vec4(sum / 16.0, alpha));
}
