#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(set = 0, binding = 1) uniform sampler gSampler;
layout(set = 1, binding = 2) uniform texture2D gTexture;

layout(location = 0) in vec4 inColor;
layout(location = 1) in vec2 inTexcoord;

layout(location = 0) out vec4 resultColor;

void main() {
    resultColor = textureLod(sampler2D(gTexture, gSampler), inTexcoord, 0.0) * inColor;
}
