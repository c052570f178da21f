// The mod context: the registry of mod content and container types, the supported games, every
// opened mod with its stored options, the enabled mods and the load order, and the writer thread
// that saves option values and "mods.json" in batches.
//
// Locks, always taken in this order: the runtime's mod_context_mutex (held by every runtime
// wrapper), mod_ops_mutex (the opened-mod containers, the enabled sets and the order, against the
// writer), mod_config_storage_mutex (every mod's stored values). Files are written with no lock
// held. Queries take no lock of their own: the runtime's mutex keeps the opened mods stable.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <blockingconcurrentqueue.h>

#include "kiln/mod_code.hpp"
#include "kiln/mod_handle.hpp"
#include "kiln/mod_manifest.hpp"
#include "kiln/mod_regeneration.hpp"
#include "kiln/mod_registry.hpp"
#include "kiln/overlays.hpp"

namespace Crucible {
struct ShimFunction;
}

namespace kiln::mods {

// Requests to the writer thread.
struct ModConfigQueueSaveMod {
    std::string mod_id; // write this mod's configuration file
};
struct ModConfigQueueSave {}; // write "mods.json"
struct ModConfigQueueEnd {};  // write what has been collected, then stop
struct ModConfigQueueFlush {  // write what has been collected now, then fulfil the promise
    std::shared_ptr<std::promise<void>> written;
};
using ModConfigQueueVariant =
    std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd, ModConfigQueueFlush>;

// "mods.json": the enabled mods and the load order. The reader falls back to the ".bak" copy when
// the file does not open or parse, and takes each list only when it is an array of strings.
bool parse_mods_config(const std::filesystem::path& path, std::unordered_set<std::string>& enabled_mods,
                       std::vector<std::string>& mod_order);
// The same for the bytes of one file; false when they do not parse.
bool parse_mods_config_bytes(std::string_view bytes, std::unordered_set<std::string>& enabled_mods,
                             std::vector<std::string>& mod_order);
// Writes "enabled_mods" (sorted) and "mod_order" through a temporary file, keeping a ".bak" copy.
bool save_mods_config(const std::filesystem::path& path, const std::unordered_set<std::string>& enabled_mods,
                      const std::vector<std::string>& mod_order);

class ModContext final : public ModRegistry {
public:
    // writer_window: how long the writer waits for further changes before it writes a batch.
    explicit ModContext(std::chrono::milliseconds writer_window = std::chrono::seconds(1));
    // Stops the writer (stop_writer).
    ~ModContext() override;
    ModContext(const ModContext&) = delete;
    ModContext& operator=(const ModContext&) = delete;

    // Writes the changes collected so far at once, without waiting for the writer's window to
    // close; true once they are written, false when that takes longer than `timeout`. For an end
    // of the process that skips the destructor (quick_exit).
    bool flush_configuration(std::chrono::milliseconds timeout);
    // Stops the writer once it has written the changes collected so far; later changes stay in
    // memory. For the program's context, which is never destroyed (install_mod_context).
    void stop_writer();

    void register_game(const std::string& mod_game_id) override;
    void register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes) override;
    void set_mods_config_path(const std::filesystem::path& path) override;
    void set_mod_config_directory(const std::filesystem::path& path) override;

    // Opening.
    // While mods are loaded, leaves the opened mods as they are and reports ModsLoaded.
    std::vector<ModOpenErrorDetails> scan_mod_folder(const std::filesystem::path& mod_folder) override;
    ModOpenError open_mod_from_path(const std::filesystem::path& mod_path, std::string& error_param,
                                    const std::vector<ModContentTypeId>& supported_content_types,
                                    bool requires_manifest);
    ModOpenError open_mod_from_memory(std::span<const uint8_t> data, std::string& error_param,
                                      const std::vector<ModContentTypeId>& supported_content_types,
                                      bool requires_manifest);
    ModOpenError open_mod_from_manifest(ModManifest& manifest, std::string& error_param,
                                        const std::vector<ModContentTypeId>& supported_content_types,
                                        bool requires_manifest);
    void add_opened_mod(ModManifest&& manifest, ConfigStorage&& config_storage, std::vector<size_t>&& game_indices,
                        std::vector<ModContentTypeId>&& detected_content_types, std::vector<char>&& thumbnail);
    ModContentTypeId register_content_type(const ModContentType& type) override;
    bool register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                 bool requires_manifest) override;
    // Leaves the opened mods as they are while mods are loaded (the game runs their code).
    void close_mods() override;

    // Enabling and ordering.
    void load_mods_config() override;
    void enable_mod(const std::string& mod_id, bool enabled, bool trigger_save) override;
    // Moves the mod to place `index` of the game's list (of every opened mod for an empty game
    // id), or to the end of the order for an index past the list's last mod; the mods of other
    // games keep their places among the rest.
    void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index) override;
    bool is_mod_enabled(const std::string& mod_id) override;
    bool is_mod_auto_enabled(const std::string& mod_id) override;

    // Queries.
    bool is_content_runtime_toggleable(ModContentTypeId content_type) const;
    size_t num_opened_mods() const;
    std::string get_mod_id_from_filename(const std::filesystem::path& filename) const override;
    std::filesystem::path get_mod_filename(const std::string& mod_id) const override;
    ptrdiff_t get_mod_order_index(const std::string& mod_id) const override;
    std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) const override;
    std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) override;
    Version get_mod_version(size_t mod_index) const override;
    std::string get_mod_id(size_t mod_index) const override;
    const ConfigSchema& get_mod_config_schema(const std::string& mod_id) const override;
    const std::vector<char>& get_mod_thumbnail(const std::string& mod_id) const override;

    // Option values.
    void set_mod_config_value(size_t mod_index, const std::string& option_id,
                              const ConfigValueVariant& value) override;
    void set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                              const ConfigValueVariant& value) override;
    ConfigValueVariant get_mod_config_value(size_t mod_index, const std::string& option_id) const override;
    ConfigValueVariant get_mod_config_value(const std::string& mod_id, const std::string& option_id) const override;

    // Runs the on_enabled callbacks of the mod's content types, after checking the program
    // version against the mod's minimum.
    ModLoadError load_mod(ModHandle& mod, std::string& error_param);

    // Loading mod code at game start: every enabled mod of the game is checked, code mods are
    // placed in guest memory from load_address (ram_used receives the bytes they take), built,
    // bound to the game and to each other, and hooked game functions are rebuilt with their
    // hook calls. Any failure undoes everything and returns the errors; empty on success.
    std::vector<ModLoadErrorDetails> load_mods(const GameEntry& game, uint8_t* rdram, int32_t load_address,
                                               uint32_t& ram_used) override;
    // Puts every patched and redirected game function back as it was and resets the tables. The
    // patched entries jump into code the context owns: a context whose mods are loaded is
    // unloaded before it goes.
    void unload_mods();
    void check_dependencies(ModHandle& mod, std::vector<std::pair<ModLoadError, std::string>>& errors);
    // Reads, checks and places one mod's code at load_address; ram_used receives what it takes.
    CodeModLoadError init_mod_code(uint8_t* rdram, const std::unordered_map<uint32_t, uint16_t>& section_vrom_map,
                                   ModHandle& mod, int32_t load_address, bool hooks_available, uint32_t& ram_used,
                                   std::string& error_param);
    // Builds the code handle of a placed mod and enters its functions in the function map.
    CodeModLoadError load_mod_code(uint8_t* rdram, ModHandle& mod, uint32_t base_event_index,
                                   std::string& error_param);
    // Binds the mod's calls, imports, callbacks, hooks and section addresses, then patches the
    // game functions it replaces.
    CodeModLoadError resolve_code_dependencies(ModHandle& mod, size_t mod_index,
                                               const std::unordered_map<kiln_func_t, overlays::BasePatchedFunction>&
                                                   base_patched_funcs,
                                               std::string& error_param);
    // Rebuilds the hooked game (then patch) functions that no replacement serves and redirects
    // their entries to the new code. `sorted_hooks` is ordered by section rom, then address.
    std::vector<ModLoadErrorDetails> regenerate_with_hooks(
        const std::vector<std::pair<HookDefinition, size_t>>& sorted_hooks,
        const std::unordered_map<uint32_t, uint16_t>& section_vrom_map,
        const std::unordered_map<kiln_func_t, overlays::BasePatchedFunction>& base_patched_funcs,
        std::span<const uint8_t> decompressed_rom);

    // The loaded state.
    size_t get_active_game() const { return active_game; }
    size_t num_patched_funcs() const { return patched_funcs.size(); }
    size_t num_regeneration_patches() const { return regeneration_patches.size(); }
    const std::unordered_map<HookDefinition, size_t, HookDefinitionHash>& get_hook_slots() const { return hook_slots; }
    size_t get_num_events() const { return num_events; }

    // The on_enabled callback of the code content type.
    static void on_code_mod_enabled(ModContext& context, const ModHandle& mod);

    // The opened mod at an index (below num_opened_mods()).
    ModHandle& get_opened_mod(size_t mod_index) { return opened_mods[mod_index]; }

private:
    void dirty_mod_configuration_thread_process();
    void call_on_enabled(const ModHandle& mod);
    void call_on_disabled(const ModHandle& mod);
    // Adds every mod the walk from mod_id depends on, directly or not, to auto_enabled.
    void walk_dependencies(const std::string& mod_id, std::unordered_set<std::string>& auto_enabled);
    bool mods_loaded() const { return active_game != static_cast<size_t>(-1); }
    // Writes a redirect of a game function into rebuilt code, recorded so that it can be undone.
    bool redirect_regenerated(kiln_func_t target, const FunctionValue& replacement);
    // Undoes the redirects from position `first` on, last first.
    void restore_regeneration_patches(size_t first);
    std::unique_ptr<LiveRecompilerCodeHandle> apply_regenlist(RegeneratedList& list,
                                                              std::span<const uint8_t> code_bytes);

    std::vector<ModContentType> content_types;
    std::unordered_map<std::string, ModContainerType> container_types; // by extension with its dot
    std::unordered_map<std::string, size_t> mod_game_ids;
    std::unordered_map<std::string, std::span<const uint8_t>> embedded_mod_bytes;
    std::vector<ModHandle> opened_mods;
    std::unordered_map<std::string, size_t> opened_mods_by_id;
    std::unordered_map<std::string, size_t> opened_mods_by_filename;
    std::vector<size_t> opened_mods_order;
    mutable std::mutex mod_ops_mutex;
    std::unordered_set<std::string> mod_ids;
    std::unordered_set<std::string> enabled_mods;
    std::unordered_set<std::string> auto_enabled_mods;
    // From close_mods until the lists are read again (or changed by the user): the writer does
    // not write "mods.json" from the half-built lists.
    bool lists_rebuilding = false;
    // What "mods.json" says of mods that did not open this time, written back with the lists:
    // the enabled ones, and the order entries by the opened mod they follow (index -1 for those
    // before every opened mod).
    std::unordered_set<std::string> unopened_enabled_mods;
    std::unordered_map<size_t, std::vector<std::string>> unopened_mods_after;
    std::unordered_map<std::string, size_t> loaded_mods_by_id;
    std::chrono::milliseconds writer_window;
    std::unique_ptr<std::thread> mod_configuration_thread;
    moodycamel::BlockingConcurrentQueue<ModConfigQueueVariant> mod_configuration_thread_queue;
    std::filesystem::path mods_config_path;
    std::filesystem::path mod_config_directory;
    mutable std::mutex mod_config_storage_mutex;
    std::vector<size_t> loaded_code_mods;
    const ConfigSchema empty_schema;
    const std::vector<char> empty_bytes;
    size_t num_events = 0;
    size_t active_game = static_cast<size_t>(-1);
    std::unordered_map<HookDefinition, size_t, HookDefinitionHash> hook_slots;
    std::vector<bool> processed_hook_slots;
    // Game functions a mod replaced, with their first bytes from before the patch.
    std::unordered_map<kiln_func_t, PatchData> patched_funcs;
    // Game functions redirected to their rebuilt versions with hook calls, in the order written.
    std::vector<std::pair<kiln_func_t, PatchData>> regeneration_patches;
    std::vector<std::unique_ptr<Crucible::ShimFunction>> shim_functions;
    std::unique_ptr<LiveRecompilerCodeHandle> regenerated_code_handle;
    std::unique_ptr<LiveRecompilerCodeHandle> regenerated_patch_code_handle;
};

// The program's mod context: created and handed to the runtime on the first call. It is never
// destroyed (game threads may run its mods' code while the process exits); its writer is stopped
// at exit as the program's objects are destroyed.
ModContext& install_mod_context();

} // namespace kiln::mods
