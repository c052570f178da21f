// Temporary folders for fuzz entries that work on files: made on demand, removed at exit.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fuzz_support {

inline std::vector<std::string>& scratch_folders_made() {
    static auto* folders = new std::vector<std::string>;
    return *folders;
}

// A new folder "<prefix>XXXXXX" in the temporary folder; the process ends when none can be made.
inline std::filesystem::path make_scratch_folder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    if (scratch_folders_made().empty()) {
        std::atexit([] {
            for (const std::string& folder : scratch_folders_made()) {
                std::error_code ec;
                std::filesystem::remove_all(folder, ec);
            }
        });
    }
    scratch_folders_made().push_back(pattern);
    return pattern;
}

} // namespace fuzz_support
