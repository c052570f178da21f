// The four settings files in the application folder: "general.json", "graphics.json",
// "controls.json" and "sound.json".
//
// Every file is read with a fall-back to its ".bak" copy and written through a ".temp" file that
// then replaces it, the old contents becoming the ".bak" copy. Files are JSON objects indented by
// 4 spaces with their keys in lexicographic order. Every setting has a fixed default that applies
// when its key is missing or holds a value of a type the setting cannot take; enumerations are
// stored as strings, and a string outside the enumeration's list (or a value that is not a string)
// reads as the list's first value. Nothing a file holds makes loading fail.
#pragma once

#include <filesystem>

#include <nlohmann/json_fwd.hpp>

#include "hostos/renderer.hpp"
#include "kilnui/setting_ranges.hpp"
#include "vale/input_bindings.hpp"

namespace vale {

// The current directory when an entry named "portable.txt" exists there; otherwise the user's
// data folder ($XDG_DATA_HOME when set and absolute, else the home folder's ".local/share")
// joined with "StarwatchKiln". Empty when there is no home folder.
std::filesystem::path get_app_folder_path();

// Loads all four files from the application folder; a file that does not read (nor its backup)
// gets the defaults and is written anew. Runs once on the main thread before the game starts.
// When the folder cannot be created, one line goes to stderr and the defaults apply.
void load_config();
// Writes all four files from the current values; the result is that of "sound.json". False
// without writing when the folder path is empty or the folder cannot be created.
bool save_config();

// The parsed contents of the file, or of its ".bak" copy when the file does not open or parse.
// Only a regular file of at most 4 MiB is read: anything else (a folder, a FIFO, a device, a link
// that leads nowhere) is refused with one line on stderr naming it, a missing file without one.
bool read_json_with_backups(const std::filesystem::path& path, nlohmann::json& out);
// Writes the value through the ".temp" file; false (and nothing else touched) when the temporary
// file cannot be opened or written.
bool save_json_with_backups(const std::filesystem::path& path, const nlohmann::json& value);

// What each file's contents change, for a parsed value; missing and ill-typed keys take their
// defaults. The numbers of "general.json" and "sound.json" are brought into their ranges
// (kilnui::setting_ranges), the nearest end for a value outside, with one line on stderr naming
// each key changed; those two return true when one was, and their loaders then write the file
// anew with the values used.
bool set_general_settings_from_json(const nlohmann::json& config);
hostos::renderer::GraphicsConfig graphics_config_from_json(const nlohmann::json& config);
// One device's object of "controls.json"; false when `config` has no key for the device.
bool load_input_device_from_json(const nlohmann::json& config, kiln::InputDevice device, const char* key);
void load_controls_from_json(const nlohmann::json& config);
bool load_sound_from_json(const nlohmann::json& config);

// The numbers of "graphics.json" the renderer can take (kilnui::setting_ranges).
inline constexpr int32_t downsampling_range[2] = {kilnui::setting_range("ds_option").low,
                                                  kilnui::setting_range("ds_option").high};
inline constexpr int32_t manual_refresh_rate_range[2] = {kilnui::setting_range("rr_manual_value").low,
                                                         kilnui::setting_range("rr_manual_value").high};
// Brings ds_option and rr_manual_value into their ranges, the nearest end for a value outside,
// with one line on stderr naming each key changed; true when one was. load_graphics_config applies
// it and then writes the file anew with the values used.
bool clamp_graphics_config(hostos::renderer::GraphicsConfig& config);

// The default graphics configuration, stored with hostos::renderer::set_graphics_config.
hostos::renderer::GraphicsConfig default_graphics_config();
void reset_graphics_options();

// One file each: loaders apply the file (or its defaults, writing the file anew, when it does not
// read) and return whether it read; savers return whether the file was written.
bool load_general_config(const std::filesystem::path& path);
bool save_general_config(const std::filesystem::path& path);
bool load_graphics_config(const std::filesystem::path& path);
bool save_graphics_config(const std::filesystem::path& path);
bool load_controls_config(const std::filesystem::path& path);
bool save_controls_config(const std::filesystem::path& path);
bool load_sound_config(const std::filesystem::path& path);
bool save_sound_config(const std::filesystem::path& path);

} // namespace vale
