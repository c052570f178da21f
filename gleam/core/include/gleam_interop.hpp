// Plain records shared with the GPU programs: their layout is part of the programs' interface.
#pragma once

#include <cstddef>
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

struct uint2 {
    uint32_t x, y;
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

// One RDP tile descriptor as the raster programs read it; every field is 4 bytes.
struct RDPTile {
    uint32_t fmt;
    uint32_t siz;
    // Bytes per TMEM row (line << 3).
    uint32_t stride;
    // TMEM byte address (tmem << 3).
    uint32_t address;
    uint32_t palette;
    // 1 << mask, or 0 without mask.
    uint32_t masks;
    uint32_t maskt;
    float shifts;
    float shiftt;
    float uls;
    float ult;
    float lrs;
    float lrt;
    uint32_t cms;
    uint32_t cmt;
    // 0 none, else 1 to 9.
    uint32_t nativeSampler;
};

struct GPUTile {
    float2 ulScale;
    float2 tcScale;
    uint2 texelShift;
    uint2 texelMask;
    uint32_t textureIndex;
    float3 textureDimensions;
    uint32_t flags;
};

// The constant colours and values of one draw call.
struct RDPParams {
    float4 primColor;
    float2 primLOD;
    float2 primDepth;
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float3 keyCenter;
    float3 keyScale;
    int32_t convertK[6];
};

struct RenderParams {
    uint32_t ccL;
    uint32_t ccH;
    uint32_t omL;
    uint32_t omH;
    uint32_t flags;
};

struct RSPViewport {
    float3 scale;
    float3 translate;
};

struct RSPFog {
    float mul;
    float offset;
};

struct RSPLight {
    float3 posDir;
    float3 col;
    float3 colc;
    float kc;
    float kl;
    float kq;
};

struct RSPLookAt {
    float3 x;
    float3 y;
};

struct PointLight {
    float3 position;
    float3 direction;
    float3 diffuseColor;
    float attenuationRadius;
    float pointRadius;
    float spotFalloffCosine;
    float spotMaxCosine;
    float3 specularColor;
    float shadowOffset;
    float attenuationExponent;
    float flickerIntensity;
    uint32_t groupBits;
};

static_assert(sizeof(RDPTile) == 64);
static_assert(sizeof(GPUTile) == 52);
static_assert(sizeof(RDPParams) == 128);
static_assert(sizeof(RenderParams) == 20);
static_assert(sizeof(RSPViewport) == 24);
static_assert(sizeof(RSPFog) == 8);
static_assert(sizeof(RSPLight) == 48);
static_assert(sizeof(RSPLookAt) == 24);
static_assert(sizeof(PointLight) == 80);
static_assert(offsetof(PointLight, specularColor) == 52);
static_assert(offsetof(RDPParams, keyScale) == 92);
static_assert(offsetof(GPUTile, textureDimensions) == 36);

static_assert(sizeof(float3) == 12);
static_assert(sizeof(ExtraParams) == 108);

} // namespace interop
