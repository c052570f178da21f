#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(set = 0, binding = 0) uniform sampler gSampler;
layout(set = 0, binding = 2) uniform texture2D gDiffuse;
layout(set = 0, binding = 3) uniform texture2D gDirectLight;
layout(set = 0, binding = 4) uniform texture2D gIndirectLight;
layout(set = 0, binding = 5) uniform texture2D gReflection;
layout(set = 0, binding = 6) uniform texture2D gRefraction;
layout(set = 0, binding = 7) uniform texture2D gTransparent;

layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 resultColor;

void main() {
    vec4 diffuse = texture(sampler2D(gDiffuse, gSampler), inTexcoord);
    vec3 light = texture(sampler2D(gDirectLight, gSampler), inTexcoord).rgb + texture(sampler2D(gIndirectLight, gSampler), inTexcoord).rgb;
    vec3 color = diffuse.rgb * light + texture(sampler2D(gReflection, gSampler), inTexcoord).rgb +
                 texture(sampler2D(gRefraction, gSampler), inTexcoord).rgb;
    vec4 transparent = texture(sampler2D(gTransparent, gSampler), inTexcoord);
    resultColor = vec4(mix(color, transparent.rgb, transparent.a), diffuse.a);
}
