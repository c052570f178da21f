// The mod registry as the runtime sees it: the records its wrappers pass and the operations they
// forward. The registry itself (mod packages, their configuration, load order and code) lives in
// the mods library above the recompiler, which installs it through set_mod_registry (mods.hpp);
// until then a registry that opens no mods answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kiln/game.hpp"
#include "kiln/version.hpp"

namespace kiln::mods {

enum class ModOpenError : int32_t {
    Good = 0,
    ModDoesNotExist = 1,
    NotFileOrFolder = 2,
    ErrorReadingFiles = 3,
    InvalidZipFile = 4,
    MissingModJson = 5,
    ModJsonParseFailed = 6,
    InvalidModJsonSchema = 7,
    IncorrectFieldType = 8,
    MissingConfigSchemaField = 9,
    IncorrectConfigSchemaFieldType = 10,
    InvalidConfigOptionDefault = 11,
    InvalidVersionString = 12,
    InvalidMinimumVersionString = 13,
    InvalidDependencyString = 14,
    MissingRequiredField = 15,
    DuplicateMod = 16,
    DifferentGame = 17,
    ModsLoaded = 18, // a scan while the game runs loaded mods
};

enum class ModLoadError : int32_t {
    Good = 0,
    InvalidGame = 1,
    MinimumVersionNotMet = 2,
    MissingDependency = 3,
    WrongDependencyVersion = 4,
    FailedToLoadCode = 5,
};

// Fixed English texts; values outside the enumeration are named by their number.
std::string error_to_string(ModOpenError error);
std::string error_to_string(ModLoadError error);

struct ModOpenErrorDetails {
    std::filesystem::path mod_path; // the folder entry, or an embedded mod's id
    ModOpenError error = ModOpenError::Good;
    std::string error_param;
};

struct ModLoadErrorDetails {
    std::string mod_id;
    ModLoadError error = ModLoadError::Good;
    std::string error_param;
};

class ModContext;
class ModHandle;

// A kind of content a mod may carry, recognised by the presence of one file in it.
struct ModContentType {
    std::string content_filename;
    bool allow_runtime_toggle = false;
    void (*on_enabled)(ModContext&, const ModHandle&) = nullptr;
    void (*on_disabled)(ModContext&, const ModHandle&) = nullptr;
    void (*on_reordered)(ModContext&) = nullptr;
};

struct ModContentTypeId {
    size_t value = 0;
};

struct ModContainerType {
    std::vector<ModContentTypeId> supported_content_types; // empty: every registered type
    bool requires_manifest = false;
};

// The configuration options a mod declares.
enum class ConfigOptionType : uint32_t {
    Enum = 1,
    Number = 2,
    String = 3,
};

struct ConfigOptionEnum {
    std::vector<std::string> options;
    uint32_t default_value = 0; // index into options
};

struct ConfigOptionNumber {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    int32_t precision = 0;
    bool percent = false;
    double default_value = 0.0;
};

struct ConfigOptionString {
    std::string default_value;
};

using ConfigOptionVariant = std::variant<ConfigOptionEnum, ConfigOptionNumber, ConfigOptionString>;

struct ConfigOption {
    std::string id;
    std::string name;
    std::string description;
    ConfigOptionType type = ConfigOptionType::Enum;
    ConfigOptionVariant variant;
};

struct ConfigSchema {
    std::vector<ConfigOption> options;                   // in file order
    std::unordered_map<std::string, size_t> options_by_id; // the first option of an id
};

// A stored option value: none, an Enum choice's index, a Number or a String.
using ConfigValueVariant = std::variant<std::monostate, uint32_t, double, std::string>;

struct Dependency {
    std::string mod_id;
    Version version; // the oldest version accepted; 0.0.0 when none is named
};

// What a front end shows of one mod.
struct ModDetails {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    std::vector<Dependency> dependencies;
    bool runtime_toggleable = false;
    bool enabled_by_default = false;
};

// The operations the runtime's wrappers forward. Mod ids are compared exactly; a mod index is a
// position among the opened mods, valid until the next scan.
class ModRegistry {
public:
    virtual ~ModRegistry() = default;

    virtual void register_game(const std::string& mod_game_id) = 0;
    virtual void set_mods_config_path(const std::filesystem::path& path) = 0;
    virtual void set_mod_config_directory(const std::filesystem::path& path) = 0;

    virtual std::vector<ModOpenErrorDetails> scan_mod_folder(const std::filesystem::path& mod_folder) = 0;
    virtual void load_mods_config() = 0;
    virtual std::vector<ModLoadErrorDetails> load_mods(const GameEntry& game, uint8_t* rdram, int32_t load_address,
                                                       uint32_t& ram_used) = 0;

    virtual void register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes) = 0;
    virtual void close_mods() = 0;
    virtual ModContentTypeId register_content_type(const ModContentType& type) = 0;
    virtual bool register_container_type(const std::string& extension,
                                         const std::vector<ModContentTypeId>& content_types,
                                         bool requires_manifest) = 0;

    virtual void enable_mod(const std::string& mod_id, bool enabled, bool trigger_save) = 0;
    virtual bool is_mod_enabled(const std::string& mod_id) = 0;
    virtual bool is_mod_auto_enabled(const std::string& mod_id) = 0;
    virtual const ConfigSchema& get_mod_config_schema(const std::string& mod_id) const = 0;
    virtual const std::vector<char>& get_mod_thumbnail(const std::string& mod_id) const = 0;
    virtual void set_mod_config_value(size_t mod_index, const std::string& option_id,
                                      const ConfigValueVariant& value) = 0;
    virtual void set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                                      const ConfigValueVariant& value) = 0;
    virtual ConfigValueVariant get_mod_config_value(size_t mod_index, const std::string& option_id) const = 0;
    virtual ConfigValueVariant get_mod_config_value(const std::string& mod_id,
                                                    const std::string& option_id) const = 0;
    virtual std::string get_mod_id_from_filename(const std::filesystem::path& filename) const = 0;
    virtual std::filesystem::path get_mod_filename(const std::string& mod_id) const = 0;
    virtual ptrdiff_t get_mod_order_index(const std::string& mod_id) const = 0;
    virtual std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) const = 0;
    virtual std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) = 0;
    virtual Version get_mod_version(size_t mod_index) const = 0;
    virtual std::string get_mod_id(size_t mod_index) const = 0;
    virtual void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index) = 0;
};

} // namespace kiln::mods
