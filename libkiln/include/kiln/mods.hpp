// The runtime's entry into the mod registry. Every wrapper holds the registry's mutex for the
// call it forwards.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "kiln/mod_registry.hpp"

namespace kiln::mods {

// The registry and the mutex every runtime caller holds around it.
ModRegistry& mod_registry();
std::mutex& mod_context_mutex();
// Hands the program's registry to the runtime, which keeps it to the end of the process (game
// threads may call into its mods while the process exits) or destroys it on the next call.
// Install it before games are registered: ids registered earlier stay with the old registry.
// Null puts back the registry that opens no mods.
void set_mod_registry(std::unique_ptr<ModRegistry> registry);

// Start-up: creates the mods and mod configuration folders and tells the registry where its
// files are.
void initialize_mods();
// Start-up: opens every mod in the mods folder and reads the enabled-mod list. Prints one line
// per mod that failed to open.
void scan_mods();
std::filesystem::path get_mods_directory();

// Registers the functions that mods import by name: their configuration values, version, save
// file and the mods folder.
void register_config_exports();

void register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes);
void close_mods();
ModContentTypeId register_mod_content_type(const ModContentType& type);
bool register_mod_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                 bool requires_manifest);
void enable_mod(const std::string& mod_id, bool enabled);
bool is_mod_enabled(const std::string& mod_id);
bool is_mod_auto_enabled(const std::string& mod_id);
const ConfigSchema& get_mod_config_schema(const std::string& mod_id);
const std::vector<char>& get_mod_thumbnail(const std::string& mod_id);
void set_mod_config_value(size_t mod_index, const std::string& option_id, const ConfigValueVariant& value);
void set_mod_config_value(const std::string& mod_id, const std::string& option_id, const ConfigValueVariant& value);
ConfigValueVariant get_mod_config_value(size_t mod_index, const std::string& option_id);
ConfigValueVariant get_mod_config_value(const std::string& mod_id, const std::string& option_id);
std::string get_mod_id_from_filename(const std::filesystem::path& filename);
std::filesystem::path get_mod_filename(const std::string& mod_id);
ptrdiff_t get_mod_order_index(const std::string& mod_id);
std::optional<ModDetails> get_details_for_mod(const std::string& mod_id);
std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id);
Version get_mod_version(size_t mod_index);
std::string get_mod_id(size_t mod_index);
void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index);

} // namespace kiln::mods
