// The light preset editor drawn with Dear ImGui and Gizmo3D: the presets with their lights, each
// light a sphere in the 3D view that a click picks, and the selected light's widgets with a
// translation gizmo, its radii and, for a spot light, its direction and cones.
//
// Both operations run inside an ImGui frame (under kilnui::ImGuiLock) and between the Gizmo3D
// frame's beginFrame and endFrame, whose input the host fills (view, cursor, left button).
#pragma once

#include <string>

#include "gleam_gizmo3d.hpp"
#include "gleam_preset_inspector.hpp"
#include "gleam_preset_light.hpp"

namespace Gleam {

class PresetLightsLibraryInspector : public PresetLibraryInspector<PresetLightsLibrary, PresetLightsEditor> {
public:
    // Set when a light was just picked in the 3D view: the next inspectSelection draws no gizmo,
    // so the click that picked the light does not also grab it.
    bool skipGizmo = false;

    // The presets, each a collapsing header over its lights (picked by a click on their sphere or
    // their row) and the New, Duplicate and Delete light buttons; then the template's bottom part.
    void inspectLibrary(PresetLightsLibrary &library, Gizmo3D &gizmo);
    // The selected light's name field and widgets, its gizmo, radii and spot cones.
    void inspectSelection(PresetLightsLibrary &library, Gizmo3D &gizmo);

private:
    // The name field's text and the light it belongs to ("preset_light").
    char nameBuffer[256] = {};
    std::string nameBufferOwner;
};

} // namespace Gleam
