// Reading files by name: regular files only, opened without blocking, within a size. Writing them
// whole: the old file or the new one, never a part, and nothing left beside it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>

#include "hostile_files.hpp"
#include "hostos/input_file.hpp"
#include "hostos/output_file.hpp"

namespace fs = std::filesystem;

namespace {

class InputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("sv_input_file_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    fs::path folder_;
};

TEST_F(InputFileTest, ReadsARegularFileWhole) {
    std::ofstream(folder_ / "a.json") << "{\"a\": 1}";
    hostos::FileBytes read = hostos::read_whole_file(folder_ / "a.json", 64);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "{\"a\": 1}");
}

TEST_F(InputFileTest, RefusesAFileOverItsLimitNamingIt) {
    std::ofstream(folder_ / "a.json") << "0123456789";
    hostos::FileBytes read = hostos::read_whole_file(folder_ / "a.json", 9);
    EXPECT_FALSE(read.ok());
    EXPECT_TRUE(read.bytes.empty());
    EXPECT_NE(read.error.find((folder_ / "a.json").string()), std::string::npos) << read.error;
    EXPECT_TRUE(hostos::read_whole_file(folder_ / "a.json", 10).ok());
}

TEST_F(InputFileTest, AMissingFileIsToldApartFromADanglingLink) {
    hostos::FileBytes missing = hostos::read_whole_file(folder_ / "none.json", 64);
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.missing);
    // Under a file where a folder should be, there is no such file either.
    std::ofstream(folder_ / "plain") << "text";
    hostos::FileBytes under_a_file = hostos::read_whole_file(folder_ / "plain" / "none.json", 64);
    EXPECT_FALSE(under_a_file.ok());
    EXPECT_TRUE(under_a_file.missing);
    ASSERT_TRUE(test_support::make_hostile_file(test_support::Hostile::DanglingSymlink, folder_ / "link.json"));
    hostos::FileBytes dangling = hostos::read_whole_file(folder_ / "link.json", 64);
    EXPECT_FALSE(dangling.ok());
    EXPECT_FALSE(dangling.missing);
}

TEST_F(InputFileTest, ReadsInPiecesUpToTheEnd) {
    std::ofstream(folder_ / "a.bin") << "0123456789";
    hostos::InputFile file(folder_ / "a.bin");
    ASSERT_TRUE(file.is_open()) << file.error();
    EXPECT_EQ(file.size(), 10u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(file.read(4, bytes));
    ASSERT_TRUE(file.read(100, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
}

// Settings and presets are read under limits of megabytes: a small file takes memory for its own
// size, and a large one still comes whole, whatever the pieces it is read in.
TEST_F(InputFileTest, TakesMemoryForWhatTheFileHoldsNotForItsLimit) {
    std::ofstream(folder_ / "a.json") << "{\"a\": 1}";
    hostos::FileBytes small = hostos::read_whole_file(folder_ / "a.json", 16u << 20);
    ASSERT_TRUE(small.ok()) << small.error;
    EXPECT_EQ(std::string(small.bytes.begin(), small.bytes.end()), "{\"a\": 1}");
    EXPECT_LT(small.bytes.capacity(), 4096u);

    std::string large;
    for (uint32_t i = 0; large.size() < (3u << 20) + 5; i++) {
        large += std::to_string(i * 2654435761u) + ",";
    }
    std::ofstream(folder_ / "b.bin", std::ios::binary) << large;
    hostos::FileBytes whole = hostos::read_whole_file(folder_ / "b.bin", 16u << 20);
    ASSERT_TRUE(whole.ok()) << whole.error;
    EXPECT_TRUE(std::string(whole.bytes.begin(), whole.bytes.end()) == large);
    EXPECT_LT(whole.bytes.capacity(), large.size() + 4096);
}

// Every hostile kind is refused at once, with one line naming the file, whatever the limit.
TEST_F(InputFileTest, RefusesEveryHostileFileNamingIt) {
    for (const test_support::HostileCase& hostile : test_support::hostile_cases()) {
        SCOPED_TRACE(hostile.name);
        const fs::path path = folder_ / hostile.name;
        if (!test_support::make_hostile_file(hostile.kind, path)) {
            continue; // an unreadable file when running as root
        }
        const long long before = test_support::peak_resident_bytes();
        hostos::FileBytes read = hostos::read_whole_file(path, 64u << 20);
        EXPECT_FALSE(read.ok());
        EXPECT_FALSE(read.missing);
        EXPECT_TRUE(read.bytes.empty());
        EXPECT_NE(read.error.find(path.string()), std::string::npos) << read.error;
        EXPECT_EQ(read.error.find('\n'), std::string::npos) << read.error;
        EXPECT_LT(test_support::peak_resident_bytes() - before, 32ll << 20);
    }
}

// A write that fails at any step (making the temporary file, filling it, renaming it) keeps the
// file that was there and leaves no temporary file; one that succeeds replaces it whole.
TEST_F(InputFileTest, AFileWrittenWholeIsTheOldOneOrTheNewOne) {
    auto text = [](const fs::path& path) {
        hostos::FileBytes read = hostos::read_whole_file(path, 1 << 20);
        return std::string(read.bytes.begin(), read.bytes.end());
    };
    const fs::path file = folder_ / "a.json";
    std::ofstream(file) << "old";
    EXPECT_EQ(hostos::write_whole_file(file, "new"), "");
    EXPECT_EQ(text(file), "new");
    EXPECT_FALSE(fs::exists(folder_ / "a.json.temp"));

    // The file grows past the process's file size limit: the write fails in the middle.
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(hostos::write_whole_file(file, std::string(1 << 16, 'x')) == std::strerror(EFBIG) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(text(file), "new");
    EXPECT_FALSE(fs::exists(folder_ / "a.json.temp"));

    // The file's name is a folder's: the rename fails.
    fs::create_directories(folder_ / "folder.json" / "inside");
    EXPECT_NE(hostos::write_whole_file(folder_ / "folder.json", "new"), "");
    EXPECT_TRUE(fs::is_directory(folder_ / "folder.json" / "inside"));
    EXPECT_FALSE(fs::exists(folder_ / "folder.json.temp"));

    // The folder is missing: the temporary file cannot be made.
    EXPECT_EQ(hostos::write_whole_file(folder_ / "none" / "a.json", "new"), std::strerror(ENOENT));
}

// Whatever lies under the temporary file's name is replaced, never written through or waited on:
// a link to another file, a link to a FIFO, a FIFO nobody reads.
TEST_F(InputFileTest, AFileWrittenWholeNeverReachesAnotherFile) {
    const fs::path other = folder_ / "other.txt";
    std::ofstream(other) << "other";
    ASSERT_EQ(mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a link to a file", [&](const fs::path& at) { fs::create_symlink(other, at); }},
        {"a link to a FIFO", [&](const fs::path& at) { fs::create_symlink(folder_ / "fifo", at); }},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_ / "a.json";
        c.make(folder_ / "a.json.temp");
        EXPECT_EQ(hostos::write_whole_file(file, "new"), "");
        EXPECT_EQ(hostos::read_whole_file(file, 64).bytes, std::vector<uint8_t>({'n', 'e', 'w'}));
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "a.json.temp")));
    }
    EXPECT_EQ(hostos::read_whole_file(other, 64).bytes, std::vector<uint8_t>({'o', 't', 'h', 'e', 'r'}));
    EXPECT_TRUE(fs::is_fifo(folder_ / "fifo"));
}

} // namespace
