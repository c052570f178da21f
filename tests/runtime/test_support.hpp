// Shared fixtures of the runtime tests: a temporary application folder and guest memory.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "guest_memory.hpp"

namespace runtime_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiln-test-XXXXXX").string();
        // mkdtemp replaces the six X characters in place and creates the folder, so the pattern
        // must be a writable string.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The error_code overload reports a failed removal through ec instead of throwing, which
        // from a destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy's destructor would remove the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

using test_support::GuestMemory;

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    // A file that can't be opened gives an empty vector, just as an empty file does.
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) {
        // Keeps the low 8 bits of each 32-bit draw; equal seeds give equal bytes.
        byte = static_cast<uint8_t>(rng());
    }
    return bytes;
}

} // namespace runtime_test
