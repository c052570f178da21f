/*
 * Checks what the code generator produced for the game-shaped context. One test runs nm on the
 * compiled object and judges the functions by symbol type, two read the linked tables and the
 * embedded text directly, and the last runs the generator program on small contexts written to a
 * temporary folder. The nm and generator runs share one shell helper that collects the output and,
 * on request, the exit status. The expected counts belong to this one context, so a change to it
 * or to the naming rules moves them.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "game_shaped.hpp"
#include "gamecode/game_tables.hpp"

namespace {

// Returns the command's standard output; standard error is missing unless the command redirects
// it. The status is the exit code, or -1 when the process did not exit normally, so death by a
// signal cannot pass for an exit code.
std::string run(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    // Reading goes on to end of file before pclose waits, so a command that writes more than a
    // pipe holds is not left blocked. The last read is usually short, hence n and not the buffer
    // size.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    int raw = pclose(pipe);
    if (status) {
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return output;
}

// Symbols of the generated object by nm's type letter.
std::map<std::string, char> generated_symbols() {
    std::map<std::string, char> symbols;
    std::istringstream lines(run(std::string("nm ") + GAME_SHAPED_OBJECT));
    for (std::string line; std::getline(lines, line);) {
        // "<address> <type> <name>" or "                 U <name>"
        size_t name_at = line.rfind(' ');
        // Below position 2 there is no room for a type letter with a space before it. In "00000000
        // W init" the last space is at 10, so the letter is at 9 and the name starts at 11.
        if (name_at == std::string::npos || name_at < 2) {
            continue;
        }
        symbols[line.substr(name_at + 1)] = line[name_at - 1];
    }
    return symbols;
}

} // namespace

// A weak definition gives way to a strong one of the same name at link time, so a forwarder can be
// replaced without a duplicate-symbol error.
TEST(GeneratedTables, ForwardersAreWeakAndSuffixedWhereTheGameNeedsIt) {
    const std::map<std::string, char> symbols = generated_symbols();
    size_t weak = 0, suffixed = 0;
    for (const auto& [name, type] : symbols) {
        if (type == 'W') {
            weak++;
            // Counted among weak names only: strtol_kiln carries the suffix too, but is undefined
            // in this object and does not add to the 34.
            suffixed += name.ends_with("_kiln");
        }
    }
    EXPECT_EQ(weak, 2962u);
    EXPECT_EQ(suffixed, 34u);
    for (const char* name : {"kiln_entrypoint", "huft_build_kiln", "initGameData", "cosf_kiln", "sinf_kiln",
                             "acos_kiln"}) {
        // A missing name reads as '?', which fails the comparison and prints the name, where a
        // bare at() would throw and end the test.
        EXPECT_EQ(symbols.contains(name) ? symbols.at(name) : '?', 'W') << name;
    }
    // Patched and runtime functions are referenced, never defined here; ignored ones do not appear.
    for (const char* name : {"strtol_kiln", "skyRenderFull", "init", "osSendMesg_kiln"}) {
        EXPECT_EQ(symbols.contains(name) ? symbols.at(name) : '?', 'U') << name;
    }
    // These must be absent altogether: even an undefined reference to plain strtol would show up
    // in the map and could bind to the C library's function.
    for (const char* name : {"strtol", "osSendMesg", "__ll_mod", "__ll_mod_kiln", "next_interrupt", "huft_build"}) {
        EXPECT_FALSE(symbols.contains(name)) << name;
    }
}

TEST(GeneratedTables, SectionTableFollowsTheContext) {
    // Fatal, unlike the checks after it, because the loop and record_at index the table up to
    // position 3.
    ASSERT_EQ(section_table_size, 4u);
    EXPECT_EQ(game_section_count, 5u);
    struct Expected {
        uint32_t rom, ram, size;
        size_t funcs, index;
    };
    // The index jumps from 1 to 3 because the table leaves out a section: the second entry ends at
    // ROM 0x1050 + 0x20740 = 0x21790, well before the next starts at 0x5DCE0. A position in this
    // table is therefore not the section's index.
    const Expected expected[] = {
        {0x1000, 0x80000400, 0x50, 1, 0},
        {0x1050, 0x80000450, 0x20740, 554, 1},
        {0x5DCE0, 0x80200000, 0x15A0, 8, 3},
        {0x5F280, 0x80400000, 0xE2D50, 2487, 4},
    };
    size_t runtime_records = 0;
    for (size_t i = 0; i < 4; i++) {
        const SectionTableEntry& entry = section_table[i];
        EXPECT_EQ(entry.rom_addr, expected[i].rom);
        EXPECT_EQ(entry.ram_addr, expected[i].ram);
        EXPECT_EQ(entry.size, expected[i].size);
        EXPECT_EQ(entry.num_funcs, expected[i].funcs);
        EXPECT_EQ(entry.index, expected[i].index);
        EXPECT_EQ(entry.relocs, nullptr);
        EXPECT_EQ(entry.num_relocs, 0u);
        for (size_t f = 0; f < entry.num_funcs; f++) {
            // A ROM size of 0 marks a function the runtime supplies, since there is no game code
            // behind it.
            runtime_records += entry.funcs[f].rom_size == 0;
        }
    }
    EXPECT_EQ(runtime_records, 66u);

    // Takes the position in section_table, not the section's index, so 0x80200000 is looked up at
    // position 2 although its index is 3. An address below the section wraps to a huge unsigned
    // offset and matches nothing.
    auto record_at = [](size_t position, uint32_t vram) -> const FuncEntry* {
        const SectionTableEntry& entry = section_table[position];
        for (size_t f = 0; f < entry.num_funcs; f++) {
            if (entry.funcs[f].offset == vram - entry.ram_addr) {
                return &entry.funcs[f];
            }
        }
        return nullptr;
    };
    struct Record {
        size_t position;
        uint32_t vram;
        kiln_func_t func;
        uint32_t rom_size;
    };
    // A null func here means that the pointer is not compared; it does not say that the record's
    // own pointer is null.
    const Record records[] = {
        {1, 0x8000DD10, nullptr, 0},            // runtime function
        {3, 0x80498A2C, skyRenderFull, 0x18B4}, // patch: the replaced function's size
        {1, 0x8000A7E0, strtol_kiln, 0x284},    // patched and suffixed
        {1, 0x800004A0, init, 0x104},
        {2, 0x80200000, nullptr, 8},            // offset 0 of its section
        {3, 0x80400000, nullptr, 8},
    };
    for (const Record& r : records) {
        const FuncEntry* found = record_at(r.position, r.vram);
        ASSERT_NE(found, nullptr) << std::hex << r.vram;
        EXPECT_EQ(found->rom_size, r.rom_size) << std::hex << r.vram;
        if (r.func != nullptr) {
            EXPECT_EQ(found->func, r.func) << std::hex << r.vram;
        }
    }
    EXPECT_EQ(record_at(1, 0x8000EC38), nullptr) << "__ll_mod has no record";
    EXPECT_EQ(record_at(1, 0x80010190), nullptr) << "a handler label has no record";
    // Records keep the context's order: ".code" starts with __osSiDeviceBusy (no record), then
    // viSetColorMode32Bit.
    EXPECT_EQ(section_table[1].funcs[0].offset, 0x80003AC0u - 0x80000450u);

    EXPECT_EQ(overlay_sections_by_index_size, 1u);
    EXPECT_EQ(overlay_sections_by_index[0], 0xFFFFFFFFu);
    // The 32-bit start of the first section, 0x80000400, sign-extended to 64 bits as the MIPS
    // registers hold such addresses.
    EXPECT_EQ(get_entrypoint_address(), 0xFFFFFFFF80000400ull);
    EXPECT_STREQ(get_rom_name(), ".z64");
}

TEST(GeneratedTables, EmbeddedTextIsTheContextByteForByte) {
    const std::string_view text = game_shaped::context_text();
    EXPECT_TRUE(text.starts_with("# Autogenerated from an ELF via Crucible\n[[section]]\nname = \".start\"\n"));
    EXPECT_TRUE(text.ends_with("]\n\n"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3196);
    // Would catch a string terminator counted into the view's length.
    EXPECT_EQ(text.find('\0'), std::string_view::npos);
}

// Runs the generator once per layout. A refusal must give exit status 1, the matching message and
// no output file; a null message marks the one layout that must be accepted.
TEST(Generator, RefusesALayoutThatWouldWriteOutsideASectionTable) {
    struct Case {
        const char* what;
        const char* functions;
        const char* message;
    };
    // The section covers 0x80000400 up to 0x80000C00. In the repeated name case the functions lie
    // 8 bytes apart and are 4 long, so they do not overlap and only the name can be the cause.
    const Case cases[] = {
        {"outside", R"({ name = "f", vram = 0x80000FFC, size = 0x8 },)", "function f at 0x80000FFC in .text: lies outside its section"},
        {"below", R"({ name = "f", vram = 0x800003FC, size = 0x4 },)", "function f at 0x800003FC in .text: lies outside its section"},
        {"overlap", R"({ name = "f", vram = 0x80000400, size = 0x10 }, { name = "g", vram = 0x80000408, size = 0x4 },)",
         "function g at 0x80000408 overlaps f"},
        {"repeated name", R"({ name = "f", vram = 0x80000400, size = 0x4 }, { name = "f", vram = 0x80000408, size = 0x4 },)",
         "function f at 0x80000408 in .text: the name is repeated"},
        {"repeated address", R"({ name = "f", vram = 0x80000400, size = 0x4 }, { name = "g", vram = 0x80000400, size = 0x4 },)",
         "function g at 0x80000400 in .text: the address is repeated (f)"},
        {"size 0", R"({ name = "f", vram = 0x80000400, size = 0x0 },)", "function f at 0x80000400 in .text: size 0x0 is not a positive multiple of 4"},
        {"size 6", R"({ name = "f", vram = 0x80000400, size = 0x6 },)", "function f at 0x80000400 in .text: size 0x6 is not a positive multiple of 4"},
        {"not a name", R"({ name = "f(); int x", vram = 0x80000400, size = 0x4 },)", "the name is not an identifier"},
        {"no functions", "", nullptr},
    };
    // The process id keeps test processes that run at the same time out of each other's files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("gen-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        const std::filesystem::path context = folder / "context.toml";
        const std::filesystem::path output = folder / "out.cpp";
        // A file left by an earlier case would spoil the existence checks below.
        std::filesystem::remove(output);
        // The temporary stream is closed at the end of this statement, so the context is fully on
        // disk before the generator starts.
        std::ofstream(context) << "[[section]]\nname = \".text\"\nrom = 0x1000\nvram = 0x80000400\nsize = 0x800\n\n"
                                  "functions = [\n    "
                               << c.functions << "\n]\n";
        int status = 0;
        // The helper reads standard output only, so the error text has to be merged into it.
        std::string err = run(std::string(GAMECODE_GEN) + " " + output.string() + " --context " + context.string() + " 2>&1",
                              &status);
        if (c.message == nullptr) {
            EXPECT_EQ(status, 0) << c.what << ": " << err;
            EXPECT_TRUE(std::filesystem::exists(output)) << c.what;
            continue;
        }
        // Exactly 1, so that a crash, which gives another status, does not count as a refusal.
        EXPECT_EQ(status, 1) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.what;
    }
    std::filesystem::remove_all(folder);
}
