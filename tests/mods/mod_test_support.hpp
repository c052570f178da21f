// Shared helpers of the mod tests: manifests, mod folders and packages made with Debian's zip,
// and contexts with their own folders.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiln/mod_context.hpp"
#include "test_support.hpp"

namespace mod_test {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Files = std::map<std::string, std::string>; // name inside the mod -> contents

inline void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary);
    stream << text;
}

inline std::string read_text(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// The smallest manifest accepted, with extra keys merged in.
inline std::string manifest(const std::string& id, const std::string& game_id = "game1", json extra = json::object()) {
    json document = {
        {"game_id", game_id}, {"id", id}, {"display_name", id + " name"}, {"version", "1.0.0"},
        {"authors", {"someone"}}, {"minimum_kiln_version", "0.0.0"},
    };
    document.update(extra);
    return document.dump();
}

inline void write_folder_mod(const fs::path& folder, const Files& files) {
    fs::create_directories(folder);
    for (const auto& [name, contents] : files) {
        write_text(folder / name, contents);
    }
}

// A package made by Debian's zip from the files (entries stored with their full names).
inline void write_package(const fs::path& package, const Files& files) {
    runtime_test::TempFolder staging;
    write_folder_mod(staging.path(), files);
    fs::path target = fs::absolute(package);
    fs::create_directories(target.parent_path());
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(staging.path().c_str()) != 0) {
            _exit(127);
        }
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        execlp("zip", "zip", "-q", "-X", "-r", target.c_str(), ".", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "zip failed for " << package;
}

inline std::vector<uint8_t> package_bytes(const Files& files) {
    runtime_test::TempFolder folder;
    write_package(folder.path() / "p.zip", files);
    return runtime_test::read_bytes(folder.path() / "p.zip");
}

// A context over its own folders ("mods", "mod_config", "mods.json") with a short writer window.
struct ContextFolder {
    explicit ContextFolder(std::chrono::milliseconds window = std::chrono::milliseconds(50))
        : context(std::make_unique<kiln::mods::ModContext>(window)) {
        fs::create_directories(mods());
        fs::create_directories(config());
        context->set_mods_config_path(list());
        context->set_mod_config_directory(config());
    }

    fs::path mods() const { return folder.path() / "mods"; }
    fs::path config() const { return folder.path() / "mod_config"; }
    fs::path list() const { return folder.path() / "mods.json"; }

    // Scans quietly and returns the failures.
    std::vector<kiln::mods::ModOpenErrorDetails> scan() {
        testing::internal::CaptureStdout();
        auto errors = context->scan_mod_folder(mods());
        scan_output = testing::internal::GetCapturedStdout();
        return errors;
    }

    runtime_test::TempFolder folder;
    std::unique_ptr<kiln::mods::ModContext> context;
    std::string scan_output;
};

// Waits until the path exists, for at most 30 seconds (a loaded machine can keep the writer
// thread waiting for long).
inline bool wait_for_file(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace mod_test
