#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(push_constant, scalar) uniform TextureCopyCB {
    vec2 uvScroll;
    vec2 uvScale;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;

layout(location = 0) out vec4 resultColor;

void main() {
    ivec2 pixel = ivec2(gConstants.uvScroll + gl_FragCoord.xy * max(gConstants.uvScale, vec2(0.0)));
    resultColor = texelFetch(gInput, pixel, 0);
}
