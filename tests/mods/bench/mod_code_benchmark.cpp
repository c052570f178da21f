// Loading hooked game functions: load_mods with one mod hooking N game functions of about 100
// instructions each (every one rebuilt with its hook call), next to translating the same N
// functions without hooks in the same run as the reference. Reports hooked functions per second
// and the ratio of the two times (target: at most 1.5).
//
//   build/tests/mods/mod_code_benchmark [repeats]
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "crucible/context.hpp"
#include "crucible/live_generator.hpp"
#include "crucible/mod_symbols.hpp"
#include "kiln/memory.hpp"
#include "kiln/mod_context.hpp"
#include "kiln/overlays.hpp"
#include "kiln/version.hpp"

namespace fs = std::filesystem;
namespace mods = kiln::mods;
using Clock = std::chrono::steady_clock;

namespace {

// make_game() fills the image with zeros up to this offset, so the first function appended lands
// exactly at the section's ROM start.
constexpr uint32_t game_rom = 0x1000;
constexpr uint32_t game_ram = 0x80000400;
// Counts the final jump and its delay slot. At four bytes a word, functions lie 400 bytes apart in
// ROM and RAM.
constexpr uint32_t function_words = 100;

// The mask keeps a negative immediate from spilling into the register fields. For example,
// addiu(8, 8, 0) gives 0x25080000.
uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) {
    return 0x09u << 26 | rs << 21 | rt << 16 | (static_cast<uint32_t>(imm) & 0xFFFF);
}
// Arguments follow assembly order, destination first, while the encoding places rd below rs and
// rt.
uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) {
    return rs << 21 | rt << 16 | rd << 11 | 0x21;
}
uint32_t sw(uint32_t rt, int32_t offset, uint32_t base) {
    return 0x2Bu << 26 | base << 21 | rt << 16 | (static_cast<uint32_t>(offset) & 0xFFFF);
}
constexpr uint32_t jr_ra = 0x03E00008;

// Takes words in the host's order and stores them twice: byte-swapped in the function and as
// big-endian bytes in the image, so 0x03E00008 is appended as 03 E0 00 08. The caller adds the
// function's index to its section.
void add_function(Crucible::Context& context, std::vector<uint8_t>& image, uint32_t vram,
                  const std::vector<uint32_t>& words) {
    Crucible::Function& function = context.functions.emplace_back();
    function.vram = vram;
    // Read before the words are appended, so it is the offset of the function's first byte.
    function.rom = static_cast<uint32_t>(image.size());
    for (uint32_t word : words) {
        function.words.push_back(__builtin_bswap32(word));
        for (int shift = 24; shift >= 0; shift -= 8) {
            image.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    context.functions_by_vram[vram].push_back(context.functions.size() - 1);
}

// N functions of arithmetic and stores, about 100 instructions each.
void make_game(size_t n, Crucible::Context& context, std::vector<uint8_t>& image) {
    image.assign(game_rom, 0);
    context.sections.emplace_back();
    context.section_functions.emplace_back();
    for (size_t f = 0; f < n; f++) {
        std::vector<uint32_t> words;
        // Each round adds three words, so the loop stops at 99 after 33 rounds. The resize below
        // drops the last store to leave 98, and the return with its delay slot makes 100.
        while (words.size() < function_words - 2) {
            // Picks a register from 8 to 15. The immediate below also depends on f, so the
            // functions are not copies of one another.
            uint32_t r = 8 + static_cast<uint32_t>(words.size() % 8);
            words.push_back(addiu(r, r, static_cast<int32_t>(f + words.size())));
            words.push_back(addu(2, 2, r));
            // Offsets stay between 0 and 60 from register 29, the stack pointer, and are multiples
            // of four as a word store requires.
            words.push_back(sw(2, static_cast<int32_t>(4 * (words.size() % 16)), 29));
        }
        words.resize(function_words - 2);
        words.push_back(jr_ra);
        // The zero word is a nop for the delay slot, which runs before the jump takes effect.
        words.push_back(0);
        // Must match the address formula in write_mod(), or the hooks would name places where no
        // function starts. Function 3 is at 0x80000400 + 1200 = 0x800008B0.
        add_function(context, image, game_ram + static_cast<uint32_t>(f * function_words * 4), words);
        context.section_functions[0].push_back(f);
    }
    Crucible::Section& section = context.sections[0];
    section.rom = game_rom;
    section.vram = game_ram;
    section.size = static_cast<uint32_t>(n * function_words * 4);
}

// Serves both as the source of the registered game code and as the timed reference. A failed
// function ends the program, since a time for part of the work could not be compared.
Crucible::LiveGeneratorOutput translate(const Crucible::Context& context) {
    Crucible::LiveGeneratorInputs inputs{};
    inputs.get_function = get_function;
    Crucible::LiveGenerator generator(context.functions.size(), inputs);
    for (size_t i = 0; i < context.functions.size(); i++) {
        std::ostringstream text;
        if (!Crucible::recompile_function_live(generator, context, i, text, {}, false)) {
            std::fprintf(stderr, "translation failed\n");
            std::exit(1);
        }
    }
    return generator.finish();
}

// The hooking mod's two files: one hook function on every game function's entry.
void write_mod(const fs::path& folder, size_t n) {
    Crucible::Context mod;
    std::vector<uint8_t> binary;
    // The hook only returns, so its own body adds next to nothing to the work of loading.
    add_function(mod, binary, 0x80000000, {jr_ra, 0});
    mod.sections.emplace_back();
    mod.sections[0].vram = 0x80000000;
    mod.sections[0].size = static_cast<uint32_t>(binary.size());
    mod.section_functions.push_back({0});
    for (size_t f = 0; f < n; f++) {
        // A hook names its target by the section's ROM address and the function's RAM address.
        mod.hooks.push_back({0, game_rom, game_ram + static_cast<uint32_t>(f * function_words * 4), 0});
    }
    std::vector<uint8_t> symbols = Crucible::symbols_to_bin_v1(mod);
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // mod folder is scanned. The two writes below work the same way.
    std::ofstream(folder / "mod_syms.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(symbols.data()), static_cast<std::streamsize>(symbols.size()));
    std::ofstream(folder / "mod_binary.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(binary.data()), static_cast<std::streamsize>(binary.size()));
    // The game_id has to equal the name given to register_game() and mod_game_id in main().
    std::ofstream(folder / "mod.json") << R"({"game_id": "game1", "id": "hooks", "display_name": "Hooks",
        "version": "1.0.0", "authors": ["bench"], "minimum_kiln_version": "0.0.0"})";
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
    kiln::set_project_version({1, 0, 0, ""});
    // With MAP_NORESERVE the large range sets no swap space aside, and pages take memory only once
    // touched.
    void* block = mmap(nullptr, kiln::rdram_usable_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) {
        return 1;
    }
    auto* rdram = static_cast<uint8_t*>(block);
    // The process id keeps two runs at the same time out of each other's folder.
    fs::path root = fs::temp_directory_path() / ("mod_code_benchmark_" + std::to_string(getpid()));

    std::printf("%-8s %16s %16s %8s %18s\n", "hooked", "load_mods (s)", "unhooked (s)", "ratio", "hooked funcs/s");
    for (size_t n : {size_t{10}, size_t{100}, size_t{1000}}) {
        Crucible::Context game;
        std::vector<uint8_t> image;
        make_game(n, game, image);
        Crucible::LiveGeneratorOutput game_code = translate(game);
        std::vector<FuncEntry> funcs;
        for (size_t f = 0; f < n; f++) {
            // The offset is counted from the section's start and the size is in bytes. The entries
            // point into game_code, which therefore has to outlive the loads below.
            funcs.push_back({game_code.functions[f], static_cast<uint32_t>(f * function_words * 4), function_words * 4});
        }
        SectionTableEntry section{game_rom, game_ram, game.sections[0].size, funcs.data(), funcs.size(), nullptr, 0, 0};
        kiln::overlays::register_overlays({&section, 1, 1}, {nullptr, 0});
        kiln::overlays::init_overlays();

        // Clears the mod and settings of the previous size, so each size starts from its own files
        // only.
        fs::remove_all(root);
        write_mod(root / "mods" / "hooks", n);
        mods::ModContext context(std::chrono::milliseconds(10));
        context.set_mods_config_path(root / "mods.json");
        context.set_mod_config_directory(root / "mod_config");
        context.register_game("game1");
        // Scanning and reading the settings happen once for each size, outside the timed part.
        context.scan_mod_folder(root / "mods");
        context.load_mods_config();
        kiln::GameEntry entry;
        entry.mod_game_id = "game1";
        entry.mod_rom_provider = [&image] { return image; };

        // The shortest time of all repeats is kept, since disturbance from other work mostly makes
        // a run longer. The start value is larger than any real time.
        double best_load = 1e9;
        double best_reference = 1e9;
        for (int r = 0; r < repeats; r++) {
            uint32_t ram_used = 0;
            Clock::time_point start = Clock::now();
            std::vector<mods::ModLoadErrorDetails> errors = context.load_mods(entry, rdram, 0x81000000, ram_used);
            // The clock is read before the errors are looked at, so only the load itself is timed.
            best_load = std::min(best_load, seconds_since(start));
            if (!errors.empty()) {
                std::fprintf(stderr, "load failed: %s\n", errors[0].error_param.c_str());
                return 1;
            }
            // Unloading is not timed, and it lets the next repeat load the mod from the start
            // again.
            context.unload_mods();

            start = Clock::now();
            Crucible::LiveGeneratorOutput reference = translate(game);
            best_reference = std::min(best_reference, seconds_since(start));
        }
        // For example, 100 functions loaded in 0.003 s against 0.002 s unhooked print a ratio of
        // 1.50 and 33333 functions per second.
        std::printf("%-8zu %16.6f %16.6f %8.2f %18.0f\n", n, best_load, best_reference, best_load / best_reference,
                    static_cast<double>(n) / best_load);
    }
    // The last table registered pointed at locals of the loop that are gone by now, so an empty
    // one takes its place.
    kiln::overlays::register_overlays({nullptr, 0, 0}, {nullptr, 0});
    fs::remove_all(root);
    munmap(block, kiln::rdram_usable_size);
    return 0;
}
