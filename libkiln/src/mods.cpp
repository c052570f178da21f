/*
 * Gives the program one process-wide mod registry and passes its mod operations on to it. The
 * wrappers at the end go through with_registry, which locks the shared mutex, calls the registry
 * now in the slot and hands back its result. The slot starts with a registry that has no mods, and
 * set_mod_registry exchanges it for another without carrying anything over, so registrations meant
 * for the new one have to come after the exchange. initialize_mods passes on the config paths and
 * should run before scan_mods, which scans the mods folder and then has the config loaded.
 */
#include "kiln/mods.hpp"

#include <cstdio>
#include <memory>
#include <utility>

namespace mods = kiln::mods;
namespace fs = std::filesystem;

namespace {

// The registry of a program without the mods library: it opens no mods, so a scan finds nothing
// and loading loads nothing, while registrations behave as the real registry's do.
class NoModRegistry final : public mods::ModRegistry {
public:
    // Games are numbered in order of registration from 0; a repeated id changes nothing, as
    // emplace does not overwrite.
    void register_game(const std::string& mod_game_id) override { mod_game_ids.emplace(mod_game_id, mod_game_ids.size()); }
    void set_mods_config_path(const fs::path&) override {}
    void set_mod_config_directory(const fs::path&) override {}
    std::vector<mods::ModOpenErrorDetails> scan_mod_folder(const fs::path&) override { return {}; }
    void load_mods_config() override {}
    std::vector<mods::ModLoadErrorDetails> load_mods(const kiln::GameEntry&, uint8_t*, int32_t,
                                                     uint32_t& ram_used) override {
        // The flag is never reset, not even by close_mods, so a second call only prints the
        // message and leaves ram_used untouched.
        if (mods_loaded) {
            std::printf("Mods already loaded!\n");
            return {};
        }
        mods_loaded = true;
        ram_used = 0;
        return {};
    }
    void register_embedded_mod(const std::string&, std::span<const uint8_t>) override {}
    void close_mods() override {}
    mods::ModContentTypeId register_content_type(const mods::ModContentType& type) override {
        content_types.push_back(type);
        // The id is the index of the entry just added, which register_container_type later
        // compares with the size of the list.
        return mods::ModContentTypeId{content_types.size() - 1};
    }
    bool register_container_type(const std::string& extension, const std::vector<mods::ModContentTypeId>& supported,
                                 bool requires_manifest) override {
        // The dot is put in front on storing, so an extension that already contains one anywhere
        // is refused.
        if (extension.find('.') != std::string::npos) {
            return false;
        }
        // Each id must already have been handed out: with two content types registered, 0 and 1
        // pass and 2 is refused. An empty list passes.
        for (mods::ModContentTypeId id : supported) {
            if (id.value >= content_types.size()) {
                return false;
            }
        }
        // False for an extension that is already registered, whose first entry is kept.
        return container_types.emplace("." + extension, mods::ModContainerType{supported, requires_manifest}).second;
    }
    void enable_mod(const std::string&, bool, bool) override {}
    bool is_mod_enabled(const std::string&) override { return false; }
    bool is_mod_auto_enabled(const std::string&) override { return false; }
    // This and the thumbnail getter return references to members, which stay valid only as long as
    // this registry object exists.
    const mods::ConfigSchema& get_mod_config_schema(const std::string&) const override { return empty_schema; }
    const std::vector<char>& get_mod_thumbnail(const std::string&) const override { return empty_bytes; }
    void set_mod_config_value(size_t, const std::string&, const mods::ConfigValueVariant&) override {}
    void set_mod_config_value(const std::string&, const std::string&, const mods::ConfigValueVariant&) override {}
    mods::ConfigValueVariant get_mod_config_value(size_t, const std::string&) const override { return {}; }
    mods::ConfigValueVariant get_mod_config_value(const std::string&, const std::string&) const override { return {}; }
    std::string get_mod_id_from_filename(const fs::path&) const override { return {}; }
    fs::path get_mod_filename(const std::string&) const override { return {}; }
    ptrdiff_t get_mod_order_index(const std::string&) const override { return -1; }
    std::optional<mods::ModDetails> get_details_for_mod(const std::string&) const override { return std::nullopt; }
    std::vector<mods::ModDetails> get_all_mod_details(const std::string&) override { return {}; }
    kiln::Version get_mod_version(size_t) const override { return {}; }
    std::string get_mod_id(size_t) const override { return {}; }
    void set_mod_index(const std::string&, const std::string&, size_t) override {}

private:
    std::unordered_map<std::string, size_t> mod_game_ids;
    std::vector<mods::ModContentType> content_types;
    std::unordered_map<std::string, mods::ModContainerType> container_types; // by extension with its dot
    const mods::ConfigSchema empty_schema{};
    const std::vector<char> empty_bytes{};
    bool mods_loaded = false;
};

// Never destroyed: guest threads are not joined when the program ends, and a game thread may still
// run a mod's code, hooks and configuration getters, which the registry holds and answers, while
// the process exits.
std::unique_ptr<mods::ModRegistry>& registry_slot() {
    // Built on the first call, and by one thread only if several arrive together, so the slot is
    // usable even from static initializers in other files.
    static std::unique_ptr<mods::ModRegistry>& registry =
        *new std::unique_ptr<mods::ModRegistry>(std::make_unique<NoModRegistry>());
    return registry;
}

// Runs f on the registry while holding its mutex.
template <typename F>
decltype(auto) with_registry(F&& f) {
    // The mutex is not recursive: neither f nor the registry method it calls may come back through
    // with_registry on the same thread, as that would lock it twice.
    std::lock_guard lock(mods::mod_context_mutex());
    // With decltype(auto) as return type, a reference returned by f stays a reference and a value
    // stays a value.
    return f(*registry_slot());
}

} // namespace

// Takes no lock. The caller should hold mod_context_mutex() for as long as it uses the reference,
// which also keeps set_mod_registry from replacing the registry meanwhile.
mods::ModRegistry& mods::mod_registry() {
    return *registry_slot();
}

std::mutex& mods::mod_context_mutex() {
    static std::mutex mutex;
    return mutex;
}

void mods::set_mod_registry(std::unique_ptr<ModRegistry> registry) {
    // Declared outside the locked block so that the previous registry is destroyed after the mutex
    // is released. A destructor that called one of the wrappers would otherwise lock the mutex a
    // second time.
    std::unique_ptr<ModRegistry> old;
    {
        std::lock_guard lock(mod_context_mutex());
        // Passing null goes back to a registry without mods. The slot is therefore never empty,
        // and the other functions can dereference it without a check.
        if (registry == nullptr) {
            registry = std::make_unique<NoModRegistry>();
        }
        old = std::exchange(registry_slot(), std::move(registry));
    }
}

fs::path mods::get_mods_directory() {
    return get_config_path() / "mods";
}

void mods::initialize_mods() {
    fs::path config_path = get_config_path();
    // Failures to create the folders are reported through ec rather than thrown, so startup goes
    // on and the registry gets its paths either way. Folders that already exist are not an error.
    std::error_code ec;
    fs::create_directories(config_path / "mods", ec);
    fs::create_directories(config_path / "mod_config", ec);
    with_registry([&](ModRegistry& registry) {
        registry.set_mods_config_path(config_path / "mods.json");
        registry.set_mod_config_directory(config_path / "mod_config");
    });
}

void mods::scan_mods() {
    // The errors come back by value, so the printing below runs without holding the mutex.
    std::vector<ModOpenErrorDetails> errors =
        with_registry([](ModRegistry& context) { return context.scan_mod_folder(get_mods_directory()); });
    for (const ModOpenErrorDetails& error : errors) {
        std::printf("Error opening mod %s: %s (%s)\n", error.mod_path.c_str(), error_to_string(error.error).c_str(),
                    error.error_param.c_str());
    }
    // A second, separate lock: another thread may use the registry between the scan and this step.
    with_registry([](ModRegistry& registry) { registry.load_mods_config(); });
}

void mods::register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes) {
    // The span is only a view of the caller's bytes, which must stay valid at least until this
    // call returns.
    with_registry([&](ModRegistry& context) { context.register_embedded_mod(mod_id, bytes); });
}

void mods::close_mods() {
    with_registry([](ModRegistry& context) { context.close_mods(); });
}

mods::ModContentTypeId mods::register_mod_content_type(const ModContentType& type) {
    // The id has a meaning only for the registry that gave it; after set_mod_registry, types have
    // to be registered again and their new ids used.
    return with_registry([&](ModRegistry& context) { return context.register_content_type(type); });
}

bool mods::register_mod_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                       bool requires_manifest) {
    // False means that the registry refused. The one without mods does so for an extension with a
    // dot, an unknown content type or an extension already taken.
    return with_registry([&](ModRegistry& context) {
        return context.register_container_type(extension, content_types, requires_manifest);
    });
}

void mods::enable_mod(const std::string& mod_id, bool enabled) {
    with_registry([&](ModRegistry& context) { context.enable_mod(mod_id, enabled, true); });
}

bool mods::is_mod_enabled(const std::string& mod_id) {
    return with_registry([&](ModRegistry& context) { return context.is_mod_enabled(mod_id); });
}

bool mods::is_mod_auto_enabled(const std::string& mod_id) {
    return with_registry([&](ModRegistry& context) { return context.is_mod_auto_enabled(mod_id); });
}

const mods::ConfigSchema& mods::get_mod_config_schema(const std::string& mod_id) {
    // The lambda spells out its return type because a plain one would return a copy, and this
    // function would then return a reference to a destroyed temporary.
    return with_registry(
        [&](ModRegistry& context) -> const ConfigSchema& { return context.get_mod_config_schema(mod_id); });
}

const std::vector<char>& mods::get_mod_thumbnail(const std::string& mod_id) {
    // The reference return type is needed here for the same reason as for the schema.
    return with_registry(
        [&](ModRegistry& context) -> const std::vector<char>& { return context.get_mod_thumbnail(mod_id); });
}

void mods::set_mod_config_value(size_t mod_index, const std::string& option_id, const ConfigValueVariant& value) {
    with_registry([&](ModRegistry& context) { context.set_mod_config_value(mod_index, option_id, value); });
}

void mods::set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                                const ConfigValueVariant& value) {
    with_registry([&](ModRegistry& context) { context.set_mod_config_value(mod_id, option_id, value); });
}

mods::ConfigValueVariant mods::get_mod_config_value(size_t mod_index, const std::string& option_id) {
    // The value is returned as an object of its own while the mutex is held, so it remains usable
    // when the registry changes afterwards.
    return with_registry([&](ModRegistry& context) { return context.get_mod_config_value(mod_index, option_id); });
}

mods::ConfigValueVariant mods::get_mod_config_value(const std::string& mod_id, const std::string& option_id) {
    return with_registry([&](ModRegistry& context) { return context.get_mod_config_value(mod_id, option_id); });
}

std::string mods::get_mod_id_from_filename(const fs::path& filename) {
    return with_registry([&](ModRegistry& context) { return context.get_mod_id_from_filename(filename); });
}

fs::path mods::get_mod_filename(const std::string& mod_id) {
    return with_registry([&](ModRegistry& context) { return context.get_mod_filename(mod_id); });
}

ptrdiff_t mods::get_mod_order_index(const std::string& mod_id) {
    // The registry without mods answers -1 for every id, so check the sign before using the result
    // as an index.
    return with_registry([&](ModRegistry& context) { return context.get_mod_order_index(mod_id); });
}

std::optional<mods::ModDetails> mods::get_details_for_mod(const std::string& mod_id) {
    return with_registry([&](ModRegistry& context) { return context.get_details_for_mod(mod_id); });
}

std::vector<mods::ModDetails> mods::get_all_mod_details(const std::string& mod_game_id) {
    return with_registry([&](ModRegistry& context) { return context.get_all_mod_details(mod_game_id); });
}

kiln::Version mods::get_mod_version(size_t mod_index) {
    // Mods reach this through kiln_get_mod_version, which passes on the index it was called with.
    return with_registry([&](ModRegistry& context) { return context.get_mod_version(mod_index); });
}

std::string mods::get_mod_id(size_t mod_index) {
    // Empty if the registry has no mods; kiln_change_save_file uses the result as given.
    return with_registry([&](ModRegistry& context) { return context.get_mod_id(mod_index); });
}

void mods::set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index) {
    // The index is passed on unchecked; its range is for the registry to handle.
    with_registry([&](ModRegistry& context) { context.set_mod_index(mod_game_id, mod_id, index); });
}
