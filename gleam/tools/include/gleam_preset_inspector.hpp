// The preset library editors drawn with Dear ImGui: the shared template (list rows' Rename and
// Delete, the New/Load/Save buttons and the name dialog) and the editors of draw-call, scene and
// material presets. The light editor is in gleam_preset_light_inspector.hpp.
//
// Every drawing call runs inside an ImGui frame, under kilnui::ImGuiLock with the caller's context
// current. The widgets act on the libraries through the operations of gleam_preset_editor.hpp.
// "Load library" and "Save library" only ask for their file dialog: the dialog blocks, so the host
// runs it after the frame, outside the ImGui lock, with runFileDialog.
#pragma once

#include <string>

#include "gleam_preset_editor.hpp"
#include "gleam_presets.hpp"

namespace Gleam {

template <typename Library, typename Editor = PresetLibraryEditor<Library>> class PresetLibraryInspector : public Editor {
public:
    using Preset = typename Library::Preset;
    using Position = typename decltype(Library::presetMap)::iterator;

    enum class FileRequest {
        None,
        Load,
        Save,
    };

    char newPresetPopup[32] = "New preset name";
    char deletePopup[32] = "Delete preset";
    // Confirmed for deletion; erased at the next inspectBottom.
    std::string presetToDelete;
    char newPresetName[256] = {};
    // Open the name dialog for renaming at the next inspectBottom.
    bool renamePending = false;
    // The dialog a button asked for in this frame, for runFileDialog.
    FileRequest fileRequest = FileRequest::None;

    // The Rename and Delete controls at the end of one list row, inside the row's ID scope; true
    // when something changed (a rename asked for, a deletion confirmed).
    bool inspectPresetEnd(Library &library, Position row);
    // The pending deletion, the New/Load/Save buttons and the name dialog; true when the library
    // changed. A new preset is a copy of `presetTemplate`.
    bool inspectBottom(Library &library, const Preset &presetTemplate);
    // After the frame, outside the ImGui lock: runs the dialog a Load or Save button asked for and
    // loads (replacing the library's content only when the whole file reads) or saves. True when a
    // file was chosen, whatever came of it.
    bool runFileDialog(Library &library);

protected:
    // The rows of the scene, material and draw-call lists: the enable box, the name as a
    // selectable that selects it, and the row's end. True when a box or a row's end changed
    // something. With `scrollToSelected`, the selected row is scrolled to the top and the flag
    // cleared.
    bool inspectRows(Library &library, const char *childId, bool *scrollToSelected = nullptr);
};

class PresetDrawCallLibraryInspector : public PresetLibraryInspector<PresetDrawCallLibrary> {
public:
    char windowTitle[32] = "Draw call library";
    PresetDrawCall newPresetTemplate;
    bool promptNew = false;
    bool scrollToSelected = false;

    // Makes the next preset created hold this key with every mask bit set, asks the next
    // inspectLibrary to open the name dialog, and brings the window titled windowTitle forward (if
    // there is one).
    void promptForNew(const DrawCallKey &key);
    // The list, the template's bottom part; any change clears the library's match cache.
    void inspectLibrary(PresetDrawCallLibrary &library);
    // The selected preset's attribute rows, material preset and the presets of an equal key.
    void inspectSelection(PresetDrawCallLibrary &library, const PresetMaterialLibrary &materialLibrary);
    // The template's, clearing the match cache and the template's key after a load.
    bool runFileDialog(PresetDrawCallLibrary &library);
};

class PresetSceneLibraryInspector : public PresetLibraryInspector<PresetSceneLibrary> {
public:
    void inspectLibrary(PresetSceneLibrary &library);
    void inspectSelection(PresetSceneLibrary &library);
};

class PresetMaterialLibraryInspector : public PresetLibraryInspector<PresetMaterialLibrary> {
public:
    // `drawCalls` is the draw-call library whose match cache holds copies of these materials:
    // a change of the list (names, enable boxes, new and deleted presets) clears the cache, and
    // an edit of the selected material replaces its cached copy, so the edit applies at once.
    void inspectLibrary(PresetMaterialLibrary &library, PresetDrawCallLibrary &drawCalls);
    // True when a widget changed a value in this frame.
    bool inspectSelection(PresetMaterialLibrary &library, const PresetLightsLibrary &lightsLibrary, PresetDrawCallLibrary &drawCalls);
};

} // namespace Gleam
