// The code of loaded mods: code handles, which own a mod's native code (translated at load time
// or from a library built ahead of time) and bind it to the runtime, and the function patch that
// redirects a native function entry to another function.
//
// A patch is 16 bytes written over the start of a native function; every function that may be
// patched spans at least that much. Code made by the live generator is changed through its
// writable view only; other native code by making every page the 16 bytes touch writable and
// then executable again, each change checked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kiln/mod_handle.hpp"

namespace Crucible {
struct Context;
struct LiveGeneratorOutput;
} // namespace Crucible

namespace kiln::mods {

// A hooked position: the entry or the return of a function of a game or patch section.
struct HookDefinition {
    uint32_t section_rom = 0;
    uint32_t function_vram = 0;
    bool at_return = false;

    bool operator==(const HookDefinition&) const = default;
};

struct HookDefinitionHash {
    size_t operator()(const HookDefinition& def) const {
        return (static_cast<size_t>(def.section_rom) << 32) | def.function_vram | (def.at_return ? 1 : 0);
    }
};

// What code handles hand to the code they own.
struct ModCodeHandleInputs {
    uint32_t base_event_index = 0;
    void (*trigger_event)(uint8_t* rdram, kiln_context* ctx, uint32_t event_index) = nullptr;
    kiln_func_t (*get_function)(int32_t vram) = nullptr;
    void (*cop0_status_write)(kiln_context* ctx, uint32_t value) = nullptr;
    uint32_t (*cop0_status_read)(kiln_context* ctx) = nullptr;
    void (*switch_error)(const char* func, uint32_t vram, uint32_t jtbl) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    const int32_t* reference_section_addresses = nullptr; // current guest address of each game section
};

// The inputs with the runtime's own functions and section addresses.
ModCodeHandleInputs runtime_code_handle_inputs(uint32_t base_event_index);

// A mod compiled ahead of time into a native library beside its package.
class DynamicLibraryCodeHandle final : public ModCodeHandle {
public:
    DynamicLibraryCodeHandle(const std::filesystem::path& dll_path, const Crucible::Context& context,
                             const ModCodeHandleInputs& inputs);
    ~DynamicLibraryCodeHandle() override;

    bool good() override;
    uint32_t get_api_version() override;
    void set_bad();
    void set_imported_function(size_t import_index, const FunctionValue& func) override;
    CodeModLoadError populate_reference_symbols(const Crucible::Context& context, std::string& error_param) override;
    uint32_t get_base_event_index() override;
    void set_local_section_address(size_t section_index, int32_t address) override;
    FunctionValue get_function_handle(size_t func_index) override;

private:
    bool is_good = true;
    std::unique_ptr<DynamicLibrary> dynamic_lib;
    std::vector<kiln_func_t> functions;
    kiln_func_t* imported_funcs = nullptr;
    kiln_func_t* reference_symbol_funcs = nullptr;
    uint32_t* base_event_index = nullptr;
    void (**trigger_event)(uint8_t*, kiln_context*, uint32_t) = nullptr;
    kiln_func_t (**get_function)(int32_t) = nullptr;
    void (**cop0_status_write)(kiln_context*, uint32_t) = nullptr;
    uint32_t (**cop0_status_read)(kiln_context*) = nullptr;
    void (**switch_error)(const char*, uint32_t, uint32_t) = nullptr;
    void (**do_break)(uint32_t) = nullptr;
    const int32_t** reference_section_addresses = nullptr;
    int32_t* section_addresses = nullptr;
};

// A mod (or a set of game functions with hook calls) translated at load time.
class LiveRecompilerCodeHandle final : public ModCodeHandle {
public:
    // `base_section_indices`: for regenerated game functions, the game section index of each
    // section of the context (they then use the reference section addresses as their own).
    LiveRecompilerCodeHandle(const Crucible::Context& context, const ModCodeHandleInputs& inputs,
                             std::unordered_map<size_t, size_t>&& entry_func_hooks,
                             std::unordered_map<size_t, size_t>&& return_func_hooks,
                             std::vector<size_t>&& base_section_indices, bool regenerated);
    ~LiveRecompilerCodeHandle() override;

    bool good() override { return is_good; }
    uint32_t get_api_version() override { return 1; }
    void set_imported_function(size_t import_index, const FunctionValue& func) override;
    CodeModLoadError populate_reference_symbols(const Crucible::Context& context, std::string& error_param) override;
    uint32_t get_base_event_index() override { return base_event_index; }
    void set_local_section_address(size_t section_index, int32_t address) override;
    FunctionValue get_function_handle(size_t func_index) override;
    size_t num_functions() const;

private:
    uint32_t base_event_index;
    std::unique_ptr<Crucible::LiveGeneratorOutput> recompiler_output;
    bool is_good = false;
    std::unique_ptr<int32_t[]> section_addresses;
};

// The first 16 bytes of a patched function as they were, and the mod whose replacement wrote
// the patch (empty for other patches).
struct PatchData {
    std::array<uint8_t, 16> replaced_bytes{};
    std::string mod_id;
};

inline constexpr size_t function_patch_size = 16;

// The 16 bytes that make a function entry jump to `target`, for the machine this runs on.
std::array<uint8_t, function_patch_size> function_patch_bytes(const void* target);
// The same for the other architecture the program is built for (AArch64 on x86-64 and back).
std::array<uint8_t, function_patch_size> function_patch_bytes_aarch64(const void* target);

// Writes 16 bytes over the start of native code. False when the memory could not be made
// writable (nothing written) or executable again (written).
bool write_code_bytes(void* address, const uint8_t* bytes, size_t size);
// Makes `target` jump to `replacement`; false as write_code_bytes. Raises bad_variant_access for
// an empty replacement.
bool patch_func(kiln_func_t target, const FunctionValue& replacement);
// Puts the saved bytes back; false as write_code_bytes.
bool unpatch_func(void* target, const PatchData& data);

} // namespace kiln::mods
