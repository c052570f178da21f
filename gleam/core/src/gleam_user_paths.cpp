/*
 * Picks the folder for an application's data and derives the paths of the files in it.
 * detectDataPath builds the folder from the home directory and an application id; setupPaths
 * stores a folder and joins the file names to it. An empty path stands for failure throughout.
 */
#include "gleam_user_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace Gleam {

static const std::filesystem::path GamesDirectory = "games";
static const std::filesystem::path ConfigurationFile = "gleam.json";
static const std::filesystem::path ImGuiFile = "gleam-imgui.ini";
static const std::filesystem::path LogFile = "gleam.log";

std::filesystem::path GetHomeDirectory() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
    passwd entry;
    passwd *result = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, leaving result null, so both are
    // checked. pw_dir points into buffer, so it must be copied into the returned path before
    // buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr || result->pw_dir == nullptr) {
        return {};
    }
    return result->pw_dir;
}

std::filesystem::path UserPaths::detectDataPath(const std::filesystem::path &applicationId) {
    std::filesystem::path home;
    const char *homeVariable = getenv("HOME");
    if (homeVariable != nullptr && homeVariable[0] != '\0') {
        home = homeVariable;
    } else {
        home = GetHomeDirectory();
    }
    if (home.empty()) return {};

    // The id "demo" gives .config/.demo under the home directory, or just .demo there.
    const std::filesystem::path name = "." + applicationId.string();
    const std::filesystem::path config = home / ".config";
    // Anything named .config counts, even a dangling link; only a missing entry does not.
    std::error_code error;
    const bool configExists = std::filesystem::symlink_status(config, error).type() != std::filesystem::file_type::not_found;
    return configExists ? config / name : home / name;
}

void UserPaths::setupPaths(const std::filesystem::path &path) {
    dataPath = path;
    if (dataPath.empty()) return;
    gamesPath = dataPath / GamesDirectory;
    configurationPath = dataPath / ConfigurationFile;
    imguiPath = dataPath / ImGuiFile;
    logPath = dataPath / LogFile;
}

bool UserPaths::isEmpty() const { return dataPath.empty(); }

} // namespace Gleam
