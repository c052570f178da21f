/*
 * Keeps the registrations of games, content types and container types, but opens and loads no
 * mods. A scan reports no errors, loading only sets a flag and zeroes the RAM count, and queries
 * about a mod give an empty value, false or -1 whatever the arguments. Content types have to be
 * registered before the container types that name them, because a container's ids are checked
 * against the list gathered so far. Nothing here takes a lock, so callers that share a context
 * between threads must serialize their calls.
 */
#include "kiln/mod_context.hpp"

#include <cstdio>

namespace mods = kiln::mods;
namespace fs = std::filesystem;

std::string mods::error_to_string(ModOpenError error) {
    if (error == ModOpenError::Good) {
        return "Good";
    }
    return "Unknown mod opening error: " + std::to_string(static_cast<int32_t>(error));
}

std::string mods::error_to_string(ModLoadError error) {
    if (error == ModLoadError::Good) {
        return "Good";
    }
    return "Unknown mod loading error " + std::to_string(static_cast<int32_t>(error));
}

void mods::ModContext::register_game(const std::string& mod_game_id) {
    // The value is the number of games registered before this one: the first gets 0, the second 1.
    // emplace leaves an existing entry alone, so a game registered twice keeps its number.
    mod_game_ids.emplace(mod_game_id, mod_game_ids.size());
}

void mods::ModContext::set_mods_config_path(const fs::path& path) {
    mods_config_path = path;
}

void mods::ModContext::set_mod_config_directory(const fs::path& path) {
    mod_config_directory = path;
}

std::vector<mods::ModOpenErrorDetails> mods::ModContext::scan_mod_folder(const fs::path&) {
    close_mods();
    return {};
}

void mods::ModContext::load_mods_config() {}

std::vector<mods::ModLoadErrorDetails> mods::ModContext::load_mods(const GameEntry&, uint8_t*, int32_t,
                                                                   uint32_t& ram_used) {
    // A repeated call returns before ram_used is written, so the caller's value stays as it was.
    if (mods_loaded) {
        std::printf("Mods already loaded!\n");
        return {};
    }
    mods_loaded = true;
    ram_used = 0;
    return {};
}

void mods::ModContext::register_embedded_mod(const std::string&, std::span<const uint8_t>) {}

void mods::ModContext::close_mods() {}

mods::ModContentTypeId mods::ModContext::register_content_type(const ModContentType& type) {
    content_types.push_back(type);
    // An id is the type's position in content_types, so entries must not be removed or reordered:
    // the third type registered has id 2.
    return ModContentTypeId{content_types.size() - 1};
}

bool mods::ModContext::register_container_type(const std::string& extension,
                                               const std::vector<ModContentTypeId>& supported, bool requires_manifest) {
    // Extensions are passed without the leading dot, which is added on storing: "abc" is kept as
    // ".abc", while ".abc" and "a.bc" are refused.
    if (extension.find('.') != std::string::npos) {
        return false;
    }
    for (ModContentTypeId id : supported) {
        if (id.value >= content_types.size()) {
            return false;
        }
    }
    // second is false if the extension was registered before; the earlier entry then stays
    // unchanged.
    return container_types.emplace("." + extension, ModContainerType{supported, requires_manifest}).second;
}

void mods::ModContext::enable_mod(const std::string&, bool, bool) {}

bool mods::ModContext::is_mod_enabled(const std::string&) {
    return false;
}

bool mods::ModContext::is_mod_auto_enabled(const std::string&) {
    return false;
}

const mods::ConfigSchema& mods::ModContext::get_mod_config_schema(const std::string&) const {
    // Static because the caller gets a reference, which has to outlive the call.
    static const ConfigSchema empty_schema;
    return empty_schema;
}

const std::vector<char>& mods::ModContext::get_mod_thumbnail(const std::string&) const {
    static const std::vector<char> empty_thumbnail;
    return empty_thumbnail;
}

void mods::ModContext::set_mod_config_value(size_t, const std::string&, const ConfigValueVariant&) {}

void mods::ModContext::set_mod_config_value(const std::string&, const std::string&, const ConfigValueVariant&) {}

mods::ConfigValueVariant mods::ModContext::get_mod_config_value(size_t, const std::string&) const {
    return {};
}

mods::ConfigValueVariant mods::ModContext::get_mod_config_value(const std::string&, const std::string&) const {
    return {};
}

std::string mods::ModContext::get_mod_id_from_filename(const fs::path&) const {
    return {};
}

fs::path mods::ModContext::get_mod_filename(const std::string&) const {
    return {};
}

ptrdiff_t mods::ModContext::get_mod_order_index(const std::string&) const {
    return -1;
}

std::optional<mods::ModDetails> mods::ModContext::get_details_for_mod(const std::string&) const {
    return std::nullopt;
}

std::vector<mods::ModDetails> mods::ModContext::get_all_mod_details(const std::string&) {
    return {};
}

kiln::Version mods::ModContext::get_mod_version(size_t) const {
    return {};
}

std::string mods::ModContext::get_mod_id(size_t) const {
    return {};
}

void mods::ModContext::set_mod_index(const std::string&, const std::string&, size_t) {}
