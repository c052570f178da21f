/*
 * Draws the editor panels for light presets and their 3D markers, and applies the edits straight
 * to the library. The library panel lists presets and lights, and a click on a row or on a marker
 * in the scene sets the selected names. The selection panel then edits the light those names lead
 * to and draws its gizmo, spot cones and radii. A flag shared by the two keeps a click that
 * selects a marker from also reaching the gizmo.
 */
#include "gleam_preset_light_inspector.hpp"

#include <cfloat>
#include <cmath>
#include <cstring>

#include <imgui.h>

namespace Gleam {

namespace {

float3 world(const interop::float3 &v) { return {v.x, v.y, v.z}; }
interop::float3 record(const float3 &v) { return {v.x, v.y, v.z}; }

// The light's colour at full strength; a black light draws black.
float4 lightColor(const interop::float3 &diffuse, float alpha) {
    const float3 c = world(diffuse);
    const float l = length(c);
    // Only the hue is kept: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). The test keeps a
    // zero or non-finite length out of the division.
    const float3 unit = l > 0.0f && std::isfinite(l) ? c / l : float3();
    return {unit.x, unit.y, unit.z, alpha};
}

void copyName(char (&buffer)[256], const std::string &name) {
    std::strncpy(buffer, name.c_str(), sizeof(buffer) - 1);
    // strncpy writes no terminator when the name fills the space, so the last byte is set by hand;
    // longer names are cut to 255 bytes.
    buffer[sizeof(buffer) - 1] = '\0';
}

constexpr const char *dragFormat = "%.3f";

bool drag(const char *label, float &value, float speed, float min, float max) {
    return ImGui::DragFloat(label, &value, speed, min, max, dragFormat);
}

bool drag3(const char *label, interop::float3 &value, float speed) {
    // Equal limits mean no limit to ImGui. Passing the address of x relies on x, y and z lying
    // next to each other.
    return ImGui::DragFloat3(label, &value.x, speed, 0.0f, 0.0f, dragFormat);
}

} // namespace

void PresetLightsLibraryInspector::inspectLibrary(PresetLightsLibrary &library, Gizmo3D &gizmo) {
    gizmo.pushEnableSorting(true);
    // The negative height leaves 64 pixels free under the scrolling list for the controls drawn
    // after it.
    ImGui::BeginChild("##lightPresets", ImVec2(0.0f, -64.0f));
    for (auto row = library.presetMap.begin(); row != library.presetMap.end(); ++row) {
        const std::string &presetName = row->first;
        PresetLights &preset = row->second;
        // Widget labels such as "##enabled" repeat for each preset, so the preset's name sets them
        // apart.
        ImGui::PushID(presetName.c_str());
        ImGui::Checkbox("##enabled", &preset.enabled);
        ImGui::SameLine();
        const bool open = ImGui::CollapsingHeader(presetName.c_str(), ImGuiTreeNodeFlags_AllowItemOverlap);
        inspectPresetEnd(library, row);
        if (open) {
            ImGui::Indent();
            const Ray3D ray = gizmo.cursorRay();
            for (auto &[lightName, light] : preset.lights) {
                const float3 position = world(light.pointLight.position);
                // One hundredth of the viewport height, turned into world units at the light's
                // distance: about 10.8 pixels in a 1080-pixel view. The same radius serves the hit
                // test and the drawing.
                const float radius = gizmo.pixelsToWorldSize(position, gizmo.input().viewportSize.y * 0.01f);
                float alpha = 0.5f;
                if (intersectRaySphere(ray, position, radius)) {
                    alpha = 1.0f;
                    if (gizmo.input().leftClicked) {
                        selectedPresetName = presetName;
                        selectedLightName = lightName;
                        // Makes the next inspectSelection leave out the gizmo once, so this click
                        // cannot also grab it.
                        skipGizmo = true;
                    }
                }
                gizmo.drawSphereFilled(position, radius, lightColor(light.pointLight.diffuseColor, alpha));

                ImGui::PushID(lightName.c_str());
                ImGui::Checkbox("##enabled", &light.enabled);
                ImGui::SameLine();
                // Both names are compared, since two presets may each hold a light of the same
                // name.
                const bool selected = presetName == selectedPresetName && lightName == selectedLightName;
                if (ImGui::Selectable(lightName.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
                    selectedPresetName = presetName;
                    selectedLightName = lightName;
                }
                ImGui::PopID();
            }

            // The buttons that add or erase lights come after the loop, which must not have its
            // map changed while it runs.
            if (ImGui::Button("New##light")) {
                newLight(library, presetName, record(gizmo.viewOrigin()), record(gizmo.viewDirection()));
            }
            // Worked out after New, so a light just created enables the other two buttons at once.
            const bool lightOfThisPreset = presetName == selectedPresetName && preset.lights.count(selectedLightName) != 0;
            ImGui::BeginDisabled(!lightOfThisPreset);
            ImGui::SameLine();
            if (ImGui::Button("Duplicate##light")) {
                duplicateSelectedLight(library);
            }
            ImGui::SameLine();
            if (ImGui::Button("Delete##light")) {
                deleteSelectedLight(library);
            }
            ImGui::EndDisabled();
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    gizmo.popEnableSorting();
    inspectBottom(library, PresetLights());
}

void PresetLightsLibraryInspector::inspectSelection(PresetLightsLibrary &library, Gizmo3D &gizmo) {
    if (selectedLight(library) == nullptr) {
        return;
    }
    const std::string widgetId = selectedPresetName + "_" + selectedLightName;

    // The field shows the light's name unless it is being edited; a refused text stays only
    // while the field is active.
    if (nameBufferOwner != widgetId) {
        copyName(nameBuffer, selectedLightName);
        nameBufferOwner = widgetId;
    }
    // Stands outside the ID scope opened below, which contains the light's name; a rename
    // therefore does not change this field's ID and typing can go on.
    const bool edited = ImGui::InputText("Name", nameBuffer, sizeof(nameBuffer));
    const bool editing = edited || ImGui::IsItemActive();
    const std::string text = nameBuffer;
    if (editing && text != selectedLightName) {
        // Runs as the text changes, so typing "lamp" renames the light to "l", "la", "lam" and
        // "lamp" in turn, except where a name is refused.
        const PresetEdit rename = renameSelectedLight(library, text);
        if (rename.problem != PresetNameProblem::None) {
            ImGui::TextUnformatted(presetNameProblemText(rename.problem));
        } else if (rename.changed) {
            // The buffer now belongs to the new name; otherwise the next frame would refill it in
            // the middle of typing.
            nameBufferOwner = selectedPresetName + "_" + selectedLightName;
        }
    } else if (!editing) {
        copyName(nameBuffer, selectedLightName);
    }

    // Looked up after the rename, under the name the selection now holds.
    interop::PointLight &light = selectedLight(library)->pointLight;
    ImGui::PushID(widgetId.c_str());
    drag3("Position", light.position, 1.0f);
    drag3("Direction", light.direction, 1.0f);
    drag3("Diffuse color", light.diffuseColor, 0.01f);
    drag("Attenuation radius", light.attenuationRadius, 1.0f, 0.0f, FLT_MAX);
    drag("Point radius", light.pointRadius, 1.0f, 0.0f, FLT_MAX);
    drag("Spot maximum cosine", light.spotMaxCosine, 0.005f, -1.0f, 1.0f);
    drag("Spot falloff cosine", light.spotFalloffCosine, 0.005f, -1.0f, light.spotMaxCosine);
    drag3("Specular color", light.specularColor, 0.01f);
    drag("Shadow offset", light.shadowOffset, 1.0f, 0.0f, FLT_MAX);
    drag("Attenuation exponent", light.attenuationExponent, 0.01f, 0.0f, 256.0f);
    drag("Flicker intensity", light.flickerIntensity, 0.01f, 0.0f, 1.0f);
    const uint32_t step = 1, fastStep = 100;
    ImGui::InputScalar("Group bits", ImGuiDataType_U32, &light.groupBits, &step, &fastStep);
    // Lowering the maximum does not move a falloff that was already above it, so the pair is put
    // in order here.
    clampSpotFalloff(light);

    if (skipGizmo) {
        skipGizmo = false;
    } else {
        // The gizmo works on a copy, written back only when it reports a change.
        float3 position = world(light.position);
        if (gizmo.gizmoTranslation("GizmoPosition", position)) {
            light.position = record(position);
        }
    }
    // Read after the gizmo, so the shapes below follow a move in the same frame.
    const float3 position = world(light.position);
    const float3 direction = world(light.direction);
    if (light.spotFalloffCosine < 1.0f || light.spotMaxCosine < 1.0f) {
        const float3 end = position + direction;
        gizmo.drawLine(position, end, 5.0f, {0.6f, 0.75f, 0.9f, 1.0f});
        gizmo.drawSphereFilled(end, gizmo.pixelsToWorldSize(end, gizmo.input().viewportSize.y * 0.01f), {0.9f, 0.75f, 0.6f, 1.0f});
        auto cone = [&](float cosine, const float4 &color) {
            // Growth in radius from one circle to the next. For cosine -0.5 and a direction 10
            // long, the half angle is 60 degrees, the circles stand 1.5 apart and each is about
            // 2.6 wider in radius; the first is a point at the light.
            const float spread = std::tan(std::acos(-cosine)) * length(direction) * 0.15f;
            for (int i = 0; i < 20; i++) {
                gizmo.drawCircle(position + direction * (0.15f * float(i)), direction, spread * float(i), color);
            }
        };
        // Only a negative cosine gives a half angle under 90 degrees; at zero or above the tangent
        // would yield no usable radius.
        if (light.spotMaxCosine < 0.0f) {
            cone(light.spotMaxCosine, {1.0f, 0.6f, 0.6f, 1.0f});
        }
        if (light.spotFalloffCosine < 0.0f) {
            cone(light.spotFalloffCosine, {0.6f, 1.0f, 0.6f, 1.0f});
        }
    }
    gizmo.drawSphere(position, light.attenuationRadius, lightColor(light.diffuseColor, 1.0f), 64);
    gizmo.drawSphere(position, light.pointRadius, lightColor(light.diffuseColor, 0.75f), 64);
    gizmo.drawSphere(position, light.shadowOffset, lightColor(light.diffuseColor, 0.5f), 64);
    ImGui::PopID();
}

} // namespace Gleam
