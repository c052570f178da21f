/*
 * Converts the lights of a preset to and from JSON and carries out the editor's changes to them.
 * Reading and writing share one field list, so a key and its absent value are stated once for both
 * directions. The editor keeps its selection as two names rather than a pointer, and its
 * operations on the selected light look that light up anew. Adding, duplicating, renaming or
 * deleting a light also moves or clears the selection. A light's name is its map key, so new names
 * are checked against the map first.
 */
#include "gleam_preset_light.hpp"

#include <cstdio>

#include "gleam_preset_json.hpp"

namespace interop {

using namespace Gleam::presetjson;

namespace {

// Every key of a point light, in the order they are read, with its value when absent.
template <typename L, typename Io> void fields(L &l, Io &&io) {
    io("position", l.position, float3{0.0f, 0.0f, 0.0f});
    io("direction", l.direction, float3{0.0f, -10.0f, 0.0f});
    io("attenuationRadius", l.attenuationRadius, 500.0f);
    io("pointRadius", l.pointRadius, 5.0f);
    // With both cosines at 1, as here when the keys are absent, the inspector draws neither the
    // direction line nor the cones.
    io("spotFalloffCosine", l.spotFalloffCosine, 1.0f);
    io("spotMaxCosine", l.spotMaxCosine, 1.0f);
    io("diffuseColor", l.diffuseColor, float3{1.0f, 1.0f, 1.0f});
    io("specularColor", l.specularColor, float3{0.5f, 0.5f, 0.5f});
    io("shadowOffset", l.shadowOffset, 5.0f);
    io("attenuationExponent", l.attenuationExponent, 1.0f);
    io("flickerIntensity", l.flickerIntensity, 0.0f);
    io("groupBits", l.groupBits, 1u);
}

} // namespace

void to_json(json &j, const PointLight &l) {
    j = json::object();
    fields(l, FieldWriter{j});
}

// Assigns each field from its key or its absent value, so nothing the light held before survives a
// complete read.
void from_json(const json &j, PointLight &l) { fields(l, FieldReader{j}); }

} // namespace interop

namespace Gleam {

using namespace presetjson;

// Returns false when the base refuses the document or "lights" is absent, but throws on a
// malformed light. Lights are stored as they are read, so a throw leaves the earlier ones in the
// map.
bool PresetLights::readJson(const json &j) {
    if (!PresetBase::readJson(j)) {
        return false;
    }
    const json *list = member(j, "lights");
    if (list == nullptr) {
        return false;
    }
    // The nested places add up to a full path: a bad radius in the third light is reported at
    // "lights[2].description.pointRadius".
    within("lights", [&] {
        forEachElement(*list, [&](const json &element) {
            // Files written here always hold the three keys; a light without one is malformed.
            const json *name = member(element, "name");
            const json *description = member(element, "description");
            const json *enabledValue = member(element, "enabled");
            const char *missing = name == nullptr ? "\"name\"" : description == nullptr ? "\"description\"" : enabledValue == nullptr ? "\"enabled\"" : nullptr;
            if (missing != nullptr) {
                throw PresetFormatError("", std::string("has no ") + missing);
            }
            std::string key = within("name", [&] { return readString(*name); });
            // The selection uses an empty name for "nothing selected", so a light without a name
            // is dropped instead of stored.
            if (key.empty()) {
                return;
            }
            Light light;
            within("description", [&] { interop::from_json(*description, light.pointLight); });
            light.enabled = within("enabled", [&] { return readBool(*enabledValue); });
            // When a name occurs twice, the later light replaces the earlier one.
            lights.insert_or_assign(std::move(key), light);
        });
    });
    return true;
}

bool PresetLights::writeJson(json &j) const {
    if (!PresetBase::writeJson(j)) {
        return false;
    }
    json &list = j["lights"];
    // Set even when there are no lights, because readJson returns false if the key is absent.
    list = json::array();
    for (const auto &[name, light] : lights) {
        json entry;
        entry["name"] = name;
        entry["description"] = light.pointLight;
        entry["enabled"] = light.enabled;
        list.push_back(std::move(entry));
    }
    return true;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Adds one to the number the name ends in, in place; a carry out of the digits inserts a 1.
void incrementTrailingNumber(std::string &name) {
    // Walks left over the final digits: "point_09" becomes "point_10", and "point_99" turns to
    // "point_00" before the inserted 1 makes it "point_100".
    size_t i = name.size();
    while (i > 0 && isDigit(name[i - 1])) {
        i--;
        if (name[i] != '9') {
            name[i]++;
            return;
        }
        name[i] = '0';
    }
    name.insert(i, 1, '1');
}

} // namespace

// A base ending in a digit is counted up until free and is never returned itself: "lamp7" gives
// "lamp8", or "lamp9" if that is taken. Other bases get a suffix from zero: "lamp" gives
// "lamp_000", then "lamp_001".
std::string makeFreeLightName(const std::string &base, const PresetLightMap &lights) {
    if (!base.empty() && isDigit(base.back())) {
        std::string name = base;
        do {
            incrementTrailingNumber(name);
        } while (lights.count(name) != 0);
        return name;
    }
    for (uint64_t i = 0;; i++) {
        // Room for the underscore, the 20 digits of the largest 64-bit number and the terminator.
        char number[24];
        std::snprintf(number, sizeof(number), "_%03llu", static_cast<unsigned long long>(i));
        std::string name = base + number;
        if (lights.count(name) == 0) {
            return name;
        }
    }
}

// These starting values are not those of absent keys: the direction is 1 long instead of 10, and
// the point radius is 15 instead of 5.
interop::PointLight newPointLight(const interop::float3 &position) {
    interop::PointLight l;
    l.position = position;
    l.direction = {0.0f, -1.0f, 0.0f};
    l.diffuseColor = {1.0f, 1.0f, 1.0f};
    l.attenuationRadius = 500.0f;
    l.pointRadius = 15.0f;
    l.spotFalloffCosine = 1.0f;
    l.spotMaxCosine = 1.0f;
    l.specularColor = {0.5f, 0.5f, 0.5f};
    l.shadowOffset = 5.0f;
    l.attenuationExponent = 1.0f;
    l.flickerIntensity = 0.0f;
    l.groupBits = 1;
    return l;
}

// Keeps the falloff cosine at or below the maximum: 1.0 with a maximum of 0.9 becomes 0.9.
void clampSpotFalloff(interop::PointLight &light) {
    if (light.spotFalloffCosine > light.spotMaxCosine) {
        light.spotFalloffCosine = light.spotMaxCosine;
    }
}

// Returns null for names that no longer match anything, so a selection left over from a removed
// preset or light does no harm.
PresetLights::Light *PresetLightsEditor::selectedLight(PresetLightsLibrary &library) const {
    if (selectedPresetName.empty() || selectedLightName.empty()) {
        return nullptr;
    }
    auto preset = library.presetMap.find(selectedPresetName);
    if (preset == library.presetMap.end()) {
        return nullptr;
    }
    auto light = preset->second.lights.find(selectedLightName);
    return light == preset->second.lights.end() ? nullptr : &light->second;
}

bool PresetLightsEditor::newLight(PresetLightsLibrary &library, const std::string &presetName, const interop::float3 &viewOrigin,
                                  const interop::float3 &viewDirection) {
    auto preset = library.presetMap.find(presetName);
    if (preset == library.presetMap.end()) {
        return false;
    }
    PresetLightMap &lights = preset->second.lights;
    // From the origin with view direction (0, 0, 1), the light lands at (0, 0, -150).
    const interop::float3 position = {viewOrigin.x - 150.0f * viewDirection.x, viewOrigin.y - 150.0f * viewDirection.y,
                                      viewOrigin.z - 150.0f * viewDirection.z};
    // The base ends in a digit, so the first light of an empty preset is "point_01".
    std::string name = makeFreeLightName("point_00", lights);
    lights[name] = {newPointLight(position), true};
    selectedPresetName = presetName;
    selectedLightName = std::move(name);
    return true;
}

bool PresetLightsEditor::duplicateSelectedLight(PresetLightsLibrary &library) {
    const PresetLights::Light *light = selectedLight(library);
    if (light == nullptr) {
        return false;
    }
    // The lookup above found this preset, so the subscript cannot create one.
    PresetLightMap &lights = library.presetMap[selectedPresetName].lights;
    std::string name = makeFreeLightName(selectedLightName, lights);
    const PresetLights::Light copy = *light;
    lights[name] = copy;
    selectedLightName = std::move(name);
    return true;
}

bool PresetLightsEditor::deleteSelectedLight(PresetLightsLibrary &library) {
    if (selectedLight(library) == nullptr) {
        return false;
    }
    // The erase needs both names, so they are cleared only afterwards.
    library.presetMap[selectedPresetName].lights.erase(selectedLightName);
    selectedLightName.clear();
    selectedPresetName.clear();
    return true;
}

PresetEdit PresetLightsEditor::renameSelectedLight(PresetLightsLibrary &library, const std::string &name) {
    if (selectedLight(library) == nullptr || name == selectedLightName) {
        return {};
    }
    PresetLightMap &lights = library.presetMap[selectedPresetName].lights;
    // Must come before the insert below, which would not replace a light already holding the name.
    if (lights.count(name) != 0) {
        return {false, PresetNameProblem::Taken};
    }
    if (name.empty()) {
        return {false, PresetNameProblem::Empty};
    }
    // Moves the map node to its new key without copying the light.
    auto node = lights.extract(selectedLightName);
    node.key() = name;
    lights.insert(std::move(node));
    selectedLightName = name;
    return {true, PresetNameProblem::None};
}

} // namespace Gleam
