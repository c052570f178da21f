// The base of every preset record and the library that holds presets of one type by name.
//
// The renderer keeps its libraries as plain data and never reads or writes a file. The JSON form
// of the records and the library files are the developer tools': the readJson, writeJson, load and
// save functions declared here are defined by the gleam_tools library, which whoever calls them
// links.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Gleam {

struct PresetBase {
    bool enabled = true;

    // enabled from "enabled", false when absent. A derived record's readJson and writeJson call
    // these first and continue only when they return true (they always do).
    bool readJson(const nlohmann::json &j);
    bool writeJson(nlohmann::json &j) const;
};

// Presets of one type by name, in byte order of the names. A library file is {"presets": [...]}
// with one object per preset ("name" beside the record's own keys), or null when the library is
// empty.
// The largest library file read: some thousands of presets.
inline constexpr uint64_t maxPresetLibrarySize = 16u << 20;

template <typename T> struct PresetLibrary {
    using Preset = T;

    std::map<std::string, T> presetMap;

    // Reads the file and adds its presets, replacing those of the same names; the others stay. A
    // file that cannot be opened or read (a folder, a FIFO, a device, larger than
    // maxPresetLibrarySize), is not JSON or holds a value of the wrong type or range prints one
    // line on standard error naming the file and the reason, and leaves the library as it was.
    bool load(const std::string &path);
    // Writes the library through path + ".temp" and a rename, so the file holds either its old or
    // its new content; one line on standard error on failure.
    bool save(const std::string &path) const;
    // Adds the presets of a library document (null, or an object without "presets", adds none).
    // Elements without "name" or with an empty one, and those the record's readJson turns down, are
    // skipped. Throws PresetFormatError (gleam_preset.hpp) on a value of the wrong type or range;
    // presets read before it stay added.
    void readJson(const nlohmann::json &j);
    // Appends one object per preset to "presets" of j; j stays null when the library is empty.
    void writeJson(nlohmann::json &j) const;
};

} // namespace Gleam
