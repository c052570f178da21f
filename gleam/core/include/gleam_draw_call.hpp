// The state of one draw call, and the groups of state whose change ends a draw call.
#pragma once

#include <cstdint>
#include <string>

#include "gleam_color_combiner.hpp"
#include "gleam_interop.hpp"
#include "gleam_math.hpp"

namespace Gleam {

enum class DrawAttribute : uint32_t {
    Zero = 0,
    UID = 1,
    Tris = 2,
    Scissor = 5,
    Combine = 7,
    Texture = 8,
    OtherMode = 9,
    GeometryMode = 11,
    PrimColor = 12,
    EnvColor = 13,
    FogColor = 14,
    FillColor = 15,
    BlendColor = 16,
    Lights = 18,
    FramebufferPair = 21,
    PrimDepth = 22,
    Convert = 23,
    Key = 24,
    ObjRenderMode = 25,
    Extended = 26,
    ExtendedRDP = 27,
};

// One bit per attribute changed since the last load.
struct DrawStatus {
    static constexpr uint32_t AllChanged = 0x0FFFFFFF;

    uint32_t changed = 0;

    DrawStatus() = default;
    explicit DrawStatus(uint32_t changed) : changed(changed) {}
    void reset() { changed = 0; }
    void setChanged(DrawAttribute attribute) { changed |= bit(attribute); }
    void clearChange(DrawAttribute attribute) { changed &= ~bit(attribute); }
    bool isChanged(DrawAttribute attribute) const { return (changed & bit(attribute)) != 0; }
    bool isChanged() const { return changed != 0; }

private:
    static uint32_t bit(DrawAttribute attribute) { return 1u << (static_cast<uint32_t>(attribute) % 32); }
};

struct DrawCall {
    // The extended-GBI origin value that means no origin.
    static constexpr uint16_t NoOrigin = 0x0800;

    uint32_t callIndex = 0;
    uint16_t minWorldMatrix = 0xFFFF;
    uint16_t maxWorldMatrix = 0;
    uint32_t triangleCount = 0;
    FixedRect rect;
    // Texture steps of a textured rectangle in s5.10.
    int16_t rectDsdx = 0;
    int16_t rectDtdy = 0;
    uint16_t rectLeftOrigin = NoOrigin;
    uint16_t rectRightOrigin = NoOrigin;
    FixedRect scissorRect;
    uint8_t scissorMode = 0;
    uint16_t scissorLeftOrigin = NoOrigin;
    uint16_t scissorRightOrigin = NoOrigin;
    interop::ColorCombiner colorCombiner = {};
    interop::OtherMode otherMode = {};
    float4 primColor;
    float primLODFraction = 0.0f;
    float primLODMin = 0.0f;
    float primDepthZ = 0.0f;
    float primDepthDz = 0.0f;
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float3 keyCenter;
    float3 keyScale;
    int32_t convertK[6] = {};
    uint32_t fillColor = 0;
    uint32_t tileIndex = 0;
    uint32_t tileCount = 0;
    uint32_t loadIndex = 0;
    uint32_t loadCount = 0;
    uint8_t textureOn = 0;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint32_t geometryMode = 0;
    uint32_t objRenderMode = 0;
    uint32_t cullBothMask = 0;
    uint32_t shadingSmoothMask = 0;
    uint8_t noNearClipping = 0;
    // 0 none, 1 opens a vertex-test-Z block, 2 closes one.
    uint8_t vertexTestZ = 0;
    uint32_t vertexTestZIndex = 0;
    // Bit 0 upscale 2D forced, bits 1-2 true-bilinear mode, bit 3 scale LOD.
    uint32_t extendedRDPFlags = 0;
    interop::ExtraParams extraParams = {};
    uint32_t drawStatus = 0;

    static std::string attributeName(DrawAttribute attribute);
    // True when both texture steps are +1.0 or -1.0.
    bool identityRectScale() const;
};

} // namespace Gleam
