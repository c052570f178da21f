#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// A texel-exact copy: the fragment at p reads texel p + uvScroll (the pushed x and y); uvScale
// holds the width and height drawn.
layout(push_constant, scalar) uniform TextureCopyCB {
    vec2 uvScroll;
    vec2 uvScale;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;

layout(location = 0) out vec4 resultColor;

void main() {
    ivec2 pixel = ivec2(floor(gl_FragCoord.xy)) + ivec2(gConstants.uvScroll);
    resultColor = texelFetch(gInput, pixel, 0);
}
