#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"
#include "native_pixels.glsl"

// A depth target read as a colour target: the colour is the 16-bit colour pixel whose bits are
// the depth's 16-bit depth pixel.
// Runs per sample: each sample converts the source's sample of the same index.
layout(set = 0, binding = 1) uniform texture2DMS gInput;

layout(location = 0) out vec4 resultColor;

void main() {
    resultColor = depthAsColor(texelFetch(gInput, ivec2(gl_FragCoord.xy), gl_SampleID % 2).r);
}
