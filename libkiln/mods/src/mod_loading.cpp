// Loading mod code at game start, resolving it against the game and other mods, and undoing it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "crucible/context.hpp"
#include "crucible/live_build.hpp"
#include "crucible/mod_symbols.hpp"
#include "kiln/functions.hpp"
#include "kiln/memory.hpp"
#include "kiln/mod_context.hpp"
#include "kiln/mod_dispatch.hpp"

namespace mods = kiln::mods;
namespace overlays = kiln::overlays;

namespace {

// The largest size_t, so it cannot equal an index from mod_game_ids; unload_mods stores it in
// active_game.
constexpr size_t no_game = static_cast<size_t>(-1);
constexpr const char* mod_symbols_name = "mod_syms.bin";
constexpr const char* mod_binary_name = "mod_binary.bin";
constexpr const char* offline_suffix = ".offline.kpk";

// Mod code must leave this much of usable guest memory to the heap placed after it.
constexpr uint64_t min_heap_room = 1u << 20;
// Held in 64 bits, like the section addresses compared with it, so that a sum past 32 bits stays
// above the limit instead of wrapping to a small address.
constexpr uint64_t usable_guest_end = uint64_t{kiln::kseg0_base} + kiln::rdram_usable_size;

// Where the section after one placed at `address` goes.
uint64_t next_section_address(uint64_t address, const Crucible::Section& section) {
    // Rounds the end of the section and its bss up to 16 bytes and leaves 1024 more. With address
    // 0x80400000, size 0x123 and bss 0x10, the end 0x80400133 rounds to 0x80400140 and the next
    // section goes at 0x80400540. init_mod_code uses this for both its bounds check and its copy,
    // so the two must keep agreeing.
    return ((address + section.size + section.bss_size + 15) & ~uint64_t{15}) + 1024;
}

// The first number that differs decides, so 1.9.5 is below 2.0.0. The text field of Version takes
// no part: versions that differ only there count as equal.
bool version_below(const kiln::Version& a, const kiln::Version& b) {
    if (a.major != b.major) {
        return a.major < b.major;
    }
    if (a.minor != b.minor) {
        return a.minor < b.minor;
    }
    return a.patch < b.patch;
}

std::string version_numbers(const kiln::Version& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

// Failures of the code stages reach the caller as FailedToLoadCode. Which one it was survives only
// in the text, followed by a colon and the step's own text when there is any.
mods::ModLoadErrorDetails code_failure(const std::string& mod_id, mods::CodeModLoadError code,
                                       const std::string& step_text) {
    std::string text = mods::error_to_string(code);
    if (!step_text.empty()) {
        text += ":" + step_text;
    }
    return {mod_id, mods::ModLoadError::FailedToLoadCode, text};
}

std::string replacement_text(uint32_t section_rom, uint32_t vram) {
    // The longest result has eight hex digits for each number, 36 characters in all, so it fits
    // with its terminator.
    char text[64];
    std::snprintf(text, sizeof(text), "section: 0x%x func: 0x%08x", section_rom, vram);
    return text;
}

bool ends_with(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // suffix, and compare throws on a position past the end.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The symbol file is outside input: every range and index the loader uses must hold before
// anything is written.
bool symbols_usable(const Crucible::Context& context, size_t binary_size) {
    // section_event is a marker value in a relocation's target_section. A list long enough to
    // reach it would hold a section whose index could not be told from the marker.
    if (context.sections.size() >= Crucible::section_event) {
        return false;
    }
    for (const Crucible::Section& section : context.sections) {
        // Added in 64 bits: a rom offset of 0xfffffff0 with size 0x20 gives 0x100000010 and is
        // refused, where a 32-bit sum would wrap to 0x10 and pass.
        if (uint64_t{section.rom} + section.size > binary_size) {
            return false;
        }
        for (const Crucible::Reloc& reloc : section.relocs) {
            // The subtraction wraps when the address lies below the section, so the test after it
            // checks for that first. In a section of 0x40 bytes the last offset accepted is 0x3c,
            // whose four bytes end exactly at the section's end.
            uint64_t offset = uint64_t{reloc.address} - section.vram;
            if (reloc.address < section.vram || offset + 4 > section.size) {
                return false;
            }
            // The word is written where its offset puts it in the placed section.
            if (reloc.type == Crucible::RelocType::R_MIPS_32 && !reloc.reference_symbol && offset % 4 != 0) {
                return false;
            }
            if (reloc.target_section == Crucible::section_import && reloc.symbol_index >= context.import_symbols.size()) {
                return false;
            }
            if (reloc.target_section == Crucible::section_event && reloc.symbol_index >= context.event_symbols.size()) {
                return false;
            }
        }
    }
    // load_mod_code subtracts the section's vram and adds its load address for each function, so
    // every section index must name a real section.
    for (const Crucible::Function& function : context.functions) {
        if (function.section_index >= context.sections.size()) {
            return false;
        }
    }
    return true;
}

} // namespace

// ---- load_mods ----

std::vector<mods::ModLoadErrorDetails> mods::ModContext::load_mods(const GameEntry& game, uint8_t* rdram,
                                                                   int32_t load_address, uint32_t& ram_used) {
    // Loaded mods, even ones that only listen to events, are never loaded over: their code, the
    // callbacks and hooks bound to it and what they take of guest memory stay as they are. The
    // redirects of hooked functions count too: loading over them would save a redirect as the
    // function's original bytes.
    if (mods_loaded() || !patched_funcs.empty() || !regeneration_patches.empty()) {
        std::printf("Mods already loaded!\n");
        return {};
    }

    // Loading runs in stages, each finished for all mods before the next begins: load_mod,
    // dependency checks, placing, building, resolving, then regenerating hooked functions. A stage
    // collects the errors of all its mods before the load is given up, so one attempt reports as
    // much as it can, and a later stage may rely on the earlier ones having worked for every mod.
    ram_used = 0;
    num_events = overlays::num_base_events();
    loaded_code_mods.clear();

    // Owns the bytes that code_bytes points at when the game has a provider, so it must stay in
    // scope until regenerate_with_hooks has run.
    std::vector<uint8_t> provided_rom;
    std::span<const uint8_t> code_bytes;
    if (game.mod_rom_provider) {
        provided_rom = game.mod_rom_provider();
        code_bytes = provided_rom;
    } else {
        code_bytes = get_rom();
    }
    const bool hooks_available = !code_bytes.empty();

    const BasePatchedFuncs base_patched_funcs = overlays::get_base_patched_funcs();

    auto game_entry = mod_game_ids.find(game.mod_game_id);
    if (game_entry == mod_game_ids.end()) {
        // Returned directly rather than through fail: no mod has been recorded and no function
        // patched yet, so there is nothing to undo.
        return {{game.mod_game_id, ModLoadError::InvalidGame, ""}};
    }
    const size_t game_index = game_entry->second;

    const std::unordered_map<uint32_t, uint16_t>& section_vrom_map = overlays::get_vrom_to_section_map();

    std::vector<ModLoadErrorDetails> errors;
    // Undoes whatever the stages so far have recorded and hands back a copy of the errors. Every
    // exit after this point, other than success, must go through it, or patched functions and
    // registered callbacks would stay behind.
    auto fail = [&]() {
        unload_mods();
        return errors;
    };

    // Everything that follows (placement, event numbers, callbacks, hooks, replacements) goes in
    // the user's load order.
    std::vector<size_t> mods_to_load;
    for (size_t mod_index : opened_mods_order) {
        ModHandle& mod = opened_mods[mod_index];
        const std::string& mod_id = mod.manifest.mod_id;
        if (std::find(mod.game_indices.begin(), mod.game_indices.end(), game_index) == mod.game_indices.end()) {
            continue;
        }
        if (!enabled_mods.contains(mod_id) && !auto_enabled_mods.contains(mod_id)) {
            continue;
        }
        mods_to_load.push_back(mod_index);
        // Filled for all selected mods before check_dependencies reads it, so a dependency may
        // come later in the load order than the mod that needs it. A dependency that is opened but
        // not enabled has no entry here and is reported as missing.
        loaded_mods_by_id[mod_id] = mod_index;
        std::printf("Loading mod %s\n", mod_id.c_str());
        std::string error_param;
        ModLoadError error = load_mod(mod, error_param);
        if (error != ModLoadError::Good) {
            errors.push_back({mod_id, error, error_param});
        }
    }
    if (!errors.empty()) {
        return fail();
    }

    for (size_t mod_index : mods_to_load) {
        std::vector<std::pair<ModLoadError, std::string>> dependency_errors;
        check_dependencies(opened_mods[mod_index], dependency_errors);
        for (auto& [error, text] : dependency_errors) {
            errors.push_back({opened_mods[mod_index].manifest.mod_id, error, std::move(text)});
        }
    }
    if (!errors.empty()) {
        return fail();
    }

    // Indexed by the mod's place in opened_mods, not in loaded_code_mods. Entries of mods without
    // code keep their 0 and are not read.
    std::vector<uint32_t> base_event_indices(opened_mods.size(), 0);
    for (size_t mod_index : loaded_code_mods) {
        ModHandle& mod = opened_mods[mod_index];
        // Taken before init_mod_code adds the mod's own events to num_events. With 10 base events,
        // a first mod with 3 events starts at 10 and the second mod at 13.
        auto base_event_index = static_cast<uint32_t>(num_events);
        uint32_t mod_ram_used = 0;
        std::string error_param;
        CodeModLoadError error = init_mod_code(rdram, section_vrom_map, mod, load_address, hooks_available,
                                               mod_ram_used, error_param);
        if (error == CodeModLoadError::Good) {
            // Added as unsigned because guest addresses from 0x80000000 up are negative as
            // int32_t. The next mod starts where this one's last section left off.
            load_address = static_cast<int32_t>(static_cast<uint32_t>(load_address) + mod_ram_used);
            ram_used += mod_ram_used;
            base_event_indices[mod_index] = base_event_index;
        } else {
            errors.push_back(code_failure(mod.manifest.mod_id, error, error_param));
        }
    }
    if (!errors.empty()) {
        return fail();
    }

    // The counts are final only now that every mod has been placed. resolve_code_dependencies
    // checks event and slot numbers against these tables, so they must be sized before it runs.
    setup_events(num_events);
    setup_hooks(hook_slots.size());
    processed_hook_slots.assign(hook_slots.size(), false);

    for (size_t mod_index : loaded_code_mods) {
        ModHandle& mod = opened_mods[mod_index];
        std::string error_param;
        CodeModLoadError error = load_mod_code(rdram, mod, base_event_indices[mod_index], error_param);
        if (error != CodeModLoadError::Good) {
            errors.push_back(code_failure(mod.manifest.mod_id, error, error_param));
        }
    }
    if (!errors.empty()) {
        return fail();
    }

    // Starts only after load_mod_code has run for every mod: an import may name an export of any
    // other mod, and those functions exist only once that mod has its code handle.
    for (size_t mod_index : loaded_code_mods) {
        ModHandle& mod = opened_mods[mod_index];
        std::string error_param;
        CodeModLoadError error = resolve_code_dependencies(mod, mod_index, base_patched_funcs, error_param);
        if (error != CodeModLoadError::Good) {
            errors.push_back(code_failure(mod.manifest.mod_id, error, error_param));
        }
    }
    if (!errors.empty()) {
        return fail();
    }

    // A slot that load_mod_code marked has its hook calls inside the mod function that replaces
    // the hooked one. The rest hook game functions that no mod replaces, and those have to be
    // regenerated with the hook calls in them.
    SortedHooks unprocessed;
    for (const auto& [definition, slot] : hook_slots) {
        if (!processed_hook_slots[slot]) {
            unprocessed.emplace_back(definition, slot);
        }
    }
    if (!unprocessed.empty()) {
        // Puts the hooks of one function next to each other and makes the result independent of
        // the order in which hook_slots is walked.
        std::sort(unprocessed.begin(), unprocessed.end(), [](const auto& a, const auto& b) {
            if (a.first.section_rom != b.first.section_rom) {
                return a.first.section_rom < b.first.section_rom;
            }
            if (a.first.function_vram != b.first.function_vram) {
                return a.first.function_vram < b.first.function_vram;
            }
            return a.second < b.second; // a fixed order for hooks of one function
        });
        errors = regenerate_with_hooks(unprocessed, section_vrom_map, base_patched_funcs, code_bytes);
        if (!errors.empty()) {
            return fail();
        }
    }

    // Set only after every stage has succeeded; a failed load ends with no_game here through
    // unload_mods.
    active_game = game_index;
    return {};
}

// Serves a normal unload as well as a load that stopped part-way, since it walks only what was
// recorded and empty containers do no harm. Game functions get their bytes back before shims,
// callbacks and hook lists go, so that no patched function still leads to them. The mods stay
// open, and a mod's old code is cleared by init_mod_code at the next load.
void mods::ModContext::unload_mods() {
    // Redirects first (last written first), then the replacements.
    restore_regeneration_patches(0);
    for (const auto& [target, data] : patched_funcs) {
        unpatch_func(reinterpret_cast<void*>(target), data);
    }
    patched_funcs.clear();
    loaded_mods_by_id.clear();
    hook_slots.clear();
    processed_hook_slots.clear();
    // Popped one at a time so that the shims are destroyed in reverse order of creation, which
    // clearing the container would not promise.
    while (!shim_functions.empty()) {
        shim_functions.pop_back();
    }
    reset_events();
    reset_hooks();
    num_events = overlays::num_base_events();
    active_game = no_game;
}

// Reports every missing or outdated dependency of the mod rather than stopping at the first. The
// version asked for is a minimum: 1.2.0 accepts 1.2.0 and 2.0.0 but not 1.1.9. As a side effect it
// takes runtime_toggleable from the mod and from each mod it depends on, so that neither side of a
// dependency is switched while the game runs.
void mods::ModContext::check_dependencies(ModHandle& mod, std::vector<std::pair<ModLoadError, std::string>>& errors) {
    errors.clear();
    if (!mod.manifest.dependencies.empty()) {
        // Any entry is enough, even when the list names only the game or the mod itself.
        mod.runtime_toggleable = false;
    }
    for (const Dependency& dependency : mod.manifest.dependencies) {
        // "*" is the game and "." the mod itself, as in the symbol file: both are always there.
        if (dependency.mod_id == "*" || dependency.mod_id == ".") {
            continue;
        }
        auto found = loaded_mods_by_id.find(dependency.mod_id);
        if (found == loaded_mods_by_id.end()) {
            errors.emplace_back(ModLoadError::MissingDependency, dependency.mod_id);
            continue;
        }
        ModHandle& dependency_mod = opened_mods[found->second];
        if (version_below(dependency_mod.manifest.version, dependency.version)) {
            errors.emplace_back(ModLoadError::WrongDependencyVersion,
                                "requires mod \"" + dependency.mod_id + "\" " + version_numbers(dependency.version) +
                                    ", got " + version_numbers(dependency_mod.manifest.version));
        }
        // Reached for an outdated dependency too, but not for a missing one, which has no handle
        // to mark.
        dependency_mod.runtime_toggleable = false;
    }
}

// ---- one mod's code ----

mods::CodeModLoadError mods::ModContext::init_mod_code(uint8_t* rdram,
                                                       const std::unordered_map<uint32_t, uint16_t>& section_vrom_map,
                                                       ModHandle& mod, int32_t load_address, bool hooks_available,
                                                       uint32_t& ram_used, std::string&) {
    // A mod may still hold code from an earlier load, as unload_mods leaves it in place. The
    // recompiler context dereferenced below must exist once this returns.
    mod.clear_loaded_code();
    bool symbols_exist = false;
    bool binary_exists = false;
    std::vector<char> symbols_data;
    std::vector<char> binary_data;
    if (mod.manifest.file_handle != nullptr) {
        symbols_data = mod.manifest.file_handle->read_file(mod_symbols_name, symbols_exist);
        binary_data = mod.manifest.file_handle->read_file(mod_binary_name, binary_exists);
    }
    // The two files only make sense together. A mod with neither, or without a file handle, passes
    // both checks and goes to the parser with empty spans.
    if (symbols_exist && !binary_exists) {
        return CodeModLoadError::HasSymsButNoBinary;
    }
    if (binary_exists && !symbols_exist) {
        return CodeModLoadError::HasBinaryButNoSyms;
    }

    Crucible::Context& context = *mod.recompiler_context;
    std::span<const uint8_t> symbols(reinterpret_cast<const uint8_t*>(symbols_data.data()), symbols_data.size());
    std::span<const uint8_t> binary(reinterpret_cast<const uint8_t*>(binary_data.data()), binary_data.size());
    if (Crucible::parse_mod_symbols(symbols, binary, section_vrom_map, context) != Crucible::ModSymbolsStatus::Ok ||
        !symbols_usable(context, binary.size())) {
        // A failed parse or check may have filled part of the context; it is blanked so that
        // nothing later works from half a symbol file.
        context = Crucible::Context{};
        return CodeModLoadError::FailedToParseSyms;
    }

    // Where every section goes, checked before a byte is written.
    const uint64_t start = static_cast<uint32_t>(load_address);
    // Walks the same placement as the copy loop further down without writing, so a mod that does
    // not fit is refused with guest memory untouched. After each section, at least the 1 MiB of
    // min_heap_room must remain below usable_guest_end.
    uint64_t end = start;
    for (const Crucible::Section& section : context.sections) {
        end = next_section_address(end, section);
        if (end + min_heap_room > usable_guest_end) {
            context = Crucible::Context{};
            return CodeModLoadError::FailedToParseSyms;
        }
    }
    if (start < kseg0_base) {
        context = Crucible::Context{};
        return CodeModLoadError::FailedToParseSyms;
    }

    // Hooked functions are regenerated from the game's code bytes; without them the hooks could
    // not be put in, so the mod is refused before it is placed.
    if (!hooks_available && !context.hooks.empty()) {
        return CodeModLoadError::HooksUnavailable;
    }

    // A relocation into a game section names it by its place among the code sections (as calls
    // into the game look their functions up); the address it takes is read from the section's
    // slot in the section addresses, which count sections without functions too.
    const size_t num_address_slots = overlays::get_section_addresses().size();
    for (Crucible::Section& section : context.sections) {
        for (Crucible::Reloc& reloc : section.relocs) {
            if (!reloc.reference_symbol || reloc.type == Crucible::RelocType::R_MIPS_26 ||
                reloc.target_section >= Crucible::section_event) {
                continue;
            }
            size_t slot = overlays::get_section_address_slot(reloc.target_section);
            // The slot goes back into the 16-bit target_section, where section_event is a marker.
            // A slot that reached that value would turn a relocation against a game section into
            // one against an event.
            if (slot >= num_address_slots || slot >= Crucible::section_event) {
                context = Crucible::Context{};
                return CodeModLoadError::FailedToParseSyms;
            }
            reloc.target_section = static_cast<uint16_t>(slot);
        }
    }

    context.reference_sections_relocatable = true;
    context.skip_reference_addend_check = true;

    mod.populate_exports();
    mod.populate_events();

    // check_dependencies looks only at the manifest. Requiring each name used by the symbol file
    // to be listed there makes sure that the mod behind every import and callback has been checked
    // for presence and version.
    for (const auto& [name, index] : context.dependencies_by_name) {
        if (name != "*" && name != "." && !mod.manifest.dependencies_by_id.contains(name)) {
            return CodeModLoadError::MissingDependencyInManifest;
        }
    }

    mod.section_load_addresses.resize(context.sections.size());
    uint64_t address = start;
    for (size_t i = 0; i < context.sections.size(); i++) {
        const Crucible::Section& section = context.sections[i];
        // The source range was checked by symbols_usable and the destination by the placement loop
        // above, which is what makes the unchecked pointer arithmetic and the 32-bit cast valid
        // here.
        kiln::copy_to_guest(rdram, static_cast<uint32_t>(address), binary.data() + section.rom, section.size);
        mod.section_load_addresses[i] = static_cast<uint32_t>(address);
        address = next_section_address(address, section);
    }

    // A second pass, because a word may point into a section placed after its own and every load
    // address must be known first. Only absolute words between the mod's own sections are fixed
    // here; relocations of other types stay in the context for the code handle.
    for (size_t i = 0; i < context.sections.size(); i++) {
        const Crucible::Section& section = context.sections[i];
        for (const Crucible::Reloc& reloc : section.relocs) {
            if (reloc.type != Crucible::RelocType::R_MIPS_32 || reloc.reference_symbol) {
                continue;
            }
            if (reloc.target_section >= context.sections.size()) {
                return CodeModLoadError::FailedToParseSyms;
            }
            // How far the target section moved, modulo 2^32. A section linked at 0x81000000 and
            // placed at 0x80400000 gives 0xff400000; a word holding 0x81000010 plus that wraps to
            // 0x80400010, the same place in the moved section.
            uint32_t delta = mod.section_load_addresses[reloc.target_section] -
                             context.sections[reloc.target_section].vram;
            uint32_t word_address = mod.section_load_addresses[i] + (reloc.address - section.vram);
            kiln::guest_u32(rdram, word_address) += delta;
        }
    }

    // Includes the gap after the last section, so the next mod is spaced from this one as sections
    // are from each other.
    ram_used = static_cast<uint32_t>(address - start);
    num_events += mod.num_events();

    // Hooks on the same function and the same side, entry or return, share one slot across all
    // mods. try_emplace leaves an existing entry alone, and a new one gets the current count as
    // its number, so slots run from 0 without gaps and setup_hooks can use the count as table
    // size.
    for (const Crucible::FunctionHook& hook : context.hooks) {
        HookDefinition definition{hook.base_section_vrom, hook.base_vram, (hook.flags & 1) != 0};
        hook_slots.try_emplace(definition, hook_slots.size());
    }

    // Copied because the binary was read into a buffer that ends with this function, while the
    // context is used again by the later stages.
    context.rom.assign(binary.begin(), binary.end());
    return CodeModLoadError::Good;
}

mods::CodeModLoadError mods::ModContext::load_mod_code(uint8_t*, ModHandle& mod, uint32_t base_event_index,
                                                       std::string& error_param) {
    const Crucible::Context& context = *mod.recompiler_context;
    // Both maps go from the index of a replacing function in this mod to the hook slot its code
    // must trigger, one for entry and one for return.
    std::unordered_map<size_t, size_t> entry_func_hooks;
    std::unordered_map<size_t, size_t> return_func_hooks;
    // The hook calls are built into the replacing function: a function that replaces several game
    // functions would run the hooks of each of them for every one.
    std::unordered_map<size_t, std::vector<std::pair<uint32_t, uint32_t>>> targets_of;
    for (const Crucible::FunctionReplacement& replacement : context.replacements) {
        auto& targets = targets_of[replacement.func_index];
        const std::pair<uint32_t, uint32_t> target{replacement.base_section_vrom, replacement.base_vram};
        // A target listed twice counts once, so that repeating a replacement does not look like
        // replacing two functions.
        if (std::find(targets.begin(), targets.end(), target) == targets.end()) {
            targets.push_back(target);
        }
    }
    for (const Crucible::FunctionReplacement& replacement : context.replacements) {
        for (bool at_return : {false, true}) {
            auto found = hook_slots.find({replacement.base_section_vrom, replacement.base_vram, at_return});
            if (found == hook_slots.end()) {
                continue;
            }
            const auto& targets = targets_of[replacement.func_index];
            // Replacing several game functions with one is refused only when one of them is
            // hooked. The second target is the one named in the error.
            if (targets.size() > 1) {
                error_param = replacement_text(targets[1].first, targets[1].second);
                return CodeModLoadError::InvalidFunctionReplacement;
            }
            (at_return ? return_func_hooks : entry_func_hooks)[replacement.func_index] = found->second;
            // Keeps this slot out of the regeneration at the end of load_mods; regenerating the
            // game function as well would clash with its replacement.
            processed_hook_slots[found->second] = true;
        }
    }

    ModCodeHandleInputs inputs = runtime_code_handle_inputs(base_event_index);

    if (ends_with(mod.manifest.mod_root_path.filename().string(), offline_suffix)) {
        // Hook calls are built in while translating, through the two maps handed to
        // LiveRecompilerCodeHandle. A prebuilt library has no step where they could be added.
        if (!entry_func_hooks.empty() || !return_func_hooks.empty()) {
            return CodeModLoadError::OfflineModHooked;
        }
        // An absolute path, so that the system never searches its library path for it.
        std::error_code ec;
        std::filesystem::path library_path = std::filesystem::absolute(mod.manifest.mod_root_path, ec);
        // Only the last extension is replaced: "example.offline.kpk" looks for
        // "example.offline.so" in the same folder.
        library_path.replace_extension(".so");
        auto handle = std::make_unique<DynamicLibraryCodeHandle>(library_path, context, inputs);
        if (!handle->good()) {
            error_param = library_path.string();
            return CodeModLoadError::FailedToLoadNativeCode;
        }
        // Read before the move on the next line, which leaves handle null.
        uint32_t api_version = handle->get_api_version();
        mod.code_handle = std::move(handle);
        if (api_version == DynamicLibrary::no_api_version) {
            error_param = library_path.filename().string();
            return CodeModLoadError::NoSpecifiedApiVersion;
        }
        if (api_version != 1) {
            error_param = library_path.filename().string() + ":" + std::to_string(api_version);
            return CodeModLoadError::UnsupportedApiVersion;
        }
    } else {
        // Translation matches relocations to instructions walking both in address order; a symbol
        // file may list them in another (an object file lists each high half just before its low
        // half). The order carries no meaning here: only a native library numbers its calls by it.
        for (Crucible::Section& section : mod.recompiler_context->sections) {
            std::stable_sort(section.relocs.begin(), section.relocs.end(),
                             [](const Crucible::Reloc& a, const Crucible::Reloc& b) { return a.address < b.address; });
        }
        auto handle = std::make_unique<LiveRecompilerCodeHandle>(context, inputs, std::move(entry_func_hooks),
                                                                 std::move(return_func_hooks),
                                                                 std::vector<size_t>{}, false);
        if (!handle->good()) {
            error_param.clear();
            return CodeModLoadError::FailedToRecompile;
        }
        mod.code_handle = std::move(handle);
    }

    for (const NativeLibraryManifest& library : mod.manifest.native_libraries) {
        CodeModLoadError error = mod.load_native_library(library, error_param);
        if (error != CodeModLoadError::Good) {
            return error;
        }
    }

    for (size_t i = 0; i < context.functions.size(); i++) {
        const Crucible::Function& function = context.functions[i];
        if (function.section_index >= context.sections.size()) {
            return CodeModLoadError::FailedToParseSyms;
        }
        // Moves the function along with its section: with a section linked at 0x81000000 and
        // placed at 0x80400000, a function at 0x81000120 is registered at 0x80400120. Indirect
        // calls from guest code find it under that address.
        uint32_t address = function.vram - context.sections[function.section_index].vram +
                           mod.section_load_addresses[function.section_index];
        overlays::add_loaded_function(static_cast<int32_t>(address),
                                      std::get<kiln_func_t>(mod.code_handle->get_function_handle(i)));
    }
    return CodeModLoadError::Good;
}

// ---- resolving ----

mods::CodeModLoadError mods::ModContext::resolve_code_dependencies(ModHandle& mod, size_t mod_index,
                                                                   const BasePatchedFuncs& base_patched_funcs,
                                                                   std::string& error_param) {
    // Connects one built mod to everything outside it: game symbols, imports, events, hooks and
    // the functions it replaces. It stops at the first error and leaves what it has done so far in
    // place, since load_mods then undoes all mods through unload_mods.
    const Crucible::Context& context = *mod.recompiler_context;
    ModCodeHandle& handle = *mod.code_handle;

    CodeModLoadError error = handle.populate_reference_symbols(context, error_param);
    if (error != CodeModLoadError::Good) {
        return error;
    }

    // Turns the name-to-index map around, because imports and events refer to their dependency by
    // index.
    std::vector<std::string> dependency_names(context.dependencies_by_name.size());
    for (const auto& [name, index] : context.dependencies_by_name) {
        dependency_names[index] = name;
    }

    for (size_t i = 0; i < context.import_symbols.size(); i++) {
        const std::string& name = context.import_symbols[i].base.name;
        const std::string& dependency = dependency_names[context.import_symbols[i].dependency_index];
        FunctionValue func;
        bool found = false;
        if (dependency == "*") {
            // A plain export is preferred; an extended one is tried only when there is no plain
            // export of that name.
            if (kiln_func_t base = overlays::get_base_export(name)) {
                func = base;
                found = true;
            } else if (overlays::ext_export_func_t extended = overlays::get_ext_base_export(name)) {
                // The extended export learns which mod calls it.
                auto& shim = shim_functions.emplace_back(std::make_unique<Crucible::ShimFunction>(extended, mod_index));
                func = shim->func;
                found = true;
            }
        } else if (dependency == ".") {
            found = mod.get_export_function(name, func);
        } else {
            auto dependency_mod = loaded_mods_by_id.find(dependency);
            if (dependency_mod == loaded_mods_by_id.end()) {
                error_param = "Failed to find import dependency while loading code: " + dependency;
                return CodeModLoadError::InternalError;
            }
            found = opened_mods[dependency_mod->second].get_export_function(name, func);
        }
        if (!found) {
            error_param = dependency + ":" + name;
            return CodeModLoadError::InvalidImport;
        }
        // The position in import_symbols is the import's number in the code handle, so the list
        // must not be reordered between building and resolving.
        handle.set_imported_function(i, func);
    }

    for (const Crucible::Callback& callback : context.callbacks) {
        const Crucible::DependencyEvent& event = context.dependency_events[callback.dependency_event_index];
        const std::string& dependency = dependency_names[event.dependency_index];
        size_t event_index = 0;
        bool found = false;
        if (dependency == "*") {
            event_index = overlays::get_base_event_index(event.event_name);
            found = event_index != static_cast<size_t>(-1);
        } else if (dependency == ".") {
            found = mod.get_global_event_index(event.event_name, event_index);
        } else {
            auto dependency_mod = loaded_mods_by_id.find(dependency);
            if (dependency_mod == loaded_mods_by_id.end()) {
                error_param = "Failed to find callback dependency while loading code: " + dependency;
                return CodeModLoadError::InternalError;
            }
            found = opened_mods[dependency_mod->second].get_global_event_index(event.event_name, event_index);
        }
        // Also catches an index past the table that setup_events made, so that
        // register_event_callback gets only numbers it has room for. Callbacks of one event are
        // registered in load order, as load_mods resolves the mods in that order.
        if (!found || event_index >= num_registered_events()) {
            error_param = dependency + ":" + event.event_name;
            return CodeModLoadError::InvalidCallbackEvent;
        }
        register_event_callback(event_index, handle.get_function_handle(callback.function_index));
    }

    for (const Crucible::FunctionHook& hook : context.hooks) {
        // Must build the same key as init_mod_code did, with bit 0 of the flags choosing return
        // over entry. A key not found means that the two have drifted apart, hence the internal
        // error.
        auto slot = hook_slots.find({hook.base_section_vrom, hook.base_vram, (hook.flags & 1) != 0});
        if (slot == hook_slots.end() || slot->second >= num_registered_hook_slots()) {
            error_param = "Failed to register hook";
            return CodeModLoadError::InternalError;
        }
        register_hook(slot->second, handle.get_function_handle(hook.func_index));
    }

    for (size_t i = 0; i < context.sections.size(); i++) {
        handle.set_local_section_address(i, static_cast<int32_t>(mod.section_load_addresses[i]));
    }

    for (const Crucible::FunctionReplacement& replacement : context.replacements) {
        kiln_func_t target =
            overlays::get_func_by_section_rom_function_vram(replacement.base_section_vrom, replacement.base_vram);
        if (target == nullptr) {
            error_param = replacement_text(replacement.base_section_vrom, replacement.base_vram);
            return CodeModLoadError::InvalidFunctionReplacement;
        }
        // Bit 0 of the flags lets a mod replace a function that the base program has already
        // patched; without it, that is a conflict.
        if ((replacement.flags & 1) == 0 && base_patched_funcs.contains(target)) {
            error_param = replacement_text(replacement.base_section_vrom, replacement.base_vram);
            return CodeModLoadError::BaseKilnConflict;
        }
        // A game function can have one replacement. The earlier one stays and its mod is named in
        // the error; a mod that lists the same target twice runs into its own entry.
        auto existing = patched_funcs.find(target);
        if (existing != patched_funcs.end()) {
            error_param = existing->second.mod_id;
            return CodeModLoadError::ModConflict;
        }
        // The original bytes are recorded before patch_func writes over them. If patching fails,
        // the entry already exists, so unload_mods can put the bytes back.
        PatchData& saved = patched_funcs[target];
        std::memcpy(saved.replaced_bytes.data(), reinterpret_cast<const void*>(target), saved.replaced_bytes.size());
        saved.mod_id = mod.manifest.mod_id;
        if (!patch_func(target, handle.get_function_handle(replacement.func_index))) {
            error_param.clear();
            return CodeModLoadError::InternalError;
        }
    }
    return CodeModLoadError::Good;
}
