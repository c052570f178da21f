#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// The VI's image over the crop area: texture coordinates 0 to 1 over the viewport cover
// videoResolution texels of a texture of textureResolution texels; outside it the border
// sampler gives black. The VI's gamma applies to the colour.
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
    vec2 uv = inTexcoord * gConstants.videoResolution / max(gConstants.textureResolution, vec2(1.0));
    vec4 color = textureLod(sampler2D(gInput, gSampler), uv, 0.0);
    resultColor = vec4(pow(color.rgb, vec3(max(gConstants.gamma, 0.001))), 1.0);
}
