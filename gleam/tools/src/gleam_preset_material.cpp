/*
 * Reads and writes material presets as JSON. The shader-side parameters go in a nested
 * "description" object and the remaining settings beside it, each group with its own field list
 * used in both directions. Reading requires the description, while a key absent from either list
 * takes the value given there.
 */
#include "gleam_preset_material.hpp"

#include "gleam_preset_json.hpp"
#include "gleam_presets.hpp"

namespace interop {

using namespace Gleam::presetjson;

namespace {

// Every key of the parameters, in the order they are read, with its value when absent.
template <typename P, typename Io> void fields(P &p, Io &&io) {
    io("ignoreNormalFactor", p.ignoreNormalFactor, 0.0f);
    io("uvDetailScale", p.uvDetailScale, 0.0f);
    io("reflectionFactor", p.reflectionFactor, 0.0f);
    io("reflectionFresnelFactor", p.reflectionFresnelFactor, 0.0f);
    io("roughnessFactor", p.roughnessFactor, 0.0f);
    io("refractionFactor", p.refractionFactor, 0.0f);
    io("shadowCatcherFactor", p.shadowCatcherFactor, 0.0f);
    io("specularColor", p.specularColor, float3{1.0f, 1.0f, 1.0f});
    io("specularExponent", p.specularExponent, 1.0f);
    // The multipliers default to 1 and so change nothing when absent, unlike the factors and
    // biases, which default to 0.
    io("solidAlphaMultiplier", p.solidAlphaMultiplier, 1.0f);
    io("shadowAlphaMultiplier", p.shadowAlphaMultiplier, 1.0f);
    io("depthOrderBias", p.depthOrderBias, 0.0f);
    io("depthDecalBias", p.depthDecalBias, 0.0f);
    io("shadowRayBias", p.shadowRayBias, 0.0f);
    io("selfLight", p.selfLight, float3{0.0f, 0.0f, 0.0f});
    io("lightGroupMaskBits", p.lightGroupMaskBits, 0u);
    io("diffuseColorMix", p.diffuseColorMix, float4{0.0f, 0.0f, 0.0f, 0.0f});
    io("rspLightDiffuseMix", p.rspLightDiffuseMix, 0.0f);
    // Has its own reader because a negative number is accepted here: -1 is kept as 4294967295, and
    // is written back in that unsigned form.
    io("enabledAttributes", p.enabledAttributes, 0u, readLow32);
}

} // namespace

void to_json(json &j, const ExtraParams &p) {
    j = json::object();
    fields(p, FieldWriter{j});
}

void from_json(const json &j, ExtraParams &p) { fields(p, FieldReader{j}); }

} // namespace interop

namespace Gleam {

using namespace presetjson;

namespace {

// The keys beside "description".
template <typename M, typename Io> void fields(M &m, Io &&io) {
    io("lightPresetName", m.lightPresetName, "");
    io("lightPrimColorTint", m.lightPrimColorTint, 0.0f);
    io("lightPrimAlphaAttenuation", m.lightPrimAlphaAttenuation, 0.0f);
    io("lightEnvColorTint", m.lightEnvColorTint, 0.0f);
    io("lightEnvAlphaAttenuation", m.lightEnvAlphaAttenuation, 0.0f);
    io("lightScale", m.lightScale, 1.0f);
    io("interpolationEnabled", m.interpolationEnabled, true);
}

} // namespace

// A missing description returns false, whereas a value of the wrong type or range throws. Members
// are assigned one by one, so after a throw some may already hold new values.
bool PresetMaterial::readJson(const json &j) {
    if (!PresetBase::readJson(j)) {
        return false;
    }
    const json *description = member(j, "description");
    if (description == nullptr) {
        return false;
    }
    // Read apart from the field list, which would accept its absence; the wrapper puts
    // "description" in front of the place of an error inside it.
    within("description", [&] { interop::from_json(*description, extraParams); });
    fields(*this, FieldReader{j});
    return true;
}

bool PresetMaterial::writeJson(json &j) const {
    if (!PresetBase::writeJson(j)) {
        return false;
    }
    // The conversion uses the to_json above, found through the namespace of the parameter type.
    j["description"] = extraParams;
    fields(*this, FieldWriter{j});
    return true;
}

} // namespace Gleam
