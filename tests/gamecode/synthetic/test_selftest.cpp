// The program's self test, with main built on the synthetic game's symbol context.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with extra environment variables (NAME=value), without a shell.
ProgramRun run_program(const char* program, const std::vector<std::string>& environment) {
    ChildResult child = run_in_child([&] {
        for (const std::string& variable : environment) {
            putenv(const_cast<char*>(variable.c_str()));
        }
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    });
    return {child.exit_status, child.out, child.err};
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "selftest-XXXXXX").string();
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

TEST(SelfTest, FailsWithoutARomOrWithAShortOne) {
    TempFolder tmp;
    ProgramRun run = run_program(SYNTHETIC_MAIN, {"SV_LIVE_SELFTEST=1", "TMPDIR=" + tmp.path().string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "live_gamecode: no ROM loaded\n");
    EXPECT_EQ(run.out, "live selftest: FAILED\n");

    std::ifstream in(SYNTHETIC_ROM, std::ios::binary);
    std::vector<char> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::filesystem::path truncated = tmp.path() / "truncated.z64";
    std::ofstream(truncated, std::ios::binary).write(rom.data(), 0x20000);
    run = run_program(SYNTHETIC_MAIN, {"SV_LIVE_SELFTEST=1", "SV_LIVE_ROM=" + truncated.string(),
                                       "TMPDIR=" + tmp.path().string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("live_gamecode: failed to parse symbol context\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "live selftest: FAILED\n");
    std::filesystem::remove(truncated);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(SelfTest, TheShippedProgramSaysTheSymbolContextIsGameData) {
    ProgramRun run = run_program(SHIPPED_MAIN, {"SV_LIVE_SELFTEST=1", std::string("SV_LIVE_ROM=") + SYNTHETIC_ROM});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "live_gamecode: the game's symbol context is game data to be supplied; "
                       "this program was built without one\n");
    EXPECT_EQ(run.out, "live selftest: FAILED\n");
}
