#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

#define NO_PUSH_CONSTANTS
#include "raster.glsl"

layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 resultColor;

void main() {
    uint drawWord = rasterDrawWord(0u);
    resultColor = rasterTexel(drawWord & 8191u, inTexcoord, ivec2(gl_FragCoord.xy));
}
