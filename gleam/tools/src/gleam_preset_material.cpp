#include "gleam_preset_material.hpp"

#include "gleam_preset_json.hpp"
#include "gleam_presets.hpp"

namespace interop {

using namespace Gleam::presetjson;

void to_json(json &j, const ExtraParams &p) {
    j = json::object();
    j["ignoreNormalFactor"] = double(p.ignoreNormalFactor);
    j["uvDetailScale"] = double(p.uvDetailScale);
    j["reflectionFactor"] = double(p.reflectionFactor);
    j["reflectionFresnelFactor"] = double(p.reflectionFresnelFactor);
    j["roughnessFactor"] = double(p.roughnessFactor);
    j["refractionFactor"] = double(p.refractionFactor);
    j["shadowCatcherFactor"] = double(p.shadowCatcherFactor);
    j["specularColor"] = p.specularColor;
    j["specularExponent"] = double(p.specularExponent);
    j["solidAlphaMultiplier"] = double(p.solidAlphaMultiplier);
    j["shadowAlphaMultiplier"] = double(p.shadowAlphaMultiplier);
    j["depthOrderBias"] = double(p.depthOrderBias);
    j["depthDecalBias"] = double(p.depthDecalBias);
    j["shadowRayBias"] = double(p.shadowRayBias);
    j["selfLight"] = p.selfLight;
    j["lightGroupMaskBits"] = p.lightGroupMaskBits;
    j["diffuseColorMix"] = p.diffuseColorMix;
    j["rspLightDiffuseMix"] = double(p.rspLightDiffuseMix);
    j["enabledAttributes"] = p.enabledAttributes;
}

void from_json(const json &j, ExtraParams &p) {
    p.ignoreNormalFactor = floatOr(j, "ignoreNormalFactor", 0.0f);
    p.uvDetailScale = floatOr(j, "uvDetailScale", 0.0f);
    p.reflectionFactor = floatOr(j, "reflectionFactor", 0.0f);
    p.reflectionFresnelFactor = floatOr(j, "reflectionFresnelFactor", 0.0f);
    p.roughnessFactor = floatOr(j, "roughnessFactor", 0.0f);
    p.refractionFactor = floatOr(j, "refractionFactor", 0.0f);
    p.shadowCatcherFactor = floatOr(j, "shadowCatcherFactor", 0.0f);
    p.specularColor = vectorOr(j, "specularColor", float3{1.0f, 1.0f, 1.0f});
    p.specularExponent = floatOr(j, "specularExponent", 1.0f);
    p.solidAlphaMultiplier = floatOr(j, "solidAlphaMultiplier", 1.0f);
    p.shadowAlphaMultiplier = floatOr(j, "shadowAlphaMultiplier", 1.0f);
    p.depthOrderBias = floatOr(j, "depthOrderBias", 0.0f);
    p.depthDecalBias = floatOr(j, "depthDecalBias", 0.0f);
    p.shadowRayBias = floatOr(j, "shadowRayBias", 0.0f);
    p.selfLight = vectorOr(j, "selfLight", float3{0.0f, 0.0f, 0.0f});
    p.lightGroupMaskBits = uint32Or(j, "lightGroupMaskBits", 0);
    p.diffuseColorMix = vectorOr(j, "diffuseColorMix", float4{0.0f, 0.0f, 0.0f, 0.0f});
    p.rspLightDiffuseMix = floatOr(j, "rspLightDiffuseMix", 0.0f);
    p.enabledAttributes = valueOr(j, "enabledAttributes", uint32_t(0), readLow32);
}

} // namespace interop

namespace Gleam {

using namespace presetjson;

bool PresetMaterial::readJson(const json &j) {
    if (!PresetBase::readJson(j)) {
        return false;
    }
    const json *description = member(j, "description");
    if (description == nullptr) {
        return false;
    }
    within("description", [&] { interop::from_json(*description, extraParams); });
    lightPresetName = stringOr(j, "lightPresetName", "");
    lightPrimColorTint = floatOr(j, "lightPrimColorTint", 0.0f);
    lightPrimAlphaAttenuation = floatOr(j, "lightPrimAlphaAttenuation", 0.0f);
    lightEnvColorTint = floatOr(j, "lightEnvColorTint", 0.0f);
    lightEnvAlphaAttenuation = floatOr(j, "lightEnvAlphaAttenuation", 0.0f);
    lightScale = floatOr(j, "lightScale", 1.0f);
    interpolationEnabled = boolOr(j, "interpolationEnabled", true);
    return true;
}

bool PresetMaterial::writeJson(json &j) const {
    if (!PresetBase::writeJson(j)) {
        return false;
    }
    j["description"] = extraParams;
    j["lightPresetName"] = lightPresetName;
    j["lightPrimColorTint"] = double(lightPrimColorTint);
    j["lightPrimAlphaAttenuation"] = double(lightPrimAlphaAttenuation);
    j["lightEnvColorTint"] = double(lightEnvColorTint);
    j["lightEnvAlphaAttenuation"] = double(lightEnvAlphaAttenuation);
    j["lightScale"] = double(lightScale);
    j["interpolationEnabled"] = interpolationEnabled;
    return true;
}

} // namespace Gleam
