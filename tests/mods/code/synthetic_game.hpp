// A small synthetic game for the mod loading tests: one code section of hand-assembled MIPS at
// ROM 0x1000 / 0x80000400 translated with the live generator, and one patch section whose only
// function stands in for the game function `patched`. Its entry returns
// value() + hooked() + patched() = 10 + 100 + 7. `switched` (not called by the entry) returns 1, 2
// or 3 through a jump table after it for the byte offset 0, 4 or 8 in t1; `tail` (not called
// either) ends in a tail call, to `value` when a0 is 0 and to `hooked` otherwise.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "crucible/context.hpp"
#include "crucible/live_generator.hpp"
#include "crucible/mod_symbols.hpp"
#include "guest_memory.hpp"
#include "kiln/functions.hpp"
#include "kiln/game.hpp"
#include "kiln/overlays.hpp"
#include "mips_program.hpp"

namespace mod_code_test {

using namespace translate_test;

constexpr uint32_t s0 = 16;
constexpr uint32_t game_rom = 0x1000;
constexpr uint32_t game_ram = 0x80000400;
constexpr uint32_t entry_vram = 0x80000400;
constexpr uint32_t value_vram = 0x80000440;
constexpr uint32_t hooked_vram = 0x80000450;
constexpr uint32_t second_vram = 0x80000460;
constexpr uint32_t patched_vram = 0x80000470;
constexpr uint32_t switched_vram = 0x80000480;
constexpr uint32_t switch_table = 0x800004B0;
constexpr uint32_t tail_vram = 0x800004C0;
constexpr uint32_t patch_rom = 0x0;
constexpr uint32_t patch_ram = 0x80801000;
constexpr uint64_t stack_top = 0xFFFFFFFF80200000ull;

// Leaves the runtime without game or patch sections (their tables are about to go).
inline void forget_game() {
    kiln::overlays::register_overlays({nullptr, 0, 0}, {nullptr, 0});
    kiln::overlays::register_patches(nullptr, 0, nullptr, 0);
}

inline Crucible::LiveGeneratorOutput translate(const Crucible::Context& context) {
    Crucible::LiveGeneratorInputs inputs{};
    inputs.get_function = get_function;
    inputs.switch_error = [](const char*, uint32_t, uint32_t) { std::abort(); }; // every index is in range
    Crucible::LiveGenerator generator(context.functions.size(), inputs);
    for (size_t i = 0; i < context.functions.size(); i++) {
        std::ostringstream text;
        EXPECT_TRUE(Crucible::recompile_function_live(generator, context, i, text, {}, false));
    }
    return generator.finish();
}

// Functions padded to four instructions so that each has a record of its own size.
inline std::vector<uint32_t> returning(int32_t value) {
    return {mips::jr(ra), mips::addiu(v0, zero, value), mips::nop, mips::nop};
}

class SyntheticGame {
public:
    SyntheticGame() {
        ProgramBuilder builder(game_ram);
        builder.add_function("entry", {
            mips::addiu(sp, sp, -24), mips::sw(ra, 20, sp), mips::sw(s0, 16, sp),
            mips::jal(value_vram), mips::nop, mips::addu(s0, v0, zero),
            mips::jal(hooked_vram), mips::nop, mips::addu(s0, s0, v0),
            mips::jal(patched_vram), mips::nop, mips::addu(v0, s0, v0),
            mips::lw(s0, 16, sp), mips::lw(ra, 20, sp), mips::jr(ra), mips::addiu(sp, sp, 24),
        });
        builder.add_function("value", returning(10));
        builder.add_function("hooked", returning(100));
        builder.add_function("second", returning(1000));
        builder.add_function("patched", returning(5)); // the built-in patch returns 7
        builder.add_function("switched", {
            mips::lui(t0, (switch_table + 0x8000) >> 16), mips::addu(t0, t0, t1),
            mips::lw(t0, static_cast<int16_t>(switch_table & 0xFFFF), t0), mips::jr(t0), mips::nop,
            mips::jr(ra), mips::addiu(v0, zero, 1),
            mips::jr(ra), mips::addiu(v0, zero, 2),
            mips::jr(ra), mips::addiu(v0, zero, 3),
            mips::nop,
        });
        builder.add_data({switched_vram + 4 * 5, switched_vram + 4 * 7, switched_vram + 4 * 9, 0});
        builder.add_function("tail", {mips::beq(a0, zero, tail_vram, value_vram), mips::nop, mips::j(hooked_vram),
                                      mips::nop});
        game = builder.build();
        game.lookup_all_calls = true; // calls reach the entries the function map names
        for (Crucible::Function& function : game.functions) {
            function.rom += game_rom;
        }
        game_code = translate(game);

        ProgramBuilder patch_builder(patch_ram);
        patch_builder.add_function("patched_patch", returning(7));
        Crucible::Context patch = patch_builder.build();
        patch_code = translate(patch);
        patch_image = patch.rom;

        image.assign(game_rom, 0);
        image.insert(image.end(), game.rom.begin(), game.rom.end());

        for (size_t i = 0; i < game.functions.size(); i++) {
            funcs.push_back({game_code.functions[i], game.functions[i].vram - game_ram,
                             static_cast<uint32_t>(game.functions[i].words.size() * 4)});
        }
        funcs[4].func = patch_code.functions[0];
        patch_funcs.push_back({patch_code.functions[0], 0, 16});
        section = {game_rom, game_ram, static_cast<uint32_t>(game.rom.size()), funcs.data(), funcs.size(),
                   relocs.data(), relocs.size(), 0};
        patch_section = {patch_rom, patch_ram, 16, patch_funcs.data(), 1, nullptr, 0, 0};

        entry.mod_game_id = "game1";
        entry.mod_rom_provider = [this] { return image; };
    }

    ~SyntheticGame() { forget_game(); }
    SyntheticGame(const SyntheticGame&) = delete;
    SyntheticGame& operator=(const SyntheticGame&) = delete;

    // Makes this the running game, as the boot does before loading mods.
    void install() {
        kiln::overlays::register_overlays({&section, 1, total_sections}, {nullptr, 0});
        kiln::overlays::register_patches(reinterpret_cast<const char*>(patch_image.data()), patch_image.size(),
                                         &patch_section, 1);
        kiln::overlays::init_overlays();
        load_overlays(game_rom, static_cast<int32_t>(game_ram), section.size);
    }

    kiln_func_t native(uint32_t vram) const {
        for (const FuncEntry& func : funcs) {
            if (func.offset == vram - game_ram) {
                return func.func;
            }
        }
        return nullptr;
    }

    // Runs the entry; returns v0 and checks the callee-saved registers came back.
    uint32_t run(uint8_t* rdram) const {
        kiln_context ctx{};
        ctx.r29 = stack_top;
        ctx.r16 = 0x1234;
        funcs[0].func(rdram, &ctx);
        EXPECT_EQ(ctx.r16, 0x1234u);
        EXPECT_EQ(ctx.r29, stack_top);
        return static_cast<uint32_t>(ctx.r2);
    }

    Crucible::Context game;
    Crucible::LiveGeneratorOutput game_code;
    Crucible::LiveGeneratorOutput patch_code;
    std::vector<uint8_t> image;
    std::vector<uint8_t> patch_image;
    std::vector<FuncEntry> funcs;
    std::vector<FuncEntry> patch_funcs;
    std::vector<RelocEntry> relocs;
    SectionTableEntry section{};
    size_t total_sections = 1; // the game's section list, sections without functions included
    SectionTableEntry patch_section{};
    kiln::GameEntry entry;
};

// The first 16 bytes of every function of the game and the patch code.
inline std::vector<std::array<uint8_t, 16>> entry_bytes(const SyntheticGame& game) {
    std::vector<std::array<uint8_t, 16>> bytes;
    for (const FuncEntry& func : game.funcs) {
        std::array<uint8_t, 16>& entry = bytes.emplace_back();
        std::memcpy(entry.data(), reinterpret_cast<const void*>(func.func), entry.size());
    }
    return bytes;
}

// A mod's code: functions assembled at 0x80000000 in one section, with the symbol records that
// tests add, written as the two files of a code mod.
struct ModCode {
    ProgramBuilder builder{0x80000000};
    std::vector<Crucible::FunctionReplacement> replacements;
    std::vector<Crucible::FunctionHook> hooks;
    std::vector<std::pair<std::string, std::string>> imports; // (dependency, name)
    std::vector<std::string> events;
    std::vector<std::pair<std::string, std::string>> callbacks; // function name -> (dependency:event)
    std::vector<std::string> callback_functions;
    std::vector<std::string> exports;
    std::vector<Crucible::Reloc> relocs;
    std::vector<Crucible::ReferenceSection> reference_sections; // the game's, for relocations into it
    uint32_t section_size = 0; // 0: the code's size
    uint32_t bss_size = 0;
    uint32_t vram_shift = 0; // moves the section and its functions by this many bytes

    uint32_t add(const std::string& name, const std::vector<uint32_t>& code) {
        uint32_t address = builder.next_address();
        builder.add_function(name, code);
        return address;
    }

    size_t index_of(const Crucible::Context& context, const std::string& name) const {
        return context.functions_by_name.at(name);
    }

    Crucible::Context context() const {
        Crucible::Context context = builder.build();
        Crucible::Section& section = context.sections[0];
        if (section_size > section.size) {
            context.rom.resize(section_size, 0);
            section.size = section_size;
        }
        section.bss_size = bss_size;
        section.vram += vram_shift;
        for (Crucible::Function& function : context.functions) {
            function.vram += vram_shift;
        }
        section.relocs = relocs;
        context.reference_sections = reference_sections;
        auto dependency = [&](const std::string& name) {
            auto [it, added] = context.dependencies_by_name.try_emplace(name, context.dependencies_by_name.size());
            if (added) {
                context.dependency_event_indices.emplace_back();
                context.import_symbol_indices.emplace_back();
            }
            return it->second;
        };
        for (const auto& [from, name] : imports) {
            context.add_import_symbol(name, dependency(from));
        }
        for (size_t i = 0; i < callbacks.size(); i++) {
            size_t event_index = 0;
            context.add_dependency_event(callbacks[i].second, dependency(callbacks[i].first), event_index);
            context.add_callback(event_index, index_of(context, callback_functions[i]));
        }
        for (const std::string& name : exports) {
            context.exported_functions.push_back(index_of(context, name));
        }
        for (const std::string& name : events) {
            context.add_event_symbol(name);
        }
        context.replacements = replacements;
        context.hooks = hooks;
        return context;
    }

    std::string symbols() const {
        Crucible::Context built = context();
        std::vector<uint8_t> bytes = Crucible::symbols_to_bin_v1(built);
        return {bytes.begin(), bytes.end()};
    }
    std::string binary() const {
        Crucible::Context built = context();
        return {built.rom.begin(), built.rom.end()};
    }
};

} // namespace mod_code_test
