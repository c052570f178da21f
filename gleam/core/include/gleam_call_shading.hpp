// What a closed game call needs before the GPU draws it: the flags word of its raster shader
// description, the classification of its blender, its shading parameters, and the sampling
// parameters of a tile copy read back in another pixel size.
#pragma once

#include <cstdint>

#include "gleam_draw_call.hpp"
#include "gleam_game_call.hpp"
#include "gleam_interop.hpp"
#include "gleam_user_configuration.hpp"

namespace Gleam {

struct DrawCallTile;

namespace ShaderFlags {
constexpr uint32_t RectangleCall = 1u << 0;
constexpr uint32_t NoNearClipping = 1u << 1;
constexpr uint32_t Culling = 1u << 2;
constexpr uint32_t SmoothShade = 1u << 3;
constexpr uint32_t LinearFiltering = 1u << 4;
constexpr uint32_t BlenderApproximationShift = 5;
constexpr uint32_t DynamicTiles = 1u << 7;
constexpr uint32_t RawTMEM = 1u << 8;
constexpr uint32_t Cms0Shift = 9;
constexpr uint32_t Cmt0Shift = 11;
constexpr uint32_t Cms1Shift = 13;
constexpr uint32_t Cmt1Shift = 15;
constexpr uint32_t UsesTexture0 = 1u << 17;
constexpr uint32_t UsesTexture1 = 1u << 18;
constexpr uint32_t NativeSampler0Shift = 19;
constexpr uint32_t NativeSampler1Shift = 23;
constexpr uint32_t Upscale = 1u << 27;
constexpr uint32_t ScaleLOD = 1u << 28;
constexpr uint32_t UsesHDR = 1u << 29;
constexpr uint32_t SampleCountShift = 30;
} // namespace ShaderFlags

// How the RDP blender of an other mode can be drawn: fastPath when a plain blend state renders it
// exactly; otherwise approximation 1 or 2 names a known two-cycle pattern, 0 none.
struct BlenderAnalysis {
    bool fastPath = true;
    uint32_t approximation = 0;
};

BlenderAnalysis analyzeBlender(const interop::OtherMode &otherMode);

// The configuration the flags depend on.
struct ShaderFlagsConfig {
    bool threePointFiltering = true;
    UserConfiguration::Upscale2D upscale2D = UserConfiguration::Upscale2D::ScaledOnly;
    bool scaleLOD = false;
    bool usesHDR = false;
    // 0 to 3.
    uint32_t sampleCount = 0;
};

struct ShaderFlagsResult {
    uint32_t flags = 0;
    BlenderAnalysis blender;
    // A tile reads an image's RAM without a GPU copy: earlier pairs must reach RAM first.
    bool readsFramebufferRAM = false;
};

// tiles and callTiles point at the call's tileCount records (may be null when it has none).
ShaderFlagsResult computeShaderFlags(const DrawCall &call, Projection::Type projectionType, const interop::RDPTile *tiles, const DrawCallTile *callTiles,
                                     const ShaderFlagsConfig &config);

// The per-call defaults: decal calls get depth biases, calls that neither compare nor update
// depth light themselves and belong to no light group.
interop::ExtraParams defaultExtraParams(const interop::OtherMode &otherMode, float rspLightDiffuseMix);

// Copies the fields whose bits are set in enabledAttributes, and adds those bits to the target's
// enabledAttributes.
void applyExtraParams(interop::ExtraParams &target, const interop::ExtraParams &source, uint32_t enabledAttributes);

namespace ExtraParamsBits {
constexpr uint32_t IgnoreNormalFactor = 0x1;
constexpr uint32_t UVDetailScale = 0x2;
constexpr uint32_t ReflectionFactor = 0x4;
constexpr uint32_t ReflectionFresnelFactor = 0x8;
constexpr uint32_t RoughnessFactor = 0x10;
constexpr uint32_t RefractionFactor = 0x20;
constexpr uint32_t ShadowCatcherFactor = 0x40;
constexpr uint32_t SpecularColor = 0x80;
constexpr uint32_t SpecularExponent = 0x100;
constexpr uint32_t SolidAlphaMultiplier = 0x200;
constexpr uint32_t ShadowAlphaMultiplier = 0x400;
constexpr uint32_t DepthOrderBias = 0x800;
constexpr uint32_t ShadowRayBias = 0x2000;
constexpr uint32_t SelfLight = 0x4000;
constexpr uint32_t LightGroupMaskBits = 0x8000;
constexpr uint32_t DiffuseColorMix = 0x10000;
constexpr uint32_t RSPLightDiffuseMix = 0x20000;
constexpr uint32_t DepthDecalBias = 0x40000;
} // namespace ExtraParamsBits

// How a tile reads a tile copy of a larger pixel size: with an integer power-of-two texture step
// it samples every s-th copy texel from the tile's own column.
struct ReinterpretParams {
    uint32_t sOffset[2] = {0, 0};
    uint32_t sMask[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    bool scaleS = true;
};

ReinterpretParams computeReinterpretParams(uint8_t copySiz, uint8_t tileSiz, int16_t rectDsdx, uint16_t uls, bool fixULS);

} // namespace Gleam
