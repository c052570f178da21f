#include "gleam_preset_json.hpp"
#include "gleam_presets.hpp"

namespace Gleam {

using namespace presetjson;

bool PresetScene::readJson(const json &j) {
    if (!PresetBase::readJson(j)) {
        return false;
    }
    // The values of absent keys are the file form's, not the defaults of a new preset.
    estimateAmbientLight = boolOr(j, "estimateAmbientLight", true);
    ambientLightIntensity = floatOr(j, "ambientLightIntensity", 0.03f);
    ambientBaseColor = vectorOr(j, "ambientBaseColor", float3());
    ambientNoGIColor = vectorOr(j, "ambientNoGIColor", float3());
    eyeLightDiffuseColor = vectorOr(j, "eyeLightDiffuseColor", float3());
    eyeLightSpecularColor = vectorOr(j, "eyeLightSpecularColor", float3());
    giDiffuseStrength = floatOr(j, "giDiffuseStrength", 0.0f);
    giBackgroundStrength = floatOr(j, "giBackgroundStrength", 0.0f);
    tonemapExposure = floatOr(j, "tonemapExposure", 0.0f);
    tonemapWhite = floatOr(j, "tonemapWhite", 0.0f);
    tonemapBlack = floatOr(j, "tonemapBlack", 0.0f);
    minLuminance = floatOr(j, "minLuminance", 0.0f);
    luminanceRange = floatOr(j, "luminanceRange", 0.0f);
    lumaUpdateTime = floatOr(j, "lumaUpdateTime", 0.0f);
    return true;
}

bool PresetScene::writeJson(json &j) const {
    if (!PresetBase::writeJson(j)) {
        return false;
    }
    j["estimateAmbientLight"] = estimateAmbientLight;
    j["ambientLightIntensity"] = double(ambientLightIntensity);
    j["ambientBaseColor"] = ambientBaseColor;
    j["ambientNoGIColor"] = ambientNoGIColor;
    j["eyeLightDiffuseColor"] = eyeLightDiffuseColor;
    j["eyeLightSpecularColor"] = eyeLightSpecularColor;
    j["giDiffuseStrength"] = double(giDiffuseStrength);
    j["giBackgroundStrength"] = double(giBackgroundStrength);
    j["tonemapExposure"] = double(tonemapExposure);
    j["tonemapWhite"] = double(tonemapWhite);
    j["tonemapBlack"] = double(tonemapBlack);
    j["minLuminance"] = double(minLuminance);
    j["luminanceRange"] = double(luminanceRange);
    j["lumaUpdateTime"] = double(lumaUpdateTime);
    return true;
}

} // namespace Gleam
