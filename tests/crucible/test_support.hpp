// Helpers shared by the recompiler tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

#include <gtest/gtest.h>

namespace crucible_test {

// This process's temporary folder. Other runs of the same tests (the sanitizer build, another
// checkout) may write the same file names at the same time, so each process has a folder of its
// own, removed when the process ends.
inline const std::filesystem::path& process_temp_dir() {
    struct Folder {
        std::filesystem::path path = std::filesystem::path(testing::TempDir()) /
                                     ("crucible_tests_" + std::to_string(getpid()));
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

// Writes a file under the test's own temporary folder and returns its path.
inline std::filesystem::path write_temp_file(const std::string& name, const std::string& text) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = process_temp_dir() / info->test_suite_name() / info->name();
    std::filesystem::create_directories(dir);
    std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The TOML reader's report for a failure at a position.
inline std::string toml_report(const std::filesystem::path& path, int line, int column,
                               const std::string& message) {
    return "Syntax error parsing toml: " + path.string() + " (line " + std::to_string(line) +
           ", column " + std::to_string(column) + "):\n" + message + "\n";
}

} // namespace crucible_test
