// A mod's manifest ("mod.json"), the access to the files of a mod (a zip package on disk or in
// memory, or a folder), and the per-mod configuration file.
//
// Everything here reads outside input: names and sizes from a package are never trusted, every
// read is bounded, and the mod id (which names the mod's configuration file and save folder) is
// one plain file-name component.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kiln/mod_registry.hpp"

struct zip;

namespace kiln::mods {

// Largest files read from a mod. Larger files read as absent.
inline constexpr uint64_t max_manifest_size = 1u << 20;
inline constexpr uint64_t max_thumbnail_size = 16u << 20;
// Mod code is placed in guest memory from 0x81000000, so no code file can be larger than what is
// left of usable guest memory above it.
inline constexpr uint64_t max_code_file_size = 0x20000000u - 0x01000000u;

// Read-only access to the files of one mod. Names are relative to the mod's root, with "/".
class ModFileHandle {
public:
    virtual ~ModFileHandle() = default;
    // The whole file. exists is false (and nothing is returned) when the file is missing, larger
    // than max_size or cannot be read completely.
    virtual std::vector<char> read_file(const std::string& filename, bool& exists,
                                        uint64_t max_size = max_code_file_size) const = 0;
    virtual bool file_exists(const std::string& filename) const = 0;
};

// A zip package, from a path (its file stays open as long as the handle lives) or from bytes
// that must outlive the handle. Entries are found by their exact, case-sensitive full name;
// nothing is extracted to disk. An entry that cannot be inflated (zstd, say) reads as absent.
class ZipModFileHandle final : public ModFileHandle {
public:
    ZipModFileHandle(const std::filesystem::path& path, ModOpenError& error);
    ZipModFileHandle(std::span<const uint8_t> bytes, ModOpenError& error);
    ~ZipModFileHandle() override;
    ZipModFileHandle(const ZipModFileHandle&) = delete;
    ZipModFileHandle& operator=(const ZipModFileHandle&) = delete;

    std::vector<char> read_file(const std::string& filename, bool& exists,
                                uint64_t max_size = max_code_file_size) const override;
    bool file_exists(const std::string& filename) const override;

private:
    // The package's stream when opened from a path. The archive owns it and closes it.
    std::FILE* file = nullptr;
    zip* archive = nullptr;
};

// A mod folder.
class LooseModFileHandle final : public ModFileHandle {
public:
    LooseModFileHandle(const std::filesystem::path& path, ModOpenError& error);

    std::vector<char> read_file(const std::string& filename, bool& exists,
                                uint64_t max_size = max_code_file_size) const override;
    bool file_exists(const std::string& filename) const override;

private:
    std::filesystem::path root_path;
};

struct NativeLibraryManifest {
    std::string name; // as written in "mod.json"; the library file is this name plus the platform's extension
    std::vector<std::string> exports;
};

struct ModManifest {
    std::filesystem::path mod_root_path; // empty for a mod built into the program
    std::vector<std::string> mod_game_ids;
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    std::vector<std::string> authors;
    std::vector<Dependency> dependencies;
    std::unordered_map<std::string, size_t> dependencies_by_id; // the first dependency of an id
    ConfigSchema config_schema;
    Version minimum_kiln_version;
    Version version;
    bool enabled_by_default = false;
    std::vector<NativeLibraryManifest> native_libraries; // sorted by name
    std::unique_ptr<ModFileHandle> file_handle;

    ModManifest() = default;
    ModManifest(const ModManifest&) = delete;
    ModManifest& operator=(const ModManifest&) = delete;
    ModManifest(ModManifest&& other) noexcept;
    ModManifest& operator=(ModManifest&& other) noexcept;
};

// Whether text can name a file inside a folder of ours: one component, not empty, not "." or
// "..", without "/", "\" or NUL (so never absolute).
bool is_plain_file_name(std::string_view text);

// The longest mod id: the id names "mod_config/<id>.json", written through "<id>.json.temp", and
// the mod's save folder, and no name may exceed the 255 bytes file systems allow.
constexpr size_t max_mod_id_bytes = 255 - std::string_view(".json.temp").size();

// Whether a mod id can name its files: empty when it can, else the reason, for the manifest error.
std::string mod_id_file_name_problem(std::string_view mod_id);

// Fills the manifest (its root path and file handle already set, everything else empty) from the
// bytes of "mod.json". Returns the first error, with the key or text at fault in error_param.
ModOpenError parse_manifest(ModManifest& manifest, const std::vector<char>& manifest_data, std::string& error_param);

// The stored option values of one mod: option id to value.
struct ConfigStorage {
    std::unordered_map<std::string, ConfigValueVariant> value_map;
};

// Reads "<mod_config_directory>/<mod id>.json" (or its ".bak" copy when the file does not open
// or parse) into storage, keeping only values that fit the schema. True when a file of this mod
// was read.
bool parse_mod_config_storage(const std::filesystem::path& path, const std::string& mod_id, ConfigStorage& storage,
                              const ConfigSchema& config_schema);
// The same for the bytes of one file; false when they do not parse.
bool parse_mod_config_storage_bytes(std::string_view bytes, const std::string& mod_id, ConfigStorage& storage,
                                    const ConfigSchema& config_schema, bool& parsed);
// The file's text: "kiln_version", "mod_id", "mod_version" and "storage" (null when no value of
// the schema is stored), sorted keys, indented by 4 spaces.
std::string mod_config_storage_text(const std::string& mod_id, const Version& mod_version,
                                    const Version& project_version, const ConfigStorage& storage,
                                    const ConfigSchema& config_schema);
// Writes the file through a temporary file, keeping the previous one as the ".bak" copy.
bool save_mod_config_storage(const std::filesystem::path& path, const std::string& mod_id, const Version& mod_version,
                             const Version& project_version, const ConfigStorage& storage,
                             const ConfigSchema& config_schema);

} // namespace kiln::mods
