// What the preset library editors do to a library, without their widgets: the selection, creating,
// renaming and deleting presets with the name checks of the name dialog, and loading and saving
// the library file. Each operation says whether it changed something the renderer should see (the
// draw-call editor clears its library's match cache then).
#pragma once

#include <string>
#include <utility>

#include "gleam_presets.hpp"

namespace Gleam {

enum class PresetNameProblem {
    None,
    Empty,
    Taken,
};

// The text the name dialog shows for a problem; empty for None.
inline const char *presetNameProblemText(PresetNameProblem problem) {
    switch (problem) {
    case PresetNameProblem::Empty:
        return "Please enter a valid name.";
    case PresetNameProblem::Taken:
        return "That name is already being used.";
    default:
        return "";
    }
}

struct PresetEdit {
    bool changed = false;
    // Why a name was refused; None when it was taken (or nothing was to be done).
    PresetNameProblem problem = PresetNameProblem::None;
};

template <typename Library> class PresetLibraryEditor {
public:
    using Preset = typename Library::Preset;

    // Empty when no preset is selected.
    std::string selectedPresetName;
    // The path of the last load or save dialog; empty after a cancelled one.
    std::string libraryPath;

    // What the name dialog says of a name: for a new preset while nothing is selected, for renaming
    // the selected one otherwise (its own name is no problem there).
    PresetNameProblem checkName(const Library &library, const std::string &name) const {
        if (name.empty()) {
            return PresetNameProblem::Empty;
        }
        if (name != selectedPresetName && library.presetMap.count(name) != 0) {
            return PresetNameProblem::Taken;
        }
        return PresetNameProblem::None;
    }

    // Stores a copy of the template under a new name; the new preset is not selected.
    PresetEdit createPreset(Library &library, const std::string &name, const Preset &presetTemplate) {
        if (name.empty()) {
            return {false, PresetNameProblem::Empty};
        }
        if (library.presetMap.count(name) != 0) {
            return {false, PresetNameProblem::Taken};
        }
        library.presetMap.emplace(name, presetTemplate);
        return {true, PresetNameProblem::None};
    }

    // Moves the selected preset, unchanged, to a new name, which stays selected. The same name
    // changes nothing.
    PresetEdit renameSelected(Library &library, const std::string &name) {
        const PresetNameProblem problem = checkName(library, name);
        if (problem != PresetNameProblem::None) {
            return {false, problem};
        }
        if (name == selectedPresetName || library.presetMap.count(selectedPresetName) == 0) {
            return {};
        }
        auto node = library.presetMap.extract(selectedPresetName);
        node.key() = name;
        library.presetMap.insert(std::move(node));
        selectedPresetName = name;
        return {true, PresetNameProblem::None};
    }

    // Erases a preset; deleting the selected one clears the selection.
    bool deletePreset(Library &library, const std::string &name) {
        if (name == selectedPresetName) {
            selectedPresetName.clear();
        }
        return library.presetMap.erase(name) != 0;
    }

    // With the path a load dialog returned (empty: cancelled, nothing happens): the library's
    // content is replaced by the file's, only once the whole file has been read. A file that cannot
    // be read leaves the library as it was (the reason is on standard error). Any attempt counts as
    // a change.
    bool loadLibrary(Library &library, const std::string &path) {
        libraryPath = path;
        if (path.empty()) {
            return false;
        }
        PresetLibrary<Preset> read;
        if (read.load(path)) {
            library.presetMap = std::move(read.presetMap);
        }
        return true;
    }

    // With the path a save dialog returned (empty: cancelled, nothing happens).
    bool saveLibrary(const Library &library, const std::string &path) {
        libraryPath = path;
        if (path.empty()) {
            return false;
        }
        library.save(path);
        return true;
    }
};

} // namespace Gleam
