// One opened mod as the mod context keeps it: its manifest, stored option values, symbols and
// code, native libraries, and the lookups of the functions it exports and the events it raises.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kiln/context.hpp"
#include "kiln/mod_manifest.hpp"

namespace Crucible {
struct Context;
}

namespace kiln::mods {

// Failures of loading a mod's code.
enum class CodeModLoadError : int32_t {
    Good = 0,
    InternalError = 1,
    HasSymsButNoBinary = 2,
    HasBinaryButNoSyms = 3,
    FailedToParseSyms = 4,
    MissingDependencyInManifest = 5,
    FailedToLoadNativeCode = 6,
    FailedToLoadNativeLibrary = 7,
    FailedToFindNativeExport = 8,
    FailedToRecompile = 9,
    InvalidReferenceSymbol = 10,
    InvalidImport = 11,
    InvalidCallbackEvent = 12,
    InvalidFunctionReplacement = 13,
    HooksUnavailable = 14,
    InvalidHook = 15,
    CannotBeHooked = 16,
    FailedToFindReplacement = 17,
    BaseKilnConflict = 18,
    ModConflict = 19,
    DuplicateExport = 20,
    OfflineModHooked = 21,
    NoSpecifiedApiVersion = 22,
    UnsupportedApiVersion = 23,
};

std::string error_to_string(CodeModLoadError error);

// A guest-callable function handed between code handles, imports, exports and hook tables.
using FunctionValue = std::variant<kiln_func_t>;

// The loaded code of one mod (or of game functions rebuilt with hook calls).
class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
    virtual bool good() = 0;
    virtual uint32_t get_api_version() = 0;
    virtual void set_imported_function(size_t import_index, const FunctionValue& func) = 0;
    // Binds every call of the code into functions of the game.
    virtual CodeModLoadError populate_reference_symbols(const Crucible::Context& context, std::string& error_param) = 0;
    virtual uint32_t get_base_event_index() = 0;
    virtual void set_local_section_address(size_t section_index, int32_t address) = 0;
    virtual FunctionValue get_function_handle(size_t func_index) = 0;
};

// A native library opened from a path (see native_library.hpp).
class DynamicLibrary {
public:
    static constexpr uint32_t no_api_version = 0xFFFFFFFF;

    explicit DynamicLibrary(const std::filesystem::path& path);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The address of a symbol, or null (also when the library did not open).
    void* get_symbol(const char* name) const;

    void* handle = nullptr;                // null when the library did not open
    uint32_t api_version = no_api_version; // the value of "kiln_api_version"; meaningless without handle
};

// 0 for version 1; 22 when the library names none; 23 (with the version) for any other.
CodeModLoadError validate_api_version(uint32_t api_version, std::string& error_param);

class ModContext;

class ModHandle {
public:
    ModHandle(const ModContext& context, ModManifest&& manifest, ConfigStorage&& config_storage,
              std::vector<size_t>&& game_indices, std::vector<ModContentTypeId>&& content_types,
              std::vector<char>&& thumbnail);
    ModHandle(const ModHandle&) = delete;
    ModHandle& operator=(const ModHandle&) = delete;
    ModHandle(ModHandle&& other) noexcept;
    ModHandle& operator=(ModHandle&& other) noexcept;
    ~ModHandle();

    size_t num_exports() const;
    size_t num_events() const;
    void populate_exports();
    // The mod's code wins over its native libraries for a name both provide.
    bool get_export_function(const std::string& export_name, FunctionValue& out) const;
    void populate_events();
    bool get_global_event_index(const std::string& event_name, size_t& event_index_out) const;
    // Forgets what an earlier attempt to load the mod's code left: its exports, events, native
    // libraries (last opened first) and code. Each attempt starts from nothing of the last one,
    // whose tables would name functions of code that is no longer there.
    void clear_loaded_code();
    // Opens one of the manifest's native libraries, which lies beside the mod in the mods folder.
    CodeModLoadError load_native_library(const NativeLibraryManifest& lib_manifest, std::string& error_param);
    ModDetails get_details() const;

    ModManifest manifest;
    ConfigStorage config_storage; // guarded by the context's mod_config_storage_mutex
    std::unique_ptr<ModCodeHandle> code_handle;
    std::unique_ptr<Crucible::Context> recompiler_context;
    std::vector<uint32_t> section_load_addresses;
    std::vector<ModContentTypeId> content_types;
    std::vector<char> thumbnail;
    std::unordered_map<std::string, size_t> exports_by_name;
    std::unordered_map<std::string, kiln_func_t> native_library_exports;
    std::unordered_map<std::string, size_t> events_by_name;
    std::vector<std::unique_ptr<DynamicLibrary>> native_libraries;
    std::vector<size_t> game_indices;
    bool runtime_toggleable = true;

private:
    // Closes the native libraries last opened first, then the code and symbols.
    void release_code();
};

} // namespace kiln::mods
