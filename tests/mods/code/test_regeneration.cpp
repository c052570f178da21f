// The list of hooked game functions to rebuild and the symbol context made from it.
#include <gtest/gtest.h>

#include "crucible/context.hpp"
#include "kiln/mod_regeneration.hpp"
#include "synthetic_game.hpp"

namespace mods = kiln::mods;
using namespace mod_code_test;

namespace {

// Appends the entries in the order written and does no sorting, so a test has to list them in
// ascending order itself, with a function's entry hook before its return hook. Each tuple holds
// the section's ROM address, the function's address, whether the hook runs at the return, and the
// hook slot.
mods::SortedHooks hooks(std::initializer_list<std::tuple<uint32_t, uint32_t, bool, size_t>> list) {
    mods::SortedHooks sorted;
    for (const auto& [rom, vram, at_return, slot] : list) {
        sorted.push_back({{rom, vram, at_return}, slot});
    }
    return sorted;
}

} // namespace

TEST(RegenerationList, EntryAndReturnOfOneFunctionShareIt) {
    SyntheticGame game;
    game.install();
    mods::RegeneratedList list;
    auto errors = mods::build_regen_list(mods::RegeneratedCode::Game,
                                         hooks({{game_rom, hooked_vram, false, 3}, {game_rom, hooked_vram, true, 5}}),
                                         kiln::overlays::get_vrom_to_section_map(), {}, list);
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(list.sections.size(), 1u);
    ASSERT_EQ(list.functions.size(), 1u);
    // Functions are recorded relative to their section, so the offset is the function's address
    // minus the address the section was linked at.
    EXPECT_EQ(list.functions[0].section_offset, hooked_vram - game_ram);
    EXPECT_EQ(list.functions[0].size, 16u);
    EXPECT_EQ(list.func_ptrs, std::vector<kiln_func_t>{game.native(hooked_vram)});
    // Both maps go from an index in list.functions to a hook slot. The two hooks share function 0,
    // so slot 3 appears under key 0 here and slot 5 under the same key in the return map.
    EXPECT_EQ(list.entry_func_hooks, (std::unordered_map<size_t, size_t>{{0, 3}}));
    EXPECT_EQ(list.return_func_hooks, (std::unordered_map<size_t, size_t>{{0, 5}}));
}

TEST(RegenerationList, FunctionsOfOneSectionInAddressOrderWithTheirRelocations) {
    SyntheticGame game;
    // Relocations before, inside each function and after them.
    game.relocs = {{0x00, 0, 0, 4}, {0x54, 0x10, 0, 5}, {0x58, 0x10, 0, 6}, {0x60, 0x40, 0, 4}, {0x74, 0, 0, 4}};
    // The section keeps a raw pointer and a count, so the vector must be complete here and must
    // not grow afterwards.
    game.section.relocs = game.relocs.data();
    game.section.num_relocs = game.relocs.size();
    game.install();
    mods::BasePatchedFuncs base_patched = kiln::overlays::get_base_patched_funcs();
    mods::RegeneratedList list;
    auto errors = mods::build_regen_list(
        mods::RegeneratedCode::Game,
        hooks({{game_rom, hooked_vram, false, 0}, {game_rom, second_vram, true, 1}, {game_rom, patched_vram, false, 2}}),
        kiln::overlays::get_vrom_to_section_map(), base_patched, list);
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(list.sections.size(), 1u);
    EXPECT_TRUE(list.sections[0].relocatable);
    // Three hooks give only two functions, because the one at patched_vram is set aside in
    // base_patched_hooks.
    ASSERT_EQ(list.functions.size(), 2u);
    EXPECT_EQ(list.functions[0].section_offset, hooked_vram - game_ram);
    EXPECT_EQ(list.functions[1].section_offset, second_vram - game_ram);
    ASSERT_EQ(list.relocs.size(), 3u); // the built-in patch function's relocation is not taken
    // The relocations at 0x00 and 0x74 drop out and the kept ones stay in ascending offset order.
    EXPECT_EQ(list.relocs[0].section_offset, 0x54u);
    EXPECT_EQ(list.relocs[1].section_offset, 0x58u);
    EXPECT_EQ(list.relocs[2].section_offset, 0x60u);
    // The hook on the function a built-in patch implements waits for the patch code stage.
    ASSERT_EQ(list.base_patched_hooks.size(), 1u);
    EXPECT_EQ(list.base_patched_hooks[0].slot, 2u);
    EXPECT_EQ(list.base_patched_hooks[0].patch.patch_section, 0u);
}

TEST(RegenerationList, FunctionWithoutCodeIsNotHookable) {
    SyntheticGame game;
    // Changed before install(), so the function at second_vram is already without code when the
    // list is built.
    game.funcs[3].rom_size = 0;
    game.install();
    mods::RegeneratedList list;
    auto errors = mods::build_regen_list(mods::RegeneratedCode::Game, hooks({{game_rom, second_vram, false, 0}}),
                                         kiln::overlays::get_vrom_to_section_map(), {}, list);
    ASSERT_EQ(errors.size(), 1u);
    // The hook list carries slots and no mod ids, so the error cannot name a mod.
    EXPECT_EQ(errors[0].mod_id, "");
    EXPECT_EQ(errors[0].error_param, "Function is not hookable:section: 0x1000 func: 0x80000460");
}

TEST(RegenerationList, ContextNamesSectionsAndFunctionsByPosition) {
    mods::RegeneratedList list;
    std::vector<uint8_t> code(0x400, 0);
    for (uint32_t s = 0; s < 3; s++) {
        // The function start is taken before the section's own functions are added. With one, one
        // and three functions, the sections start at indices 0, 1 and 2.
        list.sections.push_back({0x100 * s, 0x80000000 + 0x1000 * s, static_cast<uint16_t>(s), list.functions.size(),
                                 list.relocs.size(), s == 1});
        for (uint32_t f = 0; f < (s == 2 ? 3u : 1u); f++) {
            list.functions.push_back({0x10 * f, 8});
        }
    }
    // All three sections start at relocation 0, so the ranges of the first two are empty and the
    // last one, running to the end of the list, gets this entry.
    list.relocs.push_back({0x4, 7, 0x20, 4});
    list.sections[2].first_reloc = 0; // the one relocation belongs to the last section
    list.sections[1].first_reloc = 0;
    list.sections[0].first_reloc = 0;
    code[0x220] = 0x12; // first byte of the fifth function (third section at rom 0x200, offset 0x20)
    Crucible::Context context;
    ASSERT_TRUE(mods::context_from_regenerated_list(list, code, context));
    ASSERT_EQ(context.sections.size(), 3u);
    EXPECT_EQ(context.sections[2].name, "patch_section_2");
    ASSERT_EQ(context.functions.size(), 5u);
    EXPECT_EQ(context.functions[4].name, "patch_function_4");
    // Section address 0x80002000 plus offset 0x20; the ROM address is 0x200 + 0x20 in the same
    // way.
    EXPECT_EQ(context.functions[4].vram, 0x80002020u);
    EXPECT_EQ(context.functions[4].rom, 0x220u);
    EXPECT_EQ(context.functions[4].section_index, 2u);
    ASSERT_EQ(context.functions[4].words.size(), 2u);
    // On a little-endian host the low byte of a word is its first byte in memory, so this fails if
    // the words are byte-swapped on the way in.
    EXPECT_EQ(context.functions[4].words[0] & 0xFF, 0x12u); // the bytes as they lie in the image
    EXPECT_EQ(context.section_functions[2], (std::vector<size_t>{2, 3, 4}));
    EXPECT_TRUE(context.sections[1].relocatable);
    ASSERT_EQ(context.sections[2].relocs.size(), 1u);
    const Crucible::Reloc& reloc = context.sections[2].relocs[0];
    // The context holds full addresses where the list holds section offsets: 0x80002000 + 0x4.
    EXPECT_EQ(reloc.address, 0x80002004u);
    EXPECT_EQ(reloc.target_section, 7u);
    EXPECT_TRUE(reloc.reference_symbol);

    // Code beyond the image refuses the list.
    list.functions[4].size = 0x400;
    EXPECT_FALSE(mods::context_from_regenerated_list(list, code, context));
}
