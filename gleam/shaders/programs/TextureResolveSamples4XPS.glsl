#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Average of the 4 samples of a multisampled texel.
layout(push_constant, scalar) uniform TextureCopyCB {
    vec2 uvScroll;
    vec2 uvScale;
} gConstants;

layout(set = 0, binding = 1) uniform texture2DMS gInput;

layout(location = 0) out vec4 resultColor;

void main() {
    ivec2 pixel = ivec2(gConstants.uvScroll + gl_FragCoord.xy * max(gConstants.uvScale, vec2(0.0)));
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 4; i++) {
        sum += texelFetch(gInput, pixel, i);
    }
    resultColor = sum / float(4);
}
