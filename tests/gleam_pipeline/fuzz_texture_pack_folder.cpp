// A texture-pack folder on disk, end to end: its "gleam.json" read and resolved against the
// folder's tree, and every resolved file loaded through the tree and planned or decoded as the
// loaders do. Nothing outside the pack is ever read: the files beside it (one of them named by
// symbolic links inside the pack) hold bytes that no load may return.
//
// Input: records separated by a NUL byte. The first is "gleam.json"; the others are files, each
// "<name>\n<contents>". A name starting with '@' makes a symbolic link to the rest of the name
// ("@in.png ../secret.png": in.png leads to the file beside the pack). Names keep only a safe set
// of characters and may not climb out of the folder themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "fuzz_check.hpp"
#include "scratch_folder.hpp"
#include "gleam_file_system.hpp"
#include "gleam_replacement_database.hpp"
#include "gleam_texture_upload.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view Secret = "SECRET-BYTES-OUTSIDE-THE-PACK";
constexpr size_t MaxFiles = 16;

const fs::path &scratch() {
    static const fs::path folder = fuzz_support::make_scratch_folder("sv_fuzz_pack_folder_");
    return folder;
}

// A relative name inside the pack, or empty: safe characters only, no empty, "." or ".."
// component, at most four components.
std::string packName(std::string_view name) {
    std::string out;
    int components = 1;
    for (char c : name.substr(0, 64)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '#';
        if (c == '/') {
            if (++components > 4) return std::string();
            out += c;
        } else if (plain) {
            out += c;
        }
    }
    if (out.empty() || out.front() == '/' || out.back() == '/') return std::string();
    for (size_t start = 0; start <= out.size();) {
        size_t slash = out.find('/', start);
        if (slash == std::string::npos) slash = out.size();
        const std::string_view part = std::string_view(out).substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return std::string();
        start = slash + 1;
    }
    return out;
}

void writeFile(const fs::path &path, std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

bool holdsSecret(const std::vector<uint8_t> &bytes) {
    return std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()).find(Secret) != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const fs::path root = scratch() / "run";
    const fs::path pack = root / "pack";
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(pack, ec);
    writeFile(root / "secret.png", std::string(Secret) + "\x89PNG");
    writeFile(root / "secret.dds", "DDS " + std::string(Secret));
    writeFile(root / "away" / "hidden.dds", "DDS " + std::string(Secret));

    size_t start = 0;
    size_t end = input.find('\0');
    const std::string_view json = input.substr(0, end);
    writeFile(pack / "gleam.json", json);
    for (size_t files = 0; end != std::string_view::npos && files < MaxFiles; files++) {
        start = end + 1;
        end = input.find('\0', start);
        const std::string_view record = input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const size_t newline = record.find('\n');
        const std::string_view rawName = record.substr(0, newline);
        const std::string_view contents = newline == std::string_view::npos ? std::string_view() : record.substr(newline + 1);
        if (!rawName.empty() && rawName.front() == '@') {
            const size_t space = rawName.find(' ');
            const std::string name = packName(rawName.substr(1, space == std::string_view::npos ? std::string_view::npos : space - 1));
            if (name.empty() || space == std::string_view::npos) continue;
            fs::create_directories((pack / name).parent_path(), ec);
            fs::create_symlink(std::string(rawName.substr(space + 1, 128)), pack / name, ec);
            continue;
        }
        const std::string name = packName(rawName);
        if (!name.empty()) writeFile(pack / name, contents);
    }

    const Gleam::FileSystemDirectory fileSystem(pack);
    for (Gleam::FileSystem::Iterator it = fileSystem.begin(), stop = fileSystem.end(); it != stop; ++it) {
        SV_FUZZ_CHECK(fileSystem.contains(*it));
    }
    std::vector<uint8_t> bytes;
    std::string failure;
    if (!fileSystem.read(Gleam::ReplacementDatabaseFilename, Gleam::ReplacementDatabaseMaxBytes, bytes, failure)) return 0;
    Gleam::ReplacementDatabase database;
    try {
        database = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, true, false).get<Gleam::ReplacementDatabase>();
    } catch (const nlohmann::json::exception &) {
        return 0;
    }

    std::unordered_map<uint64_t, Gleam::ReplacementResolvedPath> resolved;
    std::vector<uint64_t> missing;
    std::unordered_set<uint64_t> preload;
    try {
        database.resolvePaths(&fileSystem, resolved, false, &missing, &preload, pack.string());
    } catch (const nlohmann::json::exception &) {
        return 0;
    }
    for (const auto &[hash, path] : resolved) {
        SV_FUZZ_CHECK(fileSystem.contains(path.relativePath));
        std::vector<uint8_t> file;
        if (!fileSystem.read(path.relativePath, Gleam::ReplacementImageMaxBytes, file, failure)) continue;
        SV_FUZZ_CHECK(!holdsSecret(file));
        Gleam::TextureUploadPlan plan;
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
        if (Gleam::planDDSUpload(file.data(), file.size(), 0, plan)) {
            std::vector<uint8_t> buffer(plan.bufferSize);
            Gleam::fillUploadBuffer(plan, file.data(), buffer.data());
        } else {
            Gleam::decodePNG(file.data(), file.size(), 0, pixels, width, height);
        }
    }
    // Whatever the database names, the secret is never loaded through the tree.
    for (const char *outside : {"../secret.png", "../secret.dds", "../away/hidden.dds", "/etc/passwd"}) {
        std::vector<uint8_t> file(64);
        SV_FUZZ_CHECK(!fileSystem.contains(outside));
        SV_FUZZ_CHECK(!fileSystem.load(outside, file.data(), file.size()));
    }
    return 0;
}
