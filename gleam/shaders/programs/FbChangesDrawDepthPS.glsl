#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(push_constant, scalar) uniform FbChangesDrawCommonCB {
    uvec2 Resolution;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gPixel;
layout(set = 0, binding = 2) uniform texture2D gPixelCopy;
layout(set = 0, binding = 3) uniform texture2D gMask;

layout(location = 0) out vec4 resultColor;

void main() {
    ivec2 pixel = ivec2(min(uvec2(gl_FragCoord.xy), max(gConstants.Resolution, uvec2(1u)) - 1u));
    if (texelFetch(gMask, pixel, 0).r == 0.0) {
        discard;
    }
    vec4 value = texelFetch(gPixel, pixel, 0) + texelFetch(gPixelCopy, pixel, 0) * 0.0;
    resultColor = value;
    gl_FragDepth = value.r;
}
