/*
 * Rebuilds the functions that mods hook from their MIPS code, with the hooks built in, and
 * redirects the original native functions into the result. regenerate_with_hooks drives up to two
 * stages: game functions first, then the patch-code functions that stand in for game functions
 * already replaced. In each stage build_regen_list turns sorted hooks into flat lists,
 * context_from_regenerated_list turns those into recompiler input, and apply_regenlist compiles it
 * and installs the redirects. The stages share regeneration_patches, a stack of overwritten bytes
 * that has to be unwound before the code it leads to is freed.
 */
#include "kiln/mod_regeneration.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "crucible/context.hpp"
#include "crucible/decoder.hpp"
#include "kiln/mod_context.hpp"

namespace mods = kiln::mods;
namespace overlays = kiln::overlays;

namespace {

// Two full 32-bit values make 36 characters, so the text always fits the buffer.
std::string position_text(const mods::HookDefinition& definition) {
    char text[64];
    std::snprintf(text, sizeof(text), "section: 0x%x func: 0x%08x", definition.section_rom, definition.function_vram);
    return text;
}

std::vector<mods::ModLoadErrorDetails> regen_error(mods::CodeModLoadError code, const mods::HookDefinition& definition) {
    return {{"", mods::ModLoadError::FailedToLoadCode, mods::error_to_string(code) + ":" + position_text(definition)}};
}

// Whether a section of the game or of the patch code has a function record at a guest address,
// or a runtime function stands there as a manual patch symbol.
bool runtime_function_at(uint32_t vram) {
    // A manual patch symbol is looked up with its whole address as the offset, and that answer is
    // final: the sections are not searched for it.
    if (is_manual_patch_symbol(vram)) {
        return overlays::get_func_by_section_index_function_offset(overlays::manual_patch_symbol_section, vram) !=
               nullptr;
    }
    // Filled by the lookups but not read; only whether a record was found matters here.
    FuncEntry entry{};
    for (const auto& [rom, position] : overlays::get_vrom_to_section_map()) {
        if (overlays::get_func_entry_by_section_index_function_offset(
                position, vram - overlays::get_section_ram_addr(position), entry)) {
            return true;
        }
    }
    for (const auto& [rom, position] : overlays::get_patch_vrom_to_section_map()) {
        if (overlays::get_patch_func_entry_by_section_index_function_offset(
                position, vram - overlays::get_patch_section_ram_addr(position), entry)) {
            return true;
        }
    }
    return false;
}

// The rebuilt functions' jumps and branches out of themselves are tail calls into functions of
// the game or the patch code, which the context must know as functions (it holds none but the
// rebuilt ones); every call goes through the runtime lookup, so they need no entry of their own.
void add_tail_call_targets(Crucible::Context& context) {
    std::vector<uint32_t> targets;
    for (const Crucible::Function& function : context.functions) {
        // Exclusive end, in 64 bits so that a function at the top of the address space does not
        // wrap to 0. With vram 0x80001000 and 16 words it is 0x80001040, and a jump to exactly
        // that address already leaves the function.
        const uint64_t end = uint64_t{function.vram} + 4 * uint64_t{function.words.size()};
        for (size_t i = 0; i < function.words.size(); i++) {
            // The words still have the big-endian byte order of the code bytes they were copied
            // from, so they are swapped before decoding.
            Crucible::Instruction instruction(__builtin_bswap32(function.words[i]),
                                              function.vram + 4 * static_cast<uint32_t>(i));
            if (!instruction.has_target() || instruction.facts().links) {
                continue;
            }
            uint32_t target = instruction.branch_target();
            if (target < function.vram || target >= end) {
                targets.push_back(target);
            }
        }
    }
    for (uint32_t target : targets) {
        // The empty entry makes the address known as a function without naming a rebuilt one.
        // Addresses of rebuilt functions keep their index lists, a target met twice is added once,
        // and a target where the runtime knows no function is left out.
        if (!context.functions_by_vram.contains(target) && runtime_function_at(target)) {
            context.functions_by_vram.try_emplace(target);
        }
    }
}

// The code sections' places by their slots in the section addresses (relocation records name
// their target sections by slot; the runtime looks functions up by place).
std::unordered_map<size_t, uint16_t> code_sections_by_slot() {
    std::unordered_map<size_t, uint16_t> positions;
    for (const auto& [rom, position] : overlays::get_vrom_to_section_map()) {
        // If two sections had the same slot, the first one visited would stay.
        positions.emplace(overlays::get_section_address_slot(position), position);
    }
    return positions;
}

std::vector<mods::ModLoadErrorDetails> internal_error() {
    return {{"", mods::ModLoadError::FailedToLoadCode, mods::error_to_string(mods::CodeModLoadError::InternalError)}};
}

} // namespace

// Makes one pass over the hooks and opens a new section or function whenever the position differs
// from the previous hook's. The hooks must therefore be grouped by section and ordered by function
// address within it; otherwise a function would be listed twice and its relocations missed. The
// list must start empty, and after an error it holds whatever was gathered up to the failing hook.
std::vector<mods::ModLoadErrorDetails> mods::build_regen_list(RegeneratedCode code, const SortedHooks& sorted_hooks,
                                                              const std::unordered_map<uint32_t, uint16_t>& section_vrom_map,
                                                              const BasePatchedFuncs& base_patched_funcs,
                                                              RegeneratedList& list) {
    const bool game = code == RegeneratedCode::Game;
    bool have_section = false;
    uint32_t section_rom = 0;
    uint32_t section_ram = 0;
    uint16_t section_index = 0;
    std::span<const RelocEntry> section_relocs;
    size_t reloc_cursor = 0;
    bool have_function = false;
    uint32_t function_vram = 0;
    bool function_patched = false;
    overlays::BasePatchedFunction function_patch{};
    const std::unordered_map<size_t, uint16_t> positions = code_sections_by_slot();

    for (const auto& [definition, slot] : sorted_hooks) {
        // The flag is needed for the first hook: section_rom starts at 0, which could also be the
        // address of a real section.
        if (!have_section || definition.section_rom != section_rom) {
            auto found = section_vrom_map.find(definition.section_rom);
            if (found == section_vrom_map.end()) {
                return regen_error(CodeModLoadError::InvalidHook, definition);
            }
            have_section = true;
            section_rom = definition.section_rom;
            section_index = found->second;
            section_ram = game ? overlays::get_section_ram_addr(section_index)
                               : overlays::get_patch_section_ram_addr(section_index);
            section_relocs = game ? overlays::get_section_relocs(section_index)
                                  : overlays::get_patch_section_relocs(section_index);
            uint32_t section_size = game ? overlays::get_section_size(section_index)
                                         : overlays::get_patch_section_size(section_index);
            // Only the starts of the section's functions and relocations are stored; each range
            // ends where the next section's begins. Just game sections that have relocations count
            // as relocatable, never patch sections.
            list.sections.push_back({section_rom, section_ram, section_index, list.functions.size(), list.relocs.size(),
                                     game && !section_relocs.empty(), section_size});
            // The cursor indexes the relocations of the section just opened. The function is
            // forgotten too, because two sections can share a guest address, and an equal
            // function_vram would then pass for the previous section's function.
            reloc_cursor = 0;
            have_function = false;
        }

        if (!have_function || definition.function_vram != function_vram) {
            uint32_t offset = definition.function_vram - section_ram;
            FuncEntry entry{};
            bool found = game ? overlays::get_func_entry_by_section_index_function_offset(section_index, offset, entry)
                              : overlays::get_patch_func_entry_by_section_index_function_offset(section_index, offset,
                                                                                               entry);
            if (!found) {
                return regen_error(CodeModLoadError::InvalidHook, definition);
            }
            // Without a size in the ROM there are no instructions to rebuild from.
            if (entry.rom_size == 0) {
                return regen_error(CodeModLoadError::CannotBeHooked, definition);
            }
            have_function = true;
            function_vram = definition.function_vram;
            // Patch code gets the end iterator and so never counts as patched, which keeps the
            // second stage from handing hooks on to a third.
            auto patched = game ? base_patched_funcs.find(entry.func) : base_patched_funcs.end();
            function_patched = patched != base_patched_funcs.end();
            if (function_patched) {
                function_patch = patched->second;
            } else {
                // functions and func_ptrs grow together: index i in one is index i in the other,
                // and apply_regenlist pairs them that way.
                list.functions.push_back({offset, entry.rom_size});
                list.func_ptrs.push_back(entry.func);
            }
            // The section's relocations inside this function.
            while (reloc_cursor < section_relocs.size() && section_relocs[reloc_cursor].offset < offset) {
                reloc_cursor++;
            }
            // For a function at offset 0x100 with size 0x40 this takes the relocations from 0x100
            // up to but not including 0x140. The cursor never moves back within a section, so the
            // relocations have to be sorted by offset.
            while (reloc_cursor < section_relocs.size() &&
                   uint64_t{section_relocs[reloc_cursor].offset} < uint64_t{offset} + entry.rom_size) {
                const RelocEntry& reloc = section_relocs[reloc_cursor];
                // Relocations of a patched function are stepped over but not recorded, since its
                // game code is not rebuilt.
                if (!function_patched) {
                    // A call is bound to a function of the section at its place; an address is read
                    // from the section's slot.
                    uint32_t target_section = reloc.target_section;
                    if (reloc.type == 4 && target_section != overlays::manual_patch_symbol_section) {
                        auto position = positions.find(target_section);
                        // A slot that belongs to no known code section is passed on unchanged.
                        if (position != positions.end()) {
                            target_section = position->second;
                        }
                    }
                    list.relocs.push_back({reloc.offset, target_section, reloc.target_section_offset, reloc.type});
                }
                reloc_cursor++;
            }
        }

        // A hook on a replaced function is put aside with its slot; regenerate_with_hooks moves it
        // to the patch function that runs instead.
        if (function_patched) {
            list.base_patched_hooks.push_back({function_patch, definition, slot});
        } else if (definition.at_return) {
            // The hooked function is the last one pushed, also when this is a further hook on it:
            // an entry and a return hook on one function share an index. A second hook of the same
            // kind would overwrite the first one's slot.
            list.return_func_hooks[list.functions.size() - 1] = slot;
        } else {
            list.entry_func_hooks[list.functions.size() - 1] = slot;
        }
    }
    return {};
}

bool mods::context_from_regenerated_list(const RegeneratedList& list, std::span<const uint8_t> code_bytes,
                                         Crucible::Context& out) {
    // Built locally and moved out at the end, so out is untouched when a function does not fit the
    // code bytes.
    Crucible::Context context;
    context.rom.assign(code_bytes.begin(), code_bytes.end());
    context.skip_reference_addend_check = true;
    context.sections.resize(list.sections.size());
    context.section_functions.resize(list.sections.size());

    for (size_t i = 0; i < list.sections.size(); i++) {
        const RegeneratedSection& regenerated = list.sections[i];
        // The last section runs to the end of the list. With five functions and two sections
        // starting at 0 and 3, the first section gets 0 to 2 and the second 3 and 4.
        size_t end_function = i + 1 < list.sections.size() ? list.sections[i + 1].first_function : list.functions.size();
        size_t end_reloc = i + 1 < list.sections.size() ? list.sections[i + 1].first_reloc : list.relocs.size();

        Crucible::Section& section = context.sections[i];
        section.rom = regenerated.rom_addr;
        section.vram = regenerated.ram_addr;
        // The whole section: a function's jump tables are found in it.
        section.size = regenerated.size;
        section.name = "patch_section_" + std::to_string(i);
        section.relocatable = regenerated.relocatable;

        for (size_t k = regenerated.first_function; k < end_function; k++) {
            const RegeneratedFunction& regenerated_function = list.functions[k];
            uint64_t rom = uint64_t{regenerated.rom_addr} + regenerated_function.section_offset;
            // The sum is 64-bit, so a large ROM address cannot wrap around and pass the check
            // ahead of the copy below.
            if (rom + regenerated_function.size > code_bytes.size()) {
                return false;
            }
            // The section ranges follow one another from 0, so function k here is function k of
            // the list. The hook tables and func_ptrs depend on these equal indices.
            Crucible::Function& function = context.functions.emplace_back();
            function.vram = regenerated.ram_addr + regenerated_function.section_offset;
            function.rom = static_cast<uint32_t>(rom);
            // The section's place in this list, not its index in the runtime.
            function.section_index = static_cast<uint16_t>(i);
            function.name = "patch_function_" + std::to_string(k);
            function.words.resize(regenerated_function.size / 4);
            std::memcpy(function.words.data(), code_bytes.data() + rom, function.words.size() * 4);
            context.section_functions[i].push_back(k);
            context.functions_by_vram[function.vram].push_back(k);
        }

        for (size_t r = regenerated.first_reloc; r < end_reloc; r++) {
            const RegeneratedReloc& regenerated_reloc = list.relocs[r];
            Crucible::Reloc reloc{};
            reloc.address = regenerated.ram_addr + regenerated_reloc.section_offset;
            reloc.target_section_offset = regenerated_reloc.target_section_offset;
            reloc.symbol_index = 0;
            // The target is a section of the running program, not one of this context's, whose
            // numbering differs; reference_symbol marks that.
            reloc.target_section = static_cast<uint16_t>(regenerated_reloc.target_section);
            reloc.type = static_cast<Crucible::RelocType>(regenerated_reloc.type);
            reloc.reference_symbol = true;
            section.relocs.push_back(reloc);
        }
    }
    out = std::move(context);
    return true;
}

// ---- applying the lists ----

bool mods::ModContext::redirect_regenerated(kiln_func_t target, const FunctionValue& replacement) {
    // The original bytes are saved and recorded before patch_func overwrites them, so a later
    // restore also covers a target whose patching failed.
    PatchData saved;
    std::memcpy(saved.replaced_bytes.data(), reinterpret_cast<const void*>(target), saved.replaced_bytes.size());
    regeneration_patches.emplace_back(target, saved);
    return patch_func(target, replacement);
}

// Keeps the first so many redirects and undoes the rest, newest first. A function redirected twice
// thus ends with its oldest saved bytes.
void mods::ModContext::restore_regeneration_patches(size_t first) {
    while (regeneration_patches.size() > first) {
        unpatch_func(reinterpret_cast<void*>(regeneration_patches.back().first), regeneration_patches.back().second);
        regeneration_patches.pop_back();
    }
}

// Returns null on failure, with the redirects as they were on entry. The hook tables are moved out
// of the list, so it cannot be applied again. The caller must keep the returned handle for as long
// as the redirects stand.
std::unique_ptr<mods::LiveRecompilerCodeHandle> mods::ModContext::apply_regenlist(RegeneratedList& list,
                                                                                  std::span<const uint8_t> code_bytes) {
    Crucible::Context context;
    if (!context_from_regenerated_list(list, code_bytes, context)) {
        return nullptr;
    }
    context.reference_sections_relocatable = true;
    context.lookup_all_calls = true;
    // Has to come before the handle is made, since the handle is built from this context.
    add_tail_call_targets(context);

    // A relocatable game section's jump tables lie where its slot of the section addresses says.
    std::vector<size_t> base_section_indices;
    for (const RegeneratedSection& section : list.sections) {
        base_section_indices.push_back(section.relocatable ? overlays::get_section_address_slot(section.section_index)
                                                           : section.section_index);
    }
    auto handle = std::make_unique<LiveRecompilerCodeHandle>(context, runtime_code_handle_inputs(0),
                                                             std::move(list.entry_func_hooks),
                                                             std::move(list.return_func_hooks),
                                                             std::move(base_section_indices), true);
    std::string unused_error;
    // Nothing is redirected yet, so dropping the handle is all the cleanup needed.
    if (!handle->good() || handle->populate_reference_symbols(context, unused_error) != CodeModLoadError::Good) {
        return nullptr;
    }
    // Marks where this call's redirects begin. If the game stage left 5 and the patch stage fails,
    // only entries from index 5 on are undone.
    size_t first = regeneration_patches.size();
    for (size_t i = 0; i < list.func_ptrs.size(); i++) {
        if (!redirect_regenerated(list.func_ptrs[i], handle->get_function_handle(i))) {
            // No entry may jump into code about to be freed.
            restore_regeneration_patches(first);
            return nullptr;
        }
    }
    return handle;
}

std::vector<mods::ModLoadErrorDetails> mods::ModContext::regenerate_with_hooks(
    const SortedHooks& sorted_hooks, const std::unordered_map<uint32_t, uint16_t>& section_vrom_map,
    const BasePatchedFuncs& base_patched_funcs, std::span<const uint8_t> decompressed_rom) {
    // Redirects into code about to be replaced go first.
    restore_regeneration_patches(0);
    RegeneratedList game_list;
    std::vector<ModLoadErrorDetails> errors =
        build_regen_list(RegeneratedCode::Game, sorted_hooks, section_vrom_map, base_patched_funcs, game_list);
    if (!errors.empty()) {
        return errors;
    }

    // Empty when every hook is on a replaced function; then only the patch stage has work.
    if (!game_list.functions.empty()) {
        regenerated_code_handle = apply_regenlist(game_list, decompressed_rom);
        if (regenerated_code_handle == nullptr) {
            return internal_error();
        }
    }
    if (game_list.base_patched_hooks.empty()) {
        return {};
    }

    SortedHooks patch_hooks;
    for (const BasePatchedHook& hook : game_list.base_patched_hooks) {
        auto section = static_cast<uint16_t>(hook.patch.patch_section);
        const FuncEntry* entry = overlays::get_patch_function_entry(section, hook.patch.function_index);
        if (entry == nullptr) {
            return regen_error(CodeModLoadError::InvalidHook, hook.definition);
        }
        // The same hook in patch-code terms: a patch section at 0x81000000 and a function at
        // offset 0x200 give 0x81000200. The kind and the slot carry over.
        HookDefinition definition{overlays::get_patch_section_rom_addr(section),
                                  overlays::get_patch_section_ram_addr(section) + entry->offset,
                                  hook.definition.at_return};
        patch_hooks.emplace_back(definition, hook.slot);
    }
    // The order of the game functions says nothing about that of their replacements, so the
    // grouping build_regen_list needs is made anew. Being stable, the sort keeps hooks on one
    // function in their earlier order.
    std::stable_sort(patch_hooks.begin(), patch_hooks.end(), [](const auto& a, const auto& b) {
        if (a.first.section_rom != b.first.section_rom) {
            return a.first.section_rom < b.first.section_rom;
        }
        return a.first.function_vram < b.first.function_vram;
    });

    RegeneratedList patch_list;
    errors = build_regen_list(RegeneratedCode::Patch, patch_hooks, overlays::get_patch_vrom_to_section_map(), {},
                              patch_list);
    if (!errors.empty()) {
        return errors;
    }
    // Patch sections' ROM addresses are offsets into the patch binary, so that is passed in place
    // of the game's ROM.
    regenerated_patch_code_handle = apply_regenlist(patch_list, overlays::get_patch_binary());
    if (regenerated_patch_code_handle == nullptr) {
        // The game-code stage's redirects go before its code.
        restore_regeneration_patches(0);
        regenerated_code_handle.reset();
        return internal_error();
    }
    return {};
}
