/*
 * Draws the ImGui lists, popups and value editors for the preset libraries, redone each frame.
 * Rows come first, and their Rename and Delete buttons only record what was asked; the bottom part
 * drawn after them carries it out, so the map is not altered while it is being walked. Load and
 * Save are likewise recorded and run later by runFileDialog. Value editors write straight into the
 * selected preset. Changes that bear on draw calls or materials also clear or update the cache of
 * the draw call library.
 */
#include "gleam_preset_inspector.hpp"

#include <cfloat>
#include <cstring>
#include <vector>

#include <imgui.h>

#include "gleam_draw_call.hpp"
#include "gleam_file_dialog.hpp"
#include "gleam_preset_light_inspector.hpp"

namespace Gleam {

// Draws the buttons at the end of one row. True means that Rename was pressed or a deletion
// confirmed, though the library itself is still unchanged. It relies on the caller's PushID, since
// the button and popup names are the same in each row.
template <typename Library, typename Editor>
bool PresetLibraryInspector<Library, Editor>::inspectPresetEnd(Library &, Position row) {
    bool changed = false;
    // Measured from the window's right edge, so the buttons line up whatever the length of the
    // name.
    ImGui::SameLine(ImGui::GetWindowWidth() - 130.0f);
    if (ImGui::Button("Rename##preset")) {
        // ImGui derives a popup's identity from the current ID stack, and here that includes the
        // row. The name popup belongs to inspectBottom, so only a flag is set and the popup is
        // opened there.
        renamePending = true;
        // A selected name is what makes the popup's OK rename a preset instead of creating one.
        this->selectedPresetName = row->first;
        // The buffer keeps its terminator: a longer name is cut.
        std::strncpy(newPresetName, row->first.c_str(), sizeof(newPresetName) - 1);
        newPresetName[sizeof(newPresetName) - 1] = '\0';
        changed = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Delete##preset")) {
        // Opened and begun within the same row's ID, so the two calls agree on which popup is
        // meant.
        ImGui::OpenPopup(deletePopup);
    }
    if (ImGui::BeginPopupModal(deletePopup)) {
        ImGui::TextUnformatted("Are you sure you want to delete this preset?");
        if (ImGui::Button("OK##deletePopup")) {
            ImGui::CloseCurrentPopup();
            // Only the name is kept: erasing here would invalidate the iterator that the caller's
            // loop still advances.
            presetToDelete = row->first;
            changed = true;
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel##deletePopup")) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    return changed;
}

// Carries out a pending deletion, then draws the buttons and the name popup shared by New and
// Rename. It has to run after inspectRows in the same window, outside the rows' IDs. True when a
// preset was deleted, or when creating or renaming reported a change.
template <typename Library, typename Editor>
bool PresetLibraryInspector<Library, Editor>::inspectBottom(Library &library, const Preset &presetTemplate) {
    bool changed = false;
    // An empty name stands for "nothing pending".
    if (!presetToDelete.empty()) {
        this->deletePreset(library, presetToDelete);
        presetToDelete.clear();
        changed = true;
    }

    ImGui::NewLine();
    if (ImGui::Button("New preset")) {
        ImGui::OpenPopup(newPresetPopup);
        // With no selection, OK in the popup creates a preset; a selection left standing would be
        // renamed instead.
        this->selectedPresetName.clear();
        newPresetName[0] = '\0';
    }
    ImGui::SameLine();
    if (ImGui::Button("Load library")) {
        // Only noted here; runFileDialog opens the dialog when it is called. A later press
        // replaces an earlier request.
        fileRequest = FileRequest::Load;
    }
    ImGui::SameLine();
    if (ImGui::Button("Save library")) {
        fileRequest = FileRequest::Save;
    }
    // Opened at the same ID level as the BeginPopupModal below, which is what a row could not do.
    if (renamePending) {
        ImGui::OpenPopup(newPresetPopup);
        renamePending = false;
    }

    if (ImGui::BeginPopupModal(newPresetPopup)) {
        ImGui::InputText("##newPresetName", newPresetName, sizeof(newPresetName));
        const std::string name = newPresetName;
        // Checked again on every frame the popup is open, so OK is enabled or greyed as the user
        // types.
        const PresetNameProblem problem = this->checkName(library, name);
        // Always paired with EndDisabled, even when nothing is disabled; ImGui requires the two
        // calls to balance.
        ImGui::BeginDisabled(problem != PresetNameProblem::None);
        if (ImGui::Button("OK")) {
            if (!this->selectedPresetName.empty()) {
                changed |= this->renameSelected(library, name).changed;
            } else {
                changed |= this->createPreset(library, name, presetTemplate).changed;
            }
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) {
            ImGui::CloseCurrentPopup();
        }
        if (problem != PresetNameProblem::None) {
            ImGui::TextUnformatted(presetNameProblemText(problem));
        }
        ImGui::EndPopup();
    }
    return changed;
}

// Runs the request noted by inspectBottom, if there is one, and returns what the load or save
// returned.
template <typename Library, typename Editor> bool PresetLibraryInspector<Library, Editor>::runFileDialog(Library &library) {
    const FileRequest request = fileRequest;
    // Cleared before the dialog opens, so one press gives one dialog even when it is cancelled or
    // the file fails.
    fileRequest = FileRequest::None;
    const std::vector<FileFilter> filters = {{"JSON", "json"}};
    switch (request) {
    case FileRequest::Load:
        return this->loadLibrary(library, FileDialog::getOpenFilename(filters));
    case FileRequest::Save:
        return this->saveLibrary(library, FileDialog::getSaveFilename(filters));
    default:
        return false;
    }
}

// Draws one row per preset in a scrolling area. True when an enabled box changed or
// inspectPresetEnd reported a request; merely selecting a row does not count. `scrollToSelected`
// may be null for callers that never scroll.
template <typename Library, typename Editor>
bool PresetLibraryInspector<Library, Editor>::inspectRows(Library &library, const char *childId, bool *scrollToSelected) {
    bool changed = false;
    // A negative height leaves that many pixels free below the list, which gives the bottom
    // buttons their room.
    ImGui::BeginChild(childId, ImVec2(0.0f, -64.0f));
    for (auto row = library.presetMap.begin(); row != library.presetMap.end(); ++row) {
        const std::string &name = row->first;
        // The map's names are unique, so they keep apart the identically labelled widgets of the
        // rows.
        ImGui::PushID(name.c_str());
        // Unlike ||, the |= form evaluates its right side each time, so the widget is drawn even
        // after something has already changed.
        changed |= ImGui::Checkbox("##enabled", &row->second.enabled);
        ImGui::SameLine();
        // Taken before the click is handled, so a newly clicked row shows as selected from the
        // next frame on.
        const bool selected = name == this->selectedPresetName;
        // The selectable spans the whole row; allowing overlap lets the Rename and Delete buttons
        // on top of it receive their clicks.
        if (ImGui::Selectable(name.c_str(), selected, ImGuiSelectableFlags_AllowItemOverlap)) {
            this->selectedPresetName = name;
        }
        // Resetting the flag makes the scroll happen once, leaving the user free to scroll away
        // afterwards.
        if (scrollToSelected != nullptr && *scrollToSelected && selected) {
            ImGui::SetScrollHereY(0.0f);
            *scrollToSelected = false;
        }
        changed |= inspectPresetEnd(library, row);
        ImGui::PopID();
    }
    // Required whatever BeginChild returned, unlike EndPopup, which is called only when its Begin
    // succeeded.
    ImGui::EndChild();
    return changed;
}

// The members are defined in this source file, so each pairing of library and editor in use has to
// be instantiated here.
template class PresetLibraryInspector<PresetDrawCallLibrary>;
template class PresetLibraryInspector<PresetSceneLibrary>;
template class PresetLibraryInspector<PresetMaterialLibrary>;
template class PresetLibraryInspector<PresetLightsLibrary, PresetLightsEditor>;

namespace {

// An attribute row: a box that sets or clears the bit, the label (greyed while the bit is clear),
// and, while it is set, the row's value widgets. True when the box or a value changed.
template <typename Bits, typename Fields> bool attributeRow(const char *label, const char *boxId, Bits &bits, Bits bit, Fields &&fields) {
    // The label serves as the ID, so rows can share one box ID and one value ID.
    ImGui::PushID(label);
    bool on = (bits & bit) != 0;
    bool changed = ImGui::Checkbox(boxId, &on);
    if (changed) {
        // With bits 0101 and bit 0100, clearing the box leaves 0001; the other attributes are
        // untouched.
        bits = on ? Bits(bits | bit) : Bits(bits & ~bit);
    }
    ImGui::SameLine();
    // Checkbox has already updated `on`, so the value widgets appear in the same frame as the
    // tick. Clearing the bit does not reset the value, which is there again when the box is
    // ticked.
    if (on) {
        ImGui::TextUnformatted(label);
        changed |= fields();
    } else {
        ImGui::TextDisabled("%s", label);
    }
    ImGui::PopID();
    return changed;
}

// A combo naming a preset of the library: "Clear" empties the name, an entry sets it (the current
// one shown selected). True when the name changed.
template <typename Library> bool presetNameCombo(const char *label, std::string &name, const Library &library) {
    bool changed = false;
    if (ImGui::BeginCombo(label, name.c_str())) {
        // The entry is drawn first and the name tested second, so "Clear" is offered even for an
        // empty name but then reports no change.
        if (ImGui::Selectable("Clear") && !name.empty()) {
            name.clear();
            changed = true;
        }
        for (const auto &entry : library.presetMap) {
            const bool current = entry.first == name;
            // Choosing the entry that is already current also reports a change.
            if (ImGui::Selectable(entry.first.c_str(), current)) {
                changed = true;
                name = entry.first;
            }
            if (current) {
                // Puts the focus on the current entry when the list opens.
                ImGui::SetItemDefaultFocus();
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

// Places its field on the line of the preceding item and edits the word as a plain unsigned
// number.
bool dragWord(const char *id, uint32_t &value) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120.0f);
    return ImGui::DragScalar(id, ImGuiDataType_U32, &value, 1.0f);
}

} // namespace

// Prepares a new preset for a given key and brings the window forward. The popup itself waits for
// inspectLibrary, because it has to be opened inside that window's ID scope.
void PresetDrawCallLibraryInspector::promptForNew(const DrawCallKey &key) {
    newPresetTemplate.key = key;
    newPresetTemplate.mask = DrawCallMask::defaultAll();
    promptNew = true;
    ImGui::SetWindowCollapsed(windowTitle, false);
    ImGui::SetWindowFocus(windowTitle);
}

void PresetDrawCallLibraryInspector::inspectLibrary(PresetDrawCallLibrary &library) {
    bool changed = inspectRows(library, "##drawCallPresets", &scrollToSelected);
    // Comes after the rows and before inspectBottom, which shows the popup in this same frame.
    // Clearing the selection makes OK create a preset from the template.
    if (promptNew) {
        ImGui::OpenPopup(newPresetPopup);
        selectedPresetName.clear();
        newPresetName[0] = '\0';
        promptNew = false;
    }
    // Also true after a rename or a deletion, so the template's key goes back to its default then
    // too, while its mask stays as set.
    if (inspectBottom(library, newPresetTemplate)) {
        newPresetTemplate.key = DrawCallKey();
        changed = true;
    }
    if (changed) {
        library.clearCache();
    }
}

// Edits the selected preset in place. A selection that names nothing in the library, as after a
// deletion, draws nothing.
void PresetDrawCallLibraryInspector::inspectSelection(PresetDrawCallLibrary &library, const PresetMaterialLibrary &materialLibrary) {
    auto selected = library.presetMap.find(selectedPresetName);
    if (selected == library.presetMap.end()) {
        return;
    }
    const std::string name = selected->first;
    PresetDrawCall &preset = selected->second;
    ImGui::PushID(name.c_str());
    bool changed = false;
    uint64_t &attribute = preset.mask.attribute;
    // The enumerator is a bit position: an attribute with value 3 would have the mask 8.
    auto bit = [](DrawAttribute a) { return uint64_t(1) << uint32_t(a); };
    changed |= attributeRow("Texture hashes", "##Checkbox", attribute, bit(DrawAttribute::Texture), [&] {
        bool edited = false;
        ImGui::Indent();
        // Only slots 0 and 1 get a field; the key's further slots keep their values.
        for (int slot = 0; slot < 2; slot++) {
            // Both fields are labelled "Hash"; the slot keeps their identifiers apart.
            ImGui::PushID(slot);
            edited |= ImGui::DragScalar("Hash", ImGuiDataType_U64, &preset.key.tmemHashes[slot], 1.0f);
            ImGui::PopID();
        }
        ImGui::Unindent();
        return edited;
    });
    changed |= attributeRow("Combine", "##Checkbox", attribute, bit(DrawAttribute::Combine), [&] {
        // Stored first so that both fields are drawn: in a single || expression, a change in the
        // left one would skip the right one for that frame.
        const bool low = dragWord("##colorCombinerL", preset.key.combineL);
        return dragWord("##colorCombinerH", preset.key.combineH) || low;
    });
    changed |= attributeRow("Other mode", "##Checkbox", attribute, bit(DrawAttribute::OtherMode), [&] {
        const bool low = dragWord("##otherModeL", preset.key.otherModeL);
        return dragWord("##otherModeH", preset.key.otherModeH) || low;
    });
    changed |= attributeRow("Geometry mode", "##Checkbox", attribute, bit(DrawAttribute::GeometryMode),
                            [&] { return dragWord("##geometryMode", preset.key.geometryMode); });

    // Taking the material away is a change like choosing one: the cache must forget the material
    // the preset no longer names.
    changed |= presetNameCombo("Material preset", preset.materialPresetName, materialLibrary);

    std::vector<const std::string *> duplicates;
    // Compares keys alone, so presets that differ only in mask, material or enabled state are
    // listed. The pointers refer to the map's own keys and stay valid because nothing here adds or
    // removes entries.
    for (const auto &[otherName, other] : library.presetMap) {
        if (otherName != name && other.key == preset.key) {
            duplicates.push_back(&otherName);
        }
    }
    if (!duplicates.empty()) {
        ImGui::NewLine();
        ImGui::TextUnformatted("Duplicate calls:");
        ImGui::Indent();
        for (const std::string *duplicate : duplicates) {
            if (ImGui::Selectable(duplicate->c_str())) {
                selectedPresetName = *duplicate;
                // Taken up by the next inspectRows, which scrolls the list to the newly selected
                // row.
                scrollToSelected = true;
                break;
            }
        }
        ImGui::Unindent();
    }
    ImGui::PopID();
    if (changed) {
        library.clearCache();
    }
}

// Adds to the base version what a successful load or save entails here: the template's key is
// reset and the cache is cleared. When nothing was requested or the base call failed, both stay.
bool PresetDrawCallLibraryInspector::runFileDialog(PresetDrawCallLibrary &library) {
    if (!PresetLibraryInspector::runFileDialog(library)) {
        return false;
    }
    newPresetTemplate.key = DrawCallKey();
    library.clearCache();
    return true;
}

namespace {

constexpr const char *dragFormat = "%.3f";

// The bounds apply to dragging. ImGui does not clamp a number typed into the field unless asked
// to, so a value outside them can still be entered.
bool drag(const char *label, float &value, float speed, float min, float max) {
    return ImGui::DragFloat(label, &value, speed, min, max, dragFormat);
}

template <typename V> bool dragVector(const char *label, V &value, float speed, float min, float max) {
    // The component count comes from the size: 12 bytes give three fields. V must consist of
    // consecutive floats only; padding would pass this check and show up as an extra component.
    static_assert(sizeof(V) % sizeof(float) == 0);
    return ImGui::DragScalarN(label, ImGuiDataType_Float, &value, int(sizeof(V) / sizeof(float)), speed, &min, &max, dragFormat);
}

} // namespace

// The results are not needed: the scene library has no cache to clear here, and edits are already
// in the map.
void PresetSceneLibraryInspector::inspectLibrary(PresetSceneLibrary &library) {
    inspectRows(library, "##scenePresets");
    inspectBottom(library, PresetScene());
}

void PresetSceneLibraryInspector::inspectSelection(PresetSceneLibrary &library) {
    auto selected = library.presetMap.find(selectedPresetName);
    if (selected == library.presetMap.end()) {
        return;
    }
    PresetScene &scene = selected->second;
    ImGui::PushID(selected->first.c_str());
    ImGui::Checkbox("Estimate Ambient", &scene.estimateAmbientLight);
    // Shows only the ambient settings that go with the chosen mode; the hidden ones keep their
    // values.
    if (scene.estimateAmbientLight) {
        drag("Ambient Intensity", scene.ambientLightIntensity, 0.01f, 0.0f, FLT_MAX);
    } else {
        dragVector("Ambient Base Color", scene.ambientBaseColor, 0.01f, 0.0f, 100.0f);
        dragVector("Ambient No GI Color", scene.ambientNoGIColor, 0.01f, 0.0f, 100.0f);
    }
    dragVector("Eye Light Diffuse Color", scene.eyeLightDiffuseColor, 0.01f, 0.0f, 100.0f);
    dragVector("Eye Light Specular Color", scene.eyeLightSpecularColor, 0.01f, 0.0f, 100.0f);
    drag("GI Diffuse Strength", scene.giDiffuseStrength, 0.01f, 0.0f, 100.0f);
    drag("GI Background Strength", scene.giBackgroundStrength, 0.01f, 0.0f, 100.0f);
    drag("Exposure", scene.tonemapExposure, 0.01f, 0.0f, 20.0f);
    drag("White Point", scene.tonemapWhite, 0.01f, 0.0f, 10.0f);
    drag("Black Level", scene.tonemapBlack, 0.01f, 0.0f, 10.0f);
    drag("Eye Adaption Minimum", scene.minLuminance, 0.01f, -20.0f, 20.0f);
    drag("Eye Adaption Range", scene.luminanceRange, 0.01f, -20.0f, 20.0f);
    drag("Eye Adaption Update Time", scene.lumaUpdateTime, 0.01f, 0.0f, 4.0f);
    ImGui::PopID();
}

// Draw call presets refer to materials by name, so creating, renaming, deleting or toggling one
// clears the draw call cache.
void PresetMaterialLibraryInspector::inspectLibrary(PresetMaterialLibrary &library, PresetDrawCallLibrary &drawCalls) {
    bool changed = inspectRows(library, "##materialPresets");
    changed |= inspectBottom(library, PresetMaterial());
    if (changed) {
        drawCalls.clearCache();
    }
}

// Edits the selected material in place and returns whether anything changed; with no valid
// selection it draws nothing and returns false.
bool PresetMaterialLibraryInspector::inspectSelection(PresetMaterialLibrary &library, const PresetLightsLibrary &lightsLibrary,
                                                      PresetDrawCallLibrary &drawCalls) {
    auto selected = library.presetMap.find(selectedPresetName);
    if (selected == library.presetMap.end()) {
        return false;
    }
    PresetMaterial &material = selected->second;
    interop::ExtraParams &p = material.extraParams;
    ImGui::PushID(selected->first.c_str());
    bool changed = false;

    struct FloatRow {
        const char *label;
        float *value;
        int components;
        uint32_t bit;
        float speed;
        float min;
        float max;
    };
    // Each row ties a value to its bit in enabledAttributes, so the two must be changed together.
    // The order is that of display, not of the bits: the decal bias uses bit 18, bits 12 and 17
    // have no row, and bit 15 is handled after the loop because its value is an integer. Colours
    // pass the address of their first component and a count, which relies on the components lying
    // next to each other.
    const FloatRow rows[] = {
        {"Ignore normal factor", &p.ignoreNormalFactor, 1, 1u << 0, 1.0f, 0.0f, 1.0f},
        {"UV detail scale", &p.uvDetailScale, 1, 1u << 1, 0.01f, -50.0f, 50.0f},
        {"Reflection factor", &p.reflectionFactor, 1, 1u << 2, 0.01f, 0.0f, 1.0f},
        {"Reflection fresnel factor", &p.reflectionFresnelFactor, 1, 1u << 3, 0.01f, 0.0f, 1.0f},
        {"Roughness factor", &p.roughnessFactor, 1, 1u << 4, 0.001f, 0.0f, 1.0f},
        {"Refraction factor", &p.refractionFactor, 1, 1u << 5, 0.01f, 0.0f, 2.0f},
        {"Shadow catcher factor", &p.shadowCatcherFactor, 1, 1u << 6, 0.01f, 0.0f, 1.0f},
        {"Specular color", &p.specularColor.x, 3, 1u << 7, 0.01f, 0.0f, 100.0f},
        {"Specular exponent", &p.specularExponent, 1, 1u << 8, 0.1f, 0.0f, 1000.0f},
        {"Solid alpha multiplier", &p.solidAlphaMultiplier, 1, 1u << 9, 0.01f, 0.0f, 10.0f},
        {"Shadow alpha multiplier", &p.shadowAlphaMultiplier, 1, 1u << 10, 0.01f, 0.0f, 10.0f},
        {"Depth order bias", &p.depthOrderBias, 1, 1u << 11, 0.01f, -10000.0f, 10000.0f},
        {"Depth decal bias", &p.depthDecalBias, 1, 1u << 18, 0.01f, 0.0f, 1000.0f},
        {"Shadow ray bias", &p.shadowRayBias, 1, 1u << 13, 1.0f, 0.0f, 1000.0f},
        {"Self light", &p.selfLight.x, 3, 1u << 14, 0.01f, 0.0f, 10.0f},
        {"Diffuse color mix", &p.diffuseColorMix.x, 4, 1u << 16, 0.01f, 0.0f, 1.0f},
    };
    for (const FloatRow &row : rows) {
        changed |= attributeRow(row.label, "", p.enabledAttributes, row.bit, [&] {
            ImGui::SameLine();
            if (row.components == 1) {
                return drag("##value", *row.value, row.speed, row.min, row.max);
            }
            return ImGui::DragScalarN("##value", ImGuiDataType_Float, row.value, row.components, row.speed, &row.min, &row.max, dragFormat);
        });
    }
    changed |= attributeRow("Light group mask bits", "", p.enabledAttributes, 1u << 15, [&] {
        ImGui::SameLine();
        // The field's buttons move the number by 1, or by 100 with Ctrl held.
        const uint32_t step = 1, fastStep = 100;
        return ImGui::InputScalar("##value", ImGuiDataType_U32, &p.lightGroupMaskBits, &step, &fastStep);
    });

    ImGui::NewLine();
    changed |= presetNameCombo("Light preset", material.lightPresetName, lightsLibrary);
    // The adjustments are offered only while a light preset is named; clearing the name hides them
    // but keeps their values.
    if (!material.lightPresetName.empty()) {
        struct LightRow {
            const char *label;
            const char *id;
            float *value;
            float speed;
            float max;
        };
        // These rows have no PushID of their own, so each needs a distinct ID. The lower bound is
        // 0 throughout and is passed in the loop.
        const LightRow lightRows[] = {
            {"Light scale", "##lightScale", &material.lightScale, 0.5f, FLT_MAX},
            {"Light prim color tint", "##lightPrimColorTint", &material.lightPrimColorTint, 0.01f, 1.0f},
            {"Light prim alpha attenuation", "##lightPrimAlphaAttenuation", &material.lightPrimAlphaAttenuation, 0.01f, 1.0f},
            {"Light env color tint", "##lightEnvColorTint", &material.lightEnvColorTint, 0.01f, 1.0f},
            {"Light env alpha attenuation", "##lightEnvAlphaAttenuation", &material.lightEnvAlphaAttenuation, 0.01f, 1.0f},
        };
        for (const LightRow &row : lightRows) {
            ImGui::TextUnformatted(row.label);
            ImGui::SameLine();
            changed |= drag(row.id, *row.value, row.speed, 0.0f, row.max);
        }
    }
    ImGui::TextUnformatted("Interpolation");
    ImGui::SameLine();
    changed |= ImGui::Checkbox("##enabled", &material.interpolationEnabled);
    ImGui::PopID();
    if (changed) {
        // Runs after all the widgets, so the cache receives every edit of this frame. Only this
        // material's data is refreshed, where the list's changes clear the cache as a whole.
        drawCalls.updateMaterialInCache(selected->first, material);
    }
    return changed;
}

} // namespace Gleam
