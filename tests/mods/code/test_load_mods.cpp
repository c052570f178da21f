// Loading mod code at game start on a synthetic game: replacements, hooks, imports, events, the
// layout of mod code in guest memory, every loading error, and that every failure (and
// unloading) puts the game back as it was.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "kiln/memory.hpp"
#include "kiln/mod_context.hpp"
#include "kiln/mod_dispatch.hpp"
#include "kiln/version.hpp"
#include "mod_test_support.hpp"
#include "synthetic_game.hpp"

namespace mods = kiln::mods;
using namespace mod_code_test;
using mod_test::json;

namespace {

constexpr uint32_t entry_counter = 0x80300000;
constexpr uint32_t return_counter = 0x80300004;

// A hook body: counts its calls in a guest word and clobbers v0 and s0.
std::vector<uint32_t> counting(uint32_t counter) {
    return {mips::lui(t0, counter >> 16), mips::lw(t1, static_cast<int32_t>(counter & 0xFFFF), t0),
            mips::addiu(t1, t1, 1),       mips::sw(t1, static_cast<int32_t>(counter & 0xFFFF), t0),
            mips::addiu(v0, zero, 0x55),  mips::addiu(s0, zero, 0x66),
            mips::jr(ra),                 mips::nop};
}

// Calls through a relocation at the jal (import or event) and returns what the callee left in v0.
std::vector<uint32_t> calling() {
    return {mips::addiu(sp, sp, -24), mips::sw(ra, 20, sp), mips::jal(0), mips::nop,
            mips::lw(ra, 20, sp),     mips::jr(ra),         mips::addiu(sp, sp, 24), mips::nop};
}

Crucible::Reloc call_reloc(uint32_t address, uint16_t target_section, uint32_t symbol_index) {
    return {address + 8, 0, symbol_index, target_section, Crucible::RelocType::R_MIPS_26, true};
}

// The replacement of `value` and hooks at the entry and return of `hooked`.
ModCode replacing_and_hooking_mod() {
    ModCode code;
    code.add("my_value", returning(20));
    code.add("on_entry", counting(entry_counter));
    code.add("on_return", counting(return_counter));
    code.replacements.push_back({0, game_rom, value_vram, 0});
    code.hooks.push_back({1, game_rom, hooked_vram, 0});
    code.hooks.push_back({2, game_rom, hooked_vram, 1});
    return code;
}

// Hooks at the entry and return of the function at `vram`, counting their calls.
ModCode counting_hooks_on(uint32_t vram) {
    ModCode code;
    code.add("on_entry", counting(entry_counter));
    code.add("on_return", counting(return_counter));
    code.hooks.push_back({0, game_rom, vram, 0});
    code.hooks.push_back({1, game_rom, vram, 1});
    return code;
}

// A context over its own folders, the synthetic game installed and guest memory.
struct Loader {
    Loader() {
        saved_version = kiln::get_project_version();
        kiln::set_project_version({1, 2, 5, ""});
        folder.context->register_game("game1");
        folder.context->register_game("game2");
        game.install();
        original_bytes = entry_bytes(game);
    }
    ~Loader() {
        folder.context->unload_mods();
        kiln::set_project_version(saved_version);
    }

    void add(const std::string& id, const ModCode& code, json extra = json::object()) {
        add_files(id, {{"mod.json", mod_test::manifest(id, "game1", extra)},
                       {"mod_syms.bin", code.symbols()},
                       {"mod_binary.bin", code.binary()}});
    }
    void add_files(const std::string& id, const mod_test::Files& files) {
        mod_test::write_folder_mod(folder.mods() / id, files);
    }

    std::vector<mods::ModLoadErrorDetails> load() {
        EXPECT_TRUE(folder.scan().empty()) << folder.scan_output;
        folder.context->load_mods_config();
        return load_again();
    }
    std::vector<mods::ModLoadErrorDetails> load_again() {
        testing::internal::CaptureStdout();
        auto errors = folder.context->load_mods(game.entry, memory.rdram(), 0x81000000, ram_used);
        output = testing::internal::GetCapturedStdout();
        return errors;
    }

    mods::ModHandle& mod(const std::string& id) {
        for (size_t i = 0; i < folder.context->num_opened_mods(); i++) {
            if (folder.context->get_mod_id(i) == id) {
                return folder.context->get_opened_mod(i);
            }
        }
        throw std::runtime_error("no mod " + id);
    }
    size_t index_of(const std::string& id) {
        for (size_t i = 0; i < folder.context->num_opened_mods(); i++) {
            if (folder.context->get_mod_id(i) == id) {
                return i;
            }
        }
        return static_cast<size_t>(-1);
    }
    kiln_func_t function(const std::string& id, size_t index) {
        return std::get<kiln_func_t>(mod(id).code_handle->get_function_handle(index));
    }

    // Nothing of a load is left: entries, tables and state as before any load.
    void expect_unloaded() {
        EXPECT_EQ(entry_bytes(game), original_bytes);
        EXPECT_EQ(folder.context->num_patched_funcs(), 0u);
        EXPECT_EQ(folder.context->num_regeneration_patches(), 0u);
        EXPECT_TRUE(folder.context->get_hook_slots().empty());
        EXPECT_EQ(mods::num_registered_events(), 0u);
        EXPECT_EQ(mods::num_registered_hook_slots(), 0u);
        EXPECT_EQ(folder.context->get_active_game(), static_cast<size_t>(-1));
        EXPECT_EQ(game.run(memory.rdram()), 117u);
    }

    uint32_t word(uint32_t address) { return kiln::guest_u32(memory.rdram(), address); }

    mod_test::ContextFolder folder;
    SyntheticGame game;
    test_support::GuestMemory memory;
    std::vector<std::array<uint8_t, 16>> original_bytes;
    uint32_t ram_used = 0xFFFFFFFF;
    std::string output;
    kiln::Version saved_version;
};

std::string texts(const std::vector<mods::ModLoadErrorDetails>& errors) {
    std::string text;
    for (const auto& error : errors) {
        text += error.mod_id + " " + std::to_string(static_cast<int>(error.error)) + " " + error.error_param + "\n";
    }
    return text;
}

} // namespace

TEST(LoadMods, ReplacementAndHooksChangeTheResultUntilUnloaded) {
    Loader loader;
    ASSERT_EQ(loader.game.run(loader.memory.rdram()), 117u);
    loader.add("alpha", replacing_and_hooking_mod());
    auto errors = loader.load();
    ASSERT_TRUE(errors.empty()) << texts(errors);
    EXPECT_NE(loader.output.find("Loading mod alpha\n"), std::string::npos);
    EXPECT_EQ(loader.folder.context->get_active_game(), 0u);
    EXPECT_EQ(loader.ram_used, 0x450u); // 0x50 bytes of code, rounded, plus 1024

    // 20 from the replacement; the hooks count and leave the hooked function's result alone.
    EXPECT_EQ(loader.game.run(loader.memory.rdram()), 127u);
    EXPECT_EQ(loader.word(entry_counter), 1u);
    EXPECT_EQ(loader.word(return_counter), 1u);
    // The mod's functions are in the function map at their placed addresses.
    EXPECT_EQ(get_function(static_cast<int32_t>(0x81000000)), loader.function("alpha", 0));

    // A second load while replacements are in place does nothing.
    EXPECT_TRUE(loader.load_again().empty());
    EXPECT_EQ(loader.output, "Mods already loaded!\n");

    loader.folder.context->unload_mods();
    loader.expect_unloaded();
    EXPECT_EQ(loader.word(entry_counter), 1u);
}

// The game jumps into the code of loaded mods: a scan of the mods folder (or closing the mods)
// leaves them open until they are unloaded, and the scan says why.
TEST(LoadMods, LoadedModsStayOpenUntilUnloaded) {
    Loader loader;
    ModCode code;
    code.add("mine", returning(30));
    code.replacements.push_back({0, game_rom, value_vram, 0});
    loader.add("alpha", code);
    ASSERT_TRUE(loader.load().empty());
    EXPECT_EQ(loader.game.run(loader.memory.rdram()), 137u);
    loader.add("beta", code, {{"enabled_by_default", false}});

    auto errors = loader.folder.scan();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_path, loader.folder.mods());
    EXPECT_EQ(errors[0].error, mods::ModOpenError::ModsLoaded);
    EXPECT_EQ(errors[0].error_param, "");
    loader.folder.context->close_mods();
    EXPECT_EQ(loader.folder.context->num_opened_mods(), 1u);
    EXPECT_TRUE(loader.folder.context->is_mod_enabled("alpha"));
    // Code made afterwards, as the running game makes when it translates more of itself.
    std::vector<std::unique_ptr<SyntheticGame>> others;
    for (int i = 0; i < 4; i++) {
        others.push_back(std::make_unique<SyntheticGame>());
    }
    EXPECT_EQ(loader.game.run(loader.memory.rdram()), 137u);

    loader.folder.context->unload_mods();
    EXPECT_TRUE(loader.folder.scan().empty());
    EXPECT_EQ(loader.folder.context->num_opened_mods(), 2u);
}

TEST(LoadMods, HooksAloneAlsoCountAsLoaded) {
    Loader loader;
    ModCode code;
    code.add("on_entry", counting(entry_counter));
    code.hooks.push_back({0, game_rom, hooked_vram, 0});
    loader.add("alpha", code);
    ASSERT_TRUE(loader.load().empty());
    EXPECT_EQ(loader.folder.context->num_patched_funcs(), 0u);
    EXPECT_EQ(loader.folder.context->num_regeneration_patches(), 1u);
    EXPECT_TRUE(loader.load_again().empty());
    EXPECT_EQ(loader.output, "Mods already loaded!\n");
    EXPECT_EQ(loader.game.run(loader.memory.rdram()), 117u);
    EXPECT_EQ(loader.word(entry_counter), 1u);
}

// Mods that only listen to events patch nothing in the game: a second load is refused all the
// same, leaving the loaded code, its callback (once) and the memory it takes as they were.
TEST(LoadMods, CallbacksAloneAlsoCountAsLoaded) {
    static const char* const base_events[] = {"test_base_event", nullptr};
    kiln::overlays::register_base_events(base_events);
    Loader loader;
    ModCode code;
    code.add("on_base", counting(entry_counter));
    code.callbacks = {{"*", "test_base_event"}};
    code.callback_functions = {"on_base"};
    loader.add("alpha", code);
    auto errors = loader.load();
    ASSERT_TRUE(errors.empty()) << texts(errors);
    EXPECT_EQ(loader.folder.context->num_patched_funcs(), 0u);
    EXPECT_EQ(loader.folder.context->num_regeneration_patches(), 0u);
    const uint32_t ram_used = loader.ram_used;
    const kiln_func_t on_base = loader.function("alpha", 0);

    EXPECT_TRUE(loader.load_again().empty());
    EXPECT_EQ(loader.output, "Mods already loaded!\n");
    EXPECT_EQ(loader.ram_used, ram_used);
    EXPECT_EQ(loader.function("alpha", 0), on_base);
    kiln_context ctx{};
    ctx.r29 = stack_top;
    kiln_trigger_event(loader.memory.rdram(), &ctx,
                       static_cast<uint32_t>(kiln::overlays::get_base_event_index("test_base_event")));
    EXPECT_EQ(loader.word(entry_counter), 1u) << "the callback runs once";
}

TEST(LoadMods, HookOnABuiltInPatchFunctionIsRebuiltFromThePatchCode) {
    Loader loader;
    loader.add("alpha", counting_hooks_on(patched_vram));
    auto errors = loader.load();
    ASSERT_TRUE(errors.empty()) << texts(errors);
    EXPECT_EQ(loader.game.run(loader.memory.rdram()), 117u); // 7 from the patch code, not 5 from the game's
    EXPECT_EQ(loader.word(entry_counter), 1u);
    EXPECT_EQ(loader.word(return_counter), 1u);
    loader.folder.context->unload_mods();
    loader.expect_unloaded();
}

// A hooked function that dispatches through a jump table in its section is rebuilt with the
// table: each case gives its own result, with the hooks around it.
TEST(LoadMods, HookedFunctionWithAJumpTableKeepsItsCases) {
    Loader loader;
    loader.add("alpha", counting_hooks_on(switched_vram));
    testing::internal::CaptureStderr();
    auto errors = loader.load();
    std::string errors_text = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(errors.empty()) << texts(errors) << errors_text;
    const kiln_func_t switched = loader.game.native(switched_vram);
    for (uint32_t index = 0; index < 3; index++) {
        kiln_context ctx{};
        ctx.r29 = stack_top;
        ctx.r9 = 4 * index;
        switched(loader.memory.rdram(), &ctx);
        EXPECT_EQ(ctx.r2, index + 1) << "case " << index;
        EXPECT_EQ(loader.word(entry_counter), index + 1) << "case " << index;
        EXPECT_EQ(loader.word(return_counter), index + 1) << "case " << index;
    }
    loader.folder.context->unload_mods();
    loader.expect_unloaded();
}

// A hooked function whose tail calls go to functions nobody hooked is rebuilt with them: each way
// out reaches its function, with the hooks around it.
TEST(LoadMods, HookedFunctionWithTailCallsKeepsThem) {
    Loader loader;
    loader.add("alpha", counting_hooks_on(tail_vram));
    testing::internal::CaptureStderr();
    auto errors = loader.load();
    std::string errors_text = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(errors.empty()) << texts(errors) << errors_text;
    const kiln_func_t tail = loader.game.native(tail_vram);
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 10}, {1, 100}}; // a0, result
    uint32_t calls = 0;
    for (const auto& [a0_value, result] : cases) {
        kiln_context ctx{};
        ctx.r29 = stack_top;
        ctx.r4 = a0_value;
        tail(loader.memory.rdram(), &ctx);
        calls++;
        EXPECT_EQ(ctx.r2, result) << "a0 " << a0_value;
        EXPECT_EQ(loader.word(entry_counter), calls) << "a0 " << a0_value;
        EXPECT_EQ(loader.word(return_counter), calls) << "a0 " << a0_value;
    }
    loader.folder.context->unload_mods();
    loader.expect_unloaded();
}

// The same for a built-in patch function rebuilt from the patch code whose tail call goes to a
// runtime function (a manual patch symbol, reached through its relocation).
TEST(LoadMods, HookedPatchFunctionWithATailCallToARuntimeFunctionKeepsIt) {
    constexpr uint32_t runtime_address = 0x8F0000F0;
    static const bool registered = [] {
        static const ManualPatchSymbol symbols[] = {
            {runtime_address, [](uint8_t*, kiln_context* ctx) { ctx->r2 = 7; }}, {0, nullptr}};
        kiln::overlays::register_manual_patch_symbols(symbols);
        return true;
    }();
    ASSERT_TRUE(registered);
    Loader loader;
    const std::vector<uint32_t> words = {mips::j(runtime_address), mips::nop, mips::nop, mips::nop};
    for (size_t i = 0; i < words.size(); i++) {
        for (int b = 0; b < 4; b++) {
            loader.game.patch_image[i * 4 + b] = static_cast<uint8_t>(words[i] >> (24 - 8 * b));
        }
    }
    static const RelocEntry reloc{0, runtime_address, kiln::overlays::manual_patch_symbol_section, 4};
    loader.game.patch_section.relocs = const_cast<RelocEntry*>(&reloc);
    loader.game.patch_section.num_relocs = 1;
    loader.game.install();
    loader.add("alpha", counting_hooks_on(patched_vram));
    testing::internal::CaptureStderr();
    auto errors = loader.load();
    std::string errors_text = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(errors.empty()) << texts(errors) << errors_text;
    EXPECT_EQ(loader.game.run(loader.memory.rdram()), 117u);
    EXPECT_EQ(loader.word(entry_counter), 1u);
    EXPECT_EQ(loader.word(return_counter), 1u);
    loader.folder.context->unload_mods();
    loader.expect_unloaded();
}

// The game's section list may hold sections without functions, so a code section's slot in the
// section addresses can differ from its place among the code sections: mod code addressing game
// data through its relocations reaches the section where it lies.
// Relocations are matched to instructions in address order, whatever order the symbol file lists
// them in: f reads the first of two words after the code, g adds both.
TEST(LoadMods, RelocationsListedOutOfAddressOrderStillApply) {
    using Crucible::RelocType;
    auto local = [](uint32_t address, uint32_t target, RelocType type) {
        return Crucible::Reloc{address, target, 0, 0, type, false};
    };
    const Crucible::Reloc f_hi = local(0x80000000, 0x30, RelocType::R_MIPS_HI16);
    const Crucible::Reloc f_lo = local(0x80000004, 0x30, RelocType::R_MIPS_LO16);
    const Crucible::Reloc g_hi1 = local(0x80000010, 0x30, RelocType::R_MIPS_HI16);
    const Crucible::Reloc g_hi2 = local(0x80000014, 0x34, RelocType::R_MIPS_HI16);
    const Crucible::Reloc g_lo1 = local(0x80000018, 0x30, RelocType::R_MIPS_LO16);
    const Crucible::Reloc g_lo2 = local(0x8000001C, 0x34, RelocType::R_MIPS_LO16);
    struct Case {
        const char* what;
        std::vector<Crucible::Reloc> relocs;
    };
    const std::vector<Case> cases = {
        {"each high half just before its low half", {f_hi, f_lo, g_hi1, g_lo1, g_hi2, g_lo2}},
        {"last first", {g_lo2, g_lo1, g_hi2, g_hi1, f_lo, f_hi}},
    };
    for (const Case& c : cases) {
        Loader loader;
        ModCode code;
        code.add("f", {mips::lui(v0, 0), mips::addiu(v0, v0, 0), mips::jr(ra), mips::lw(v0, 0, v0)});
        code.add("g", {mips::lui(v0, 0), mips::lui(t0, 0), mips::addiu(v0, v0, 0), mips::addiu(t0, t0, 0),
                       mips::lw(v0, 0, v0), mips::lw(t0, 0, t0), mips::jr(ra), mips::addu(v0, v0, t0)});
        code.builder.add_data({5, 7});
        code.relocs = c.relocs;
        loader.add("alpha", code);
        testing::internal::CaptureStderr();
        auto errors = loader.load();
        std::string errors_text = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(errors.empty()) << c.what << "\n" << texts(errors) << errors_text;
        for (auto [function, expected] : {std::pair{size_t{0}, 5u}, std::pair{size_t{1}, 12u}}) {
            kiln_context ctx{};
            ctx.r29 = stack_top;
            loader.function("alpha", function)(loader.memory.rdram(), &ctx);
            EXPECT_EQ(static_cast<uint32_t>(ctx.r2), expected) << c.what << ", function " << function;
        }
    }
}

TEST(LoadMods, ModCodeAddressesGameDataInItsSection) {
    Loader loader;
    loader.game.section.index = 1; // slot 0: a section without functions
    loader.game.total_sections = 2;
    loader.game.install();
    ModCode code;
    code.add("read_game_word", {mips::lui(v0, 0), mips::lw(v0, 0, v0), mips::jr(ra), mips::nop});
    code.reference_sections = {{game_rom, game_ram, loader.game.section.size, true}};
    const uint32_t offset = value_vram - game_ram;
    code.relocs = {{0x80000000, offset, 0, 0, Crucible::RelocType::R_MIPS_HI16, true},
                   {0x80000004, offset, 0, 0, Crucible::RelocType::R_MIPS_LO16, true}};
    loader.add("alpha", code);
    auto errors = loader.load();
    ASSERT_TRUE(errors.empty()) << texts(errors);
    kiln::guest_u32(loader.memory.rdram(), value_vram) = 0x1234ABCD;
    kiln_context ctx{};
    ctx.r29 = stack_top;
    loader.function("alpha", 0)(loader.memory.rdram(), &ctx);
    EXPECT_EQ(static_cast<uint32_t>(ctx.r2), 0x1234ABCDu);
}

// The same list for rebuilt game functions: their calls (relocations name sections by their slot)
// reach the functions of the section they name, and a relocatable section's jump tables are found
// where the section is.
TEST(LoadMods, HookedFunctionsOfASectionListedAfterOneWithoutFunctionsKeepTheirCallsAndCases) {
    Loader loader;
    loader.game.section.index = 1; // slot 0: a section without functions
    loader.game.total_sections = 2;
    // The entry's three calls, relocated into the section: it is relocatable.
    loader.game.relocs = {{0x0C, value_vram - game_ram, 1, 4},
                          {0x18, hooked_vram - game_ram, 1, 4},
                          {0x24, patched_vram - game_ram, 1, 4}};
    loader.game.section.relocs = loader.game.relocs.data();
    loader.game.section.num_relocs = loader.game.relocs.size();
    loader.game.install();
    ModCode code;
    code.add("on_entry", counting(entry_counter));
    code.add("on_switched", counting(return_counter));
    code.hooks.push_back({0, game_rom, entry_vram, 0});
    code.hooks.push_back({1, game_rom, switched_vram, 0});
    loader.add("alpha", code);
    testing::internal::CaptureStderr();
    auto errors = loader.load();
    std::string errors_text = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(errors.empty()) << texts(errors) << errors_text;
    EXPECT_EQ(loader.game.run(loader.memory.rdram()), 117u);
    EXPECT_EQ(loader.word(entry_counter), 1u);
    kiln_context ctx{};
    ctx.r29 = stack_top;
    ctx.r9 = 4;
    loader.game.native(switched_vram)(loader.memory.rdram(), &ctx);
    EXPECT_EQ(ctx.r2, 2u);
    EXPECT_EQ(loader.word(return_counter), 1u);
    loader.folder.context->unload_mods();
    loader.expect_unloaded();
}

TEST(LoadMods, TwoModsAreLaidOutOneAfterTheOther) {
    Loader loader;
    // One 0x100-byte section with 0x10 bytes of bss; the word at 0x40 points at the section's
    // byte 0x20 and is moved with it.
    ModCode code;
    code.add("f", returning(1));
    code.builder.add_data({0x11223344, 0x55667788, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80000020});
    code.section_size = 0x100;
    code.bss_size = 0x10;
    code.relocs.push_back({0x80000040, 0x20, 0, 0, Crucible::RelocType::R_MIPS_32, false});
    loader.add("alpha", code);
    loader.add("beta", code);
    // The bss bytes of both sections are left as they were.
    for (uint32_t address : {0x81000100u, 0x81000610u}) {
        for (uint32_t i = 0; i < 0x10; i += 4) {
            kiln::guest_u32(loader.memory.rdram(), address + i) = 0xA5A5A5A5;
        }
    }
    auto errors = loader.load();
    ASSERT_TRUE(errors.empty()) << texts(errors);
    EXPECT_EQ(loader.ram_used, 0xA20u);
    uint32_t first = loader.mod(loader.folder.context->get_mod_id(0)).section_load_addresses.at(0);
    uint32_t second = loader.mod(loader.folder.context->get_mod_id(1)).section_load_addresses.at(0);
    EXPECT_EQ(first, 0x81000000u);
    EXPECT_EQ(second, 0x81000510u);
    for (uint32_t base : {first, second}) {
        // Guest byte order: the big-endian bytes of the file at guest addresses (host byte ^ 3).
        EXPECT_EQ(kiln::guest_u8(loader.memory.rdram(), base + 0x10), 0x11);
        EXPECT_EQ(kiln::guest_u8(loader.memory.rdram(), base + 0x13), 0x44);
        EXPECT_EQ(loader.word(base + 0x14), 0x55667788u);
        EXPECT_EQ(loader.word(base + 0x40), base + 0x20);
        for (uint32_t i = 0; i < 0x10; i += 4) {
            EXPECT_EQ(loader.word(base + 0x100 + i), 0xA5A5A5A5u);
        }
    }
}

TEST(LoadMods, UnknownGameIsOneErrorAndChangesNothing) {
    Loader loader;
    loader.add("alpha", replacing_and_hooking_mod());
    loader.game.entry.mod_game_id = "other_game";
    auto errors = loader.load();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "other_game");
    EXPECT_EQ(errors[0].error, mods::ModLoadError::InvalidGame);
    EXPECT_EQ(errors[0].error_param, "");
    loader.expect_unloaded();
}

TEST(LoadMods, NoEnabledModLoadsNothing) {
    Loader loader;
    loader.add("alpha", replacing_and_hooking_mod(), {{"enabled_by_default", false}});
    EXPECT_TRUE(loader.load().empty());
    EXPECT_EQ(loader.ram_used, 0u);
    EXPECT_EQ(loader.folder.context->get_active_game(), 0u);
    EXPECT_EQ(loader.game.run(loader.memory.rdram()), 117u);
}

TEST(LoadMods, VersionAndDependencyErrors) {
    struct Case {
        const char* what;
        json alpha_extra;
        json beta_extra;
        std::vector<std::string> expected; // "mod error text"
    };
    const Case cases[] = {
        {"both too new: each reported", {{"minimum_kiln_version", "1.3.0"}}, {{"minimum_kiln_version", "2.0.0"}},
         {"alpha 2 1.3.0", "beta 2 2.0.0"}},
        {"dependency not for this game", {{"dependencies", {"beta"}}}, {{"game_id", "game2"}},
         {"alpha 3 beta"}},
        {"dependency too old", {{"dependencies", {"beta:1.4.0"}}}, {{"version", "1.3.9-rc"}},
         {"alpha 4 requires mod \"beta\" 1.4.0, got 1.3.9"}},
        {"newer major satisfies", {{"dependencies", {"beta:1.4.0"}}}, {{"version", "2.0.0"}}, {}},
        {"the same version satisfies", {{"dependencies", {"beta:1.4.0"}}}, {{"version", "1.4.0"}}, {}},
        {"a newer patch satisfies", {{"dependencies", {"beta:1.4.0"}}}, {{"version", "1.4.1"}}, {}},
        {"an older patch does not", {{"dependencies", {"beta:1.4.1"}}}, {{"version", "1.4.0"}},
         {"alpha 4 requires mod \"beta\" 1.4.1, got 1.4.0"}},
        {"the game and the mod itself are always there", {{"dependencies", {"*", ".:1.0.0", "beta"}}}, json::object(), {}},
    };
    ModCode code;
    code.add("f", returning(1));
    for (const Case& c : cases) {
        Loader loader;
        loader.add("alpha", code, c.alpha_extra);
        loader.add("beta", code, c.beta_extra);
        auto errors = loader.load();
        std::vector<std::string> got;
        for (const auto& error : errors) {
            got.push_back(error.mod_id + " " + std::to_string(static_cast<int>(error.error)) + " " + error.error_param);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected) << c.what;
        if (!c.expected.empty()) {
            loader.expect_unloaded();
        }
    }
}

// Code failures: each ends as error 5 with the code's text and the step's text, and undoes the
// load (a mod that would have loaded comes first, so there is something to undo).
TEST(LoadMods, CodeFailuresAreReportedAndUndone) {
    struct Case {
        const char* what;
        std::function<void(Loader&)> setup;
        std::string text;
        std::string mod_id = "zeta"; // empty for failures of rebuilding hooked functions
    };
    auto with = [](std::function<void(ModCode&)> change) {
        return [change](Loader& loader) {
            ModCode code;
            code.add("f", returning(3));
            code.add("g", returning(4));
            change(code);
            loader.add("zeta", code);
        };
    };
    const std::vector<Case> cases = {
        {"symbols without code",
         [](Loader& loader) {
             loader.add_files("zeta", {{"mod.json", mod_test::manifest("zeta")},
                                       {"mod_syms.bin", ModCode{}.symbols()}});
         },
         "Mod has a symbol file but no binary file"},
        {"not a symbol file",
         [](Loader& loader) {
             loader.add_files("zeta", {{"mod.json", mod_test::manifest("zeta")},
                                       {"mod_syms.bin", "junk"}, {"mod_binary.bin", ""}});
         },
         "Failed to parse mod symbol file"},
        {"unknown game export", with([](ModCode& code) { code.imports.push_back({"*", "nothing"}); }),
         "Imported function not found:*:nothing"},
        {"unknown own export", with([](ModCode& code) { code.imports.push_back({".", "nothing"}); }),
         "Imported function not found:.:nothing"},
        {"unknown base event",
         with([](ModCode& code) {
             code.callbacks.push_back({"*", "no_event"});
             code.callback_functions.push_back("f");
         }),
         "Event for callback not found:*:no_event"},
        {"missing section", with([](ModCode& code) { code.replacements.push_back({0, 0x2000, 0x80000400, 0}); }),
         "Function to be replaced does not exist:section: 0x2000 func: 0x80000400"},
        {"missing function", with([](ModCode& code) { code.replacements.push_back({0, game_rom, 0x400, 0}); }),
         "Function to be replaced does not exist:section: 0x1000 func: 0x00000400"},
        {"built-in patch", with([](ModCode& code) { code.replacements.push_back({0, game_rom, patched_vram, 0}); }),
         "Attempted to replace a function that's been patched by the base kiln:section: 0x1000 func: 0x80000470"},
        {"hook without a function",
         with([](ModCode& code) { code.hooks.push_back({0, game_rom, 0x80000404, 0}); }),
         "Function to be hooked does not exist:section: 0x1000 func: 0x80000404", ""},
        {"hook in an unknown section",
         with([](ModCode& code) { code.hooks.push_back({0, 0x3000, 0x80000404, 1}); }),
         "Function to be hooked does not exist:section: 0x3000 func: 0x80000404", ""},
        {"not translatable: the code's text alone",
         [](Loader& loader) {
             ModCode code;
             code.add("bad", {mips::addiu(v0, zero, 1), mips::teq(a0, a1), mips::jr(ra), mips::nop});
             loader.add("zeta", code);
         },
         "Failed to recompile mod"},
        // An import or an event has no section whose address the two halves could take.
        {"the address of an import in two halves",
         with([](ModCode& code) {
             code.add("address", {mips::lui(v0, 0), mips::addiu(v0, v0, 0), mips::jr(ra), mips::nop});
             code.imports.push_back({"*", "nothing"});
             code.relocs = {{0x80000020, 0, 0, Crucible::section_import, Crucible::RelocType::R_MIPS_HI16, true},
                            {0x80000024, 0, 0, Crucible::section_import, Crucible::RelocType::R_MIPS_LO16, true}};
         }),
         "Failed to recompile mod"},
        {"the address of an event in two halves",
         with([](ModCode& code) {
             code.add("address", {mips::lui(v0, 0), mips::addiu(v0, v0, 0), mips::jr(ra), mips::nop});
             code.events.push_back("happened");
             code.relocs = {{0x80000020, 0, 0, Crucible::section_event, Crucible::RelocType::R_MIPS_HI16, true},
                            {0x80000024, 0, 0, Crucible::section_event, Crucible::RelocType::R_MIPS_LO16, true}};
         }),
         "Failed to recompile mod"},
        {"dependency in the symbols only",
         with([](ModCode& code) { code.imports.push_back({"other_mod", "f"}); }),
         "Dependency is present in mod symbols but not in the manifest"},
    };
    for (const Case& c : cases) {
        Loader loader;
        loader.add("alpha", replacing_and_hooking_mod());
        c.setup(loader);
        testing::internal::CaptureStderr();
        auto errors = loader.load();
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(errors.size(), 1u) << c.what << "\n" << texts(errors);
        EXPECT_EQ(errors[0].mod_id, c.mod_id) << c.what;
        EXPECT_EQ(errors[0].error, mods::ModLoadError::FailedToLoadCode) << c.what;
        EXPECT_EQ(errors[0].error_param, c.text) << c.what;
        loader.expect_unloaded();
    }
}

TEST(LoadMods, ForcedReplacementOfABuiltInPatchIsAccepted) {
    Loader loader;
    ModCode code;
    code.add("my_patched", returning(50));
    code.replacements.push_back({0, game_rom, patched_vram, 1});
    loader.add("alpha", code);
    ASSERT_TRUE(loader.load().empty());
    EXPECT_EQ(loader.game.run(loader.memory.rdram()), 160u);
}

TEST(LoadMods, TwoReplacementsOfOneFunctionNameTheFirst) {
    Loader loader;
    ModCode code;
    code.add("mine", returning(30));
    code.replacements.push_back({0, game_rom, value_vram, 0});
    loader.add("alpha", code);
    loader.add("beta", code);
    auto errors = loader.load();
    ASSERT_EQ(errors.size(), 1u) << texts(errors);
    std::string first = loader.folder.context->get_mod_id(0);
    std::string second = loader.folder.context->get_mod_id(1);
    EXPECT_EQ(errors[0].mod_id, second);
    EXPECT_EQ(errors[0].error_param, "Conflicts with other mod:" + first);
    loader.expect_unloaded();
}

// One function of a mod replacing two game functions carries the hook calls of one of them only:
// with a hook on either, the load fails naming the second function it replaces.
TEST(LoadMods, OneReplacementOfTwoFunctionsServesNoHooks) {
    struct Case {
        const char* what;
        std::vector<Crucible::FunctionHook> hooks;
        std::string text; // empty when the load succeeds
    };
    const std::string refused = "Function to be replaced does not exist:section: 0x1000 func: 0x80000450";
    const Case cases[] = {
        {"both hooked at their entries", {{0, game_rom, value_vram, 0}, {1, game_rom, hooked_vram, 0}}, refused},
        {"one at its entry, the other at its return", {{0, game_rom, value_vram, 0}, {1, game_rom, hooked_vram, 1}},
         refused},
        {"only the first hooked", {{0, game_rom, value_vram, 0}}, refused},
        {"only the second hooked", {{1, game_rom, hooked_vram, 1}}, refused},
        {"no hooks", {}, ""},
    };
    for (const Case& c : cases) {
        Loader loader;
        ModCode stub;
        stub.add("stub", returning(0));
        stub.replacements.push_back({0, game_rom, value_vram, 0});
        stub.replacements.push_back({0, game_rom, hooked_vram, 0});
        loader.add("alpha", stub);
        ModCode hooks;
        hooks.add("on_value", counting(entry_counter));
        hooks.add("on_hooked", counting(return_counter));
        hooks.hooks = c.hooks;
        loader.add("beta", hooks);
        auto errors = loader.load();
        if (c.text.empty()) {
            ASSERT_TRUE(errors.empty()) << c.what << "\n" << texts(errors);
            EXPECT_EQ(loader.game.run(loader.memory.rdram()), 7u) << c.what;
            continue;
        }
        ASSERT_EQ(errors.size(), 1u) << c.what << "\n" << texts(errors);
        EXPECT_EQ(errors[0].mod_id, "alpha") << c.what;
        EXPECT_EQ(errors[0].error, mods::ModLoadError::FailedToLoadCode) << c.what;
        EXPECT_EQ(errors[0].error_param, c.text) << c.what;
        loader.expect_unloaded();
    }
}

TEST(LoadMods, HooksNeedTheGameCode) {
    Loader loader;
    loader.game.entry.mod_rom_provider = [] { return std::vector<uint8_t>{}; };
    loader.add("alpha", replacing_and_hooking_mod());
    auto errors = loader.load();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error_param, "Function hooks are currently unavailable in this project");
    loader.expect_unloaded();
}

TEST(LoadMods, OfflineModHookedByAnotherModFails) {
    Loader loader;
    ModCode offline;
    offline.add("first", returning(1));
    offline.replacements.push_back({0, game_rom, value_vram, 0});
    ModCode hooking;
    hooking.add("on_entry", counting(entry_counter));
    hooking.hooks.push_back({0, game_rom, value_vram, 0});
    mod_test::write_package(loader.folder.mods() / "off.offline.kpk",
                            {{"mod.json", mod_test::manifest("off")},
                             {"mod_syms.bin", offline.symbols()},
                             {"mod_binary.bin", offline.binary()}});
    loader.add("hooker", hooking);
    auto errors = loader.load();
    ASSERT_EQ(errors.size(), 1u) << texts(errors);
    EXPECT_EQ(errors[0].mod_id, "off");
    EXPECT_EQ(errors[0].error_param, "Offline recompiled mod has a function hooked by another mod");
    loader.expect_unloaded();
}

TEST(LoadMods, OfflineModWithoutItsLibrary) {
    Loader loader;
    ModCode offline;
    offline.add("first", returning(1));
    mod_test::fs::path package = loader.folder.mods() / "off.offline.kpk";
    mod_test::write_package(package, {{"mod.json", mod_test::manifest("off")},
                                      {"mod_syms.bin", offline.symbols()},
                                      {"mod_binary.bin", offline.binary()}});
    auto errors = loader.load();
    ASSERT_EQ(errors.size(), 1u) << texts(errors);
    EXPECT_EQ(errors[0].error_param,
              "Failed to load offline mod library:" + (loader.folder.mods() / "off.offline.so").string());
}

// ---- imports and events ----

namespace {

std::vector<size_t> ext_calls;
void record_ext_call(uint8_t*, kiln_context* ctx, size_t mod_index) {
    ext_calls.push_back(mod_index);
    ctx->r2 = 0x700 + mod_index;
}
void base_export(uint8_t*, kiln_context* ctx) {
    ctx->r2 = 0x42;
}

} // namespace

TEST(LoadMods, ImportsFromTheGameTheModAndOtherMods) {
    kiln::overlays::register_ext_base_export("test_ext_export", record_ext_call);
    kiln::overlays::register_base_export("test_base_export", base_export);
    Loader loader;
    // alpha imports the extended game export, a plain game export, its own export and one of
    // zeta, which comes after it.
    ModCode alpha;
    alpha.add("call_ext", calling());
    alpha.add("call_base", calling());
    alpha.add("call_own", calling());
    alpha.add("call_zeta", calling());
    alpha.add("own", returning(61));
    alpha.exports.push_back("own");
    alpha.imports = {{"*", "test_ext_export"}, {"*", "test_base_export"}, {".", "own"}, {"zeta", "zeta_export"}};
    for (uint32_t i = 0; i < 4; i++) {
        alpha.relocs.push_back(call_reloc(0x80000000 + 0x20 * i, Crucible::section_import, i));
    }
    ModCode zeta;
    zeta.add("call_ext", calling());
    zeta.add("zeta_export", returning(62));
    zeta.exports.push_back("zeta_export");
    zeta.imports = {{"*", "test_ext_export"}};
    zeta.relocs.push_back(call_reloc(0x80000000, Crucible::section_import, 0));
    loader.add("alpha", alpha, {{"dependencies", {"zeta"}}});
    loader.add("zeta", zeta);
    auto errors = loader.load();
    ASSERT_TRUE(errors.empty()) << texts(errors);

    auto call = [&](const std::string& id, size_t index) {
        kiln_context ctx{};
        ctx.r29 = stack_top;
        loader.function(id, index)(loader.memory.rdram(), &ctx);
        return ctx.r2;
    };
    ext_calls.clear();
    size_t alpha_index = loader.index_of("alpha");
    size_t zeta_index = loader.index_of("zeta");
    EXPECT_EQ(call("alpha", 0), 0x700 + alpha_index);
    EXPECT_EQ(call("zeta", 0), 0x700 + zeta_index);
    EXPECT_EQ(ext_calls, (std::vector<size_t>{alpha_index, zeta_index}));
    EXPECT_EQ(call("alpha", 1), 0x42u);
    EXPECT_EQ(call("alpha", 2), 61u);
    EXPECT_EQ(call("alpha", 3), 62u);
}

namespace {

// A mod whose one function calls its own export f, which its native libraries provide.
ModCode calling_its_native_f() {
    ModCode code;
    code.add("call_native", calling());
    code.imports = {{".", "f"}};
    code.relocs.push_back(call_reloc(0x80000000, Crucible::section_import, 0));
    return code;
}

// Whether alpha's first function reached the test library's f, which leaves the registers alone.
void expect_native_f_called(Loader& loader) {
    kiln_context ctx{};
    ctx.r29 = stack_top;
    ctx.r2 = 0x99;
    loader.function("alpha", 0)(loader.memory.rdram(), &ctx);
    EXPECT_EQ(ctx.r2, 0x99u);
}

} // namespace

TEST(LoadMods, OwnExportFallsBackToTheNativeLibrary) {
    Loader loader;
    loader.add("alpha", calling_its_native_f(), {{"native_libraries", {{"lib", {"f"}}}}});
    mod_test::fs::copy_file(MOD_TEST_LIB_V1, loader.folder.mods() / "lib.so");
    auto errors = loader.load();
    ASSERT_TRUE(errors.empty()) << texts(errors);
    expect_native_f_called(loader);
}

// A load that failed leaves nothing the next one relies on: the person mends the mod (adds the
// library it lacked, installs a version whose export moved) and starts again.
TEST(LoadMods, ALoadAfterAFailedOneStartsAfresh) {
    {
        Loader loader;
        loader.add("alpha", calling_its_native_f(), {{"native_libraries", {{"a", {"f"}}, {"b", {"h"}}}}});
        mod_test::fs::copy_file(MOD_TEST_LIB_V1, loader.folder.mods() / "a.so");
        ASSERT_EQ(loader.load().size(), 1u);
        mod_test::fs::copy_file(MOD_TEST_LIB_V1, loader.folder.mods() / "b.so");
        auto errors = loader.load_again();
        ASSERT_TRUE(errors.empty()) << texts(errors);
        expect_native_f_called(loader);
    }
    {
        Loader loader;
        ModCode first;
        for (uint32_t value : {1, 2, 3, 4}) {
            first.add("f" + std::to_string(value), returning(value));
        }
        first.add("e", returning(5));
        first.exports = {"e"};
        first.add("caller", calling());
        first.imports = {{".", "e"}, {"*", "nothing"}};
        first.relocs.push_back(call_reloc(0x80000050, Crucible::section_import, 0));
        loader.add("alpha", first);
        ASSERT_EQ(loader.load().size(), 1u);
        // The next version has e first, and its caller right after it.
        ModCode next;
        next.add("e", returning(5));
        next.exports = {"e"};
        next.add("caller", calling());
        next.imports = {{".", "e"}};
        next.relocs.push_back(call_reloc(0x80000010, Crucible::section_import, 0));
        loader.add("alpha", next);
        auto errors = loader.load_again();
        ASSERT_TRUE(errors.empty()) << texts(errors);
        kiln_context ctx{};
        ctx.r29 = stack_top;
        loader.function("alpha", 1)(loader.memory.rdram(), &ctx);
        EXPECT_EQ(ctx.r2, 5u);
    }
}

TEST(LoadMods, CallbacksOnOwnAndBaseEvents) {
    static const char* const base_events[] = {"test_base_event", nullptr};
    kiln::overlays::register_base_events(base_events);
    size_t base_count = kiln::overlays::num_base_events();
    Loader loader;
    // beta raises two events; alpha (first) listens to beta's second, to its own, and to the game's.
    ModCode beta;
    beta.add("raise_second", calling());
    beta.events = {"b_first", "b_second"};
    beta.relocs.push_back(call_reloc(0x80000000, Crucible::section_event, 1));
    ModCode alpha;
    alpha.add("raise_own", calling());
    alpha.add("on_beta", counting(entry_counter));
    alpha.add("on_own", counting(return_counter));
    alpha.add("on_base", counting(0x80300008));
    alpha.events = {"a_event"};
    alpha.callbacks = {{"beta", "b_second"}, {".", "a_event"}, {"*", "test_base_event"}};
    alpha.callback_functions = {"on_beta", "on_own", "on_base"};
    alpha.relocs.push_back(call_reloc(0x80000000, Crucible::section_event, 0));
    loader.add("alpha", alpha, {{"dependencies", {"beta"}}});
    loader.add("beta", beta);
    auto errors = loader.load();
    ASSERT_TRUE(errors.empty()) << texts(errors);
    EXPECT_EQ(mods::num_registered_events(), base_count + 3);

    kiln_context ctx{};
    ctx.r29 = stack_top;
    loader.function("beta", 0)(loader.memory.rdram(), &ctx);
    EXPECT_EQ(loader.word(entry_counter), 1u);
    loader.function("alpha", 0)(loader.memory.rdram(), &ctx);
    EXPECT_EQ(loader.word(return_counter), 1u);
    kiln_trigger_event(loader.memory.rdram(), &ctx, static_cast<uint32_t>(kiln::overlays::get_base_event_index("test_base_event")));
    EXPECT_EQ(loader.word(0x80300008), 1u);
    // The own event's global index is its position plus the mod's base index.
    size_t own = 0;
    ASSERT_TRUE(loader.mod("alpha").get_global_event_index("a_event", own));
    EXPECT_EQ(own, loader.mod("alpha").code_handle->get_base_event_index());
}

// ---- outside input and failures while patching ----

TEST(LoadMods, SymbolFilesThatDoNotFitTheirCodeOrMemoryAreRefused) {
    struct Case {
        const char* what;
        std::function<void(ModCode&)> change;
        size_t binary_size = std::string::npos;
    };
    const std::vector<Case> cases = {
        {"section beyond the code file", [](ModCode& code) { code.section_size = 0x100; }, 0x40},
        {"placement beyond guest memory", [](ModCode& code) { code.bss_size = 0x1F000000; }},
        {"relocation outside its section",
         [](ModCode& code) {
             code.relocs.push_back({0x80001000, 0, 0, 0, Crucible::RelocType::R_MIPS_32, false});
         }},
        {"relocation before its section",
         [](ModCode& code) {
             code.relocs.push_back({0x7FFFFFF0, 0, 0, 0, Crucible::RelocType::R_MIPS_32, false});
         }},
        // The word is placed where its offset in the section says: that is what must be aligned.
        {"word relocation at an unaligned offset in its section",
         [](ModCode& code) {
             code.vram_shift = 2;
             code.relocs.push_back({0x80000008, 0, 0, 0, Crucible::RelocType::R_MIPS_32, false});
         }},
        {"import that does not exist",
         [](ModCode& code) { code.relocs.push_back(call_reloc(0x80000000, Crucible::section_import, 5)); }},
        {"event that does not exist",
         [](ModCode& code) { code.relocs.push_back(call_reloc(0x80000000, Crucible::section_event, 0)); }},
    };
    for (const Case& c : cases) {
        Loader loader;
        loader.add("alpha", replacing_and_hooking_mod());
        ModCode code;
        code.add("f", calling());
        code.add("g", returning(4));
        c.change(code);
        std::string binary = code.binary();
        if (c.binary_size != std::string::npos) {
            binary.resize(c.binary_size);
        }
        loader.add_files("zeta", {{"mod.json", mod_test::manifest("zeta")},
                                  {"mod_syms.bin", code.symbols()},
                                  {"mod_binary.bin", binary}});
        // Guest memory after alpha's code: nothing of zeta may be written there.
        for (uint32_t address = 0x81000450; address < 0x81002000; address += 4) {
            kiln::guest_u32(loader.memory.rdram(), address) = 0xDEADBEEF;
        }
        auto errors = loader.load();
        ASSERT_EQ(errors.size(), 1u) << c.what << "\n" << texts(errors);
        EXPECT_EQ(errors[0].mod_id, "zeta") << c.what;
        EXPECT_EQ(errors[0].error_param, "Failed to parse mod symbol file") << c.what;
        for (uint32_t address = 0x81000450; address < 0x81002000; address += 4) {
            ASSERT_EQ(loader.word(address), 0xDEADBEEFu) << c.what << " at " << std::hex << address;
        }
        loader.expect_unloaded();
    }
}

TEST(LoadMods, AFunctionThatCannotBeMadeWritableFailsTheLoad) {
    // A page that can be read but never written: a shared mapping of a file opened read-only.
    runtime_test::TempFolder folder;
    auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    runtime_test::write_bytes(folder.path() / "code", std::vector<uint8_t>(page, 0xCC));
    int fd = open((folder.path() / "code").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void* code = mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(code, MAP_FAILED);

    Loader loader;
    loader.game.funcs[1].func = reinterpret_cast<kiln_func_t>(code); // `value`
    loader.game.install();
    ModCode mod = replacing_and_hooking_mod();
    loader.add("alpha", mod);
    auto errors = loader.load();
    ASSERT_EQ(errors.size(), 1u) << texts(errors);
    EXPECT_EQ(errors[0].mod_id, "alpha");
    EXPECT_EQ(errors[0].error_param, "Code mod loading internal error");
    EXPECT_EQ(loader.folder.context->num_patched_funcs(), 0u);
    EXPECT_EQ(loader.folder.context->get_active_game(), static_cast<size_t>(-1));
    std::vector<uint8_t> expected(page, 0xCC);
    EXPECT_EQ(std::memcmp(code, expected.data(), page), 0);
    munmap(code, page);
}

// When rebuilding the patch code fails after the game's hooked functions were redirected, the
// redirects are undone before their code is freed: the game runs as before and no entry reaches
// the emptied hook table.
TEST(LoadMods, FailedRebuildOfPatchCodeUndoesTheGameRedirects) {
    struct Case {
        const char* what;
        std::function<void(SyntheticGame&)> change;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"patch function without code", [](SyntheticGame& game) { game.patch_funcs[0].rom_size = 0; },
         "Function is not hookable:section: 0x0 func: 0x80801000"},
        {"patch code that does not translate",
         [](SyntheticGame& game) {
             std::vector<uint32_t> words = {mips::addiu(v0, zero, 1), mips::teq(a0, a1), mips::jr(ra), mips::nop};
             for (size_t i = 0; i < words.size(); i++) {
                 for (int b = 0; b < 4; b++) {
                     game.patch_image[i * 4 + b] = static_cast<uint8_t>(words[i] >> (24 - 8 * b));
                 }
             }
         },
         "Code mod loading internal error"},
    };
    for (const Case& c : cases) {
        Loader loader;
        c.change(loader.game);
        loader.game.install();
        ModCode code;
        code.add("on_entry", counting(entry_counter));
        code.hooks.push_back({0, game_rom, hooked_vram, 0});
        code.hooks.push_back({0, game_rom, patched_vram, 0});
        loader.add("alpha", code);
        testing::internal::CaptureStderr();
        auto errors = loader.load();
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(errors.size(), 1u) << c.what << "\n" << texts(errors);
        EXPECT_EQ(errors[0].mod_id, "") << c.what;
        EXPECT_EQ(errors[0].error_param, c.text) << c.what;
        loader.expect_unloaded();
        EXPECT_EQ(loader.word(entry_counter), 0u) << c.what;
    }
}

TEST(LoadMods, CodeWithoutSymbolsIsRefused) {
    // Without a symbol file a mod is not a code mod, so only init_mod_code itself meets this.
    Loader loader;
    loader.add_files("zeta", {{"mod.json", mod_test::manifest("zeta")}, {"mod_binary.bin", "code"}});
    ASSERT_TRUE(loader.folder.scan().empty());
    uint32_t used = 0;
    std::string error_param;
    EXPECT_EQ(loader.folder.context->init_mod_code(loader.memory.rdram(), kiln::overlays::get_vrom_to_section_map(),
                                                   loader.mod("zeta"), 0x81000000, true, used, error_param),
              mods::CodeModLoadError::HasBinaryButNoSyms);
}

// ---- load order ----

namespace {

// A hook body that appends its tag to a guest word, one hex digit per call: the word shows the
// order in which hooks ran.
std::vector<uint32_t> tagging(uint32_t counter, int32_t tag) {
    return {mips::lui(t0, counter >> 16), mips::lw(t1, static_cast<int32_t>(counter & 0xFFFF), t0),
            mips::addu(t1, t1, t1),       mips::addu(t1, t1, t1),
            mips::addu(t1, t1, t1),       mips::addu(t1, t1, t1),
            mips::addiu(t1, t1, tag),     mips::sw(t1, static_cast<int32_t>(counter & 0xFFFF), t0),
            mips::jr(ra),                 mips::nop};
}

} // namespace

// Folder-name order (mod0, mod1) and the saved load order (mod1, mod0) differ: the saved order
// decides where code goes, which event indices a mod gets, which hook runs first and which of two
// replacements of one function is refused.
TEST(LoadMods, TheSavedLoadOrderDecidesPlacementEventsHooksAndReplacements) {
    const std::string list =
        R"({"enabled_mods": ["mod0", "mod1"], "mod_order": ["mod1", "mod0"]})";
    {
        Loader loader;
        for (auto [id, tag] : {std::pair{"mod0", 0xA}, std::pair{"mod1", 0xB}}) {
            ModCode code;
            code.add("on_entry", tagging(entry_counter, tag));
            code.hooks.push_back({0, game_rom, hooked_vram, 0});
            code.events = {"own"};
            loader.add(id, code);
        }
        mod_test::write_text(loader.folder.list(), list);
        auto errors = loader.load();
        ASSERT_TRUE(errors.empty()) << texts(errors);
        EXPECT_LT(loader.output.find("Loading mod mod1\n"), loader.output.find("Loading mod mod0\n"));
        EXPECT_EQ(loader.mod("mod1").section_load_addresses.at(0), 0x81000000u);
        EXPECT_GT(loader.mod("mod0").section_load_addresses.at(0), 0x81000000u);
        size_t event0 = 0;
        size_t event1 = 0;
        ASSERT_TRUE(loader.mod("mod0").get_global_event_index("own", event0));
        ASSERT_TRUE(loader.mod("mod1").get_global_event_index("own", event1));
        EXPECT_EQ(event0, event1 + 1);
        EXPECT_EQ(loader.game.run(loader.memory.rdram()), 117u);
        EXPECT_EQ(loader.word(entry_counter), 0xBAu);
    }
    {
        Loader loader;
        ModCode code;
        code.add("mine", returning(30));
        code.replacements.push_back({0, game_rom, value_vram, 0});
        loader.add("mod0", code);
        loader.add("mod1", code);
        mod_test::write_text(loader.folder.list(), list);
        auto errors = loader.load();
        ASSERT_EQ(errors.size(), 1u) << texts(errors);
        EXPECT_EQ(errors[0].mod_id, "mod0");
        EXPECT_EQ(errors[0].error_param, "Conflicts with other mod:mod1");
    }
}
