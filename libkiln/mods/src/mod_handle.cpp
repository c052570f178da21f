/*
 * Holds what one loaded mod owns: its manifest, its recompiler context, its code handle and the
 * native libraries it brings along. Symbol lists in the recompiler context are turned into name
 * maps by the populate methods, while load_native_library adds native functions to a map of their
 * own. Lookups by name then combine those maps with code_handle, which has to be set before a code
 * export or an event can be resolved. Teardown follows a fixed order, shared by destruction and
 * move assignment.
 */
#include "kiln/mod_handle.hpp"

#include <array>

#include "crucible/context.hpp"
#include "kiln/mod_context.hpp"
#include "kiln/native_library.hpp"

namespace mods = kiln::mods;
namespace fs = std::filesystem;

std::string mods::error_to_string(CodeModLoadError error) {
    // Indexed by the numeric value of the enum, so the strings must stay in the order of
    // CodeModLoadError. Raising the size without adding a string would leave a null pointer at the
    // end. A value of 24 is past the table and yields "Unknown code mod loading error 24".
    static constexpr std::array<const char*, 24> texts = {
        "Good",
        "Code mod loading internal error",
        "Mod has a symbol file but no binary file",
        "Mod has a binary file but no symbol file",
        "Failed to parse mod symbol file",
        "Dependency is present in mod symbols but not in the manifest",
        "Failed to load offline mod library",
        "Failed to load mod library",
        "Failed to find native export",
        "Failed to recompile mod",
        "Reference symbol does not exist",
        "Imported function not found",
        "Event for callback not found",
        "Function to be replaced does not exist",
        "Function hooks are currently unavailable in this project",
        "Function to be hooked does not exist",
        "Function is not hookable",
        "Failed to find replacement function",
        "Attempted to replace a function that's been patched by the base kiln",
        "Conflicts with other mod",
        "Duplicate exports in mod",
        "Offline recompiled mod has a function hooked by another mod",
        "Mod DLL does not specify an API version",
        "Mod DLL has an unsupported API version",
    };
    auto value = static_cast<int32_t>(error);
    if (value >= 0 && static_cast<size_t>(value) < texts.size()) {
        return texts[static_cast<size_t>(value)];
    }
    return "Unknown code mod loading error " + std::to_string(value);
}

// ---- native libraries ----

mods::DynamicLibrary::DynamicLibrary(const fs::path& path) {
    handle = native::open_library(path);
    if (handle != nullptr) {
        // The version is a data symbol read through its address, not a function to call. It is
        // read only once the library has opened, so callers must test handle before they trust
        // api_version.
        const void* version = native::find_symbol(handle, "kiln_api_version");
        api_version = version == nullptr ? no_api_version : *static_cast<const uint32_t*>(version);
    }
}

mods::DynamicLibrary::~DynamicLibrary() {
    // Pointers obtained through get_symbol are dead after this, so whatever stores them has to be
    // cleared first.
    native::close_library(handle);
}

void* mods::DynamicLibrary::get_symbol(const char* name) const {
    return native::find_symbol(handle, name);
}

// error_param is written only for an unsupported version: 2 gives "2", while a missing version
// leaves it untouched. load_native_library compares against 1 on its own, so accepting another
// version means changing both places.
mods::CodeModLoadError mods::validate_api_version(uint32_t api_version, std::string& error_param) {
    switch (api_version) {
    case 1:
        return CodeModLoadError::Good;
    case DynamicLibrary::no_api_version:
        return CodeModLoadError::NoSpecifiedApiVersion;
    default:
        error_param = std::to_string(api_version);
        return CodeModLoadError::UnsupportedApiVersion;
    }
}

// ---- handle ----

mods::ModHandle::ModHandle(const ModContext& context, ModManifest&& manifest_in, ConfigStorage&& config_storage_in,
                           std::vector<size_t>&& game_indices_in, std::vector<ModContentTypeId>&& content_types_in,
                           std::vector<char>&& thumbnail_in)
    : manifest(std::move(manifest_in)),
      config_storage(std::move(config_storage_in)),
      recompiler_context(std::make_unique<Crucible::Context>()),
      content_types(std::move(content_types_in)),
      thumbnail(std::move(thumbnail_in)),
      game_indices(std::move(game_indices_in)) {
    // One content type that can't be toggled at runtime is enough to rule it out for the whole
    // mod. The loop reads the member, as the parameter has already been moved from.
    for (ModContentTypeId id : content_types) {
        if (!context.is_content_runtime_toggleable(id)) {
            runtime_toggleable = false;
        }
    }
}

// Members are listed by hand, so a new one must be added both here and in the move assignment. The
// source is left without a recompiler_context and may then only be destroyed or assigned to, as
// the counting and populate methods dereference it.
mods::ModHandle::ModHandle(ModHandle&& other) noexcept
    : manifest(std::move(other.manifest)),
      config_storage(std::move(other.config_storage)),
      code_handle(std::move(other.code_handle)),
      recompiler_context(std::move(other.recompiler_context)),
      section_load_addresses(std::move(other.section_load_addresses)),
      content_types(std::move(other.content_types)),
      thumbnail(std::move(other.thumbnail)),
      exports_by_name(std::move(other.exports_by_name)),
      native_library_exports(std::move(other.native_library_exports)),
      events_by_name(std::move(other.events_by_name)),
      native_libraries(std::move(other.native_libraries)),
      game_indices(std::move(other.game_indices)),
      runtime_toggleable(other.runtime_toggleable) {}

mods::ModHandle& mods::ModHandle::operator=(ModHandle&& other) noexcept {
    // Without this test, assigning a handle to itself would release its own code.
    if (this != &other) {
        // Must come before the assignments: they replace code_handle ahead of native_libraries,
        // the reverse of the order clear_loaded_code keeps.
        release_code();
        manifest = std::move(other.manifest);
        config_storage = std::move(other.config_storage);
        code_handle = std::move(other.code_handle);
        recompiler_context = std::move(other.recompiler_context);
        section_load_addresses = std::move(other.section_load_addresses);
        content_types = std::move(other.content_types);
        thumbnail = std::move(other.thumbnail);
        exports_by_name = std::move(other.exports_by_name);
        native_library_exports = std::move(other.native_library_exports);
        events_by_name = std::move(other.events_by_name);
        native_libraries = std::move(other.native_libraries);
        game_indices = std::move(other.game_indices);
        runtime_toggleable = other.runtime_toggleable;
    }
    return *this;
}

mods::ModHandle::~ModHandle() {
    release_code();
}

// Undoes a load but keeps recompiler_context, so the name maps can be populated again. The maps go
// first because native_library_exports points into the libraries closed below.
void mods::ModHandle::clear_loaded_code() {
    exports_by_name.clear();
    events_by_name.clear();
    native_library_exports.clear();
    // Popping from the back closes the libraries in reverse order of loading, an order that
    // clear() doesn't promise.
    while (!native_libraries.empty()) {
        native_libraries.pop_back();
    }
    code_handle.reset();
}

void mods::ModHandle::release_code() {
    clear_loaded_code();
    recompiler_context.reset();
}

// Counts the raw list, so it can exceed the number of names populate_exports stores.
size_t mods::ModHandle::num_exports() const {
    return recompiler_context->exported_functions.size();
}

size_t mods::ModHandle::num_events() const {
    return recompiler_context->event_symbols.size();
}

void mods::ModHandle::populate_exports() {
    for (size_t func_index : recompiler_context->exported_functions) {
        // An index beyond the function list is skipped: with 3 functions and exports {1, 5}, only
        // function 1 gets a name. If two exports share a name, emplace keeps the first.
        if (func_index < recompiler_context->functions.size()) {
            exports_by_name.emplace(recompiler_context->functions[func_index].name, func_index);
        }
    }
}

bool mods::ModHandle::get_export_function(const std::string& export_name, FunctionValue& out) const {
    auto code_export = exports_by_name.find(export_name);
    // Code exports win over native ones of the same name. Without a code_handle the search falls
    // through to the native map, and out stays untouched when neither has the name.
    if (code_export != exports_by_name.end() && code_handle != nullptr) {
        out = code_handle->get_function_handle(code_export->second);
        return true;
    }
    auto native_export = native_library_exports.find(export_name);
    if (native_export != native_library_exports.end()) {
        out = native_export->second;
        return true;
    }
    return false;
}

void mods::ModHandle::populate_events() {
    for (size_t i = 0; i < recompiler_context->event_symbols.size(); i++) {
        // The stored value is the event's position within this mod, which get_global_event_index
        // later shifts.
        events_by_name.emplace(recompiler_context->event_symbols[i].base.name, i);
    }
}

bool mods::ModHandle::get_global_event_index(const std::string& event_name, size_t& event_index_out) const {
    auto found = events_by_name.find(event_name);
    if (found == events_by_name.end() || code_handle == nullptr) {
        return false;
    }
    // With a base of 10, the mod's third event (local index 2) becomes 12. The base comes from
    // code_handle, hence the failure above when none is set.
    event_index_out = found->second + code_handle->get_base_event_index();
    return true;
}

// Opens one library from the mod's folder and registers the exports its manifest lists. A failure
// after the open leaves the library and the exports added so far in place until clear_loaded_code
// runs.
mods::CodeModLoadError mods::ModHandle::load_native_library(const NativeLibraryManifest& lib_manifest,
                                                            std::string& error_param) {
    std::string lib_filename = lib_manifest.name + native::library_extension;
    // The name comes from the mod: it must name a file beside the mod, nothing elsewhere.
    if (!is_plain_file_name(lib_manifest.name)) {
        error_param = lib_filename;
        return CodeModLoadError::FailedToLoadNativeLibrary;
    }
    // Only the folder the mod lies in is searched: a mod opened from memory has none, and a bare
    // name would have the system search its library path (and find any library loaded by that name).
    if (manifest.mod_root_path.empty()) {
        error_param = lib_filename;
        return CodeModLoadError::FailedToLoadNativeLibrary;
    }
    std::error_code ec;
    // Made absolute first because a relative root such as "a.zip" has an empty parent, which would
    // leave just the bare file name. The error_code overload reports failure through ec instead of
    // throwing.
    fs::path lib_path = fs::absolute(manifest.mod_root_path, ec).parent_path() / lib_filename;
    if (ec) {
        error_param = lib_filename;
        return CodeModLoadError::FailedToLoadNativeLibrary;
    }
    // Stored before any check, since the handle must own the library for as long as its exports
    // can be called.
    const DynamicLibrary& library = *native_libraries.emplace_back(std::make_unique<DynamicLibrary>(lib_path));
    if (library.handle == nullptr) {
        error_param = lib_filename;
        return CodeModLoadError::FailedToLoadNativeLibrary;
    }
    if (library.api_version == DynamicLibrary::no_api_version) {
        error_param = lib_filename;
        return CodeModLoadError::NoSpecifiedApiVersion;
    }
    if (library.api_version != 1) {
        error_param = lib_filename + ":" + std::to_string(library.api_version);
        return CodeModLoadError::UnsupportedApiVersion;
    }
    for (const std::string& export_name : lib_manifest.exports) {
        // Compares against every native export of this mod, including those of libraries loaded
        // earlier and names repeated in this manifest. A clash with a code export isn't reported
        // here.
        if (native_library_exports.contains(export_name)) {
            error_param = export_name;
            return CodeModLoadError::DuplicateExport;
        }
        void* symbol = library.get_symbol(export_name.c_str());
        if (symbol == nullptr) {
            error_param = lib_manifest.name + ":" + export_name;
            return CodeModLoadError::FailedToFindNativeExport;
        }
        // The cast can't verify the signature, so the library must define each export as a
        // kiln_func_t.
        native_library_exports.emplace(export_name, reinterpret_cast<kiln_func_t>(symbol));
    }
    return CodeModLoadError::Good;
}

mods::ModDetails mods::ModHandle::get_details() const {
    // Filled by position, so the values must follow the order in which ModDetails declares its
    // members.
    return ModDetails{
        manifest.mod_id,        manifest.display_name,        manifest.description,
        manifest.short_description, manifest.version,         manifest.authors,
        manifest.dependencies,  runtime_toggleable,           manifest.enabled_by_default,
    };
}
