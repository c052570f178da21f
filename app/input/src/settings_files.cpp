/*
 * Loads and saves the settings as four JSON files, for general, graphics, controls and sound, in
 * one per-user or portable folder. A load tries the file, then its backup; when neither can be
 * read, it applies the defaults and writes them out. Values are looked up key by key, so a missing
 * or unusable one costs only that setting. Numbers outside their range are brought back into it,
 * and the file is then rewritten. Saving reads the live settings through their getters, so a
 * loader has to apply values before it saves.
 */
#include "vale/settings_files.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostos/input_file.hpp"
#include "kiln/saves.hpp"
#include "kilnui/setting_values.hpp"
#include "vale/option_texts.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
namespace renderer = hostos::renderer;

namespace {

// Keys ------------------------------------------------------------------------------------------

const json* find_key(const json& object, const char* key) {
    // Anything but an object counts as having no keys, so callers can look inside a value without
    // checking its type first.
    if (!object.is_object()) {
        return nullptr;
    }
    auto found = object.find(key);
    // The pointer goes into the caller's object and lasts only as long as that does. A key holding
    // JSON null is found, not missing.
    return found == object.end() ? nullptr : &*found;
}

// Any JSON number (a real one truncated toward zero) or boolean; nothing else, and nothing
// outside the range of T.
template <typename T>
std::optional<T> integer_value(const json& value) {
    if (value.is_boolean()) {
        return value.get<bool>() ? T(1) : T(0);
    }
    // Has to come before the signed test, because the library also reports unsigned numbers as
    // integers, and one above the signed 64-bit range would change its value there.
    if (value.is_number_unsigned()) {
        auto v = value.get<json::number_unsigned_t>();
        if (v <= static_cast<json::number_unsigned_t>(std::numeric_limits<T>::max())) {
            return static_cast<T>(v);
        }
        // Refused rather than cut down to size: 4294967296 read as a 32-bit int would otherwise
        // become 0.
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        auto v = value.get<json::number_integer_t>();
        if (v >= static_cast<json::number_integer_t>(std::numeric_limits<T>::min()) &&
            v <= static_cast<json::number_integer_t>(std::numeric_limits<T>::max())) {
            return static_cast<T>(v);
        }
        return std::nullopt;
    }
    if (value.is_number_float()) {
        // Truncating before the range test lets 59.9 read as 59, and -0.5 as 0 even for an
        // unsigned type. Both limits of the 32-bit types used here are exact as doubles.
        double v = std::trunc(value.get<double>());
        if (std::isfinite(v) && v >= static_cast<double>(std::numeric_limits<T>::min()) &&
            v <= static_cast<double>(std::numeric_limits<T>::max())) {
            return static_cast<T>(v);
        }
    }
    return std::nullopt;
}

// A number too large for int gives the fallback, not the nearest end; clamp_to_range only sees
// values that fit.
int int_or_default(const json& object, const char* key, int fallback) {
    const json* value = find_key(object, key);
    return value ? integer_value<int>(*value).value_or(fallback) : fallback;
}

// The value brought into the key's range (the nearest end), with one line naming the file and the
// key when it was outside; changed is then set.
int32_t clamp_to_range(const char* file, const char* key, int32_t value, bool& changed) {
    const kilnui::SettingRange& range = kilnui::setting_range(key);
    const int32_t clamped = std::clamp(value, range.low, range.high);
    if (clamped != value) {
        std::fprintf(stderr, "%s: \"%s\" %d lies outside %d to %d; %d is used instead.\n", file, key, value, range.low,
                     range.high, clamped);
        // Set but never cleared here, so one flag can gather the result of several keys. The
        // caller starts it at false.
        changed = true;
    }
    return clamped;
}

// A number of "general.json", within its range.
int general_number(const json& object, const char* key, int fallback, bool& changed) {
    return clamp_to_range("general.json", key, int_or_default(object, key, fallback), changed);
}

// Stricter than integer_value: only true and false count, and a 1 or "true" gives the fallback.
bool bool_or_default(const json& object, const char* key, bool fallback) {
    const json* value = find_key(object, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

// A value that is not a string reads as the enumeration's first value.
template <typename E, size_t N>
E enum_or_default(const json& object, const char* key, const vale::OptionTexts<E, N>& texts, E fallback) {
    const json* value = find_key(object, key);
    // Only a missing key gives the fallback. A string goes to from_text, which decides about
    // unknown texts.
    if (!value) {
        return fallback;
    }
    return value->is_string() ? texts.from_text(value->get_ref<const json::string_t&>()) : static_cast<E>(0);
}

// Bindings --------------------------------------------------------------------------------------

json binding_to_json(kiln::InputField field) {
    return json{{"input_type", field.input_type}, {"input_id", field.input_id}};
}

// Both parts must be present and fit their types, or there is no binding at all. The type is
// unsigned, so a negative one is refused; the id is signed because negative axis directions use
// negative ids.
std::optional<kiln::InputField> binding_from_json(const json& value) {
    const json* type = find_key(value, "input_type");
    const json* id = find_key(value, "input_id");
    if (!type || !id) {
        return std::nullopt;
    }
    auto input_type = integer_value<uint32_t>(*type);
    auto input_id = integer_value<int32_t>(*id);
    if (!input_type || !input_id) {
        return std::nullopt;
    }
    return kiln::InputField{*input_type, *input_id};
}

const kiln::DefaultN64Mappings& defaults_of(kiln::InputDevice device) {
    return device == kiln::InputDevice::Keyboard ? kiln::default_n64_keyboard_mappings
                                                 : kiln::default_n64_controller_mappings;
}

// Writes both slots of every input, even unset ones, under the names that
// load_input_device_from_json looks up.
json device_bindings_to_json(kiln::InputDevice device) {
    json out = json::object();
    for (size_t i = 0; i < kiln::get_num_inputs(); i++) {
        auto input = static_cast<kiln::GameInput>(i);
        out[kiln::get_input_enum_name(input)] = json::array({binding_to_json(kiln::get_input_binding(input, 0, device)),
                                                             binding_to_json(kiln::get_input_binding(input, 1, device))});
    }
    return out;
}

// Files -----------------------------------------------------------------------------------------

struct ConfigPaths {
    fs::path general;
    fs::path graphics;
    fs::path controls;
    fs::path sound;
};

ConfigPaths paths_in(const fs::path& folder) {
    return {folder / "general.json", folder / "graphics.json", folder / "controls.json", folder / "sound.json"};
}

// The largest settings file read: far more than any of the four can hold.
constexpr uint64_t max_settings_file_size = 4u << 20;

// The file's parsed contents. Anything but a regular file of at most max_settings_file_size bytes
// holding JSON is refused with one line naming it (a missing file quietly: the first start has
// none).
bool parse_file(const fs::path& path, json& out) {
    // The size limit is passed to the read itself, so an oversized file is refused before any
    // parsing.
    const hostos::FileBytes file = hostos::read_whole_file(path, max_settings_file_size);
    if (!file.ok()) {
        if (!file.missing) {
            std::fprintf(stderr, "%s\n", file.error.c_str());
        }
        return false;
    }
    try {
        // out is assigned only when the whole parse succeeds, so a broken main file leaves nothing
        // behind when the backup is tried next. parse_error is caught first because it derives
        // from json::exception and also knows the byte position.
        out = json::parse(file.bytes.begin(), file.bytes.end());
    } catch (const json::parse_error& error) {
        std::fprintf(stderr, "\"%s\": not valid JSON (at byte %zu); the file is not used\n", path.c_str(), error.byte);
        return false;
    } catch (const json::exception&) {
        std::fprintf(stderr, "\"%s\": not valid JSON; the file is not used\n", path.c_str());
        return false;
    }
    return true;
}

// An empty object has no keys, so each lookup falls back. The default values therefore stand in
// one place, the calls that read the settings.
void apply_general_defaults() { vale::set_general_settings_from_json(json::object()); }

// Changes only the settings in memory and writes no file.
void apply_all_defaults() {
    apply_general_defaults();
    vale::reset_graphics_options();
    vale::reset_input_bindings();
    vale::reset_sound_settings();
}

} // namespace

fs::path vale::get_app_folder_path() {
    std::error_code ec;
    // A portable.txt in the working directory keeps the settings there, ahead of any environment
    // variable. An error while looking counts as no such file.
    if (fs::exists("portable.txt", ec)) {
        fs::path current = fs::current_path(ec);
        if (!ec) {
            return current;
        }
    }
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // The XDG base directory rules have relative paths ignored, so such a value falls through to
    // the home folder.
    if (data_home && fs::path(data_home).is_absolute()) {
        return fs::path(data_home) / "StarwatchKiln";
    }
    fs::path home;
    const char* home_env = std::getenv("HOME");
    // An unset HOME and an empty one are treated alike: the user database is asked instead.
    if (home_env && *home_env) {
        home = home_env;
    } else {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf returns -1 when there is no fixed limit, so a generous size is used then.
        std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
        passwd entry{};
        passwd* result = nullptr;
        // The call also returns 0 when the user has no entry, so result has to be tested too.
        // pw_dir points into buffer and is copied into home before the buffer goes away.
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
            *result->pw_dir) {
            home = result->pw_dir;
        }
    }
    if (home.empty()) {
        // An empty path means no folder was found; save_config tests for it.
        return {};
    }
    return home / ".local" / "share" / "StarwatchKiln";
}

bool vale::read_json_with_backups(const fs::path& path, json& out) {
    fs::path backup = path;
    // Appends to the whole name, giving "general.json.bak" rather than replacing the extension.
    backup += ".bak";
    // The backup is opened only when the main file is missing or refused. When both fail, out
    // keeps what it held.
    return parse_file(path, out) || parse_file(backup, out);
}

bool vale::save_json_with_backups(const fs::path& path, const json& value) {
    return kiln::write_output_file_with_backup(path, value.dump(4));
}

// General ---------------------------------------------------------------------------------------

bool vale::set_general_settings_from_json(const json& config) {
    // Sets every general setting, from the file or its fallback, so nothing of the earlier state
    // remains. The result says whether a number had to be clamped, which tells the loader to
    // rewrite the file.
    bool clamped = false;
    vale::set_targeting_mode(enum_or_default(config, "targeting_mode", vale::targeting_mode_texts, TargetingMode::Switch));
    kiln::set_background_input_mode(
        enum_or_default(config, "background_input_mode", vale::background_input_texts, kiln::BackgroundInputMode::On));
    kiln::set_rumble_strength(general_number(config, "rumble_strength", 50, clamped));
    kiln::set_gyro_sensitivity(general_number(config, "gyro_sensitivity", 50, clamped));
    // The default of 0 leaves mouse aiming off: cursor_state then does not capture the mouse, and
    // get_mouse_deltas returns zeros.
    kiln::set_mouse_sensitivity(general_number(config, "mouse_sensitivity", 0, clamped));
    kiln::set_joystick_deadzone(general_number(config, "joystick_deadzone", 5, clamped));
    vale::set_autosave_mode(enum_or_default(config, "autosave_mode", vale::autosave_mode_texts, AutosaveMode::On));
    // The two invert settings share one table of texts but not a fallback: this one starts at
    // InvertY, the analog camera's at InvertNone.
    vale::set_camera_invert_mode(
        enum_or_default(config, "camera_invert_mode", vale::camera_invert_texts, CameraInvertMode::InvertY));
    vale::set_analog_cam_mode(enum_or_default(config, "analog_cam_mode", vale::analog_cam_texts, AnalogCamMode::Off));
    vale::set_analog_camera_invert_mode(
        enum_or_default(config, "analog_camera_invert_mode", vale::camera_invert_texts, CameraInvertMode::InvertNone));
    vale::set_debug_mode_enabled(bool_or_default(config, "debug_mode", false));
    return clamped;
}

// Writes the live settings, not what was last read. The keys have to match those in
// set_general_settings_from_json, or a saved value would come back as its default.
bool vale::save_general_config(const fs::path& path) {
    json config = {
        {"targeting_mode", vale::targeting_mode_texts.to_text(get_targeting_mode())},
        {"background_input_mode", vale::background_input_texts.to_text(kiln::get_background_input_mode())},
        {"rumble_strength", kiln::get_rumble_strength()},
        {"gyro_sensitivity", kiln::get_gyro_sensitivity()},
        {"mouse_sensitivity", kiln::get_mouse_sensitivity()},
        {"joystick_deadzone", kiln::get_joystick_deadzone()},
        {"autosave_mode", vale::autosave_mode_texts.to_text(get_autosave_mode())},
        {"camera_invert_mode", vale::camera_invert_texts.to_text(get_camera_invert_mode())},
        {"analog_cam_mode", vale::analog_cam_texts.to_text(get_analog_cam_mode())},
        {"analog_camera_invert_mode", vale::camera_invert_texts.to_text(get_analog_camera_invert_mode())},
        {"debug_mode", get_debug_mode_enabled()},
    };
    return save_json_with_backups(path, config);
}

// Returns false when neither the file nor its backup could be used, and true otherwise, even if
// values were clamped.
bool vale::load_general_config(const fs::path& path) {
    json config;
    if (!read_json_with_backups(path, config)) {
        // Applied before saving, because the save reads the live settings and would otherwise
        // write the old ones.
        apply_general_defaults();
        save_general_config(path);
        return false;
    }
    // A clamped number is written back, so the next start reads one in range and does not report
    // it again.
    if (set_general_settings_from_json(config)) {
        save_general_config(path);
    }
    return true;
}

// Graphics --------------------------------------------------------------------------------------

renderer::GraphicsConfig vale::default_graphics_config() { return graphics_config_from_json(json::object()); }

void vale::reset_graphics_options() { renderer::set_graphics_config(default_graphics_config()); }

// Builds a configuration without touching the renderer, which is how it also yields the defaults
// from an empty object. Numbers are not brought into range here; clamp_graphics_config does that.
renderer::GraphicsConfig vale::graphics_config_from_json(const json& config) {
    renderer::GraphicsConfig out;
    out.res_option = enum_or_default(config, "res_option", vale::resolution_texts, renderer::Resolution::Auto);
    out.wm_option = enum_or_default(config, "wm_option", vale::window_mode_texts, renderer::WindowMode::Windowed);
    out.hr_option = enum_or_default(config, "hr_option", vale::hud_ratio_texts, renderer::HUDRatioMode::Clamp16x9);
    out.api_option = enum_or_default(config, "api_option", vale::graphics_api_texts, renderer::GraphicsApi::Auto);
    out.ds_option = int_or_default(config, "ds_option", 1);
    out.ar_option = enum_or_default(config, "ar_option", vale::aspect_ratio_texts, renderer::AspectRatio::Expand);
    out.msaa_option = enum_or_default(config, "msaa_option", vale::antialiasing_texts, renderer::Antialiasing::MSAA2X);
    out.rr_option = enum_or_default(config, "rr_option", vale::refresh_rate_texts, renderer::RefreshRate::Display);
    out.hpfb_option = enum_or_default(config, "hpfb_option", vale::high_precision_texts, renderer::HighPrecisionFramebuffer::Auto);
    out.rr_manual_value = int_or_default(config, "rr_manual_value", 60);
    out.developer_mode = bool_or_default(config, "developer_mode", false);
    return out;
}

// Takes its values from the renderer, so a changed configuration must be set there before it is
// saved.
bool vale::save_graphics_config(const fs::path& path) {
    renderer::GraphicsConfig config = renderer::get_graphics_config();
    json out = {
        {"res_option", vale::resolution_texts.to_text(config.res_option)},
        {"wm_option", vale::window_mode_texts.to_text(config.wm_option)},
        {"hr_option", vale::hud_ratio_texts.to_text(config.hr_option)},
        {"api_option", vale::graphics_api_texts.to_text(config.api_option)},
        {"ds_option", config.ds_option},
        {"ar_option", vale::aspect_ratio_texts.to_text(config.ar_option)},
        {"msaa_option", vale::antialiasing_texts.to_text(config.msaa_option)},
        {"rr_option", vale::refresh_rate_texts.to_text(config.rr_option)},
        {"hpfb_option", vale::high_precision_texts.to_text(config.hpfb_option)},
        {"rr_manual_value", config.rr_manual_value},
        {"developer_mode", config.developer_mode},
    };
    return save_json_with_backups(path, out);
}

// Corrects the configuration in place and reports whether anything changed. Only the two plain
// numbers need it; the other options are enumerations or a boolean.
bool vale::clamp_graphics_config(renderer::GraphicsConfig& config) {
    bool clamped = false;
    config.ds_option = clamp_to_range("graphics.json", "ds_option", config.ds_option, clamped);
    config.rr_manual_value = clamp_to_range("graphics.json", "rr_manual_value", config.rr_manual_value, clamped);
    return clamped;
}

bool vale::load_graphics_config(const fs::path& path) {
    json config;
    if (!read_json_with_backups(path, config)) {
        reset_graphics_options();
        save_graphics_config(path);
        return false;
    }
    renderer::GraphicsConfig graphics = graphics_config_from_json(config);
    // Clamped before the renderer gets it, so an out-of-range number from the file is not applied
    // even briefly.
    const bool clamped = clamp_graphics_config(graphics);
    renderer::set_graphics_config(graphics);
    // Comes after set_graphics_config, since the save reads the configuration back from the
    // renderer.
    if (clamped) {
        save_graphics_config(path);
    }
    return true;
}

// Controls --------------------------------------------------------------------------------------

bool vale::load_input_device_from_json(const json& config, kiln::InputDevice device, const char* key) {
    // Without the device's key nothing is changed and the caller assigns the defaults. If the key
    // is there but is not an object, every input below counts as missing, so the defaults are
    // assigned here and the result is still true.
    const json* device_value = find_key(config, key);
    if (!device_value) {
        return false;
    }
    const auto& defaults = defaults_of(device);
    for (size_t i = 0; i < kiln::get_num_inputs(); i++) {
        auto input = static_cast<kiln::GameInput>(i);
        const json* slots = find_key(*device_value, kiln::get_input_enum_name(input).c_str());
        // One missing or malformed input gets its own defaults and leaves the rest of the file in
        // use, so a file that lacks an input still loads.
        if (!slots || !slots->is_array()) {
            kiln::assign_mapping(device, input, defaults.get(input));
            continue;
        }
        // An empty list leaves both slots of this input as they are, without assigning defaults.
        if (slots->empty()) {
            continue;
        }
        // An element that is not a binding makes the whole input count as missing.
        auto slot0 = binding_from_json((*slots)[0]);
        std::optional<kiln::InputField> slot1;
        // The size is tested first because indexing a constant JSON array past its end is
        // undefined. Elements after the second are ignored.
        if (slots->size() >= 2) {
            slot1 = binding_from_json((*slots)[1]);
        }
        // Decided before either slot is written, so an input never mixes one slot from the file
        // with one default. A list with a single element is valid.
        if (!slot0 || (slots->size() >= 2 && !slot1)) {
            kiln::assign_mapping(device, input, defaults.get(input));
            continue;
        }
        kiln::set_input_binding(input, 0, device, *slot0);
        // With one element in the list only slot 0 changes and slot 1 keeps its present binding.
        if (slot1) {
            kiln::set_input_binding(input, 1, device, *slot1);
        }
    }
    return true;
}

// The devices are handled separately, so a file with only "keyboard" keeps those bindings and
// gives the controller its defaults.
void vale::load_controls_from_json(const json& config) {
    if (!load_input_device_from_json(config, kiln::InputDevice::Keyboard, "keyboard")) {
        kiln::assign_all_mappings(kiln::InputDevice::Keyboard, kiln::default_n64_keyboard_mappings);
    }
    if (!load_input_device_from_json(config, kiln::InputDevice::Controller, "controller")) {
        kiln::assign_all_mappings(kiln::InputDevice::Controller, kiln::default_n64_controller_mappings);
    }
}

bool vale::save_controls_config(const fs::path& path) {
    json config = {
        {"keyboard", device_bindings_to_json(kiln::InputDevice::Keyboard)},
        {"controller", device_bindings_to_json(kiln::InputDevice::Controller)},
    };
    return save_json_with_backups(path, config);
}

// Unlike the other loaders it rewrites nothing after a successful read, as bindings have no range
// to be clamped to.
bool vale::load_controls_config(const fs::path& path) {
    json config;
    if (!read_json_with_backups(path, config)) {
        reset_input_bindings();
        save_controls_config(path);
        return false;
    }
    load_controls_from_json(config);
    return true;
}

// Sound -----------------------------------------------------------------------------------------

bool vale::load_sound_from_json(const json& config) {
    // Starting from the defaults means that a key which is missing or holds the wrong type below
    // can simply be skipped.
    reset_sound_settings();
    bool clamped = false;
    // Pairs each key with its setter, so the four volumes share one path for reading and clamping.
    struct Volume {
        const char* key;
        void (*set)(int);
    };
    for (const Volume& volume : {Volume{"main_volume", set_main_volume}, Volume{"bgm_volume", set_bgm_volume},
                                 Volume{"sfx_volume", set_sfx_volume}, Volume{"voice_volume", set_voice_volume}}) {
        const json* value = find_key(config, volume.key);
        if (value) {
            // A value that is no usable number keeps the default, while a usable one out of range
            // moves to the nearest end. With a range of 0 to 100, "loud" keeps the default and 150
            // becomes 100.
            if (auto v = integer_value<int>(*value)) {
                volume.set(clamp_to_range("sound.json", volume.key, *v, clamped));
            }
        }
    }
    const json* beeps = find_key(config, "low_health_beeps");
    if (beeps && beeps->is_boolean()) {
        set_low_health_beeps_enabled(beeps->get<bool>());
    }
    return clamped;
}

// Uses the same keys as load_sound_from_json, which has to change along with it.
bool vale::save_sound_config(const fs::path& path) {
    json config = {
        {"main_volume", get_main_volume()},
        {"bgm_volume", get_bgm_volume()},
        {"sfx_volume", get_sfx_volume()},
        {"voice_volume", get_voice_volume()},
        {"low_health_beeps", get_low_health_beeps_enabled()},
    };
    return save_json_with_backups(path, config);
}

bool vale::load_sound_config(const fs::path& path) {
    json config;
    if (!read_json_with_backups(path, config)) {
        // Both the defaults here and the clamped values below are in place before the save, which
        // reads them back through the getters.
        reset_sound_settings();
        save_sound_config(path);
        return false;
    }
    if (load_sound_from_json(config)) {
        save_sound_config(path);
    }
    return true;
}

// The whole set ---------------------------------------------------------------------------------

void vale::load_config() {
    fs::path folder = get_app_folder_path();
    if (!folder.empty()) {
        std::error_code ec;
        // Creates missing parent folders too. A folder that already exists is not an error.
        fs::create_directories(folder, ec);
        if (ec) {
            std::fprintf(stderr, "Could not create the settings folder %s (%s); using the default settings\n",
                         folder.string().c_str(), ec.message().c_str());
            // With no folder to use, the program runs on defaults held in memory, and no file is
            // read or written.
            apply_all_defaults();
            return;
        }
    }
    ConfigPaths paths = paths_in(folder);
    // The results can be ignored because each loader falls back to its own defaults, so one bad
    // file does not affect the other three.
    load_general_config(paths.general);
    load_graphics_config(paths.graphics);
    load_controls_config(paths.controls);
    load_sound_config(paths.sound);
}

// Also called when the program quits with the configuration menu open. Without a folder it writes
// nothing and returns false.
bool vale::save_config() {
    fs::path folder = get_app_folder_path();
    if (folder.empty()) {
        return false;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "[WARN] Could not create the settings folder %s (%s); the settings are not kept\n",
                     folder.string().c_str(), ec.message().c_str());
        return false;
    }
    ConfigPaths paths = paths_in(folder);
    // Every file is written even when one of them fails; the result says whether all four were.
    bool saved = save_general_config(paths.general);
    // The call stands left of && so that it runs even after an earlier failure; the other way
    // round, a false saved would skip the write.
    saved = save_graphics_config(paths.graphics) && saved;
    saved = save_controls_config(paths.controls) && saved;
    return save_sound_config(paths.sound) && saved;
}
