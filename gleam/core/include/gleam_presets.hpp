// The preset records the frame's full sync applies: draw-call presets that pick material presets
// by a key of the call, material presets with extra shading parameters, and light presets. The
// libraries start empty; the developer tools' editors fill them. The records' JSON form lives in
// the developer tools (gleam_tools; see gleam_preset_base.hpp).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "gleam_debugger_records.hpp"
#include "gleam_interop.hpp"
#include "gleam_preset_base.hpp"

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

struct PresetDrawCall : PresetBase {
    DrawCallKey key;
    DrawCallMask mask;
    // Empty: none.
    std::string materialPresetName;

    // Whether a call of that key is one this preset applies to; only the parts of the key whose
    // attribute bit the mask sets are compared. A zero mask matches every call.
    bool matches(const DrawCallKey &other) const;
    // Reads the current form and the older ones ("filter", "textureHashes", "combine").
    bool readJson(const nlohmann::json &j);
    bool writeJson(nlohmann::json &j) const;
};

struct PresetMaterial : PresetBase {
    interop::ExtraParams extraParams = {};
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    bool interpolationEnabled = true;

    // A record without "description" is turned down (false).
    bool readJson(const nlohmann::json &j);
    bool writeJson(nlohmann::json &j) const;
};

struct PresetLights : PresetBase {
    struct Light {
        interop::PointLight pointLight = {};
        bool enabled = true;
    };

    std::map<std::string, Light> lights;

    // A record without "lights" is turned down (false); a preset without lights is written with
    // an empty "lights" array, so it reads back.
    bool readJson(const nlohmann::json &j);
    bool writeJson(nlohmann::json &j) const;
};

using PresetMaterialLibrary = PresetLibrary<PresetMaterial>;
using PresetLightsLibrary = PresetLibrary<PresetLights>;

struct PresetDrawCallLibrary : PresetLibrary<PresetDrawCall> {
    // Evaluated key hashes kept at most: past it the memo of evaluated keys starts over.
    static constexpr size_t EvaluatedHashLimit = size_t(1) << 16;

    std::vector<PresetMaterial> materialCache;
    std::unordered_map<std::string, uint32_t> materialIndexMap;
    // Per evaluated key hash, its materials in the order they matched.
    std::unordered_map<uint64_t, std::vector<uint32_t>> hashMaterials;
    std::unordered_map<uint64_t, bool> evaluatedHashes;

    // Indices into materialCache of the materials the matching presets name, in preset name
    // order; evaluated once per key hash. The list stays valid until the next call.
    // Materials are copied into materialCache at their first use; later changes to the material
    // library are seen only after clearCache or updateMaterialInCache.
    const std::vector<uint32_t> &findMaterialsInCache(const DrawCallKey &key, const PresetMaterialLibrary &materials);
    void clearCache();
    // Replaces the cached copy of a material already in the cache; other names change nothing.
    void updateMaterialInCache(const std::string &name, const PresetMaterial &material);
};

} // namespace Gleam
