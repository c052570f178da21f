// The raster pixel programs. FLAT, SPEC_CONSTANTS as for the vertex programs; MULTISAMPLED for
// multisampled targets. Output 0 is the colour, output 0 index 1 the dual-source blend factor.
#include "raster.glsl"
#ifdef SPEC_CONSTANTS
#include "raster_spec_constants.glsl"
#endif

#ifdef FLAT
#define COLOR_INTERPOLATION flat
#else
#define COLOR_INTERPOLATION
#endif

layout(location = 0) COLOR_INTERPOLATION in vec4 inColor;
layout(location = 1) in vec2 inTexcoord;

layout(location = 0, index = 0) out vec4 resultColor;
layout(location = 0, index = 1) out vec4 resultBlend;

void main() {
    uint renderIndex = rasterRenderIndex();
#ifdef SPEC_CONSTANTS
    uint otherModeL = rpOtherModeL;
    uint otherModeH = rpOtherModeH;
    uint combinerL = rpColorCombinerL;
    uint combinerH = rpColorCombinerH;
    uint flags = rpFlagsValue;
#else
    uint otherModeL = instanceRDPParams.words[renderIndex * 32u + 0u];
    uint otherModeH = instanceRDPParams.words[renderIndex * 32u + 1u];
    uint combinerL = instanceRDPParams.words[renderIndex * 32u + 2u];
    uint combinerH = instanceRDPParams.words[renderIndex * 32u + 3u];
    uint flags = DynamicRenderParams_.words[renderIndex * 5u];
#endif
    uint drawWord = rasterDrawWord(renderIndex);
    vec4 texel = rasterTexel(drawWord & 8191u, inTexcoord, ivec2(gl_FragCoord.xy));
    vec4 color = inColor;
    if (((combinerL ^ combinerH) & 0x1u) != 0u) {
        color *= texel;
    }
    if ((otherModeL & 0x3u) == 0x3u) {
        color.a = 1.0;
    }
    if ((otherModeH & (1u << 20)) != 0u) {
        color.rgb = vec3(1.0) - color.rgb;
    }
    resultColor = color;
    resultBlend = vec4(((flags >> 29) & 1u) != 0u ? 1.0 : color.a);
}
