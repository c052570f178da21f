#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(set = 0, binding = 0, scalar) uniform RtParams { vec4 words; } gParams;
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform texture2D gFlow;
layout(set = 0, binding = 3) uniform texture2D gLumaAvg;
layout(set = 0, binding = 4) uniform sampler gSampler;

layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 resultColor;

void main() {
    vec2 flow = texture(sampler2D(gFlow, gSampler), inTexcoord).xy;
    float luma = texelFetch(gLumaAvg, ivec2(0), 0).r;
    vec4 color = texture(sampler2D(gInput, gSampler), inTexcoord + flow * gParams.words.x);
    resultColor = vec4(color.rgb / max(luma, 0.001) * gParams.words.y, color.a);
}
