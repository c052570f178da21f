#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Motion blur along the flow and exposure by the average luminance. words.x scales the flow (in
// texture units per frame); five taps spread evenly over the scaled flow, centred on the pixel, are
// averaged. words.y is the key: the colour is scaled by key / average luminance, and the result
// tone-mapped per channel by c / (1 + c). Alpha is the averaged taps' alpha.
layout(set = 0, binding = 0, scalar) uniform RtParams { vec4 words; } gParams;
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform texture2D gFlow;
layout(set = 0, binding = 3) uniform texture2D gLumaAvg;
layout(set = 0, binding = 4) uniform sampler gSampler;

layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 resultColor;

const int TapCount = 5;

void main() {
    vec2 flow = texture(sampler2D(gFlow, gSampler), inTexcoord).xy * gParams.words.x;
    vec4 color = vec4(0.0);
    for (int k = 0; k < TapCount; k++) {
        float offset = float(k) / float(TapCount - 1) - 0.5;
        color += texture(sampler2D(gInput, gSampler), inTexcoord + flow * offset);
    }
    color /= float(TapCount);
    float luma = texelFetch(gLumaAvg, ivec2(0), 0).r;
    vec3 exposed = color.rgb * (gParams.words.y / max(luma, 0.0001));
    resultColor = vec4(exposed / (1.0 + exposed), color.a);
}
