/*
 * Keeps the state of the opened mods: which are enabled, their order, their option values and the
 * configuration files behind them. Changes are made in memory and queued as requests; one writer
 * thread gathers the requests, copies the state under the locks and writes the files with no lock
 * held. load_mods_config turns the stored lists into the order and the enabled set once the mods
 * are open, and close_mods empties both. While lists_rebuilding is set, the writer leaves the list
 * file alone. Enabling, disabling and reordering also reach the callbacks of a mod's content
 * types.
 */
#include "kiln/mod_context.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "json_values.hpp"

#include "crucible/live_build.hpp" // the trampolines the context owns
#include "kiln/mods.hpp"
#include "kiln/saves.hpp"

namespace mods = kiln::mods;
namespace fs = std::filesystem;
using json = nlohmann::json;
using kiln::mods::json_values::get_to_vec;
using kiln::mods::json_values::read_limited;

namespace {

constexpr size_t no_game = static_cast<size_t>(-1);
constexpr size_t no_mod = static_cast<size_t>(-1);
constexpr uint64_t max_mods_config_size = 16u << 20;

} // namespace

// ---- construction ----

mods::ModContext::ModContext(std::chrono::milliseconds writer_window) : writer_window(writer_window) {
    register_content_type(ModContentType{"mod_syms.bin", false, on_code_mod_enabled, nullptr, nullptr});
    register_container_type("kpk", {}, true);
    // Started last, because the thread uses the queue, the mutexes and the lists of this object.
    mod_configuration_thread = std::make_unique<std::thread>([this] { dirty_mod_configuration_thread_process(); });
}

mods::ModContext::~ModContext() {
    stop_writer();
}

void mods::ModContext::stop_writer() {
    // A second call does nothing, so the destructor may follow an earlier stop. The writer
    // finishes its batch before it ends, and the join waits for those writes.
    if (mod_configuration_thread->joinable()) {
        mod_configuration_thread_queue.enqueue(ModConfigQueueEnd{});
        mod_configuration_thread->join();
    }
}

bool mods::ModContext::flush_configuration(std::chrono::milliseconds timeout) {
    // The promise travels with the request and does not depend on this call, so the writer can
    // still fulfil it after the wait has timed out. False means only that the batch was not
    // finished in time.
    auto written = std::make_shared<std::promise<void>>();
    std::future<void> done = written->get_future();
    mod_configuration_thread_queue.enqueue(ModConfigQueueFlush{std::move(written)});
    return done.wait_for(timeout) == std::future_status::ready;
}

mods::ModContext& mods::install_mod_context() {
    static ModContext* installed = [] {
        auto context = std::make_unique<ModContext>();
        ModContext* raw = context.get();
        set_mod_registry(std::move(context));
        return raw;
    }();
    // The runtime never destroys the context: game threads still running as the process exits
    // call into the code of its mods. Its writer is stopped, with the last changes written, when
    // the program's objects are destroyed.
    static const struct WriterStop {
        ~WriterStop() { installed->stop_writer(); }
    } writer_stop;
    return *installed;
}

void mods::ModContext::register_game(const std::string& mod_game_id) {
    // The index is the count before insertion: the first game gets 0, the second 1. Registering an
    // id again leaves its index alone.
    mod_game_ids.emplace(mod_game_id, mod_game_ids.size());
}

void mods::ModContext::register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes) {
    embedded_mod_bytes.emplace(mod_id, bytes);
}

void mods::ModContext::set_mods_config_path(const fs::path& path) {
    std::lock_guard lock(mod_ops_mutex); // the writer reads it
    mods_config_path = path;
}

void mods::ModContext::set_mod_config_directory(const fs::path& path) {
    std::lock_guard lock(mod_ops_mutex);
    mod_config_directory = path;
}

void mods::ModContext::close_mods() {
    // Loaded mods stay open: the game jumps into their code until they are unloaded.
    if (mods_loaded()) {
        return;
    }
    std::lock_guard lock(mod_ops_mutex);
    // Until the lists are read again, the enabled mods and the order are not the user's: the
    // writer leaves "mods.json" alone.
    lists_rebuilding = true;
    // The maps hold positions in opened_mods, so they have to be emptied together with it.
    opened_mods_by_id.clear();
    opened_mods_by_filename.clear();
    // Closes the mods from the last opened to the first; clear() promises no such order.
    while (!opened_mods.empty()) {
        opened_mods.pop_back();
    }
    opened_mods_order.clear();
    mod_ids.clear();
    enabled_mods.clear();
    auto_enabled_mods.clear();
    unopened_enabled_mods.clear();
    unopened_mods_after.clear();
}

// ---- queries ----

bool mods::ModContext::is_content_runtime_toggleable(ModContentTypeId content_type) const {
    return content_types[content_type.value].allow_runtime_toggle;
}

size_t mods::ModContext::num_opened_mods() const {
    return opened_mods.size();
}

bool mods::ModContext::is_mod_enabled(const std::string& mod_id) {
    return enabled_mods.contains(mod_id);
}

bool mods::ModContext::is_mod_auto_enabled(const std::string& mod_id) {
    return auto_enabled_mods.contains(mod_id);
}

std::string mods::ModContext::get_mod_id_from_filename(const fs::path& filename) const {
    auto found = opened_mods_by_filename.find(filename.string());
    return found == opened_mods_by_filename.end() ? std::string{} : opened_mods[found->second].manifest.mod_id;
}

// An empty path can mean an unknown id, but also an open mod that is built into the program.
fs::path mods::ModContext::get_mod_filename(const std::string& mod_id) const {
    auto found = opened_mods_by_id.find(mod_id);
    return found == opened_mods_by_id.end() ? fs::path{} : opened_mods[found->second].manifest.mod_root_path;
}

// The position is counted over the whole order, across games, so it can differ from the index that
// set_mod_index takes for one game.
ptrdiff_t mods::ModContext::get_mod_order_index(const std::string& mod_id) const {
    auto found = opened_mods_by_id.find(mod_id);
    if (found == opened_mods_by_id.end()) {
        return -1;
    }
    auto position = std::find(opened_mods_order.begin(), opened_mods_order.end(), found->second);
    return position == opened_mods_order.end() ? -1 : position - opened_mods_order.begin();
}

std::optional<mods::ModDetails> mods::ModContext::get_details_for_mod(const std::string& mod_id) const {
    auto found = opened_mods_by_id.find(mod_id);
    if (found == opened_mods_by_id.end()) {
        return std::nullopt;
    }
    return opened_mods[found->second].get_details();
}

std::vector<mods::ModDetails> mods::ModContext::get_all_mod_details(const std::string& mod_game_id) {
    auto game = mod_game_ids.find(mod_game_id);
    // An unknown game gets an index no mod has, so its list comes out empty. An empty game id
    // skips the test below and lists the opened mods of all games.
    size_t game_index = game == mod_game_ids.end() ? no_game : game->second;
    std::vector<ModDetails> details;
    for (size_t mod_index : opened_mods_order) {
        const ModHandle& mod = opened_mods[mod_index];
        if (!mod_game_id.empty() &&
            std::find(mod.game_indices.begin(), mod.game_indices.end(), game_index) == mod.game_indices.end()) {
            continue;
        }
        details.push_back(mod.get_details());
    }
    return details;
}

kiln::Version mods::ModContext::get_mod_version(size_t mod_index) const {
    return opened_mods[mod_index].manifest.version;
}

std::string mods::ModContext::get_mod_id(size_t mod_index) const {
    return opened_mods[mod_index].manifest.mod_id;
}

const mods::ConfigSchema& mods::ModContext::get_mod_config_schema(const std::string& mod_id) const {
    // The reference points into the opened mod, so it must not be kept while mods are opened or
    // closed.
    auto found = opened_mods_by_id.find(mod_id);
    return found == opened_mods_by_id.end() ? empty_schema : opened_mods[found->second].manifest.config_schema;
}

const std::vector<char>& mods::ModContext::get_mod_thumbnail(const std::string& mod_id) const {
    auto found = opened_mods_by_id.find(mod_id);
    return found == opened_mods_by_id.end() ? empty_bytes : opened_mods[found->second].thumbnail;
}

// ---- loading ----

namespace {

// The parts decide in order, so 1.9.5 is below 1.10.0, and equal versions are not below each
// other.
bool version_below(const kiln::Version& a, const kiln::Version& b) {
    if (a.major != b.major) {
        return a.major < b.major;
    }
    if (a.minor != b.minor) {
        return a.minor < b.minor;
    }
    return a.patch < b.patch;
}

} // namespace

// loaded_mods_by_id must already hold the mod when this is called, or the mod is not listed as
// code. The list grows in the order of the calls.
void mods::ModContext::on_code_mod_enabled(ModContext& context, const ModHandle& mod) {
    auto found = context.loaded_mods_by_id.find(mod.manifest.mod_id);
    if (found != context.loaded_mods_by_id.end()) {
        context.loaded_code_mods.push_back(found->second);
    }
}

mods::ModLoadError mods::ModContext::load_mod(ModHandle& mod, std::string& error_param) {
    mod.section_load_addresses.clear();
    // A project version equal to the minimum passes. A lower one returns the required version in
    // error_param, and the content callbacks are not called.
    if (version_below(get_project_version(), mod.manifest.minimum_kiln_version)) {
        error_param = mod.manifest.minimum_kiln_version.to_string();
        return ModLoadError::MinimumVersionNotMet;
    }
    call_on_enabled(mod);
    return ModLoadError::Good;
}

// ---- option values ----

void mods::ModContext::set_mod_config_value(size_t mod_index, const std::string& option_id,
                                            const ConfigValueVariant& value) {
    if (mod_index >= opened_mods.size()) {
        return;
    }
    std::lock_guard lock(mod_config_storage_mutex);
    ModHandle& mod = opened_mods[mod_index];
    const ConfigSchema& schema = mod.manifest.config_schema;
    auto found = schema.options_by_id.find(option_id);
    if (found != schema.options_by_id.end()) {
        const ConfigOption& option = schema.options[found->second];
        bool fits = false;
        switch (option.type) {
        case ConfigOptionType::Enum: {
            // Enum values travel as an index into the options: with three options, 2 fits and 3
            // does not.
            const uint32_t* index = std::get_if<uint32_t>(&value);
            fits = index != nullptr && *index < std::get<ConfigOptionEnum>(option.variant).options.size();
            break;
        }
        case ConfigOptionType::Number:
            fits = std::holds_alternative<double>(value);
            break;
        case ConfigOptionType::String:
            fits = std::holds_alternative<std::string>(value);
            break;
        }
        if (fits) {
            mod.config_storage.value_map[option_id] = value;
        }
    }
    // Queued whether or not the value was stored. The request names only the mod, and the writer
    // copies the values when it writes, so several quick changes end in one write of the latest.
    mod_configuration_thread_queue.enqueue(ModConfigQueueSaveMod{mod.manifest.mod_id});
}

void mods::ModContext::set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                                            const ConfigValueVariant& value) {
    auto found = opened_mods_by_id.find(mod_id);
    if (found != opened_mods_by_id.end()) {
        set_mod_config_value(found->second, option_id, value);
    }
}

mods::ConfigValueVariant mods::ModContext::get_mod_config_value(size_t mod_index, const std::string& option_id) const {
    if (mod_index >= opened_mods.size()) {
        return {};
    }
    std::lock_guard lock(mod_config_storage_mutex);
    const ModHandle& mod = opened_mods[mod_index];
    // A stored value wins. Without one the schema's default is returned, and an option the schema
    // lacks gives a default-constructed variant.
    auto stored = mod.config_storage.value_map.find(option_id);
    if (stored != mod.config_storage.value_map.end()) {
        return stored->second;
    }
    const ConfigSchema& schema = mod.manifest.config_schema;
    auto found = schema.options_by_id.find(option_id);
    if (found == schema.options_by_id.end()) {
        return {};
    }
    const ConfigOption& option = schema.options[found->second];
    switch (option.type) {
    case ConfigOptionType::Enum:
        return std::get<ConfigOptionEnum>(option.variant).default_value;
    case ConfigOptionType::Number:
        return std::get<ConfigOptionNumber>(option.variant).default_value;
    case ConfigOptionType::String:
        return std::get<ConfigOptionString>(option.variant).default_value;
    }
    return {};
}

mods::ConfigValueVariant mods::ModContext::get_mod_config_value(const std::string& mod_id,
                                                                const std::string& option_id) const {
    auto found = opened_mods_by_id.find(mod_id);
    return found == opened_mods_by_id.end() ? ConfigValueVariant{} : get_mod_config_value(found->second, option_id);
}

// ---- the writer ----

void mods::ModContext::dirty_mod_configuration_thread_process() {
    std::unordered_set<std::string> pending_mods;
    bool pending_list = false;
    // The copies of a mod's values, schema and version taken for its last write.
    std::unordered_map<std::string, ConfigStorage> storage_copies;
    std::unordered_map<std::string, ConfigSchema> schema_copies;
    std::unordered_map<std::string, Version> version_copies;
    std::unordered_set<std::string> enabled_copy;
    std::vector<std::string> order_copy;
    // Mods whose last write failed, reported once.
    std::unordered_set<std::string> failed_mods;
    // Taken while requests arrive, so that the last batch, written while the program's globals
    // are being destroyed, reads none of them.
    Version project_version;

    // Flush requests of the batch being collected, fulfilled once it is written.
    std::vector<std::shared_ptr<std::promise<void>>> flushes;

    // Returns false for the stop request.
    auto handle = [&](const ModConfigQueueVariant& request) {
        if (std::holds_alternative<ModConfigQueueEnd>(request)) {
            return false;
        }
        if (const auto* flush = std::get_if<ModConfigQueueFlush>(&request)) {
            flushes.push_back(flush->written);
            return true;
        }
        project_version = get_project_version();
        if (const auto* save_mod = std::get_if<ModConfigQueueSaveMod>(&request)) {
            pending_mods.insert(save_mod->mod_id);
        } else {
            pending_list = true;
        }
        return true;
    };

    bool running = true;
    while (running) {
        ModConfigQueueVariant request;
        // Waits without a time limit for the first request of a batch; only the ones after it are
        // timed.
        mod_configuration_thread_queue.wait_dequeue(request);
        pending_list = false;
        running = handle(request);
        // Each request starts the window anew, so the batch closes after a pause of writer_window.
        // With a window w, requests at 0, 0.5w and 1.2w share one batch, which is written at about
        // 2.2w. A stop or flush request closes the batch at once.
        while (running && flushes.empty() &&
               mod_configuration_thread_queue.wait_dequeue_timed(request, writer_window)) {
            running = handle(request);
        }
        // The queue keeps the order of each thread's requests only: a change another thread
        // queued before the stop or flush request can come out after it. Everything queued by
        // now goes into this batch.
        if (!running || !flushes.empty()) {
            while (mod_configuration_thread_queue.try_dequeue(request)) {
                // handle() stands first so that && cannot skip it: after a stop request the
                // remaining saves must still be recorded. Once false, running stays false.
                running = handle(request) && running;
            }
        }

        fs::path config_directory;
        fs::path list_path;
        if (!pending_mods.empty()) {
            {
                // mod_ops_mutex is taken before mod_config_storage_mutex; code that needs both has
                // to keep this order, or two threads can block each other. Only copies are made
                // under the locks, so other threads do not wait for the disk.
                std::lock_guard ops_lock(mod_ops_mutex);
                config_directory = mod_config_directory;
                for (const std::string& mod_id : pending_mods) {
                    auto found = opened_mods_by_id.find(mod_id);
                    if (found == opened_mods_by_id.end()) {
                        // The mod was closed after the request. Copies from an earlier write, if
                        // there are any, are used below.
                        continue;
                    }
                    const ModHandle& mod = opened_mods[found->second];
                    std::lock_guard storage_lock(mod_config_storage_mutex);
                    storage_copies[mod_id] = mod.config_storage;
                    schema_copies[mod_id] = mod.manifest.config_schema;
                    version_copies[mod_id] = mod.manifest.version;
                }
            }
            for (const std::string& mod_id : pending_mods) {
                // A mod closed before its first write has nothing to write: an empty file would
                // erase the values the user saved.
                if (!storage_copies.contains(mod_id)) {
                    continue;
                }
                const fs::path path = config_directory / (mod_id + ".json");
                if (save_mod_config_storage(path, mod_id, version_copies[mod_id], project_version,
                                            storage_copies[mod_id], schema_copies[mod_id])) {
                    failed_mods.erase(mod_id);
                } else if (failed_mods.insert(mod_id).second) {
                    // Once per mod until a write succeeds again: the values stay in memory.
                    std::fprintf(stderr, "Failed to save the configuration of mod %s to %s\n", mod_id.c_str(),
                                 path.string().c_str());
                }
            }
            pending_mods.clear();
        }

        if (pending_list) {
            bool rebuilding = false;
            {
                std::lock_guard ops_lock(mod_ops_mutex);
                rebuilding = lists_rebuilding;
                list_path = mods_config_path;
                // Mods enabled only as dependencies are left out, since enabling the others finds
                // them again. Enabled mods that did not open are put back in, or saving would
                // forget them.
                enabled_copy = enabled_mods;
                enabled_copy.insert(unopened_enabled_mods.begin(), unopened_enabled_mods.end());
                order_copy.clear();
                auto add_unopened_after = [&](size_t mod_index) {
                    auto found = unopened_mods_after.find(mod_index);
                    if (found != unopened_mods_after.end()) {
                        order_copy.insert(order_copy.end(), found->second.begin(), found->second.end());
                    }
                };
                // Entries that came before the first opened mod are stored under no_mod, so they
                // are written first.
                add_unopened_after(no_mod);
                for (size_t mod_index : opened_mods_order) {
                    // An entry that did not open moves along with the mod it follows: with y
                    // stored after A, the order B, A is written as B, A, y.
                    order_copy.push_back(opened_mods[mod_index].manifest.mod_id);
                    add_unopened_after(mod_index);
                }
            }
            if (!rebuilding) {
                save_mods_config(list_path, enabled_copy, order_copy);
            }
        }
        // Fulfilled after the writes whether or not they succeeded; the promise carries no result.
        for (const auto& flush : flushes) {
            flush->set_value();
        }
        flushes.clear();
    }
}

// ---- "mods.json" ----

bool mods::parse_mods_config_bytes(std::string_view bytes, std::unordered_set<std::string>& enabled_mods,
                                   std::vector<std::string>& mod_order) {
    // The last two arguments turn off exceptions and the acceptance of comments, so a syntax error
    // gives a discarded value to test for.
    json document = json::parse(bytes.begin(), bytes.end(), nullptr, false, false);
    if (document.is_discarded()) {
        return false;
    }
    // Any document that parses counts as read, even one without these keys. One element that is
    // not a string drops the whole list of its key. Enabled ids are added to the caller's set,
    // while the order replaces the caller's list.
    if (document.is_object()) {
        auto enabled = document.find("enabled_mods");
        std::vector<std::string> enabled_list;
        if (enabled != document.end() && get_to_vec(*enabled, enabled_list)) {
            enabled_mods.insert(enabled_list.begin(), enabled_list.end());
        }
        auto order = document.find("mod_order");
        if (order != document.end()) {
            get_to_vec(*order, mod_order);
        }
    }
    return true;
}

bool mods::parse_mods_config(const fs::path& path, std::unordered_set<std::string>& enabled_mods,
                             std::vector<std::string>& mod_order) {
    if (std::optional<std::string> text = read_limited(path, max_mods_config_size)) {
        if (parse_mods_config_bytes(*text, enabled_mods, mod_order)) {
            return true;
        }
    }
    // Reached when the main file is missing, too large, cannot be read or does not parse.
    if (std::optional<std::string> text = read_limited(path, max_mods_config_size, ".bak")) {
        return parse_mods_config_bytes(*text, enabled_mods, mod_order);
    }
    return false;
}

bool mods::save_mods_config(const fs::path& path, const std::unordered_set<std::string>& enabled_mods,
                            const std::vector<std::string>& mod_order) {
    std::vector<std::string> enabled(enabled_mods.begin(), enabled_mods.end());
    // A set has no fixed order, and sorting makes the same set give the same text. mod_order is
    // written as it is, since its order is the content.
    std::sort(enabled.begin(), enabled.end());
    json document = {{"enabled_mods", enabled}, {"mod_order", mod_order}};
    // The replace handler writes a substitute character for invalid UTF-8, where the default one
    // would throw.
    return kiln::write_output_file_with_backup(path, document.dump(4, ' ', false, json::error_handler_t::replace));
}

// ---- load order and enabling ----

void mods::ModContext::load_mods_config() {
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    // The result is not needed: without a file both lists stay empty, so the mods keep the order
    // they were opened in and enabled_by_default decides for each.
    parse_mods_config(mods_config_path, enabled, order);

    size_t n = opened_mods.size();
    // Mods missing from the stored order keep their opening index, below n, and listed ones get n
    // + p, so unlisted mods come first. With A, B, C opened and the order C, A stored, the keys
    // are 4, 1 and 3, which gives B, C, A.
    std::vector<size_t> keys(n);
    std::vector<bool> named(n, false);
    for (size_t i = 0; i < n; i++) {
        keys[i] = i;
    }
    // The entries of mods that did not open are kept, each after the opened mod it followed.
    std::unordered_set<std::string> unopened_enabled;
    for (const std::string& mod_id : enabled) {
        if (!opened_mods_by_id.contains(mod_id)) {
            unopened_enabled.insert(mod_id);
        }
    }
    std::unordered_map<size_t, std::vector<std::string>> unopened_after;
    std::unordered_set<std::string> unopened_listed;
    // The opened mod met last in the stored order. For x, A, y, B with x and y not opened, x is
    // kept under no_mod and y under A.
    size_t follows = no_mod;
    for (size_t p = 0; p < order.size(); p++) {
        auto found = opened_mods_by_id.find(order[p]);
        if (found != opened_mods_by_id.end()) {
            keys[found->second] = n + p;
            named[found->second] = true;
            follows = found->second;
        } else if (unopened_listed.insert(order[p]).second) {
            unopened_after[follows].push_back(order[p]);
        }
    }
    // Sorted aside and put in place under the lock: the writer copies the order under it.
    std::vector<size_t> new_order(n);
    for (size_t i = 0; i < n; i++) {
        new_order[i] = i;
    }
    // No two keys are equal, so the sort has one possible result.
    std::sort(new_order.begin(), new_order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    {
        std::lock_guard lock(mod_ops_mutex);
        opened_mods_order.swap(new_order);
        unopened_enabled_mods.swap(unopened_enabled);
        unopened_mods_after.swap(unopened_after);
    }

    for (size_t i = 0; i < n; i++) {
        const ModManifest& manifest = opened_mods[i].manifest;
        // The default counts only for mods the stored order does not name. A mod the user switched
        // off is still named there and so stays off.
        if (enabled.contains(manifest.mod_id) || (!named[i] && manifest.enabled_by_default)) {
            // enable_mod locks mod_ops_mutex itself, so it is called outside the locked blocks.
            // Passing false for the save leaves lists_rebuilding set until all mods are done.
            enable_mod(manifest.mod_id, true, false);
        }
    }
    std::lock_guard lock(mod_ops_mutex);
    lists_rebuilding = false;
}

void mods::ModContext::call_on_enabled(const ModHandle& mod) {
    for (ModContentTypeId id : mod.content_types) {
        if (content_types[id.value].on_enabled != nullptr) {
            content_types[id.value].on_enabled(*this, mod);
        }
    }
}

void mods::ModContext::call_on_disabled(const ModHandle& mod) {
    for (ModContentTypeId id : mod.content_types) {
        if (content_types[id.value].on_disabled != nullptr) {
            content_types[id.value].on_disabled(*this, mod);
        }
    }
}

void mods::ModContext::walk_dependencies(const std::string& mod_id, std::unordered_set<std::string>& auto_enabled) {
    // auto_enabled doubles as the set of visited ids: an id already in it is not walked again,
    // which ends cycles such as A needing B and B needing A. A dependency that is not open is
    // still inserted, but leads no further. mod_id itself gets in only when a cycle comes back to
    // it.
    std::vector<std::string> stack{mod_id};
    while (!stack.empty()) {
        std::string current = std::move(stack.back());
        stack.pop_back();
        auto found = opened_mods_by_id.find(current);
        if (found == opened_mods_by_id.end()) {
            continue;
        }
        for (const Dependency& dependency : opened_mods[found->second].manifest.dependencies) {
            // The game ("*") and the mod itself (".") are not mods to enable.
            if (dependency.mod_id == "*" || dependency.mod_id == "." ||
                !auto_enabled.insert(dependency.mod_id).second) {
                continue;
            }
            stack.push_back(dependency.mod_id);
        }
    }
}

void mods::ModContext::enable_mod(const std::string& mod_id, bool enabled, bool trigger_save) {
    std::lock_guard lock(mod_ops_mutex);
    auto found = opened_mods_by_id.find(mod_id);
    if (found == opened_mods_by_id.end()) {
        return;
    }
    const ModHandle& mod = opened_mods[found->second];
    bool loaded = mods_loaded();
    // With mods loaded, one that cannot be toggled or is not for the active game stays as it is,
    // and no save is queued.
    if (loaded && (!mod.runtime_toggleable || std::find(mod.game_indices.begin(), mod.game_indices.end(),
                                                        active_game) == mod.game_indices.end())) {
        return;
    }

    // A mod is active while the user has it enabled or an enabled mod needs it.
    auto active = [&](const std::string& id) { return enabled_mods.contains(id) || auto_enabled_mods.contains(id); };
    // Taken before the change, by index into opened_mods, since dependencies can change state
    // along with the mod.
    std::vector<bool> was_active;
    if (loaded) {
        was_active.resize(opened_mods.size());
        for (size_t i = 0; i < opened_mods.size(); i++) {
            was_active[i] = active(opened_mods[i].manifest.mod_id);
        }
    }

    if (enabled) {
        if (enabled_mods.insert(mod_id).second) {
            walk_dependencies(mod_id, auto_enabled_mods);
        }
    } else if (enabled_mods.erase(mod_id) != 0) {
        // Rebuilt from the mods still enabled, because a dependency can have several users: if A
        // and B both need C, disabling A keeps C, and disabling B as well drops it.
        std::unordered_set<std::string> new_auto_enabled;
        for (const std::string& enabled_id : enabled_mods) {
            walk_dependencies(enabled_id, new_auto_enabled);
        }
        auto_enabled_mods = std::move(new_auto_enabled);
    }

    // While the game runs, the content of every mod that became active or stopped being so
    // hears of it: the mod switched first, then the others in the load order.
    if (loaded) {
        // Only a change of the combined state is passed on. Enabling a mod that was already active
        // as a dependency calls nothing, nor does disabling one that another mod still needs.
        auto tell = [&](size_t mod_index) {
            const ModHandle& changed = opened_mods[mod_index];
            bool now_active = active(changed.manifest.mod_id);
            if (now_active && !was_active[mod_index]) {
                call_on_enabled(changed);
            } else if (!now_active && was_active[mod_index]) {
                call_on_disabled(changed);
            }
        };
        tell(found->second);
        for (size_t mod_index : opened_mods_order) {
            if (mod_index != found->second) {
                tell(mod_index);
            }
        }
    }

    if (trigger_save) {
        lists_rebuilding = false; // the user's own change to the lists as they are
        mod_configuration_thread_queue.enqueue(ModConfigQueueSave{});
    }
}

void mods::ModContext::set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index) {
    std::lock_guard lock(mod_ops_mutex);
    // The index argument counts places in one game's list, or in the whole order when the game id
    // is empty.
    size_t game_index = no_game;
    if (!mod_game_id.empty()) {
        auto game = mod_game_ids.find(mod_game_id);
        if (game == mod_game_ids.end()) {
            return; // no mod is listed for an unknown game
        }
        game_index = game->second;
    }
    auto found = opened_mods_by_id.find(mod_id);
    if (found == opened_mods_by_id.end()) {
        return;
    }
    size_t target = found->second;
    auto counts = [&](size_t mod_index) {
        const std::vector<size_t>& games = opened_mods[mod_index].game_indices;
        return mod_game_id.empty() || std::find(games.begin(), games.end(), game_index) != games.end();
    };
    // A mod that the game's list does not show has no place in it to move to.
    if (!counts(target)) {
        return;
    }

    // Where the mod is in the list: already at its place, the order stays as it is.
    size_t listed = 0;
    size_t current = no_mod;
    for (size_t mod_index : opened_mods_order) {
        if (mod_index == target) {
            current = listed;
        }
        listed += counts(mod_index) ? 1 : 0;
    }
    // An index past the end means the last place: in a list of three, moving the last mod to 9
    // gives min(9, 2) = 2 and changes nothing. The test for no_mod comes first, so listed - 1 is
    // not computed when the order lacks the target.
    if (current == no_mod || current != std::min(index, listed - 1)) {
        // Out of the order first, then in before the mod of the list that is at `index` without
        // it, or at the end of the order past the list's last.
        auto old_position = std::find(opened_mods_order.begin(), opened_mods_order.end(), target);
        if (old_position != opened_mods_order.end()) {
            opened_mods_order.erase(old_position);
        }
        // Fetched after the erase, which invalidates earlier iterators.
        auto position = opened_mods_order.end();
        size_t counted = 0;
        for (auto k = opened_mods_order.begin(); k != opened_mods_order.end(); ++k) {
            // counted++ runs only for mods of the list, so the others are passed over. Moving A to
            // 1 in A, X, B, C, with X from another game, first leaves X, B, C; B counts 0 and C
            // counts 1, so A goes before C and the list reads B, A, C.
            if (counts(*k) && counted++ == index) {
                position = k;
                break;
            }
        }
        opened_mods_order.insert(position, target);
    }

    // Done, like the save request below, even when the order did not change.
    for (ModContentTypeId id : opened_mods[target].content_types) {
        if (content_types[id.value].on_reordered != nullptr) {
            content_types[id.value].on_reordered(*this);
        }
    }
    lists_rebuilding = false;
    mod_configuration_thread_queue.enqueue(ModConfigQueueSave{});
}
