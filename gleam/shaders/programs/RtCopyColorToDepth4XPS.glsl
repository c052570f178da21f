#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"
#include "native_pixels.glsl"

// A colour target read as a depth target: the colour's 16-bit pixel read as a 16-bit depth
// pixel. The inverse of the depth-to-colour copy.
// Runs per sample: each sample converts the source's sample of the same index.
layout(push_constant, scalar) uniform RenderTargetCopyCB {
    uint usesHDR;
} gConstants;

layout(set = 0, binding = 1) uniform texture2DMS gInput;

layout(location = 0) out vec4 resultColor;

void main() {
    vec4 color = texelFetch(gInput, ivec2(gl_FragCoord.xy), gl_SampleID % 4);
    gl_FragDepth = colorAsDepth(color);
    resultColor = color;
}
