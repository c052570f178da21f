#version 460
// The developer overlay's pixel program, drawn over a full-screen triangle with the raster
// programs' sets (common, two texture sets, framebuffer) in its layout and source-alpha blending.
// No pass draws it yet and what it would show is not decided: it reads none of those sets and
// writes transparent black, which its blend leaves the target as it was.
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 resultColor;

void main() { resultColor = vec4(0.0); }
