/*
 * Derives the shading inputs of a recorded draw call from its render modes, its tiles and the
 * configuration. computeShaderFlags packs them into one flag word, calling analyzeBlender for the
 * blender's part, which in turn judges each cycle with blenderCycle. The remaining functions stand
 * apart from that path: two build and overlay material parameters, and one works out how a
 * rectangle samples a copy of wider texels. Nothing here keeps state, so each result depends on
 * the arguments alone.
 */
#include "gleam_call_shading.hpp"

#include <algorithm>

#include "gleam_workload.hpp"

namespace Gleam {

namespace {

constexpr uint32_t ForceBlend = 1u << 14;
constexpr uint32_t TextureLOD = 1u << 16;

struct BlenderCycle {
    bool passthrough;
    bool nonStandard;
    bool readsMemory;
};

// P and M: 0 combined, 1 memory, 2 blend colour, 3 fog colour; A: 3 zero; B: 0 one minus A, 3 zero.
BlenderCycle blenderCycle(uint32_t L, uint32_t cycle) {
    // The second cycle's selectors lie two bits below the first's: P is at bit 30 for cycle 0 and
    // at bit 28 for cycle 1.
    const uint32_t shift = cycle == 0 ? 0 : 2;
    const uint32_t p = (L >> (30 - shift)) & 3;
    const uint32_t a = (L >> (26 - shift)) & 3;
    const uint32_t m = (L >> (22 - shift)) & 3;
    const uint32_t b = (L >> (18 - shift)) & 3;
    BlenderCycle c;
    // Equal P and M with B as one minus A cancel out: P * A + P * (1 - A) = P, whatever A is.
    c.passthrough = a == 3 || b == 3 || (b == 0 && p == m);
    c.nonStandard = !c.passthrough && b != 0;
    c.readsMemory = p == 1 || m == 1;
    return c;
}

} // namespace

// Decides whether the blend modes keep the fast path and, where two blending cycles lose it, which
// approximation fits. Cycle types other than 0 and 1 count no cycles and get the default result.
BlenderAnalysis analyzeBlender(const interop::OtherMode &otherMode) {
    const uint32_t L = otherMode.L;
    const uint32_t cycleType = otherMode.cycleType();
    const uint32_t cycles = cycleType == 0 ? 1 : (cycleType == 1 ? 2 : 0);
    // Without force blend the last cycle does not count as blending: a two-cycle call is judged by
    // its first cycle only, and a one-cycle call returns at once.
    const uint32_t blending = (L & ForceBlend) != 0 ? cycles : (cycles > 0 ? cycles - 1 : 0);
    BlenderAnalysis result;
    if (blending == 0) {
        return result;
    }
    const BlenderCycle first = blenderCycle(L, 0);
    if (first.nonStandard && first.readsMemory) {
        result.fastPath = false;
    } else if (blending == 2) {
        const BlenderCycle second = blenderCycle(L, 1);
        // With two blending cycles, a first cycle that mixes memory is enough to lose the fast
        // path even in the standard form, as its result can feed the second cycle. The second
        // cycle loses it only with a non-standard B.
        result.fastPath = !((!first.passthrough && first.readsMemory) || (second.nonStandard && second.readsMemory));
    }
    if (blending == 2 && !result.fastPath) {
        const uint32_t p = (L >> 30) & 3;
        // The mask covers every selector except the first P. The value means M is memory in both
        // cycles and all other selectors are 0. The next case accepts these modes too, so this
        // narrower one must come first.
        if (p == 0 && (L & 0x3FFF0000) == 0x00500000) {
            result.approximation = 1;
        } else if (p != 1 && (L & 0x30FF0000) == 0x00500000) {
            // Ignores A in both cycles and takes any first P but memory; the second P must be
            // combined, both M memory and both B one minus A.
            result.approximation = 2;
        }
    }
    return result;
}

// Either tile table may be null; the call then counts as having no tiles and the tile flags stay
// unset.
ShaderFlagsResult computeShaderFlags(const DrawCall &call, Projection::Type projectionType, const interop::RDPTile *tiles, const DrawCallTile *callTiles,
                                     const ShaderFlagsConfig &config) {
    using namespace ShaderFlags;
    ShaderFlagsResult result;
    uint32_t &flags = result.flags;
    const interop::OtherMode &om = call.otherMode;
    const bool rectangle = projectionType == Projection::Type::Rectangle;
    const bool viewport = projectionType == Projection::Type::Perspective || projectionType == Projection::Type::Orthographic;
    if (rectangle) {
        flags |= RectangleCall;
    }
    if (viewport) {
        flags |= (call.noNearClipping & 1) != 0 ? NoNearClipping : 0;
        flags |= (call.geometryMode & call.cullBothMask) != 0 ? Culling : 0;
        flags |= (call.geometryMode & call.shadingSmoothMask) != 0 ? SmoothShade : 0;
    } else {
        // Projections without a viewport ignore the geometry mode: they are never culled or
        // near-clipped and are shaded smoothly.
        flags |= NoNearClipping | SmoothShade;
    }

    // Two bits of the extended flags: 2 forces linear filtering, 1 allows it only when bits 12 and
    // 13 of other-mode H hold 2. Turning three-point filtering off forces it for every call.
    const uint32_t trueBilinear = (call.extendedRDPFlags >> 1) & 3;
    if (trueBilinear == 2 || (trueBilinear == 1 && ((om.H >> 12) & 3) == 2) || !config.threePointFiltering) {
        flags |= LinearFiltering;
    }

    result.blender = analyzeBlender(om);
    flags |= (result.blender.approximation & 3) << BlenderApproximationShift;

    const uint32_t count = (tiles != nullptr && callTiles != nullptr) ? call.tileCount : 0;
    const bool lod = (om.H & TextureLOD) != 0;
    for (uint32_t i = 0; i < count; i++) {
        if (!callTiles[i].valid) {
            continue;
        }
        if (callTiles[i].tmemOverflow) {
            flags |= RawTMEM;
        }
        // A tile served by a tile copy does not count as reading framebuffer RAM.
        if (callTiles[i].readsFramebufferRAM != 0 && !callTiles[i].tileCopyUsed) {
            result.readsFramebufferRAM = true;
        }
    }
    auto tileFields = [&](const interop::RDPTile &tile, uint32_t cmsShift, uint32_t cmtShift, uint32_t samplerShift) {
        flags |= (tile.cms & 3) << cmsShift;
        flags |= (tile.cmt & 3) << cmtShift;
        // Capped rather than masked, so a large value ends at 15 instead of wrapping: 17 would
        // otherwise become 1 and spill nothing but the wrong sampler.
        flags |= (std::min<uint32_t>(tile.nativeSampler, 15)) << samplerShift;
    };
    if (count > 0) {
        bool dynamic = false;
        if (lod && count >= 2) {
            for (uint32_t i = 1; i < count; i++) {
                const interop::RDPTile &t = tiles[i];
                // Under LOD the flag word has room for two tiles' settings only, so one tile that
                // differs from tile 0 makes the whole call dynamic, and no per-tile fields are
                // packed.
                if (t.cms != tiles[0].cms || t.cmt != tiles[0].cmt || t.fmt != tiles[0].fmt || t.siz != tiles[0].siz) {
                    dynamic = true;
                }
            }
        }
        if (dynamic) {
            flags |= DynamicTiles;
        } else {
            // Under LOD all tiles agree on the compared fields by now, so tile 0 stands for the
            // second as well; it also does so when the call has a single tile.
            const interop::RDPTile &second = (lod || count < 2) ? tiles[0] : tiles[1];
            tileFields(tiles[0], Cms0Shift, Cmt0Shift, NativeSampler0Shift);
            tileFields(second, Cms1Shift, Cmt1Shift, NativeSampler1Shift);
        }
    }

    const bool oneCycle = om.cycleType() == 0;
    flags |= call.colorCombiner.usesTexture(om, 0, oneCycle) ? UsesTexture0 : 0;
    flags |= call.colorCombiner.usesTexture(om, 1, oneCycle) ? UsesTexture1 : 0;

    using Upscale2D = UserConfiguration::Upscale2D;
    // Only rectangles can go without upscaling. Bit 0 of the extended flags overrides the user's
    // setting, and ScaledOnly picks rectangles whose scale is not identity.
    if (!rectangle || config.upscale2D == Upscale2D::All || (call.extendedRDPFlags & 1) != 0 ||
        (config.upscale2D == Upscale2D::ScaledOnly && !call.identityRectScale())) {
        flags |= Upscale;
    }
    if (lod && (config.scaleLOD || (call.extendedRDPFlags & 8) != 0)) {
        flags |= ScaleLOD;
    }
    if (config.usesHDR) {
        flags |= UsesHDR;
    }
    flags |= (config.sampleCount & 3) << SampleCountShift;
    return result;
}

// Starts from neutral values, with multipliers at 1. enabledAttributes is not touched, so these
// defaults are not recorded as set by a material.
interop::ExtraParams defaultExtraParams(const interop::OtherMode &otherMode, float rspLightDiffuseMix) {
    interop::ExtraParams p = {};
    p.rspLightDiffuseMix = rspLightDiffuseMix;
    p.uvDetailScale = 1.0f;
    p.reflectionFresnelFactor = 1.0f;
    p.specularColor = {0.5f, 0.5f, 0.5f};
    p.specularExponent = 5.0f;
    p.solidAlphaMultiplier = 1.0f;
    p.shadowAlphaMultiplier = 1.0f;
    p.shadowRayBias = 1.0f;
    p.lightGroupMaskBits = 0xFFFFFFFF;
    // Both bits must be set; 0x800 alone does not match. This case wins over the next, so such a
    // call keeps its full light mask even when the 0x30 bits are clear.
    if ((otherMode.L & 0xC00) == 0xC00) {
        p.depthOrderBias = 0.02f;
        p.depthDecalBias = 0.02f;
    } else if ((otherMode.L & 0x30) == 0) {
        p.selfLight = {1.0f, 1.0f, 1.0f};
        p.lightGroupMaskBits = 0;
    }
    return p;
}

// Copies from s only the fields named in bits and keeps the rest of t, so several materials can be
// laid over one another; on a shared field the last one wins.
void applyExtraParams(interop::ExtraParams &t, const interop::ExtraParams &s, uint32_t bits) {
    using namespace ExtraParamsBits;
    if (bits & IgnoreNormalFactor) t.ignoreNormalFactor = s.ignoreNormalFactor;
    if (bits & UVDetailScale) t.uvDetailScale = s.uvDetailScale;
    if (bits & ReflectionFactor) t.reflectionFactor = s.reflectionFactor;
    if (bits & ReflectionFresnelFactor) t.reflectionFresnelFactor = s.reflectionFresnelFactor;
    if (bits & RoughnessFactor) t.roughnessFactor = s.roughnessFactor;
    if (bits & RefractionFactor) t.refractionFactor = s.refractionFactor;
    if (bits & ShadowCatcherFactor) t.shadowCatcherFactor = s.shadowCatcherFactor;
    if (bits & SpecularColor) t.specularColor = s.specularColor;
    if (bits & SpecularExponent) t.specularExponent = s.specularExponent;
    if (bits & SolidAlphaMultiplier) t.solidAlphaMultiplier = s.solidAlphaMultiplier;
    if (bits & ShadowAlphaMultiplier) t.shadowAlphaMultiplier = s.shadowAlphaMultiplier;
    if (bits & DepthOrderBias) t.depthOrderBias = s.depthOrderBias;
    if (bits & DepthDecalBias) t.depthDecalBias = s.depthDecalBias;
    if (bits & ShadowRayBias) t.shadowRayBias = s.shadowRayBias;
    if (bits & SelfLight) t.selfLight = s.selfLight;
    if (bits & LightGroupMaskBits) t.lightGroupMaskBits = s.lightGroupMaskBits;
    if (bits & DiffuseColorMix) t.diffuseColorMix = s.diffuseColorMix;
    if (bits & RSPLightDiffuseMix) t.rspLightDiffuseMix = s.rspLightDiffuseMix;
    // The record says which of its fields a material set.
    t.enabledAttributes |= bits;
}

ReinterpretParams computeReinterpretParams(uint8_t copySiz, uint8_t tileSiz, int16_t rectDsdx, uint16_t uls, bool fixULS) {
    ReinterpretParams p;
    // Applies only when the copy's texel size exceeds the tile's and the step has no fraction;
    // otherwise the defaults are returned.
    if (copySiz <= tileSiz || (rectDsdx & 0x3FF) != 0) {
        return p;
    }
    // The integer part of the s5.10 step.
    const int32_t s = int32_t(rectDsdx) >> 10;
    // Requires a power-of-two step of at least 2, which also rules out negative steps, and a uls
    // that is a multiple of 4.
    if (s >= 2 && (s & (s - 1)) == 0 && (uls & 3) == 0) {
        // Negating a power of two gives a mask that clears the low bits: a step of 4 gives
        // 0xFFFFFFFC. With uls = 20 the offset is 5 % 4 = 1.
        p.sMask[0] = uint32_t(-s);
        p.sOffset[0] = uint32_t(uls / 4) % uint32_t(s);
        if (fixULS) {
            // True when uls / 4 exceeds two to the power of the size difference: sizes 3 and 1
            // with uls = 20 compare 4 < 5. The cap at 31 keeps the shift defined.
            p.scaleS = (1u << std::min<uint32_t>(copySiz - tileSiz, 31)) < uint32_t(uls / 4);
        }
    }
    return p;
}

} // namespace Gleam
