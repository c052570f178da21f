// The SPIR-V tools the specializer's tests check against (assembler, disassembler, validator),
// run as child processes on files in a folder of this process's own.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ostrel.hpp"

extern char **environ;

namespace Ostrel::test {

inline const std::filesystem::path &scratchDirectory() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel_tests_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

inline std::vector<uint8_t> readFile(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

inline std::string readText(const std::filesystem::path &path) {
    const std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void writeFile(const std::filesystem::path &path, const void *data, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char *>(data), std::streamsize(size));
}

inline std::vector<uint32_t> toWords(const std::vector<uint8_t> &bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

inline std::vector<uint8_t> toBytes(const std::vector<uint32_t> &words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    if (!bytes.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// Runs a program without a shell; its standard output and error go to one file whose text is
// returned in `log`. True when it exits with status 0.
inline bool runTool(const std::vector<std::string> &arguments, std::string *log = nullptr) {
    const std::filesystem::path logPath = scratchDirectory() / ("tool_" + std::to_string(getpid()) + ".log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char *> argv;
    for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        if (log != nullptr) *log = "cannot start " + arguments[0];
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (log != nullptr) *log = readText(logPath);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The words of a module written in SPIR-V assembly (SPIR-V 1.5).
inline std::vector<uint32_t> assemble(const std::string &text) {
    const std::filesystem::path source = scratchDirectory() / "input.spvasm";
    const std::filesystem::path binary = scratchDirectory() / "input.spv";
    writeFile(source, text.data(), text.size());
    std::string log;
    if (!runTool({SV_SPIRV_AS, "--preserve-numeric-ids", "--target-env", "spv1.5", "-o", binary.string(), source.string()}, &log)) {
        ADD_FAILURE() << "spirv-as failed:\n" << log;
        return {};
    }
    return toWords(readFile(binary));
}

// The module's instructions as text with numeric ids and without the header.
inline std::string disassemble(const std::vector<uint8_t> &module) {
    const std::filesystem::path binary = scratchDirectory() / "output.spv";
    writeFile(binary, module.data(), module.size());
    std::string text;
    if (!runTool({SV_SPIRV_DIS, "--raw-id", "--no-header", "--no-color", "--no-indent", binary.string()}, &text)) {
        ADD_FAILURE() << "spirv-dis failed:\n" << text;
    }
    return text;
}

// spirv-val's verdict for Vulkan 1.2 (SPIR-V 1.5); its messages in `log`.
inline bool validate(const std::vector<uint8_t> &module, std::string &log) {
    const std::filesystem::path binary = scratchDirectory() / "validate.spv";
    writeFile(binary, module.data(), module.size());
    return runTool({SV_SPIRV_VAL, "--target-env", "vulkan1.2", binary.string()}, &log);
}

// For modules whose blocks use the scalar layout (the renderer's programs).
inline bool validateScalarLayout(const std::vector<uint8_t> &module, std::string &log) {
    const std::filesystem::path binary = scratchDirectory() / "validate.spv";
    writeFile(binary, module.data(), module.size());
    return runTool({SV_SPIRV_VAL, "--target-env", "vulkan1.2", "--scalar-block-layout", binary.string()}, &log);
}

inline std::vector<uint8_t> readShader(const std::string &name) {
    std::vector<uint8_t> bytes = readFile(std::filesystem::path(SV_OSTREL_SHADER_DIR) / (name + ".spv"));
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// The five constants the renderer passes: SpecIds 0 and 1 the other mode's low and high words,
// 2 and 3 the colour combiner's, 4 the flags.
inline std::vector<SpecConstant> rendererConstants(uint32_t omL, uint32_t omH, uint32_t ccL, uint32_t ccH, uint32_t flags) {
    return {{0, {omL}}, {1, {omH}}, {2, {ccL}}, {3, {ccH}}, {4, {flags}}};
}

} // namespace Ostrel::test
