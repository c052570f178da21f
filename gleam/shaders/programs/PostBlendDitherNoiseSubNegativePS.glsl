#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Dither noise blended over a raster draw.
#include "raster.glsl"

layout(location = 0) out vec4 resultColor;

void main() {
    uint renderIndex = rasterRenderIndex();
    uint seed = rasterDrawWord(renderIndex) ^ (uint(gl_FragCoord.x) * 1973u + uint(gl_FragCoord.y) * 9277u);
    seed = (seed ^ 61u) ^ (seed >> 16);
    seed *= 9u;
    seed = seed ^ (seed >> 4);
    resultColor = vec4(vec3(float(seed & 7u) / 255.0), 1.0);
}
