// The program's self test, with main built on the synthetic game's symbol context.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace {

// Holds what one finished child run left behind. The status starts at -1, which no test here
// expects, so a result that was never filled in cannot pass for a 0 or a 1.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with extra environment variables (NAME=value), without a shell.
ProgramRun run_program(const char* program, const std::vector<std::string>& environment) {
    // The lambda runs in the child, so the variables it sets never reach the test process or a
    // later run.
    ChildResult child = run_in_child([&] {
        for (const std::string& variable : environment) {
            // putenv keeps the pointer instead of copying the text, so the strings must stay alive
            // and unchanged until execl has built the new program's environment.
            putenv(const_cast<char*>(variable.c_str()));
        }
        execl(program, program, static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and stream buffers inherited
        // from the test process, and 127 differs from the 0 and 1 the tests expect.
        _exit(127);
    });
    return {child.exit_status, child.out, child.err};
}

// Owns a new folder for the length of a scope: the destructor deletes it with everything in it, so
// paths inside it must not be used afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "selftest-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable buffer.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

TEST(SelfTest, BuildsTheSyntheticGameFromItsRom) {
    for (const char* stack : {"", "SV_LIVE_STACK_KB=0"}) {
        // Each pass gets its own folder, so files left by one cannot upset the emptiness check of
        // the next.
        TempFolder tmp;
        std::vector<std::string> environment = {"SV_LIVE_SELFTEST=1", std::string("SV_LIVE_ROM=") + SYNTHETIC_ROM,
                                                "TMPDIR=" + tmp.path().string()};
        if (*stack) {
            environment.push_back(stack);
        }
        ProgramRun run = run_program(SYNTHETIC_MAIN, environment);
        EXPECT_EQ(run.status, 0) << stack << run.err;
        EXPECT_NE(run.out.find("live_gamecode: recompiled "), std::string::npos) << run.out;
        EXPECT_TRUE(run.out.ends_with("live selftest: OK\n")) << run.out;
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "the build leaves no temporary files";
    }
}

// Each ROM the build cannot use ends the self test with one line naming it and the cause.
TEST(SelfTest, FailsWithOneLineForEachRomItCannotUse) {
    TempFolder tmp;
    // The made ROMs stay out of the program's TMPDIR, which must be empty after each case.
    TempFolder roms;
    std::ifstream in(SYNTHETIC_ROM, std::ios::binary);
    std::vector<char> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string truncated = (roms.path() / "truncated.z64").string();
    // 0x20000 is the 131072 bytes the expected line names. The temporary stream closes at the end
    // of the statement, so the file is complete before the program runs.
    std::ofstream(truncated, std::ios::binary).write(rom.data(), 0x20000);
    const std::string empty = (roms.path() / "empty.z64").string();
    std::ofstream(empty, std::ios::binary).flush();
    const std::string missing = (roms.path() / "missing.z64").string();
    const std::string folder = roms.path().string();
    const std::string fifo = (roms.path() / "fifo.z64").string();
    // Nothing ever writes to this FIFO, so a program that opened it for plain blocking reading
    // would hang instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Larger than a ROM can be: refused before a byte is read.
    const std::string huge = (roms.path() / "huge.z64").string();
    std::ofstream(huge, std::ios::binary).flush();
    // 64 << 20 is 67108864, so the file is one byte over the limit: 67108865.
    std::filesystem::resize_file(huge, (64u << 20) + 1);

    struct Case {
        std::string rom; // empty: SV_LIVE_ROM unset
        std::string line;
    };
    const Case cases[] = {
        {"", "live_gamecode: no ROM loaded\n"},
        {missing, "live_gamecode: the ROM " + missing + " (SV_LIVE_ROM) cannot be read: No such file or directory\n"},
        {folder, "live_gamecode: the ROM " + folder + " (SV_LIVE_ROM) cannot be read: is a folder, not a file\n"},
        {fifo, "live_gamecode: the ROM " + fifo + " (SV_LIVE_ROM) cannot be read: is not a regular file (a FIFO, a device or a socket)\n"},
        {huge, "live_gamecode: the ROM " + huge + " (SV_LIVE_ROM) cannot be read: is 67108865 bytes, more than the 67108864 this file can be\n"},
        {empty, "live_gamecode: the ROM " + empty + " (SV_LIVE_ROM) is empty\n"},
        {truncated, "live_gamecode: the ROM " + truncated + " (SV_LIVE_ROM) is 131072 bytes, shorter than the "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> environment = {"SV_LIVE_SELFTEST=1", "TMPDIR=" + tmp.path().string()};
        if (!c.rom.empty()) {
            environment.push_back("SV_LIVE_ROM=" + c.rom);
        }
        const ProgramRun run = run_program(SYNTHETIC_MAIN, environment);
        EXPECT_EQ(run.status, 1) << c.rom << run.err;
        EXPECT_TRUE(run.err.starts_with(c.line)) << run.err;
        // With the prefix check above, this rules out a second line. It also covers the truncated
        // case, whose expected text stops before the line's end.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "live selftest: FAILED\n");
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << c.rom;
    }
}

TEST(SelfTest, TheShippedProgramSaysTheSymbolContextIsGameData) {
    // The ROM is the one the first test builds from, so the expected error is about the symbol
    // context and not the ROM.
    ProgramRun run = run_program(SHIPPED_MAIN, {"SV_LIVE_SELFTEST=1", std::string("SV_LIVE_ROM=") + SYNTHETIC_ROM});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "live_gamecode: the game's symbol context is game data to be supplied; "
                       "this program was built without one\n");
    EXPECT_EQ(run.out, "live selftest: FAILED\n");
}
