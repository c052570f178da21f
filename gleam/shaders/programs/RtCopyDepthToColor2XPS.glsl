#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(set = 0, binding = 1) uniform texture2DMS gInput;

layout(location = 0) out vec4 resultColor;

void main() {
    float depth = texelFetch(gInput, ivec2(gl_FragCoord.xy), gl_SampleID % 2).r;
    resultColor = vec4(depth, depth, depth, 1.0);
}
