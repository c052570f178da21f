#include "kiln/mods.hpp"

#include <cstdio>
#include <memory>

namespace mods = kiln::mods;
namespace fs = std::filesystem;

namespace {

// Runs f on the registry while holding its mutex.
template <typename F>
decltype(auto) with_registry(F&& f) {
    std::lock_guard lock(mods::mod_context_mutex());
    return f(mods::mod_context());
}

} // namespace

mods::ModContext& mods::mod_context() {
    static const std::unique_ptr<ModContext> context = std::make_unique<ModContext>();
    return *context;
}

std::mutex& mods::mod_context_mutex() {
    static std::mutex mutex;
    return mutex;
}

fs::path mods::get_mods_directory() {
    return get_config_path() / "mods";
}

void mods::initialize_mods() {
    fs::path config_path = get_config_path();
    std::error_code ec;
    fs::create_directories(config_path / "mods", ec);
    fs::create_directories(config_path / "mod_config", ec);
    mod_context().set_mods_config_path(config_path / "mods.json");
    mod_context().set_mod_config_directory(config_path / "mod_config");
}

void mods::scan_mods() {
    std::vector<ModOpenErrorDetails> errors =
        with_registry([](ModContext& context) { return context.scan_mod_folder(get_mods_directory()); });
    for (const ModOpenErrorDetails& error : errors) {
        std::printf("Error opening mod %s: %s (%s)\n", error.mod_path.c_str(), error_to_string(error.error).c_str(),
                    error.error_param.c_str());
    }
    mod_context().load_mods_config();
}

// The registry opens no mods yet, so there is no configuration for mods to import.
void mods::register_config_exports() {}

void mods::register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes) {
    with_registry([&](ModContext& context) { context.register_embedded_mod(mod_id, bytes); });
}

void mods::close_mods() {
    with_registry([](ModContext& context) { context.close_mods(); });
}

mods::ModContentTypeId mods::register_mod_content_type(const ModContentType& type) {
    return with_registry([&](ModContext& context) { return context.register_content_type(type); });
}

bool mods::register_mod_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                       bool requires_manifest) {
    return with_registry([&](ModContext& context) {
        return context.register_container_type(extension, content_types, requires_manifest);
    });
}

void mods::enable_mod(const std::string& mod_id, bool enabled) {
    with_registry([&](ModContext& context) { context.enable_mod(mod_id, enabled, true); });
}

bool mods::is_mod_enabled(const std::string& mod_id) {
    return with_registry([&](ModContext& context) { return context.is_mod_enabled(mod_id); });
}

bool mods::is_mod_auto_enabled(const std::string& mod_id) {
    return with_registry([&](ModContext& context) { return context.is_mod_auto_enabled(mod_id); });
}

const mods::ConfigSchema& mods::get_mod_config_schema(const std::string& mod_id) {
    return with_registry(
        [&](ModContext& context) -> const ConfigSchema& { return context.get_mod_config_schema(mod_id); });
}

const std::vector<char>& mods::get_mod_thumbnail(const std::string& mod_id) {
    return with_registry(
        [&](ModContext& context) -> const std::vector<char>& { return context.get_mod_thumbnail(mod_id); });
}

void mods::set_mod_config_value(size_t mod_index, const std::string& option_id, const ConfigValueVariant& value) {
    with_registry([&](ModContext& context) { context.set_mod_config_value(mod_index, option_id, value); });
}

void mods::set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                                const ConfigValueVariant& value) {
    with_registry([&](ModContext& context) { context.set_mod_config_value(mod_id, option_id, value); });
}

mods::ConfigValueVariant mods::get_mod_config_value(size_t mod_index, const std::string& option_id) {
    return with_registry([&](ModContext& context) { return context.get_mod_config_value(mod_index, option_id); });
}

mods::ConfigValueVariant mods::get_mod_config_value(const std::string& mod_id, const std::string& option_id) {
    return with_registry([&](ModContext& context) { return context.get_mod_config_value(mod_id, option_id); });
}

std::string mods::get_mod_id_from_filename(const fs::path& filename) {
    return with_registry([&](ModContext& context) { return context.get_mod_id_from_filename(filename); });
}

fs::path mods::get_mod_filename(const std::string& mod_id) {
    return with_registry([&](ModContext& context) { return context.get_mod_filename(mod_id); });
}

ptrdiff_t mods::get_mod_order_index(const std::string& mod_id) {
    return with_registry([&](ModContext& context) { return context.get_mod_order_index(mod_id); });
}

std::optional<mods::ModDetails> mods::get_details_for_mod(const std::string& mod_id) {
    return with_registry([&](ModContext& context) { return context.get_details_for_mod(mod_id); });
}

std::vector<mods::ModDetails> mods::get_all_mod_details(const std::string& mod_game_id) {
    return with_registry([&](ModContext& context) { return context.get_all_mod_details(mod_game_id); });
}

kiln::Version mods::get_mod_version(size_t mod_index) {
    return with_registry([&](ModContext& context) { return context.get_mod_version(mod_index); });
}

std::string mods::get_mod_id(size_t mod_index) {
    return with_registry([&](ModContext& context) { return context.get_mod_id(mod_index); });
}

void mods::set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index) {
    with_registry([&](ModContext& context) { context.set_mod_index(mod_game_id, mod_id, index); });
}
