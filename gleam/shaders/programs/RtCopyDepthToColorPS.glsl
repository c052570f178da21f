#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"
#include "native_pixels.glsl"

// A depth target read as a colour target: the colour is the 16-bit colour pixel whose bits are
// the depth's 16-bit depth pixel.
layout(set = 0, binding = 1) uniform texture2D gInput;

layout(location = 0) out vec4 resultColor;

void main() {
    resultColor = depthAsColor(texelFetch(gInput, ivec2(gl_FragCoord.xy), 0).r);
}
