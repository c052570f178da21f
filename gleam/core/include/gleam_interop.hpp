// Plain records shared with the GPU programs: their layout is part of the programs' interface.
#pragma once

#include <cstdint>

namespace interop {

struct float2 {
    float x, y;
};

struct float3 {
    float x, y, z;
};

struct float4 {
    float x, y, z, w;
};

// The RDP's other-mode words: low (L) and high (H).
struct OtherMode {
    uint32_t L;
    uint32_t H;

    uint32_t cycleType() const { return (H >> 20) & 3; }
};

// Shading parameters of one draw call beyond what the console specifies.
struct ExtraParams {
    float rspLightDiffuseMix;
    float reserved;
    float ignoreNormalFactor;
    float uvDetailScale;
    float reflectionFactor;
    float reflectionFresnelFactor;
    float roughnessFactor;
    float refractionFactor;
    float shadowCatcherFactor;
    float3 specularColor;
    float specularExponent;
    float solidAlphaMultiplier;
    float shadowAlphaMultiplier;
    float depthOrderBias;
    float depthDecalBias;
    float shadowRayBias;
    float3 selfLight;
    uint32_t lightGroupMaskBits;
    float4 diffuseColorMix;
    uint32_t enabledAttributes;
};

static_assert(sizeof(float3) == 12);
static_assert(sizeof(ExtraParams) == 108);

} // namespace interop
