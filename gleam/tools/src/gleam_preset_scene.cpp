#include "gleam_preset_json.hpp"
#include "gleam_presets.hpp"

namespace Gleam {

using namespace presetjson;

namespace {

// Every key, in the order they are read. The values of absent keys are the file form's, not the
// defaults of a new preset.
template <typename S, typename Io> void fields(S &s, Io &&io) {
    io("estimateAmbientLight", s.estimateAmbientLight, true);
    io("ambientLightIntensity", s.ambientLightIntensity, 0.03f);
    io("ambientBaseColor", s.ambientBaseColor, float3());
    io("ambientNoGIColor", s.ambientNoGIColor, float3());
    io("eyeLightDiffuseColor", s.eyeLightDiffuseColor, float3());
    io("eyeLightSpecularColor", s.eyeLightSpecularColor, float3());
    io("giDiffuseStrength", s.giDiffuseStrength, 0.0f);
    io("giBackgroundStrength", s.giBackgroundStrength, 0.0f);
    io("tonemapExposure", s.tonemapExposure, 0.0f);
    io("tonemapWhite", s.tonemapWhite, 0.0f);
    io("tonemapBlack", s.tonemapBlack, 0.0f);
    io("minLuminance", s.minLuminance, 0.0f);
    io("luminanceRange", s.luminanceRange, 0.0f);
    io("lumaUpdateTime", s.lumaUpdateTime, 0.0f);
}

} // namespace

bool PresetScene::readJson(const json &j) {
    if (!PresetBase::readJson(j)) {
        return false;
    }
    fields(*this, FieldReader{j});
    return true;
}

bool PresetScene::writeJson(json &j) const {
    if (!PresetBase::writeJson(j)) {
        return false;
    }
    fields(*this, FieldWriter{j});
    return true;
}

} // namespace Gleam
