// Light presets beyond the record: the JSON form of a point light, free light names, and the light
// editor's operations on a library (what its buttons and name field do, without the widgets).
#pragma once

#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "gleam_preset_editor.hpp"
#include "gleam_presets.hpp"

namespace interop {

// All twelve keys; floats as their exact doubles, groupBits as an unsigned number.
void to_json(nlohmann::json &j, const PointLight &light);
// Each key with its value when absent: direction (0, -10, 0), diffuse colour white, attenuation
// radius 500, point radius 5, both spot cosines 1, specular colour grey 0.5, shadow offset 5,
// attenuation exponent 1, groupBits 1, the rest 0. Throws Gleam::PresetFormatError on a value of
// the wrong type or range.
void from_json(const nlohmann::json &j, PointLight &light);

} // namespace interop

namespace Gleam {

using PresetLightMap = std::map<std::string, PresetLights::Light>;

// A name from `base` that no light of the map has. A base that ends in digits counts its number up
// in place, carrying into a new leading 1 ("point_00" gives point_01, "point_99" point_100, "99"
// 100); any other base gets "_" and three digits from 000 ("lamp" gives lamp_000, then lamp_001;
// past 999 the number is written in full).
std::string makeFreeLightName(const std::string &base, const PresetLightMap &lights);

// The values of a light made by "New" at `position`: direction straight down, point radius 15.
interop::PointLight newPointLight(const interop::float3 &position);

// The falloff cosine never exceeds the maximum cosine; applied after every edit of a light.
void clampSpotFalloff(interop::PointLight &light);

// The light editor: the template's preset selection plus one selected light of the selected preset.
class PresetLightsEditor : public PresetLibraryEditor<PresetLightsLibrary> {
public:
    // Empty when no light is selected; only meaningful together with selectedPresetName.
    std::string selectedLightName;

    // The selected light, null unless both names name one in the library.
    PresetLights::Light *selectedLight(PresetLightsLibrary &library) const;

    // Adds a light named from "point_00" to the preset, 150 units ahead of the view, and selects
    // it; false when there is no such preset.
    bool newLight(PresetLightsLibrary &library, const std::string &presetName, const interop::float3 &viewOrigin,
                  const interop::float3 &viewDirection);
    // Copies the selected light under a free name made from its own and selects the copy.
    bool duplicateSelectedLight(PresetLightsLibrary &library);
    // Erases the selected light and clears both selections.
    bool deleteSelectedLight(PresetLightsLibrary &library);
    // Renames the selected light, keeping its data and the selection; an empty name or one another
    // light of the preset has is refused and nothing changes.
    PresetEdit renameSelectedLight(PresetLightsLibrary &library, const std::string &name);
};

} // namespace Gleam
