#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// As the regular VI program, with texels scaled sharply: inside a texel the colour is the
// texel's own, and only over the one screen pixel at its edge does the linear sampler blend it
// with its neighbour.
layout(push_constant, scalar) uniform VideoInterfaceCB {
    vec2 videoResolution;
    vec2 textureResolution;
    float gamma;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform sampler gSampler;

layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 resultColor;

void main() {
    vec2 textureResolution = max(gConstants.textureResolution, vec2(1.0));
    vec2 texel = inTexcoord * gConstants.videoResolution;
    vec2 texelsPerPixel = max(fwidth(texel), vec2(1e-6));
    vec2 edge = floor(texel + 0.5);
    vec2 blend = clamp((texel - edge) / texelsPerPixel + 0.5, 0.0, 1.0);
    vec2 uv = (edge - 0.5 + blend) / textureResolution;
    vec4 color = textureLod(sampler2D(gInput, gSampler), uv, 0.0);
    resultColor = vec4(pow(color.rgb, vec3(max(gConstants.gamma, 0.001))), 1.0);
}
