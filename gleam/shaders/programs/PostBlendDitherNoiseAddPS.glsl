#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Noise dither of a rectangle, drawn over it after the plain draw: a random value of 0 to 7 steps
// of 1/255 per native pixel, scaled by the frame's dither-noise strength and changing with the
// frame count, added to the target's colour by the pipeline's blend state.
#include "raster.glsl"
#include "rdp_noise.glsl"

layout(location = 0) out vec4 resultColor;

void main() {
    vec2 scale = max(gFramebufferParams.resolutionScale, vec2(1.0));
    uvec2 nativePixel = uvec2(floor(gl_FragCoord.xy / scale));
    float strength = max(gFrameParams.ditherNoiseStrength, 0.0);
    int noise = rdpNoise8(nativePixel, gFrameParams.frameCount, 0u + 1u) & 7;
    resultColor = vec4(vec3(float(noise) * strength / 255.0), 0.0);
}
