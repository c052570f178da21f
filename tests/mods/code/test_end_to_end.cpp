// End to end: a mod written in C and packed into a ".kpk" at build time, loaded into a synthetic
// game written in C, changes what the game's entry returns; a failing later mod and unloading
// put every entry back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "child_process.hpp"
#include "kiln/heap.hpp"
#include "kiln/memory.hpp"
#include "kiln/mod_context.hpp"
#include "kiln/mods.hpp"
#include "kiln/version.hpp"
#include "mod_test_support.hpp"
#include "synthetic_game.hpp"

#ifdef MOD_E2E_PACKAGE

namespace mods = kiln::mods;
namespace fs = std::filesystem;

namespace {

// The game fixture: its section table from a live build of its symbol context, its image
// (behind 0x1000 bytes of header) as the code bytes.
struct CGame {
    CGame() {
        image.assign(0x1000, 0);
        std::vector<uint8_t> bin = runtime_test::read_bytes(MOD_E2E_GAME_BIN);
        image.insert(image.end(), bin.begin(), bin.end());
        std::vector<uint8_t> rom = image;
        EXPECT_TRUE(Crucible::Context::from_symbol_file(MOD_E2E_GAME_TOML, std::move(rom), context, false));
        code = mod_code_test::translate(context);
        const Crucible::Section& text = context.sections.at(0);
        for (size_t index : context.section_functions.at(0)) {
            const Crucible::Function& function = context.functions[index];
            funcs.push_back({code.functions[index], function.vram - text.vram,
                             static_cast<uint32_t>(function.words.size() * 4)});
        }
        section = {text.rom, text.vram, text.size, funcs.data(), funcs.size(), nullptr, 0, 0};
        entry.mod_game_id = "e2e_game";
        entry.mod_rom_provider = [this] { return image; };
        kiln::overlays::register_overlays({&section, 1, context.sections.size()}, {nullptr, 0});
        kiln::overlays::register_patches(nullptr, 0, nullptr, 0);
        testing::internal::CaptureStdout();
        kiln::overlays::init_overlays();
        testing::internal::GetCapturedStdout();
        load_overlays(text.rom, static_cast<int32_t>(text.vram), text.size);
    }
    ~CGame() { mod_code_test::forget_game(); }

    std::vector<std::array<uint8_t, 16>> entry_bytes() const {
        std::vector<std::array<uint8_t, 16>> bytes;
        for (const FuncEntry& func : funcs) {
            std::memcpy(bytes.emplace_back().data(), reinterpret_cast<const void*>(func.func), 16);
        }
        return bytes;
    }

    uint32_t run(uint8_t* rdram) const {
        kiln_context ctx = call_entry(rdram);
        for (int i = 16; i < 24; i++) {
            EXPECT_EQ((&ctx.r0)[i], 0x1000u + i) << "register " << i;
        }
        EXPECT_EQ(ctx.r29, mod_code_test::stack_top);
        return static_cast<uint32_t>(ctx.r2);
    }

    // The entry's call alone, with the registers it leaves.
    kiln_context call_entry(uint8_t* rdram) const {
        kiln_context ctx{};
        ctx.r29 = mod_code_test::stack_top;
        for (int i = 16; i < 24; i++) {
            (&ctx.r0)[i] = 0x1000 + i;
        }
        kiln_func_t entry_func = code.functions.at(context.functions_by_name.at("entry"));
        entry_func(rdram, &ctx);
        return ctx;
    }

    Crucible::Context context;
    Crucible::LiveGeneratorOutput code;
    std::vector<uint8_t> image;
    std::vector<FuncEntry> funcs;
    SectionTableEntry section{};
    kiln::GameEntry entry;
};

// The folder "mods" in `folder`, holding the end-to-end package.
fs::path mods_folder_with_the_package(const runtime_test::TempFolder& folder) {
    fs::path mods_folder = folder.path() / "mods";
    fs::create_directories(mods_folder);
    fs::copy_file(MOD_E2E_PACKAGE, mods_folder / "e2e_mod.kpk");
    return mods_folder;
}

} // namespace

TEST(ModEndToEnd, PackageFromCChangesTheGameUntilUnloaded) {
    runtime_test::TempFolder folder;
    const fs::path mods_folder = mods_folder_with_the_package(folder);

    auto owned = std::make_unique<mods::ModContext>(std::chrono::milliseconds(10));
    mods::ModContext& context = *owned;
    mods::set_mod_registry(std::move(owned)); // the configuration exports ask the program's registry
    context.set_mods_config_path(folder.path() / "mods.json");
    context.set_mod_config_directory(folder.path() / "mod_config");
    context.register_game("e2e_game");
    mods::register_config_exports();
    kiln::Version saved_version = kiln::get_project_version();
    kiln::set_project_version({1, 0, 0, ""});

    CGame game;
    test_support::GuestMemory memory;
    uint8_t* rdram = memory.rdram();
    const auto original = game.entry_bytes();
    ASSERT_EQ(game.run(rdram), 31u);

    auto scan_and_load = [&] {
        context.close_mods();
        testing::internal::CaptureStdout();
        EXPECT_TRUE(context.scan_mod_folder(mods_folder).empty());
        context.load_mods_config();
        uint32_t ram_used = 0;
        auto errors = context.load_mods(game.entry, rdram, 0x81000000, ram_used);
        testing::internal::GetCapturedStdout();
        return errors;
    };

    // A later mod that fails: everything the first one did is undone.
    mod_test::write_folder_mod(mods_folder / "zz_late",
                               {{"mod.json", mod_test::manifest("zz_late", "e2e_game")}, {"mod_syms.bin", "x"}});
    auto errors = scan_and_load();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "zz_late");
    EXPECT_EQ(errors[0].error_param, "Mod has a symbol file but no binary file");
    EXPECT_EQ(game.entry_bytes(), original);
    EXPECT_EQ(game.run(rdram), 31u);

    fs::remove_all(mods_folder / "zz_late");
    errors = scan_and_load();
    ASSERT_TRUE(errors.empty()) << errors[0].mod_id << ": " << errors[0].error_param;
    // 20 + option "bonus" (2) + doubled(100), plus hooked(7), whose result the hooks leave alone.
    EXPECT_EQ(game.run(rdram), 243u);
    EXPECT_EQ(kiln::guest_u32(rdram, 0x80300000), 1u);
    EXPECT_EQ(kiln::guest_u32(rdram, 0x80300004), 1u);
    EXPECT_EQ(game.run(rdram), 243u);
    EXPECT_EQ(kiln::guest_u32(rdram, 0x80300004), 2u);

    context.unload_mods();
    EXPECT_EQ(game.entry_bytes(), original);
    EXPECT_EQ(game.run(rdram), 31u);

    kiln::set_project_version(saved_version);
    mods::set_mod_registry(nullptr);
}

namespace {

// Set by a child whose game still runs as the process ends: guest threads are never joined, so a
// game thread woken by a last timer or retrace may call a function a mod replaced or hooked, and
// the mod's code may read its configuration, allocate on the guest heap or ask for the mods
// folder, after the program's objects are destroyed.
struct GameAtExit {
    const CGame* game;
    uint8_t* rdram;
    kiln_func_t mod_folder_path; // the export "kiln_get_mod_folder_path"
    std::string mods_folder;
};
GameAtExit* game_at_exit = nullptr;

std::string guest_string(uint8_t* rdram, uint32_t address) {
    std::string text;
    for (; address != 0 && kiln::guest_u8(rdram, address) != 0; address++) {
        text.push_back(static_cast<char>(kiln::guest_u8(rdram, address)));
    }
    return text;
}

// Exits with 0, or 8 plus a bit for each call that went wrong.
void run_game_after_everything() {
    if (game_at_exit == nullptr) {
        return;
    }
    uint8_t* rdram = game_at_exit->rdram;
    int failed = 0;
    kiln_context ctx = game_at_exit->game->call_entry(rdram);
    if (ctx.r2 != 243 || kiln::guest_u32(rdram, 0x80300000) != 2) {
        failed |= 1;
    }
    ctx = kiln_context{};
    ctx.r4 = 64;
    kiln_alloc(rdram, &ctx);
    if (ctx.r2 == 0) {
        failed |= 2;
    }
    ctx = kiln_context{};
    game_at_exit->mod_folder_path(rdram, &ctx);
    if (guest_string(rdram, static_cast<uint32_t>(ctx.r2)) != game_at_exit->mods_folder) {
        failed |= 4;
    }
    std::_Exit(failed == 0 ? 0 : 8 + failed);
}

// Registered before any object of the program is built, so it runs after all are destroyed.
__attribute__((constructor(101))) void register_game_at_exit() { std::atexit(run_game_after_everything); }

} // namespace

TEST(ModEndToEnd, TheGameRunsTheModsCodeWhileTheProcessEnds) {
    runtime_test::TempFolder folder;
    const fs::path mods_folder = mods_folder_with_the_package(folder);
    kiln::Version saved_version = kiln::get_project_version();
    kiln::set_project_version({1, 0, 0, ""});

    ChildResult result = run_in_child([&] {
        // What the game reaches stays for the rest of the child, as in the program.
        auto* game = new CGame;
        uint8_t* rdram = (new test_support::GuestMemory)->rdram();
        auto owned = std::make_unique<mods::ModContext>(std::chrono::milliseconds(10));
        mods::ModContext& context = *owned;
        mods::set_mod_registry(std::move(owned));
        kiln::register_config_path(folder.path());
        mods::initialize_mods();
        context.register_game("e2e_game");
        mods::register_config_exports();
        if (!context.scan_mod_folder(mods_folder).empty()) {
            std::_Exit(3);
        }
        context.load_mods_config();
        uint32_t ram_used = 0;
        if (!context.load_mods(game->entry, rdram, 0x81000000, ram_used).empty()) {
            std::_Exit(4);
        }
        kiln::init_heap(rdram, 0x81000000 + ram_used);
        if (game->call_entry(rdram).r2 != 243) {
            std::_Exit(5);
        }
        game_at_exit = new GameAtExit{game, rdram, kiln::overlays::get_base_export("kiln_get_mod_folder_path"),
                                      fs::absolute(mods::get_mods_directory()).string()};
    });
    kiln::set_project_version(saved_version);
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
}

#else

TEST(ModEndToEnd, PackageFromCChangesTheGameUntilUnloaded) {
    GTEST_SKIP() << "built without the MIPS cross toolchain or zip";
}

#endif
