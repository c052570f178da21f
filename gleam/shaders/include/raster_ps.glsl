// The raster pixel programs. SPEC_CONSTANTS: the draw's words are specialization constants,
// else they come from the draw's records; FLAT: flat shading in a spec-constant program (the
// others choose by flags bit 3); MULTISAMPLED: multisampled targets. Output 0 is the colour,
// output 0 index 1 the dual-source blend factor.
//
// The combiner covers the first cycle over the primitive, shade and environment colours,
// texel 0 (the draw's first tile, nearest), zero and one; every other input reads as zero.
#include "raster.glsl"
#ifdef SPEC_CONSTANTS
#include "raster_spec_constants.glsl"
#endif

layout(location = 0) in vec4 inSmoothColor;
layout(location = 1) in vec2 inTexcoord;
#if !defined(SPEC_CONSTANTS) || defined(FLAT)
layout(location = 2) flat in vec4 inFlatColor;
#endif

layout(location = 0, index = 0) out vec4 resultColor;
layout(location = 0, index = 1) out vec4 resultBlend;

// Colour inputs A (0), B (1), C (2) and D (3) of (A - B) * C + D in the first cycle.
vec3 combinerColorInput(uint slot, uint raw, vec4 prim, vec4 shade, vec4 env, vec4 texel0) {
    switch (raw) {
    case 1u: return texel0.rgb;
    case 3u: return prim.rgb;
    case 4u: return shade.rgb;
    case 5u: return env.rgb;
    }
    if (slot == 0u && raw == 6u) return vec3(1.0);
    if (slot == 3u && raw == 6u) return vec3(1.0);
    if (slot == 2u) {
        switch (raw) {
        case 8u: return vec3(texel0.a);
        case 10u: return vec3(prim.a);
        case 11u: return vec3(shade.a);
        case 12u: return vec3(env.a);
        }
    }
    return vec3(0.0);
}

float combinerAlphaInput(uint slot, uint raw, vec4 prim, vec4 shade, vec4 env, vec4 texel0) {
    switch (raw) {
    case 1u: return texel0.a;
    case 3u: return prim.a;
    case 4u: return shade.a;
    case 5u: return env.a;
    case 6u: return slot == 2u ? 0.0 : 1.0;
    }
    return 0.0;
}

void main() {
    uint renderIndex = rasterRenderIndex();
#ifdef SPEC_CONSTANTS
    uint ccL = rpColorCombinerL;
    uint ccH = rpColorCombinerH;
    uint flags = rpFlagsValue;
#else
    RenderParams params = rasterDynamicParams(renderIndex);
    uint ccL = params.ccL;
    uint ccH = params.ccH;
    uint flags = params.flags;
#endif
#if defined(SPEC_CONSTANTS) && defined(FLAT)
    vec4 shade = inFlatColor;
#elif defined(SPEC_CONSTANTS)
    vec4 shade = inSmoothColor;
#else
    vec4 shade = (flags & 0x8u) != 0u ? inSmoothColor : inFlatColor;
#endif
    RDPParams rdp = rasterRDPParams(renderIndex);
    vec4 prim = rdp.primColor;
    vec4 env = rdp.envColor;
    vec4 texel0 = rasterTexel(rasterTextureIndex(renderIndex), inTexcoord);

    vec3 a = combinerColorInput(0u, (ccL >> 20) & 0xFu, prim, shade, env, texel0);
    vec3 b = combinerColorInput(1u, (ccH >> 28) & 0xFu, prim, shade, env, texel0);
    vec3 c = combinerColorInput(2u, (ccL >> 15) & 0x1Fu, prim, shade, env, texel0);
    vec3 d = combinerColorInput(3u, (ccH >> 15) & 0x7u, prim, shade, env, texel0);
    float aa = combinerAlphaInput(0u, (ccL >> 12) & 0x7u, prim, shade, env, texel0);
    float ab = combinerAlphaInput(1u, (ccH >> 12) & 0x7u, prim, shade, env, texel0);
    float ac = combinerAlphaInput(2u, (ccL >> 9) & 0x7u, prim, shade, env, texel0);
    float ad = combinerAlphaInput(3u, (ccH >> 9) & 0x7u, prim, shade, env, texel0);
    vec4 combined = clamp(vec4((a - b) * c + d, (aa - ab) * ac + ad), 0.0, 1.0);

    resultColor = combined;
    resultBlend = vec4(combined.a);
}
