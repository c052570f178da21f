#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// The average of the 2 samples of a multisampled texel: the fragment at p reads texel
// p + uvScroll (the pushed x and y); uvScale holds the width and height drawn.
layout(push_constant, scalar) uniform TextureCopyCB {
    vec2 uvScroll;
    vec2 uvScale;
} gConstants;

layout(set = 0, binding = 1) uniform texture2DMS gInput;

layout(location = 0) out vec4 resultColor;

void main() {
    ivec2 pixel = ivec2(floor(gl_FragCoord.xy)) + ivec2(gConstants.uvScroll);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 2; i++) {
        sum += texelFetch(gInput, pixel, i);
    }
    resultColor = sum / float(2);
}
