// The renderer's data directory and the files in it.
#pragma once

#include <filesystem>

namespace Gleam {

// The home directory from the user database, or an empty path.
std::filesystem::path GetHomeDirectory();

struct UserPaths {
    std::filesystem::path dataPath;
    std::filesystem::path gamesPath;
    std::filesystem::path configurationPath;
    std::filesystem::path imguiPath;
    std::filesystem::path logPath;

    // home/.config/.<id> when home/.config exists, home/.<id> otherwise; empty without a home.
    static std::filesystem::path detectDataPath(const std::filesystem::path &applicationId);
    // An empty data path keeps the file paths as they are.
    void setupPaths(const std::filesystem::path &dataPath);
    bool isEmpty() const;
};

} // namespace Gleam
