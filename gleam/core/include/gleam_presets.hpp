// The preset records the frame's full sync applies: draw-call presets that pick material presets
// by a key of the call, material presets with extra shading parameters, and light presets. The
// libraries start empty; the developer tools' editors fill them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "gleam_interop.hpp"

namespace Gleam {

struct DrawCall;
struct DrawData;
struct TextureCache;

struct DrawCallKey {
    uint64_t tmemHashes[8] = {};
    uint32_t combineL = 0;
    uint32_t combineH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    uint32_t tail = 0;

    // The texture cache takes no part; tiles taken from a framebuffer copy leave their slot 0.
    static DrawCallKey fromDrawCall(const DrawCall &call, const DrawData &drawData, const TextureCache *textureCache);
    uint64_t hash() const;
    bool operator==(const DrawCallKey &other) const;
};

static_assert(sizeof(DrawCallKey) == 88);

struct DrawCallMask {
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    // Bits indexed by DrawAttribute: 7 Combine, 8 Texture, 9 OtherMode, 11 GeometryMode.
    uint64_t attribute = 0;

    static DrawCallMask defaultAll();
};

struct PresetDrawCall {
    bool enabled = true;
    DrawCallKey key;
    DrawCallMask mask;
    std::string materialPresetName;

    bool matches(const DrawCallKey &other) const;
};

struct PresetMaterial {
    bool enabled = true;
    interop::ExtraParams extraParams = {};
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    bool interpolationEnabled = true;
};

struct PresetLights {
    struct Light {
        interop::PointLight description = {};
        bool enabled = true;
    };

    bool enabled = true;
    std::map<std::string, Light> lights;
};

struct PresetMaterialLibrary {
    std::map<std::string, PresetMaterial> presetMap;
};

struct PresetLightsLibrary {
    std::map<std::string, PresetLights> presetMap;
};

struct PresetDrawCallLibrary {
    std::map<std::string, PresetDrawCall> presetMap;
    std::vector<PresetMaterial> materialCache;
    std::unordered_map<std::string, uint32_t> materialIndexMap;
    // Per evaluated key hash, its materials in the order they matched.
    std::unordered_map<uint64_t, std::vector<uint32_t>> hashMaterials;
    std::unordered_map<uint64_t, bool> evaluatedHashes;

    // Indices into materialCache of the materials the matching presets name, in preset name
    // order; evaluated once per key hash. The list stays valid until the next call.
    const std::vector<uint32_t> &findMaterialsInCache(const DrawCallKey &key, const PresetMaterialLibrary &materials);
    void clearCache();
};

} // namespace Gleam
