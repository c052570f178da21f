// The mod registry as the runtime drives it. This registry opens no mods yet: a scan finds
// nothing and loading mods loads nothing, so start-up and boot run their mod steps unchanged.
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

// Good is the single value so far; code that switches over the error has to grow with the enum.
enum class ModOpenError : int32_t {
    Good = 0,
};

enum class ModLoadError : int32_t {
    Good = 0,
};

std::string error_to_string(ModOpenError error);
std::string error_to_string(ModLoadError error);

// `error` starts as Good, so whoever reports a failure has to set it; being in the returned list
// does not change the field.
struct ModOpenErrorDetails {
    std::filesystem::path mod_path;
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

// The callbacks are optional and null by default, so a caller has to test each one before using
// it.
struct ModContentType {
    std::string content_filename;
    bool allow_runtime_toggle = false;
    void (*on_enabled)(ModContext&, const ModHandle&) = nullptr;
    void (*on_disabled)(ModContext&, const ModHandle&) = nullptr;
    void (*on_reordered)(ModContext&) = nullptr;
};

// Wraps the number in a type of its own, so a plain index does not convert to it silently. A
// default id holds 0 and cannot be told from a real id 0.
struct ModContentTypeId {
    size_t value = 0;
};

// Stored in container_types under the file extension; its ids are of the kind
// register_content_type returns.
struct ModContainerType {
    std::vector<ModContentTypeId> supported_content_types;
    bool requires_manifest = false;
};

// Has no fields, so a schema carries no options to read.
struct ConfigSchema {};

using ConfigValueVariant = std::variant<std::monostate, uint32_t, double, std::string>;

struct ModDetails {
    std::string mod_id;
    Version version;
};

class ModContext {
public:
    void register_game(const std::string& mod_game_id);
    void set_mods_config_path(const std::filesystem::path& path);
    void set_mod_config_directory(const std::filesystem::path& path);

    std::vector<ModOpenErrorDetails> scan_mod_folder(const std::filesystem::path& mod_folder);
    void load_mods_config();
    // ram_used is a reference the call can write to, next to the errors it returns; the caller
    // must pass a variable and keep it for the total.
    std::vector<ModLoadErrorDetails> load_mods(const GameEntry& game, uint8_t* rdram, int32_t load_address,
                                               uint32_t& ram_used);

    // The span does not own its bytes, so the caller's buffer has to stay alive at least for the
    // call.
    void register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes);
    void close_mods();
    ModContentTypeId register_content_type(const ModContentType& type);
    bool register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                 bool requires_manifest);

    void enable_mod(const std::string& mod_id, bool enabled, bool save);
    bool is_mod_enabled(const std::string& mod_id);
    bool is_mod_auto_enabled(const std::string& mod_id);
    // Returns a reference, as does the thumbnail getter, so even for an unknown mod the result
    // must be an object that outlives the call, not a local.
    const ConfigSchema& get_mod_config_schema(const std::string& mod_id) const;
    const std::vector<char>& get_mod_thumbnail(const std::string& mod_id) const;
    void set_mod_config_value(size_t mod_index, const std::string& option_id, const ConfigValueVariant& value);
    void set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                              const ConfigValueVariant& value);
    // The variant's first alternative is monostate, so a default-constructed result means no
    // value. A uint32_t 2 and a double 2.0 are different alternatives; a reader has to check which
    // one is held.
    ConfigValueVariant get_mod_config_value(size_t mod_index, const std::string& option_id) const;
    ConfigValueVariant get_mod_config_value(const std::string& mod_id, const std::string& option_id) const;
    std::string get_mod_id_from_filename(const std::filesystem::path& filename) const;
    std::filesystem::path get_mod_filename(const std::string& mod_id) const;
    // Signed, unlike the size_t index that set_mod_index takes, so a result needs a check for
    // negative values before it is used as an index.
    ptrdiff_t get_mod_order_index(const std::string& mod_id) const;
    // The optional can be empty, so test it before use; the details come back as a copy.
    std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) const;
    std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id);
    Version get_mod_version(size_t mod_index) const;
    std::string get_mod_id(size_t mod_index) const;
    void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index);

private:
    std::unordered_map<std::string, size_t> mod_game_ids;
    std::filesystem::path mods_config_path;
    std::filesystem::path mod_config_directory;
    std::vector<ModContentType> content_types;
    std::unordered_map<std::string, ModContainerType> container_types; // by extension with its dot
    bool mods_loaded = false;
};

} // namespace kiln::mods
