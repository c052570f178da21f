/*
 * Turns the codes for errors in opening and loading mods into readable text, using the numeric
 * value of a code as the index into a table of texts.
 */
#include <array>

#include "kiln/mod_registry.hpp"

namespace mods = kiln::mods;

std::string mods::error_to_string(ModOpenError error) {
    // The order must match the numeric values of ModOpenError: value 2 gives "Mod is not a file or
    // folder". A new error needs its text at the position of its value, and the array size raised
    // with it.
    static constexpr std::array<const char*, 19> texts = {
        "Good",
        "Mod does not exist",
        "Mod is not a file or folder",
        "Error reading mod file(s)",
        "Mod is an invalid zip file",
        "Mod is missing a mod.json",
        "Failed to parse mod's mod.json",
        "Mod's mod.json has an invalid schema",
        "Incorrect type for field in mod.json",
        "Missing required field in config schema in mod.json",
        "Incorrect type for field in config schema in mod.json",
        "Invalid default for option in config schema in mod.json",
        "Invalid version string in mod.json",
        "Invalid minimum kiln version string in mod.json",
        "Invalid dependency string in mod.json",
        "Missing required field in mod.json",
        "Duplicate mod found",
        "Mod is for a different game",
        "Mods cannot be opened again while the game runs them",
    };
    auto value = static_cast<int32_t>(error);
    // A value outside the table, such as -1 or 19, falls through to the text that shows its
    // number.
    if (value >= 0 && static_cast<size_t>(value) < texts.size()) {
        return texts[static_cast<size_t>(value)];
    }
    return "Unknown mod opening error: " + std::to_string(value);
}

std::string mods::error_to_string(ModLoadError error) {
    // Indexed by ModLoadError in the same way: 3 gives "Missing dependency", and 6 is the first
    // value without a text.
    static constexpr std::array<const char*, 6> texts = {
        "Good",
        "Invalid game",
        "Mod requires a newer version of this project",
        "Missing dependency",
        "Wrong dependency version",
        "Failed to load mod code",
    };
    auto value = static_cast<int32_t>(error);
    if (value >= 0 && static_cast<size_t>(value) < texts.size()) {
        return texts[static_cast<size_t>(value)];
    }
    return "Unknown mod loading error " + std::to_string(value);
}
