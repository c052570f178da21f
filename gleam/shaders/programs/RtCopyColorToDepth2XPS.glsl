#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(push_constant, scalar) uniform RenderTargetCopyCB {
    uint usesHDR;
} gConstants;

layout(set = 0, binding = 1) uniform texture2DMS gInput;

layout(location = 0) out vec4 resultColor;

void main() {
    vec4 color = texelFetch(gInput, ivec2(gl_FragCoord.xy), gl_SampleID % 2);
    gl_FragDepth = gConstants.usesHDR != 0u ? color.r : color.r;
    resultColor = color;
}
