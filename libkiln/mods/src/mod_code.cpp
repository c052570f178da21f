/*
 * Gives a mod's functions native entry points in one of two ways: from a shared library built
 * ahead of time, or by translating the symbol context when the mod loads. Both handles take the
 * same runtime inputs and are then linked step by step, with imports, calls into game functions
 * and section addresses filled in by index. The constructors report failure through is_good, so a
 * handle has to be checked before its tables are used. The library handle writes into variables
 * the library exports, while the live handle sets jumps in the generated code.
 */
#include "kiln/mod_code.hpp"

#include <cstdio>
#include <sstream>

#include "crucible/context.hpp"
#include "crucible/live_generator.hpp"
#include "hostos/threads.hpp"
#include "kiln/functions.hpp"
#include "kiln/mod_dispatch.hpp"
#include "kiln/native_library.hpp"
#include "kiln/overlays.hpp"
#include "kiln/traps.hpp"

namespace mods = kiln::mods;
namespace fs = std::filesystem;

namespace {

uint32_t status_read_word(kiln_context* ctx) {
    return static_cast<uint32_t>(cop0_status_read(ctx));
}

// Calls of the code into functions of the game that the library binds by slot.
bool counts_as_reference_call(const Crucible::Reloc& reloc) {
    // Events and imports are left out, so they take no slot in reference_symbol_funcs.
    return reloc.type == Crucible::RelocType::R_MIPS_26 && reloc.reference_symbol &&
           reloc.target_section != Crucible::section_event && reloc.target_section != Crucible::section_import;
}

// Must use the same test as populate_reference_symbols: the constructor checks the room in
// reference_symbol_funcs against this count, and the slots filled later run from 0 to count - 1.
size_t num_reference_calls(const Crucible::Context& context) {
    size_t count = 0;
    for (const Crucible::Section& section : context.sections) {
        for (const Crucible::Reloc& reloc : section.relocs) {
            count += counts_as_reference_call(reloc) ? 1 : 0;
        }
    }
    return count;
}

std::string missing_reference_text(uint16_t section, uint32_t offset) {
    char text[64];
    // The section is hexadecimal without a prefix: section 18 and offset 0x340 give "section: 12
    // func offset: 0x340".
    std::snprintf(text, sizeof(text), "section: %x func offset: 0x%x", section, offset);
    return text;
}

template <typename T>
T* symbol_as(const mods::DynamicLibrary& library, const char* name) {
    // The symbol's address is that of the library's variable, so T is the variable's type. For
    // trigger_event T is itself a function pointer, and the result points to that pointer.
    return static_cast<T*>(library.get_symbol(name));
}

// Whether the library's array at `symbol` has room for `count` elements of `element_size`.
bool array_fits(const void* symbol, size_t count, size_t element_size) {
    // An empty table passes without its size being known.
    if (count == 0) {
        return true;
    }
    size_t size = 0;
    // Dividing the size avoids the overflow that count * element_size could have. 40 bytes hold 5
    // elements of 8 bytes, so a count of 6 fails; an unknown size fails too.
    return mods::native::symbol_size(symbol, size) && size / element_size >= count;
}

} // namespace

mods::ModCodeHandleInputs mods::runtime_code_handle_inputs(uint32_t base_event_index) {
    ModCodeHandleInputs inputs;
    inputs.base_event_index = base_event_index;
    inputs.trigger_event = kiln_trigger_event;
    inputs.get_function = ::get_function;
    inputs.cop0_status_write = ::cop0_status_write;
    inputs.cop0_status_read = status_read_word;
    inputs.switch_error = ::switch_error;
    inputs.do_break = ::do_break;
    // A pointer to the table is handed over and no copy, so the table must stay where it is while
    // the code can run.
    inputs.reference_section_addresses =
        reinterpret_cast<const int32_t*>(kiln::overlays::get_section_addresses().data());
    return inputs;
}

// ---- library built ahead of time ----

mods::DynamicLibraryCodeHandle::DynamicLibraryCodeHandle(const fs::path& dll_path, const Crucible::Context& context,
                                                         const ModCodeHandleInputs& inputs) {
    dynamic_lib = std::make_unique<DynamicLibrary>(dll_path);
    if (dynamic_lib->handle == nullptr) {
        is_good = false;
        return;
    }
    const DynamicLibrary& lib = *dynamic_lib;
    functions.resize(context.functions.size());
    for (size_t i = 0; i < context.functions.size(); i++) {
        const std::string& name = context.functions[i].name;
        // A function without a name is looked up by its index: number 7 becomes "mod_func_7".
        std::string symbol = name.empty() ? "mod_func_" + std::to_string(i) : name;
        functions[i] = reinterpret_cast<kiln_func_t>(lib.get_symbol(symbol.c_str()));
        // One missing function rejects the whole library, so a good handle has an entry for each
        // function of the context.
        if (functions[i] == nullptr) {
            is_good = false;
            return;
        }
    }

    imported_funcs = symbol_as<kiln_func_t>(lib, "imported_funcs");
    reference_symbol_funcs = symbol_as<kiln_func_t>(lib, "reference_symbol_funcs");
    base_event_index = symbol_as<uint32_t>(lib, "base_event_index");
    trigger_event = symbol_as<void (*)(uint8_t*, kiln_context*, uint32_t)>(lib, "kiln_trigger_event");
    get_function = symbol_as<kiln_func_t (*)(int32_t)>(lib, "get_function");
    cop0_status_write = symbol_as<void (*)(kiln_context*, uint32_t)>(lib, "cop0_status_write");
    cop0_status_read = symbol_as<uint32_t (*)(kiln_context*)>(lib, "cop0_status_read");
    switch_error = symbol_as<void (*)(const char*, uint32_t, uint32_t)>(lib, "switch_error");
    do_break = symbol_as<void (*)(uint32_t)>(lib, "do_break");
    reference_section_addresses = symbol_as<const int32_t*>(lib, "reference_section_addresses");
    section_addresses = symbol_as<int32_t>(lib, "section_addresses");
    // These pointers are used later without another null check, so a library lacking even one of
    // them is refused.
    if (imported_funcs == nullptr || reference_symbol_funcs == nullptr || base_event_index == nullptr ||
        trigger_event == nullptr || get_function == nullptr || cop0_status_write == nullptr ||
        cop0_status_read == nullptr || switch_error == nullptr || do_break == nullptr ||
        reference_section_addresses == nullptr || section_addresses == nullptr) {
        is_good = false;
        return;
    }
    // The arrays are written by index: a library built for other symbols must not be written past
    // its end.
    if (!array_fits(imported_funcs, context.import_symbols.size(), sizeof(kiln_func_t)) ||
        !array_fits(reference_symbol_funcs, num_reference_calls(context), sizeof(kiln_func_t)) ||
        !array_fits(section_addresses, context.sections.size(), sizeof(int32_t))) {
        is_good = false;
        return;
    }

    *base_event_index = inputs.base_event_index;
    *trigger_event = inputs.trigger_event;
    *get_function = inputs.get_function;
    *cop0_status_write = inputs.cop0_status_write;
    *cop0_status_read = inputs.cop0_status_read;
    *switch_error = inputs.switch_error;
    *do_break = inputs.do_break;
    *reference_section_addresses = inputs.reference_section_addresses;
}

mods::DynamicLibraryCodeHandle::~DynamicLibraryCodeHandle() = default;

bool mods::DynamicLibraryCodeHandle::good() {
    return dynamic_lib != nullptr && dynamic_lib->handle != nullptr && is_good;
}

uint32_t mods::DynamicLibraryCodeHandle::get_api_version() {
    return dynamic_lib == nullptr ? DynamicLibrary::no_api_version : dynamic_lib->api_version;
}

void mods::DynamicLibraryCodeHandle::set_bad() {
    // Pointers obtained from the library's symbols must not be used after this, and good() is
    // false from here on.
    dynamic_lib.reset();
    is_good = false;
}

void mods::DynamicLibraryCodeHandle::set_imported_function(size_t import_index, const FunctionValue& func) {
    // import_index must be below the context's import_symbols.size(), the room checked in the
    // constructor. std::get throws when func holds another kind of value.
    imported_funcs[import_index] = std::get<kiln_func_t>(func);
}

mods::CodeModLoadError mods::DynamicLibraryCodeHandle::populate_reference_symbols(const Crucible::Context& context,
                                                                                 std::string& error_param) {
    // Slots are numbered by counted calls in section and relocation order, and skipped relocations
    // leave no gap: a call, an event and a call fill slots 0 and 1. The library's code must number
    // its calls the same way.
    size_t slot = 0;
    for (const Crucible::Section& section : context.sections) {
        for (const Crucible::Reloc& reloc : section.relocs) {
            if (!counts_as_reference_call(reloc)) {
                continue;
            }
            kiln_func_t func =
                overlays::get_func_by_section_index_function_offset(reloc.target_section, reloc.target_section_offset);
            if (func == nullptr) {
                error_param = missing_reference_text(reloc.target_section, reloc.target_section_offset);
                return CodeModLoadError::InvalidReferenceSymbol;
            }
            reference_symbol_funcs[slot++] = func;
        }
    }
    return CodeModLoadError::Good;
}

uint32_t mods::DynamicLibraryCodeHandle::get_base_event_index() {
    return *base_event_index;
}

void mods::DynamicLibraryCodeHandle::set_local_section_address(size_t section_index, int32_t address) {
    // The index follows context.sections, whose count the constructor checked against the
    // library's array.
    section_addresses[section_index] = address;
}

mods::FunctionValue mods::DynamicLibraryCodeHandle::get_function_handle(size_t func_index) {
    return functions[func_index];
}

// ---- translated at load time ----

mods::LiveRecompilerCodeHandle::LiveRecompilerCodeHandle(const Crucible::Context& context,
                                                         const ModCodeHandleInputs& inputs,
                                                         std::unordered_map<size_t, size_t>&& entry_func_hooks,
                                                         std::unordered_map<size_t, size_t>&& return_func_hooks,
                                                         std::vector<size_t>&& base_section_indices, bool regenerated)
    : base_event_index(inputs.base_event_index) {
    // Regenerated code uses the table of reference section addresses as its local one and gets no
    // array of its own. For other code the generator is given a pointer to this array while it
    // still holds zeros, and set_local_section_address fills in the addresses.
    if (!regenerated) {
        section_addresses = std::make_unique<int32_t[]>(context.sections.size());
    }
    Crucible::LiveGeneratorInputs generator_inputs{};
    generator_inputs.base_event_index = inputs.base_event_index;
    generator_inputs.cop0_status_write = inputs.cop0_status_write;
    generator_inputs.cop0_status_read = inputs.cop0_status_read;
    generator_inputs.switch_error = inputs.switch_error;
    generator_inputs.do_break = inputs.do_break;
    generator_inputs.get_function = inputs.get_function;
    generator_inputs.syscall = nullptr;
    generator_inputs.pause_self = ::pause_self;
    generator_inputs.trigger_event = inputs.trigger_event;
    generator_inputs.reference_section_addresses = inputs.reference_section_addresses;
    generator_inputs.local_section_addresses =
        regenerated ? inputs.reference_section_addresses : section_addresses.get();
    generator_inputs.run_hook = run_hook;
    generator_inputs.entry_func_hooks = std::move(entry_func_hooks);
    generator_inputs.return_func_hooks = std::move(return_func_hooks);
    generator_inputs.section_address_indices = std::move(base_section_indices);

    Crucible::LiveGenerator generator(context.functions.size(), generator_inputs);
    bool all_translated = true;
    for (size_t i = 0; i < context.functions.size(); i++) {
        // The translator takes a text stream as well; what it writes there is thrown away.
        std::ostringstream discarded;
        if (!Crucible::recompile_function_live(generator, context, i, discarded, {}, true)) {
            all_translated = false;
            break;
        }
    }
    // finish() is called after a failed translation too, so recompiler_output is set in either
    // case. The handle is good only when both the translation and the output are.
    recompiler_output = std::make_unique<Crucible::LiveGeneratorOutput>(generator.finish());
    is_good = all_translated && recompiler_output->good;
}

mods::LiveRecompilerCodeHandle::~LiveRecompilerCodeHandle() = default;

void mods::LiveRecompilerCodeHandle::set_imported_function(size_t import_index, const FunctionValue& func) {
    // Sets the jumps made for this import in the generated code, where the library handle stores
    // into a table.
    recompiler_output->populate_import_symbol_jumps(import_index, std::get<kiln_func_t>(func));
}

mods::CodeModLoadError mods::LiveRecompilerCodeHandle::populate_reference_symbols(const Crucible::Context&,
                                                                                 std::string& error_param) {
    // The output keeps the section and offset of each of its jumps, so the context is not walked
    // again. A jump without a function ends the loop with the earlier ones already set.
    for (size_t i = 0; i < recompiler_output->num_reference_symbol_jumps(); i++) {
        Crucible::ReferenceJumpDetails details = recompiler_output->get_reference_symbol_jump_details(i);
        kiln_func_t func = overlays::get_func_by_section_index_function_offset(details.section, details.section_offset);
        if (func == nullptr) {
            error_param = missing_reference_text(details.section, details.section_offset);
            return CodeModLoadError::InvalidReferenceSymbol;
        }
        recompiler_output->set_reference_symbol_jump(i, func);
    }
    return CodeModLoadError::Good;
}

void mods::LiveRecompilerCodeHandle::set_local_section_address(size_t section_index, int32_t address) {
    // Must not be called for regenerated code, which has no section_addresses array.
    section_addresses[section_index] = address;
}

mods::FunctionValue mods::LiveRecompilerCodeHandle::get_function_handle(size_t func_index) {
    return recompiler_output->functions[func_index];
}

size_t mods::LiveRecompilerCodeHandle::num_functions() const {
    return recompiler_output->functions.size();
}
