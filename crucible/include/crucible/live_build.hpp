// What a caller of the live (native code) generator hands in and gets back: the inputs of one
// build, its result, and the call trampolines given to functions exported to mods.
//
// A build fills a LiveGeneratorInputs, constructs one live generator for all functions of the
// build, translates each function, finishes once and keeps the LiveGeneratorOutput alive for as
// long as the code may run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <kiln/context.hpp>

namespace Crucible {

struct LiveGeneratorInputs {
    uint32_t base_event_index; // added to every event index the code raises
    // Runtime traps.
    void (*cop0_status_write)(kiln_context* ctx, uint32_t value);
    uint32_t (*cop0_status_read)(kiln_context* ctx);
    void (*switch_error)(const char* function_name, uint32_t instr_vram, uint32_t table_vram); // no return
    void (*do_break)(uint32_t instr_vram);                                                    // no return
    // Guest-address lookup for calls by address or through a register.
    kiln_func_t (*get_function)(int32_t vram);
    void (*syscall)(uint8_t* rdram, kiln_context* ctx, uint32_t instr_vram);
    void (*pause_self)(uint8_t* rdram);
    void (*trigger_event)(uint8_t* rdram, kiln_context* ctx, uint32_t event_index);
    // Guest address of each section of the reference program, by section index.
    const int32_t* reference_section_addresses;
    // Guest address of each section of this build, by (mapped) section index.
    const int32_t* local_section_addresses;
    void (*run_hook)(uint8_t* rdram, kiln_context* ctx, size_t hook_slot);
    std::unordered_map<size_t, size_t> entry_func_hooks;  // function index -> hook slot
    std::unordered_map<size_t, size_t> return_func_hooks; // function index -> hook slot
    // When not empty: for each section index of the context, the index under which
    // local_section_addresses holds that section's address.
    std::vector<size_t> section_address_indices;
};

// A call into the reference program, to be patched once the callee's address is known.
struct ReferenceJumpDetails {
    uint16_t section;        // section index in the reference program
    uint32_t section_offset; // offset of the callee from the start of that section
};

// The result of one live build. It owns the executable code, so it moves but is never copied.
struct LiveGeneratorOutput {
    bool good = false; // every other member is empty when false
    std::vector<std::unique_ptr<char[]>> string_literals; // text the code refers to by address
    std::vector<std::unique_ptr<void*[]>> jump_tables;    // native addresses, one array per table
    // Per call through a register or a guest-address lookup: the last callee and its key.
    std::vector<std::unique_ptr<uint64_t[]>> call_caches;
    void* code = nullptr;
    size_t code_size = 0;
    std::vector<kiln_func_t> functions; // native entry per function index; null if never started
    std::vector<std::pair<ReferenceJumpDetails, void*>> reference_symbol_jumps; // (callee, call site)
    std::unordered_multimap<size_t, void*> import_jumps_by_index; // import symbol index -> call site
    ptrdiff_t executable_offset = 0; // executable view minus writable view of the code

    LiveGeneratorOutput() = default;
    LiveGeneratorOutput(const LiveGeneratorOutput&) = delete;
    LiveGeneratorOutput& operator=(const LiveGeneratorOutput&) = delete;
    // Moving takes over everything and leaves the source empty and not good.
    LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept;
    LiveGeneratorOutput& operator=(LiveGeneratorOutput&& other) noexcept;
    // Frees the code.
    ~LiveGeneratorOutput();

    size_t num_reference_symbol_jumps() const;
    ReferenceJumpDetails get_reference_symbol_jump_details(size_t index) const;
    // Retargets the call site of entry `index` of reference_symbol_jumps. Patching must happen
    // before any thread runs the code.
    void set_reference_symbol_jump(size_t index, kiln_func_t function);
    // Retargets every call site of an import symbol; an index without call sites changes nothing.
    void populate_import_symbol_jumps(size_t import_index, kiln_func_t function);
};

// A native trampoline with the game-function signature that calls a function with one more
// argument fixed at construction. Owns its code.
struct ShimFunction {
    void* code = nullptr;
    kiln_func_t func = nullptr;

    // The function the trampoline calls with (guest memory base, context, value).
    using ShimTarget = void (*)(uint8_t* rdram, kiln_context* ctx, size_t value);

    ShimFunction() = default;
    ShimFunction(ShimTarget function, size_t value);
    ~ShimFunction();
    ShimFunction(const ShimFunction&) = delete;
    ShimFunction& operator=(const ShimFunction&) = delete;
};

// The writable view of `size` bytes of code made by the live generator (or of a shim) that start
// at an executable address; null when the range does not lie wholly inside one such block. Code
// is changed only through this view: its executable view is never writable.
void* live_code_writable_address(const void* executable_address, size_t size);

} // namespace Crucible
