/*
 * Feeds arbitrary bytes to the mod loader and checks that a load either fails without leaving
 * anything behind or writes only to its own memory, and that an unload restores the game. One
 * target splits its input into the symbols and binary of a single mod held in memory; the other
 * turns it into a scratch folder of mods and a configuration, then scans that. Both end in
 * load_check_unload. The translated game, the guest memory and each target's context live as long
 * as the process, so every run first closes the previous mods and registers the game's tables
 * again.
 */
#include <sys/mman.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "crucible/context.hpp"
#include "crucible/live_generator.hpp"
#include "../../fuzz/scratch_folder.hpp"
#include "fuzz_targets.hpp"
#include "kiln/memory.hpp"
#include "kiln/mod_context.hpp"
#include "kiln/overlays.hpp"
#include "kiln/version.hpp"

namespace mods = kiln::mods;

namespace {

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG, and libFuzzer
// reports the abort as a crash together with its input.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

constexpr uint32_t game_rom = 0x1000;
constexpr uint32_t game_ram = 0x80000400;
constexpr uint32_t load_address = 0x81000000;
// Guest memory watched around the mod code: before it and well after it.
constexpr uint32_t watch_start = load_address - 0x1000;
// The whole range is refilled and compared for every input, so widening it slows each run; a stray
// write outside it goes unnoticed.
constexpr uint32_t watch_end = load_address + 0x40000;

// Two game functions returning 10 and 100 (jr ra; addiu v0, zero, n; nop; nop) at 0x80000400
// and 0x80000410, translated once.
struct Game {
    // Builds the guest code and its description, translates both functions to native code, then
    // fills the section table and the game entry that the loader works from.
    Game() {
        for (uint32_t i = 0; i < 2; i++) {
            Crucible::Function& function = context.functions.emplace_back();
            function.vram = game_ram + 16 * i;
            function.rom = game_rom + 16 * i;
            function.name = "game_" + std::to_string(i);
            // The addiu sits in the delay slot of jr ra, so it still runs before the return and
            // sets the result.
            uint32_t words[4] = {0x03E00008, 0x24020000u | (i == 0 ? 10u : 100u), 0, 0};
            for (uint32_t word : words) {
                // The same instruction is stored twice: here as a word whose bytes lie in
                // big-endian order on a little-endian host, and below as single bytes. For
                // 0x24020064 the word is 0x64000224 and the bytes are 24 02 00 64.
                function.words.push_back(__builtin_bswap32(word));
                for (int shift = 24; shift >= 0; shift -= 8) {
                    code_bytes.push_back(static_cast<uint8_t>(word >> shift));
                }
            }
        }
        Crucible::Section& section = context.sections.emplace_back();
        section.vram = game_ram;
        section.rom = game_rom;
        section.size = 32;
        context.section_functions.push_back({0, 1});
        // Pads the front with 0x1000 zero bytes so that an index into code_bytes equals a ROM
        // address; the second function then starts at index 0x1010.
        code_bytes.insert(code_bytes.begin(), game_rom, 0);

        Crucible::LiveGeneratorInputs inputs{};
        inputs.get_function = get_function;
        Crucible::LiveGenerator generator(2, inputs);
        for (size_t i = 0; i < 2; i++) {
            std::ostringstream text;
            require(Crucible::recompile_function_live(generator, context, i, text, {}, false));
        }
        // Comes after both functions are translated. The output stays a member because funcs holds
        // pointers to the native code it owns.
        code = generator.finish();
        require(code.good);
        for (size_t i = 0; i < 2; i++) {
            funcs[i] = {code.functions[i], static_cast<uint32_t>(16 * i), 16};
        }
        // The table points into funcs and the provider below captures this, so a Game must not be
        // moved or copied once built.
        table = {game_rom, game_ram, 32, funcs.data(), funcs.size(), nullptr, 0, 0};
        entry.mod_game_id = "game1";
        entry.mod_rom_provider = [this] { return code_bytes; };
    }

    Crucible::Context context;
    Crucible::LiveGeneratorOutput code;
    std::vector<uint8_t> code_bytes;
    std::array<FuncEntry, 2> funcs{};
    SectionTableEntry table{};
    kiln::GameEntry entry;
};

// A mod whose files are held in memory.
class MemoryFiles final : public mods::ModFileHandle {
public:
    MemoryFiles(std::vector<char> symbols, std::vector<char> binary)
        : symbols_(std::move(symbols)), binary_(std::move(binary)) {}
    // Knows two names only. A file larger than max_size is reported as not existing and comes back
    // empty, never cut short.
    std::vector<char> read_file(const std::string& filename, bool& exists, uint64_t max_size) const override {
        const std::vector<char>* file = filename == "mod_syms.bin" ? &symbols_
                                        : filename == "mod_binary.bin" ? &binary_
                                                                       : nullptr;
        exists = file != nullptr && file->size() <= max_size;
        return exists ? *file : std::vector<char>{};
    }
    bool file_exists(const std::string& filename) const override {
        return filename == "mod_syms.bin" || filename == "mod_binary.bin";
    }

private:
    std::vector<char> symbols_;
    std::vector<char> binary_;
};

// A value that changes with the address, so shifted or repeated data shows up as well as a
// constant fill. At 0x81000000 it is 7, one byte on it is 38, and the pattern repeats every 256
// bytes.
uint8_t sentinel(uint32_t address) {
    return static_cast<uint8_t>(address * 31 + 7);
}

// Built on first use and never deleted, so the native code and the table pointers stay valid for
// all inputs. The project version is set before any mod is loaded.
Game& the_game() {
    static Game* game = [] {
        kiln::set_project_version({1, 0, 0, ""});
        return new Game;
    }();
    return *game;
}

// One mapping serves all inputs. Its pages are backed only when touched, so the full guest memory
// size costs little, but contents carry over from one run to the next.
uint8_t* guest_memory() {
    static uint8_t* rdram = [] {
        void* block = mmap(nullptr, kiln::rdram_usable_size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        require(block != MAP_FAILED);
        return static_cast<uint8_t*>(block);
    }();
    return rdram;
}

// The game's tables registered afresh, with the first bytes of its two functions to compare after
// an unload.
std::array<std::array<uint8_t, 16>, 2> install_game(Game& game) {
    // The tables are registered before init_overlays(), and again for each input, so that a run
    // does not start from the tables of the last one.
    kiln::overlays::register_overlays({&game.table, 1, 1}, {nullptr, 0});
    kiln::overlays::register_patches(nullptr, 0, nullptr, 0);
    kiln::overlays::init_overlays();
    std::array<std::array<uint8_t, 16>, 2> entries{};
    for (size_t i = 0; i < 2; i++) {
        std::memcpy(entries[i].data(), reinterpret_cast<const void*>(game.funcs[i].func), 16);
    }
    return entries;
}

// Loads the enabled mods over sentinel memory and checks the result: a failure leaves nothing
// loaded, a success loads only into its own range; the unload puts the game back.
void load_check_unload(mods::ModContext& context, Game& game, uint8_t* rdram, bool single_code_failure) {
    // The function bytes are copied before load_mods can patch them; the comparison at the end
    // depends on this order.
    const std::array<std::array<uint8_t, 16>, 2> entries = install_game(game);
    for (uint32_t address = watch_start; address < watch_end; address++) {
        kiln::guest_u8(rdram, address) = sentinel(address);
    }
    uint32_t ram_used = 0;
    std::vector<mods::ModLoadErrorDetails> errors = context.load_mods(game.entry, rdram, load_address, ram_used);
    if (!errors.empty()) {
        // With a single mod built in memory only its code can be at fault, so exactly one error of
        // that kind is allowed. Mods from folders may fail in other ways and in greater number.
        require(!single_code_failure || (errors.size() == 1 && errors[0].error == mods::ModLoadError::FailedToLoadCode));
        require(context.get_active_game() == static_cast<size_t>(-1));
        require(context.num_patched_funcs() == 0 && context.num_regeneration_patches() == 0);
    } else {
        require(context.get_active_game() == 0);
    }
    // Added in 64 bits, since a 32-bit sum could wrap past zero and pass the test.
    require(uint64_t{load_address} + ram_used <= uint64_t{kiln::kseg0_base} + kiln::rdram_usable_size);
    for (uint32_t address = watch_start; address < watch_end; address++) {
        // The first comparison keeps the unsigned subtraction from wrapping for addresses below
        // the load address. When ram_used is 0 no address is exempt.
        if (address >= load_address && address - load_address < ram_used) {
            continue;
        }
        require(kiln::guest_u8(rdram, address) == sentinel(address));
    }
    // Called after a failed load too, so unloading with nothing loaded has to work.
    context.unload_mods();
    require(context.num_patched_funcs() == 0 && context.num_regeneration_patches() == 0);
    for (size_t i = 0; i < 2; i++) {
        require(std::memcmp(entries[i].data(), reinterpret_cast<const void*>(game.funcs[i].func), 16) == 0);
    }
}

} // namespace

// The input is a four-byte symbol size in host byte order, then the symbols, then the binary. With
// ten bytes and a size of 2, the symbols get two bytes and the binary four; a size of 100 is cut
// to 6 and leaves the binary empty.
int mods_fuzz::mod_code(const uint8_t* data, size_t size) {
    Game* game = &the_game();
    uint8_t* rdram = guest_memory();
    static mods::ModContext* context = [] {
        auto* c = new mods::ModContext(std::chrono::milliseconds(1));
        c->register_game("game1");
        c->set_mods_config_path("/nonexistent-mods-config/mods.json");
        c->set_mod_config_directory("/nonexistent-mod-config");
        return c;
    }();

    uint32_t symbols_size = 0;
    // An input under four bytes has no size field, so all of it becomes the binary.
    if (size >= 4) {
        std::memcpy(&symbols_size, data, 4);
        data += 4;
        size -= 4;
    }
    symbols_size = static_cast<uint32_t>(std::min<size_t>(symbols_size, size));
    std::vector<char> symbols(data, data + symbols_size);
    std::vector<char> binary(data + symbols_size, data + size);

    // The context outlives the run, so the last "fuzzed" mod has to go before another with the
    // same id is added.
    context->close_mods();
    mods::ModManifest manifest;
    manifest.mod_id = "fuzzed";
    manifest.mod_game_ids = {"game1"};
    // Below the project version 1.0.0 set in the_game(), so the version requirement cannot turn
    // the mod away.
    manifest.minimum_kiln_version = {0, 0, 0, ""};
    manifest.version = {1, 0, 0, ""};
    manifest.file_handle = std::make_unique<MemoryFiles>(std::move(symbols), std::move(binary));
    context->add_opened_mod(std::move(manifest), {}, {0}, {mods::ModContentTypeId{0}}, {});
    context->enable_mod("fuzzed", true, false);

    load_check_unload(*context, *game, rdram, true);
    return 0;
}

// The input is a row of records: a kind byte, a little-endian 16-bit length and that many bytes.
// Kind 0 writes mods.json, 1 starts a mod folder, 2 to 4 write one of its files, and others are
// skipped. For example, 01 03 00 followed by "abc" creates the folder abc.
int mods_fuzz::mod_folders(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    Game& game = the_game();
    uint8_t* rdram = guest_memory();
    static const fs::path scratch = fuzz_support::make_scratch_folder("sv_fuzz_mod_folders_");
    static mods::ModContext* context = [] {
        auto* c = new mods::ModContext(std::chrono::milliseconds(1));
        c->register_game("game1");
        c->set_mods_config_path(scratch / "mods.json");
        c->set_mod_config_directory(scratch / "mod_config");
        return c;
    }();

    // Closed before the folder is deleted, as the open mods may still be using files in it.
    context->close_mods();
    const fs::path folder = scratch / "mods";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::remove(scratch / "mods.json", ec);
    fs::create_directories(folder, ec);
    auto write = [](const fs::path& path, const uint8_t* bytes, size_t count) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    };
    fs::path mod;
    size_t mods_made = 0;
    for (size_t at = 0; at + 3 <= size;) {
        const uint8_t kind = data[at];
        // A length that runs past the input is cut to what is left. Each record moves on by at
        // least its three header bytes, so the loop ends.
        const size_t length = std::min<size_t>(data[at + 1] | (size_t{data[at + 2]} << 8), size - at - 3);
        const uint8_t* bytes = data + at + 3;
        at += 3 + length;
        if (kind == 0) {
            write(scratch / "mods.json", bytes, length);
        } else if (kind == 1 && mods_made < 4) {
            // Folder names of safe characters only: the folder's name is not what is fuzzed here.
            std::string name;
            for (size_t i = 0; i < length && i < 32; i++) {
                const char c = static_cast<char>(bytes[i]);
                if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
                    name += c;
                }
            }
            // A name such as "../" keeps no character and becomes "m0" when it is the first
            // folder.
            if (name.empty()) {
                name = "m" + std::to_string(mods_made);
            }
            mod = folder / name;
            fs::create_directories(mod, ec);
            mods_made++;
        } else if (kind >= 2 && kind <= 4 && !mod.empty()) {
            static const char* const names[] = {"mod.json", "mod_syms.bin", "mod_binary.bin"};
            // Goes into the most recent folder, so a file record before the first folder is
            // dropped, and a later record of the same kind overwrites the earlier one.
            write(mod / names[kind - 2], bytes, length);
        }
    }

    context->scan_mod_folder(folder);
    context->load_mods_config();
    load_check_unload(*context, game, rdram, false);
    return 0;
}
