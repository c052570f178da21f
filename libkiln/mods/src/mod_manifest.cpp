// Manifests, mod file handles, opening mods and the per-mod configuration file.
#include "kiln/mod_manifest.hpp"

#include <stdio.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "json_values.hpp"

#include "hostos/input_file.hpp"
#include "kiln/mod_context.hpp"
#include "kiln/saves.hpp"

namespace mods = kiln::mods;
namespace fs = std::filesystem;
using json = nlohmann::json;
using kiln::mods::json_values::get_to_vec;
using kiln::mods::json_values::read_limited;

namespace {

// How long a scan waits for the writer to write the changes made before it. Past it (a disk that
// does not answer) the scan goes on; the writer then leaves "mods.json" to the rebuilt lists.
constexpr std::chrono::seconds scan_flush_timeout{5};

// Matched exactly, including case: a schema type of "number" is refused.
const std::unordered_map<std::string, mods::ConfigOptionType> config_option_map = {
    {"Enum", mods::ConfigOptionType::Enum},
    {"Number", mods::ConfigOptionType::Number},
    {"String", mods::ConfigOptionType::String},
};

constexpr const char* game_mod_id_key = "game_id";
constexpr const char* mod_id_key = "id";
constexpr const char* display_name_key = "display_name";
constexpr const char* description_key = "description";
constexpr const char* short_description_key = "short_description";
constexpr const char* version_key = "version";
constexpr const char* authors_key = "authors";
constexpr const char* minimum_kiln_version_key = "minimum_kiln_version";
constexpr const char* enabled_by_default_key = "enabled_by_default";
constexpr const char* dependencies_key = "dependencies";
constexpr const char* native_libraries_key = "native_libraries";
constexpr const char* config_schema_key = "config_schema";

constexpr const char* config_schema_id_key = "id";
constexpr const char* config_schema_name_key = "name";
constexpr const char* config_schema_description_key = "description";
constexpr const char* config_schema_type_key = "type";
constexpr const char* config_schema_options_key = "options";
constexpr const char* config_schema_default_key = "default";
constexpr const char* config_schema_min_key = "min";
constexpr const char* config_schema_max_key = "max";
constexpr const char* config_schema_step_key = "step";
constexpr const char* config_schema_precision_key = "precision";
constexpr const char* config_schema_percent_key = "percent";

constexpr const char* manifest_name = "mod.json";
constexpr const char* thumbnail_dds_name = "thumb.dds";
constexpr const char* thumbnail_png_name = "thumb.png";

// Largest per-mod configuration file and "mods.json" read.
constexpr uint64_t max_config_file_size = 16u << 20;

// An empty list of supported types makes open_mod_from_manifest look for every registered content
// type. It lives at file scope because scan_mod_folder keeps a pointer to it.
const std::vector<mods::ModContentTypeId> empty_content_types;

// ---- manifest ----

bool get_to(const json& value, std::string& out) {
    // get throws on a value of another type. Testing first keeps a malformed manifest an error
    // code instead of an exception.
    if (!value.is_string()) {
        return false;
    }
    out = value.get<std::string>();
    return true;
}

bool get_to(const json& value, bool& out) {
    // Only true and false are taken; a number such as 1 counts as a wrong type.
    if (!value.is_boolean()) {
        return false;
    }
    out = value.get<bool>();
    return true;
}

// Picks the get_to overload by the type of out. A missing optional key gives default_value, but a
// key that is present with null is a value of the wrong type and fails. On failure error_param
// holds the key, for the message.
template <typename T>
mods::ModOpenError try_get(T& out, const json& object, const std::string& key, bool required,
                           std::string& error_param, const T& default_value = T{}) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (required) {
            error_param = key;
            return mods::ModOpenError::MissingRequiredField;
        }
        out = default_value;
        return mods::ModOpenError::Good;
    }
    if (!get_to(*it, out)) {
        error_param = key;
        return mods::ModOpenError::IncorrectFieldType;
    }
    return mods::ModOpenError::Good;
}

mods::ModOpenError try_get_vec(std::vector<std::string>& out, const json& object, const std::string& key,
                               bool required, std::string& error_param) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (required) {
            error_param = key;
            return mods::ModOpenError::MissingRequiredField;
        }
        // Unlike try_get, a missing optional list leaves out as it was, so callers pass in an
        // empty vector.
        return mods::ModOpenError::Good;
    }
    if (!get_to_vec(*it, out)) {
        error_param = key;
        return mods::ModOpenError::IncorrectFieldType;
    }
    return mods::ModOpenError::Good;
}

// The version keys are always required. A missing or non-string value names the key in
// error_param, while a string that is no version puts the string itself there and returns the
// error chosen by the caller.
mods::ModOpenError try_get_version(kiln::Version& out, const json& object, const std::string& key,
                                   std::string& error_param, mods::ModOpenError invalid_error) {
    std::string text;
    mods::ModOpenError error = try_get(text, object, key, true, error_param);
    if (error != mods::ModOpenError::Good) {
        return error;
    }
    if (!kiln::Version::from_string(text, out)) {
        error_param = text;
        return invalid_error;
    }
    return mods::ModOpenError::Good;
}

// Compares plain ASCII ranges, so the result does not depend on the locale and bytes of UTF-8
// letters are refused.
bool is_identifier_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_identifier_char(char c) {
    return is_identifier_start(c) || (c >= '0' && c <= '9');
}

// The two special names stand alone; any other id must read like an identifier. "my_mod2" passes,
// "2mods", "my mod" and the empty string do not.
bool validate_dependency_id(const std::string& id) {
    if (id == "*" || id == ".") {
        return true;
    }
    return !id.empty() && is_identifier_start(id[0]) && std::all_of(id.begin(), id.end(), is_identifier_char);
}

// Splits at the first colon: "other_mod:1.2.0" asks for at least 1.2.0, and "other_mod" alone
// becomes a minimum of 0.0.0. A colon with nothing valid after it fails rather than meaning any
// version. out is written only on success.
bool parse_dependency(const std::string& text, mods::Dependency& out) {
    mods::Dependency parsed;
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
        parsed.mod_id = text;
        parsed.version = kiln::Version{0, 0, 0, ""};
    } else {
        parsed.mod_id = text.substr(0, colon);
        if (!kiln::Version::from_string(text.substr(colon + 1), parsed.version)) {
            return false;
        }
    }
    if (!validate_dependency_id(parsed.mod_id)) {
        return false;
    }
    out = std::move(parsed);
    return true;
}

// A JSON number as a double, for the Number option keys.
mods::ModOpenError try_get_number(double& out, const json& object, const char* key, std::string& error_param) {
    auto it = object.find(key);
    if (it == object.end()) {
        // A missing key is no error and leaves the default that the option structure already
        // holds.
        return mods::ModOpenError::Good;
    }
    if (!it->is_number()) {
        error_param = key;
        return mods::ModOpenError::IncorrectConfigSchemaFieldType;
    }
    out = it->get<double>();
    return mods::ModOpenError::Good;
}

// Reads a string key of an option: missing gives 9 when required, a wrong type 10.
mods::ModOpenError try_get_option_string(std::string& out, const json& object, const char* key, bool required,
                                         std::string& error_param) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (required) {
            error_param = key;
            return mods::ModOpenError::MissingConfigSchemaField;
        }
        return mods::ModOpenError::Good;
    }
    if (!it->is_string()) {
        error_param = key;
        return mods::ModOpenError::IncorrectConfigSchemaFieldType;
    }
    out = it->get<std::string>();
    return mods::ModOpenError::Good;
}

mods::ModOpenError parse_manifest_config_schema_option(const json& element, mods::ModManifest& manifest,
                                                       std::string& error_param) {
    // An element that is no object is read as an empty one, so it fails below with the required id
    // reported as missing. The object is static because option_json may refer to it.
    static const json empty_object = json::object();
    const json& option_json = element.is_object() ? element : empty_object;
    mods::ConfigOption option;
    mods::ModOpenError error;
// Returns from the enclosing function at the first error and relies on a local variable named
// error. It is undefined again after each function that uses it.
#define SV_CHECK(expr)                                                                                                 \
    if ((error = (expr)) != mods::ModOpenError::Good) {                                                                \
        return error;                                                                                                  \
    }
    SV_CHECK(try_get_option_string(option.id, option_json, config_schema_id_key, true, error_param));
    SV_CHECK(try_get_option_string(option.name, option_json, config_schema_name_key, true, error_param));
    SV_CHECK(try_get_option_string(option.description, option_json, config_schema_description_key, false, error_param));
    std::string type_name;
    SV_CHECK(try_get_option_string(type_name, option_json, config_schema_type_key, true, error_param));
    auto type = config_option_map.find(type_name);
    if (type == config_option_map.end()) {
        error_param = config_schema_type_key;
        return mods::ModOpenError::IncorrectConfigSchemaFieldType;
    }
    option.type = type->second;

    switch (option.type) {
    case mods::ConfigOptionType::Enum: {
        mods::ConfigOptionEnum option_enum;
        auto options = option_json.find(config_schema_options_key);
        // Without an options list the enum has no choices, and then any default given below fails,
        // since it must be one of them.
        if (options != option_json.end() && !get_to_vec(*options, option_enum.options)) {
            error_param = config_schema_options_key;
            return mods::ModOpenError::IncorrectConfigSchemaFieldType;
        }
        auto default_value = option_json.find(config_schema_default_key);
        if (default_value != option_json.end()) {
            if (!default_value->is_string()) {
                error_param = config_schema_default_key;
                return mods::ModOpenError::IncorrectConfigSchemaFieldType;
            }
            const std::string& text = default_value->get_ref<const std::string&>();
            auto found = std::find(option_enum.options.begin(), option_enum.options.end(), text);
            if (found == option_enum.options.end()) {
                error_param = config_schema_default_key;
                return mods::ModOpenError::InvalidConfigOptionDefault;
            }
            // The default is kept as a position in the list: with options "Low" and "High", a
            // default of "High" becomes 1. If a choice is listed twice, its first position is
            // used.
            option_enum.default_value = static_cast<uint32_t>(found - option_enum.options.begin());
        }
        option.variant = std::move(option_enum);
        break;
    }
    case mods::ConfigOptionType::Number: {
        mods::ConfigOptionNumber number;
        SV_CHECK(try_get_number(number.min, option_json, config_schema_min_key, error_param));
        SV_CHECK(try_get_number(number.max, option_json, config_schema_max_key, error_param));
        SV_CHECK(try_get_number(number.step, option_json, config_schema_step_key, error_param));
        auto precision = option_json.find(config_schema_precision_key);
        if (precision != option_json.end()) {
            // The parser stores whole numbers without a sign as unsigned and negative ones as
            // signed, so each kind is read with its own type. The casts keep the low 32 bits: -1
            // stays -1, and 4294967295 becomes -1 as well. A fraction such as 2.0 is refused.
            if (precision->is_number_unsigned()) {
                number.precision = static_cast<int32_t>(static_cast<uint32_t>(precision->get<uint64_t>()));
            } else if (precision->is_number_integer()) {
                number.precision = static_cast<int32_t>(static_cast<uint32_t>(precision->get<int64_t>()));
            } else {
                error_param = config_schema_precision_key;
                return mods::ModOpenError::IncorrectConfigSchemaFieldType;
            }
        }
        auto percent = option_json.find(config_schema_percent_key);
        if (percent != option_json.end() && !get_to(*percent, number.percent)) {
            error_param = config_schema_percent_key;
            return mods::ModOpenError::IncorrectConfigSchemaFieldType;
        }
        SV_CHECK(try_get_number(number.default_value, option_json, config_schema_default_key, error_param));
        option.variant = number;
        break;
    }
    case mods::ConfigOptionType::String: {
        mods::ConfigOptionString string_option;
        SV_CHECK(try_get_option_string(string_option.default_value, option_json, config_schema_default_key, false,
                                       error_param));
        option.variant = std::move(string_option);
        break;
    }
    }
#undef SV_CHECK

    mods::ConfigSchema& schema = manifest.config_schema;
    // Must come before the push_back, while the size is still the index of the new option. emplace
    // keeps an existing entry, so with several options of one id the map points at the first,
    // which the readers and writers of the storage rely on.
    schema.options_by_id.emplace(option.id, schema.options.size());
    schema.options.push_back(std::move(option));
    return mods::ModOpenError::Good;
}

} // namespace

// ---- manifest ----

mods::ModManifest::ModManifest(ModManifest&& other) noexcept {
    *this = std::move(other);
}

// A new member has to be added here by hand, or it is lost when a manifest moves into its mod
// handle. Assigning the file handle destroys the one held before, which closes its archive. Moving
// a manifest onto itself changes nothing.
mods::ModManifest& mods::ModManifest::operator=(ModManifest&& other) noexcept {
    if (this != &other) {
        // Every member is taken over and the source left as a blank manifest.
        mod_root_path = std::exchange(other.mod_root_path, {});
        mod_game_ids = std::exchange(other.mod_game_ids, {});
        mod_id = std::exchange(other.mod_id, {});
        display_name = std::exchange(other.display_name, {});
        description = std::exchange(other.description, {});
        short_description = std::exchange(other.short_description, {});
        authors = std::exchange(other.authors, {});
        dependencies = std::exchange(other.dependencies, {});
        dependencies_by_id = std::exchange(other.dependencies_by_id, {});
        config_schema = std::exchange(other.config_schema, {});
        minimum_kiln_version = std::exchange(other.minimum_kiln_version, {});
        version = std::exchange(other.version, {});
        enabled_by_default = std::exchange(other.enabled_by_default, false);
        native_libraries = std::exchange(other.native_libraries, {});
        file_handle = std::exchange(other.file_handle, {});
    }
    return *this;
}

bool mods::is_plain_file_name(std::string_view text) {
    // The explicit length 3 keeps the zero byte in the search set; without it the view would end
    // at the backslash. Refusing separators and the two dot names keeps a path built from the text
    // inside its folder.
    return !text.empty() && text != "." && text != ".." && text.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Returns an empty string for a usable id, and otherwise the text for error_param: the key alone
// for a bad name, or the key with the limit when it is too long. The length is counted in bytes,
// not characters.
std::string mods::mod_id_file_name_problem(std::string_view mod_id) {
    if (!is_plain_file_name(mod_id)) {
        return mod_id_key;
    }
    if (mod_id.size() > max_mod_id_bytes) {
        return std::string(mod_id_key) + ": longer than " + std::to_string(max_mod_id_bytes) + " bytes";
    }
    return {};
}

// Fills manifest in place and returns at the first error, so after a failure the manifest is
// partly filled and must be thrown away. Callers set the root path and file handle themselves;
// they are not touched here. Keys it does not know are ignored.
mods::ModOpenError mods::parse_manifest(ModManifest& manifest, const std::vector<char>& manifest_data,
                                        std::string& error_param) {
    // The last two arguments turn exceptions and comments off: a syntax error, or a comment in the
    // file, gives a discarded value.
    json manifest_json = json::parse(manifest_data.begin(), manifest_data.end(), nullptr, false, false);
    if (manifest_json.is_discarded()) {
        return ModOpenError::ModJsonParseFailed;
    }
    if (!manifest_json.is_object()) {
        return ModOpenError::InvalidModJsonSchema;
    }

    ModOpenError error;
#define SV_CHECK(expr)                                                                                                 \
    if ((error = (expr)) != ModOpenError::Good) {                                                                      \
        return error;                                                                                                  \
    }
    std::string game_id;
    SV_CHECK(try_get(game_id, manifest_json, game_mod_id_key, true, error_param));
    manifest.mod_game_ids.push_back(std::move(game_id));
    SV_CHECK(try_get(manifest.mod_id, manifest_json, mod_id_key, true, error_param));
    // The id names the mod's configuration file and save folder.
    if (std::string problem = mod_id_file_name_problem(manifest.mod_id); !problem.empty()) {
        error_param = std::move(problem);
        return ModOpenError::InvalidModJsonSchema;
    }
    SV_CHECK(try_get(manifest.display_name, manifest_json, display_name_key, true, error_param));
    SV_CHECK(try_get(manifest.description, manifest_json, description_key, false, error_param));
    SV_CHECK(try_get(manifest.short_description, manifest_json, short_description_key, false, error_param));
    SV_CHECK(try_get_version(manifest.version, manifest_json, version_key, error_param,
                             ModOpenError::InvalidVersionString));
    SV_CHECK(try_get_vec(manifest.authors, manifest_json, authors_key, true, error_param));
    SV_CHECK(try_get_version(manifest.minimum_kiln_version, manifest_json, minimum_kiln_version_key, error_param,
                             ModOpenError::InvalidMinimumVersionString));
    // The one optional field whose default is not the blank value: a mod that does not say is
    // enabled.
    SV_CHECK(try_get(manifest.enabled_by_default, manifest_json, enabled_by_default_key, false, error_param, true));

    std::vector<std::string> dependency_texts;
    SV_CHECK(try_get_vec(dependency_texts, manifest_json, dependencies_key, false, error_param));
    for (const std::string& text : dependency_texts) {
        Dependency dependency;
        if (!parse_dependency(text, dependency)) {
            error_param = text;
            return ModOpenError::InvalidDependencyString;
        }
        // The index is taken before the push_back. If an id is listed twice, the map keeps the
        // first, but both entries stay in the list and check_dependencies tests each one's
        // version.
        manifest.dependencies_by_id.emplace(dependency.mod_id, manifest.dependencies.size());
        manifest.dependencies.push_back(std::move(dependency));
    }

    auto libraries = manifest_json.find(native_libraries_key);
    if (libraries != manifest_json.end()) {
        if (!libraries->is_object()) {
            error_param = native_libraries_key;
            return ModOpenError::IncorrectFieldType;
        }
        // Each key is a library name and its value the list of names it exports. load_mod_code
        // later loads the libraries in this order.
        for (const auto& [name, exports] : libraries->items()) {
            NativeLibraryManifest& library = manifest.native_libraries.emplace_back();
            library.name = name;
            if (!get_to_vec(exports, library.exports)) {
                error_param = native_libraries_key;
                return ModOpenError::IncorrectFieldType;
            }
        }
    }

    // The schema is optional, and its absence ends the function here. Reading of any further
    // manifest key has to go above this point, or it would be skipped for mods without a schema.
    auto schema = manifest_json.find(config_schema_key);
    if (schema == manifest_json.end()) {
        return ModOpenError::Good;
    }
    if (!schema->is_object()) {
        error_param = config_schema_key;
        return ModOpenError::IncorrectFieldType;
    }
    auto options = schema->find(config_schema_options_key);
    if (options == schema->end()) {
        error_param = config_schema_options_key;
        return ModOpenError::MissingConfigSchemaField;
    }
    if (!options->is_array()) {
        error_param = config_schema_options_key;
        return ModOpenError::IncorrectFieldType;
    }
    for (const json& option : *options) {
        SV_CHECK(parse_manifest_config_schema_option(option, manifest, error_param));
    }
#undef SV_CHECK
    return ModOpenError::Good;
}

// ---- file handles ----

mods::ZipModFileHandle::ZipModFileHandle(const fs::path& path, ModOpenError& error) {
    // Opened without blocking and checked to be a regular file on the open descriptor.
    hostos::InputFile opened(path);
    // release gives up ownership of the descriptor, so from here every path has to close it or
    // pass it on: first to the stream, then to the zip source, then to the archive.
    const int fd = opened.release();
    file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (file == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        error = ModOpenError::ErrorReadingFiles;
        return;
    }
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    // The source takes the stream over: freeing the source or closing the archive closes it.
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &zip_error);
    if (source == nullptr) {
        // Without a source nobody has taken the stream over, so it is closed here.
        std::fclose(file);
        file = nullptr;
        zip_error_fini(&zip_error);
        error = ModOpenError::InvalidZipFile;
        return;
    }
    archive = zip_open_from_source(source, ZIP_RDONLY, &zip_error);
    if (archive == nullptr) {
        // A failed open leaves the source with the caller. Freeing it closes the stream too, so
        // file is only set to null; closing it as well would close it twice.
        zip_source_free(source);
        file = nullptr;
        error = ModOpenError::InvalidZipFile;
    } else {
        error = ModOpenError::Good;
    }
    zip_error_fini(&zip_error);
}

mods::ZipModFileHandle::ZipModFileHandle(std::span<const uint8_t> bytes, ModOpenError& error) {
    // libzip takes an empty buffer for an empty archive; an empty package is no package.
    if (bytes.empty()) {
        error = ModOpenError::InvalidZipFile;
        return;
    }
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    // The 0 tells libzip not to free the buffer, and it makes no copy either. The caller's bytes
    // must therefore outlive this handle, as entries are read from them on demand.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zip_error);
    if (source != nullptr) {
        archive = zip_open_from_source(source, ZIP_RDONLY, &zip_error);
        if (archive == nullptr) {
            zip_source_free(source);
        }
    }
    error = archive == nullptr ? ModOpenError::InvalidZipFile : ModOpenError::Good;
    zip_error_fini(&zip_error);
}

mods::ZipModFileHandle::~ZipModFileHandle() {
    // Null when opening failed, in which case the constructor has already released what it held.
    // Discarding closes the archive without writing anything back.
    if (archive != nullptr) {
        zip_discard(archive); // closes file as well
    }
}

// Returns an entry's whole content, or nothing with exists set to false. That covers a missing
// entry, one above max_size, a read error and a size that does not match the declared one, so
// callers that must tell these apart ask file_exists as well. An empty entry exists and gives an
// empty vector.
std::vector<char> mods::ZipModFileHandle::read_file(const std::string& filename, bool& exists,
                                                    uint64_t max_size) const {
    exists = false;
    if (archive == nullptr) {
        return {};
    }
    zip_int64_t index = zip_name_locate(archive, filename.c_str(), 0);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size limit is applied to the declared size before any memory is taken, and an entry
    // without a known size is refused.
    if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > max_size) {
        return {};
    }
    zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (entry == nullptr) {
        return {};
    }
    // The declared size is not trusted: the buffer grows with what the entry really holds.
    std::vector<char> bytes;
    constexpr uint64_t chunk = 1u << 20;
    bool ok = true;
    while (ok) {
        size_t old_size = bytes.size();
        // Asks for one byte more than declared, so that an entry that is too long shows itself.
        // With a declared size of 3 the first read asks for 4: an entry of 3 bytes gives 3, then
        // 0, and is accepted, while one of 5 bytes gives 4 and ends the loop as a mismatch.
        uint64_t want = std::min<uint64_t>(chunk, stat.size + 1 - old_size);
        bytes.resize(old_size + want);
        zip_int64_t got = zip_fread(entry, bytes.data() + old_size, want);
        if (got < 0) {
            ok = false;
            break;
        }
        bytes.resize(old_size + static_cast<size_t>(got));
        if (got == 0 || bytes.size() > stat.size) {
            break;
        }
    }
    zip_fclose(entry);
    // Catches both a short entry and one that went past its declared size; neither is returned in
    // part.
    if (!ok || bytes.size() != stat.size) {
        return {};
    }
    exists = true;
    return bytes;
}

// Tells only that the name is in the archive, not that read_file can deliver it.
bool mods::ZipModFileHandle::file_exists(const std::string& filename) const {
    return archive != nullptr && zip_name_locate(archive, filename.c_str(), 0) >= 0;
}

mods::LooseModFileHandle::LooseModFileHandle(const fs::path& path, ModOpenError& error) : root_path(path) {
    // Only checks that the root is a folder that can be queried. Nothing is kept open, so later
    // reads see the files as they are at that moment.
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec) {
        error = ModOpenError::ErrorReadingFiles;
    } else if (!fs::is_directory(status)) {
        error = ModOpenError::NotFileOrFolder;
    } else {
        error = ModOpenError::Good;
    }
}

std::vector<char> mods::LooseModFileHandle::read_file(const std::string& filename, bool& exists,
                                                      uint64_t max_size) const {
    exists = false;
    // Any failure, whether missing, too large or unreadable, looks the same to the caller, as with
    // the zip handle.
    hostos::FileBytes read = hostos::read_whole_file(root_path / filename, max_size);
    if (!read.ok()) {
        return {};
    }
    exists = true;
    return std::vector<char>(read.bytes.begin(), read.bytes.end());
}

bool mods::LooseModFileHandle::file_exists(const std::string& filename) const {
    std::error_code ec;
    return fs::is_regular_file(root_path / filename, ec) && !ec;
}

// ---- opening ----

mods::ModContentTypeId mods::ModContext::register_content_type(const ModContentType& type) {
    // The id is the position in the list, so types must not be removed or reordered while ids are
    // in use: the container types keep them, and open_mod_from_manifest indexes the list with them
    // unchecked.
    content_types.push_back(type);
    return ModContentTypeId{content_types.size() - 1};
}

bool mods::ModContext::register_container_type(const std::string& extension,
                                               const std::vector<ModContentTypeId>& supported,
                                               bool requires_manifest) {
    // Checked here once so that opening a mod can use the ids without a test. Content types
    // therefore have to be registered before the containers that name them.
    for (ModContentTypeId id : supported) {
        if (id.value >= content_types.size()) {
            return false;
        }
    }
    // The extension is given without its dot. One with a dot inside, such as "a.b", could not
    // match, because a path's extension starts at its last dot.
    if (extension.find('.') != std::string::npos) {
        return false;
    }
    // The dot is added so that the key equals what path::extension returns during a scan. emplace
    // refuses an extension already taken, and the function then returns false with the first
    // registration unchanged.
    return container_types.emplace("." + extension, ModContainerType{supported, requires_manifest}).second;
}

std::vector<mods::ModOpenErrorDetails> mods::ModContext::scan_mod_folder(const fs::path& mod_folder) {
    // The game jumps into the code of loaded mods: they stay open until they are unloaded.
    if (mods_loaded()) {
        return {{mod_folder, ModOpenError::ModsLoaded, ""}};
    }
    // Changes still waiting for the writer are written from the mods as they are now: written
    // later, they would be taken from the mods and lists being rebuilt, and the reopened mods
    // would read the files without them.
    flush_configuration(scan_flush_timeout);
    // Opened mods are closed before the folder is read, so a scan replaces the previous set
    // instead of adding to it, and a mod that is still there does not count as a duplicate of
    // itself.
    close_mods();
    std::vector<ModOpenErrorDetails> errors;

    // The file system lists a folder in no useful order: mods are opened sorted by name, so that
    // mod indices and the first load order are the same on every run. A listing that fails
    // part-way opens what was listed.
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(mod_folder, ec);
    // Uses the error_code forms so that an unreadable folder does not throw. A folder that cannot
    // be opened leaves the list empty, and the scan goes on to the embedded mods without an error
    // entry.
    while (!ec && it != fs::directory_iterator()) {
        entries.push_back(*it);
        it.increment(ec);
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });

    for (const fs::directory_entry& entry : entries) {
        const fs::path& path = entry.path();
        // These starting values are what a mod folder gets: every content type is looked for and a
        // manifest is required. Only a file's container type can change them.
        const std::vector<ModContentTypeId>* supported = &empty_content_types;
        bool requires_manifest = true;
        std::error_code status_ec;
        if (entry.is_regular_file(status_ec)) {
            auto container = container_types.find(path.extension().string());
            if (container == container_types.end()) {
                std::printf("Skipping non-mod %s%s\n", path.stem().c_str(), path.extension().c_str());
                continue;
            }
            supported = &container->second.supported_content_types;
            requires_manifest = container->second.requires_manifest;
        } else if (!entry.is_directory(status_ec)) {
            std::printf("Skipping non-mod %s%s\n", path.stem().c_str(), path.extension().c_str());
            continue;
        }
        std::printf("Opening mod %s\n", path.stem().c_str());
        std::string error_param;
        ModOpenError error = open_mod_from_path(path, error_param, *supported, requires_manifest);
        if (error != ModOpenError::Good) {
            errors.push_back({path, error, std::move(error_param)});
        }
    }

    // Embedded mods come after the folder so that a copy in the folder with the same id takes
    // precedence. An embedded mod has no path, so its errors are filed under its id.
    for (const auto& [mod_id, bytes] : embedded_mod_bytes) {
        if (opened_mods_by_id.contains(mod_id)) {
            continue;
        }
        std::string error_param;
        ModOpenError error = open_mod_from_memory(bytes, error_param, empty_content_types, true);
        if (error != ModOpenError::Good) {
            errors.push_back({fs::path(mod_id), error, std::move(error_param)});
        }
    }
    return errors;
}

mods::ModOpenError mods::ModContext::open_mod_from_path(const fs::path& mod_path, std::string& error_param,
                                                        const std::vector<ModContentTypeId>& supported_content_types,
                                                        bool requires_manifest) {
    // Owns the file handle until the mod is added. On any early return it is destroyed, which
    // closes the file.
    ModManifest manifest;
    manifest.mod_root_path = mod_path;
    error_param.clear();

    std::error_code ec;
    fs::file_status status = fs::status(mod_path, ec);
    if (ec || !fs::exists(status)) {
        return ModOpenError::ModDoesNotExist;
    }
    ModOpenError handle_error = ModOpenError::Good;
    if (fs::is_regular_file(status)) {
        // An empty file is no package (libzip would read it as an empty archive).
        if (fs::file_size(mod_path, ec) == 0 || ec) {
            return ec ? ModOpenError::ErrorReadingFiles : ModOpenError::InvalidZipFile;
        }
        manifest.file_handle = std::make_unique<ZipModFileHandle>(mod_path, handle_error);
    } else if (fs::is_directory(status)) {
        manifest.file_handle = std::make_unique<LooseModFileHandle>(mod_path, handle_error);
    } else {
        return ModOpenError::NotFileOrFolder;
    }
    if (handle_error != ModOpenError::Good) {
        return handle_error;
    }
    return open_mod_from_manifest(manifest, error_param, supported_content_types, requires_manifest);
}

mods::ModOpenError mods::ModContext::open_mod_from_memory(std::span<const uint8_t> data, std::string& error_param,
                                                          const std::vector<ModContentTypeId>& supported_content_types,
                                                          bool requires_manifest) {
    ModManifest manifest;
    error_param.clear();
    ModOpenError handle_error = ModOpenError::Good;
    manifest.file_handle = std::make_unique<ZipModFileHandle>(data, handle_error);
    if (handle_error != ModOpenError::Good) {
        return ModOpenError::InvalidZipFile;
    }
    return open_mod_from_manifest(manifest, error_param, supported_content_types, requires_manifest);
}

// The common end of both ways of opening: finds or makes a manifest, ties it to known games,
// claims the id, detects the contents and then adds the mod. Every check that can refuse the mod
// comes before the first lasting change, which is the insert into mod_ids.
mods::ModOpenError mods::ModContext::open_mod_from_manifest(
    ModManifest& manifest, std::string& error_param, const std::vector<ModContentTypeId>& supported_content_types,
    bool requires_manifest) {
    bool manifest_exists = false;
    std::vector<char> manifest_data = manifest.file_handle->read_file(manifest_name, manifest_exists, max_manifest_size);
    if (manifest_exists) {
        ModOpenError error = parse_manifest(manifest, manifest_data, error_param);
        if (error != ModOpenError::Good) {
            return error;
        }
    } else if (manifest.file_handle->file_exists(manifest_name)) {
        // There, but too large or unreadable.
        error_param = manifest_name;
        return ModOpenError::ErrorReadingFiles;
    } else if (requires_manifest) {
        return ModOpenError::MissingModJson;
    } else {
        // For containers that need no manifest. The mod is taken to fit every registered game, and
        // its version of 0.0.0 meets only dependencies that ask for no more than that.
        ModManifest default_manifest;
        default_manifest.mod_root_path = std::move(manifest.mod_root_path);
        default_manifest.file_handle = std::move(manifest.file_handle);
        for (const auto& entry : mod_game_ids) {
            default_manifest.mod_game_ids.push_back(entry.first);
        }
        // The path has already been moved into default_manifest, so it is read from there. A file
        // named "texture_pack.zip" gets the id "texture_pack", which then has to pass the same
        // name check as one from a manifest.
        default_manifest.mod_id = default_manifest.mod_root_path.stem().string();
        default_manifest.display_name = default_manifest.mod_id;
        default_manifest.authors = {"Unknown"};
        default_manifest.minimum_kiln_version = Version{0, 0, 0, ""};
        default_manifest.version = Version{0, 0, 0, ""};
        default_manifest.enabled_by_default = true;
        manifest = std::move(default_manifest);
        if (std::string problem = mod_id_file_name_problem(manifest.mod_id); !problem.empty()) {
            error_param = std::move(problem);
            return ModOpenError::InvalidModJsonSchema;
        }
    }

    std::vector<size_t> game_indices;
    // One unknown game id is enough to refuse the mod, even if others are known.
    for (const std::string& game_id : manifest.mod_game_ids) {
        auto found = mod_game_ids.find(game_id);
        if (found == mod_game_ids.end()) {
            error_param = game_id;
            return ModOpenError::DifferentGame;
        }
        game_indices.push_back(found->second);
    }

    // Only a mod that opens takes its id: one for another game leaves it to a mod for this one.
    if (!mod_ids.insert(manifest.mod_id).second) {
        error_param = manifest.mod_id;
        return ModOpenError::DuplicateMod;
    }

    std::vector<ModContentTypeId> detected;
    // A content type counts as present when its marker file is in the mod; the file is not read
    // here.
    auto detect = [&](ModContentTypeId id) {
        if (manifest.file_handle->file_exists(content_types[id.value].content_filename)) {
            detected.push_back(id);
        }
    };
    if (supported_content_types.empty()) {
        for (size_t i = 0; i < content_types.size(); i++) {
            detect(ModContentTypeId{i});
        }
    } else {
        for (ModContentTypeId id : supported_content_types) {
            detect(id);
        }
    }

    // The result is not looked at: with no usable file the storage stays empty and the mod opens
    // all the same. This has to happen before the manifest is moved away, since both the id and
    // the schema come from it.
    ConfigStorage config_storage;
    parse_mod_config_storage(mod_config_directory / (manifest.mod_id + ".json"), manifest.mod_id, config_storage,
                             manifest.config_schema);

    bool thumbnail_exists = false;
    std::vector<char> thumbnail =
        manifest.file_handle->read_file(thumbnail_dds_name, thumbnail_exists, max_thumbnail_size);
    // The DDS picture is preferred and the PNG only a fallback. With neither, the thumbnail is
    // empty, which is no error.
    if (!thumbnail_exists) {
        thumbnail = manifest.file_handle->read_file(thumbnail_png_name, thumbnail_exists, max_thumbnail_size);
    }

    add_opened_mod(std::move(manifest), std::move(config_storage), std::move(game_indices), std::move(detected),
                   std::move(thumbnail));
    return ModOpenError::Good;
}

void mods::ModContext::add_opened_mod(ModManifest&& manifest, ConfigStorage&& config_storage,
                                      std::vector<size_t>&& game_indices,
                                      std::vector<ModContentTypeId>&& detected_content_types,
                                      std::vector<char>&& thumbnail) {
    std::lock_guard lock(mod_ops_mutex);
    // The index is the size before the mod is added, so the maps and the order list all refer to
    // the entry about to be created. Both maps read their keys from the manifest, so they must be
    // filled before it is moved into the handle.
    size_t index = opened_mods.size();
    opened_mods_by_id.emplace(manifest.mod_id, index);
    opened_mods_by_filename.emplace(manifest.mod_root_path.filename().string(), index);
    opened_mods.emplace_back(*this, std::move(manifest), std::move(config_storage), std::move(game_indices),
                             std::move(detected_content_types), std::move(thumbnail));
    opened_mods_order.push_back(index);
}

// ---- per-mod configuration file ----

namespace {

// One JSON value at the start of the text; what follows it is ignored.
std::optional<json> parse_leading_json(std::string_view text) {
    // Reading through a stream stops after the first value, where json::parse would refuse
    // trailing text. It reports malformed or empty input by throwing, which is turned into nullopt
    // here.
    try {
        json value;
        std::istringstream stream{std::string(text)};
        stream >> value;
        return value;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

} // namespace

bool mods::parse_mod_config_storage_bytes(std::string_view bytes, const std::string& mod_id, ConfigStorage& storage,
                                          const ConfigSchema& config_schema, bool& parsed) {
    // parsed tells text that is no JSON from JSON that does not fit this mod. Both return false,
    // but only the first makes parse_mod_config_storage try the backup.
    std::optional<json> document = parse_leading_json(bytes);
    parsed = document.has_value();
    if (!parsed || !document->is_object()) {
        return false;
    }
    // A file that belongs to another mod, for example one that was renamed, is refused before any
    // value is taken from it.
    auto id = document->find("mod_id");
    if (id == document->end() || !id->is_string() || id->get_ref<const std::string&>() != mod_id) {
        return false;
    }
    auto stored = document->find("storage");
    if (stored == document->end() || !stored->is_object()) {
        return false;
    }
    for (size_t option_index = 0; option_index < config_schema.options.size(); option_index++) {
        const ConfigOption& option = config_schema.options[option_index];
        // Of several options with one id, the first is the option (as for the setter and the
        // writer); reading the others would store a value of another kind under that id.
        auto first = config_schema.options_by_id.find(option.id);
        if (first == config_schema.options_by_id.end() || first->second != option_index) {
            continue;
        }
        auto value = stored->find(option.id);
        // An option without a stored value, or with one of the wrong kind, gets no entry in the
        // storage; the other options are still read and the result is still true.
        if (value == stored->end()) {
            continue;
        }
        switch (option.type) {
        case ConfigOptionType::Enum: {
            if (!value->is_string()) {
                break;
            }
            const auto& choices = std::get<ConfigOptionEnum>(option.variant).options;
            // Enums are stored by name, so a choice survives a change of the list. With "High"
            // stored and the options now "Low", "Mid", "High", the index becomes 2, whatever it
            // was when saved. A name that is gone leaves the option unset.
            auto found = std::find(choices.begin(), choices.end(), value->get_ref<const std::string&>());
            if (found != choices.end()) {
                storage.value_map[option.id] = static_cast<uint32_t>(found - choices.begin());
            }
            break;
        }
        case ConfigOptionType::Number:
            // Accepts whole numbers as well and keeps them as double, the type the writer looks
            // for.
            if (value->is_number()) {
                storage.value_map[option.id] = value->get<double>();
            }
            break;
        case ConfigOptionType::String:
            if (value->is_string()) {
                storage.value_map[option.id] = value->get<std::string>();
            }
            break;
        }
    }
    return true;
}

bool mods::parse_mod_config_storage(const fs::path& path, const std::string& mod_id, ConfigStorage& storage,
                                    const ConfigSchema& config_schema) {
    bool parsed = false;
    // The main file decides as soon as it holds JSON, even if its content is then refused. The
    // backup is read only when the main file is missing, too large, unreadable or damaged, so an
    // older backup does not override a readable file.
    if (std::optional<std::string> text = read_limited(path, max_config_file_size)) {
        bool result = parse_mod_config_storage_bytes(*text, mod_id, storage, config_schema, parsed);
        if (parsed) {
            return result;
        }
    }
    if (std::optional<std::string> text = read_limited(path, max_config_file_size, ".bak")) {
        return parse_mod_config_storage_bytes(*text, mod_id, storage, config_schema, parsed);
    }
    return false;
}

std::string mods::mod_config_storage_text(const std::string& mod_id, const Version& mod_version,
                                          const Version& project_version, const ConfigStorage& storage,
                                          const ConfigSchema& config_schema) {
    json document = {
        {"kiln_version", project_version.to_string()},
        {"mod_id", mod_id},
        {"mod_version", mod_version.to_string()},
        {"storage", nullptr},
    };
    // Starts as null and becomes an object with the first value written to it. If nothing is
    // written it stays null, which the reader refuses, leaving the storage empty just the same.
    json& stored = document["storage"];
    for (const auto& [option_id, value] : storage.value_map) {
        // Values whose option is no longer in the schema are dropped, so they disappear from the
        // file at the next save.
        auto found = config_schema.options_by_id.find(option_id);
        if (found == config_schema.options_by_id.end()) {
            continue;
        }
        const ConfigOption& option = config_schema.options[found->second];
        switch (option.type) {
        case ConfigOptionType::Enum: {
            const auto& choices = std::get<ConfigOptionEnum>(option.variant).options;
            const uint32_t* index = std::get_if<uint32_t>(&value);
            // Writes the choice's name rather than its index, the form the reader expects. A value
            // of another type or an index past the list is left out, as are mismatched numbers and
            // strings below, so one bad value does not spoil the rest.
            if (index != nullptr && *index < choices.size()) {
                stored[option_id] = choices[*index];
            }
            break;
        }
        case ConfigOptionType::Number:
            if (const double* number = std::get_if<double>(&value)) {
                stored[option_id] = *number;
            }
            break;
        case ConfigOptionType::String:
            if (const std::string* text = std::get_if<std::string>(&value)) {
                stored[option_id] = *text;
            }
            break;
        }
    }
    // Texts that are not UTF-8 (a value a front end set) are written with replacement characters
    // rather than failing the whole file.
    return document.dump(4, ' ', false, json::error_handler_t::replace);
}

// Produces the whole text first and then hands it over to be written with a backup, the
// counterpart of the ".bak" fallback in parse_mod_config_storage. The result is that of the write.
bool mods::save_mod_config_storage(const fs::path& path, const std::string& mod_id, const Version& mod_version,
                                   const Version& project_version, const ConfigStorage& storage,
                                   const ConfigSchema& config_schema) {
    return kiln::write_output_file_with_backup(
        path, mod_config_storage_text(mod_id, mod_version, project_version, storage, config_schema));
}
