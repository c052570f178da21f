// The replacement database of a texture pack ("gleam.json" at the pack's root): which image file
// replaces the game texture of a TMEM hash, how unlisted files are found by their names, and
// when each file is loaded. Plain data plus lookup and resolution; no lock.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace Gleam {

class FileSystem;

inline const std::string ReplacementDatabaseFilename = "gleam.json";
inline const std::string ReplacementLowMipCacheFilename = "gleam-low-mip-cache.bin";
inline const std::string ReplacementPackExtension = ".glz";
// In the order candidates are tried.
inline const std::vector<std::string> ReplacementKnownExtensions = {".dds", ".png"};

// The largest pack files read, by kind; a larger one is refused with one line naming it.
// An image (".dds", ".png"): the largest side the loaders take by default (16,384 texels) at four
// bytes a texel with its mip chain is 1.34 GiB, and a PNG holds little more than its raw rows.
inline constexpr uint64_t ReplacementImageMaxBytes = uint64_t(2) << 30;
// "gleam.json": some hundred bytes a texture, for packs of up to a million textures.
inline constexpr uint64_t ReplacementDatabaseMaxBytes = uint64_t(256) << 20;
// "gleam-low-mip-cache.bin": the small mips of every texture of the pack, uploaded in one buffer.
inline constexpr uint64_t ReplacementLowMipCacheMaxBytes = uint64_t(2) << 30;

enum class ReplacementAutoPath : uint32_t {
    Gleam = 0, // files named by their 16-digit hash
    Rice = 1,  // files named in the '#'-separated scheme
};

enum class ReplacementOperation : uint32_t {
    Preload = 0,
    Stream = 1,
    Stall = 2,
};

struct ReplacementConfiguration {
    ReplacementAutoPath autoPath = ReplacementAutoPath::Gleam;
    uint32_t configurationVersion = 2;
    uint32_t hashVersion = 5;
};

struct ReplacementHashes {
    std::string gleam;
    std::string rice;
};

struct ReplacementTexture {
    std::string path;
    ReplacementHashes hashes;
};

struct ReplacementOperationFilter {
    std::string wildcard;
    ReplacementOperation operation = ReplacementOperation::Stream;
};

struct ReplacementResolvedPath {
    std::string relativePath;
    ReplacementOperation operation = ReplacementOperation::Stream;
};

struct ReplacementDatabase {
    ReplacementConfiguration config;
    std::vector<ReplacementTexture> textures;
    // Later filters win.
    std::vector<ReplacementOperationFilter> operationFilters;
    // Carried from load to save unchanged.
    std::vector<std::string> extraFiles;
    // Parsed "gleam" hash → index into textures.
    std::unordered_map<uint64_t, uint32_t> textureHashMap;

    uint32_t addReplacement(const ReplacementTexture &texture);
    void fixReplacement(const std::string &oldHash, const ReplacementTexture &newTexture);
    ReplacementTexture getReplacement(uint64_t hash) const;
    ReplacementTexture getReplacement(const std::string &hash) const;
    void buildHashMaps();

    // Records, for every listed texture whose file the tree holds, the hash with its relative path
    // and operation; a hash already in the map keeps its path. Listed files are tried as ".dds",
    // then ".png"; unlisted ones are found by the configuration's naming scheme. A listed path that
    // is absolute or leads outside the tree is refused with one line on stderr naming packName and
    // the entry, and counts as missing.
    void resolvePaths(const FileSystem *fileSystem, std::unordered_map<uint64_t, ReplacementResolvedPath> &resolvedPathMap, bool onlyDDS,
                      std::vector<uint64_t> *hashesMissing = nullptr, std::unordered_set<uint64_t> *hashesToPreload = nullptr,
                      const std::string &packName = std::string()) const;

    static ReplacementOperation resolveOperation(const std::string &relativePath, const std::vector<ReplacementOperationFilter> &filters);
    // Whole-string match: '*' any run of characters, '?' exactly one, byte-wise and case-sensitive.
    static bool matchWildcard(const std::string &text, const std::string &pattern);
    // Hexadecimal text (blanks around it, an optional + and 0x before it); 0 for text that names
    // no 64-bit value.
    static uint64_t stringToHash(const std::string &hash);
    static std::string hashToString(uint64_t hash);
    static std::string hashToString(uint32_t hash);
    static std::string toLower(std::string text);
    static bool isExtensionKnown(const std::string &extension);
    static std::string removeKnownExtension(const std::string &path);
    static bool endsWith(const std::string &text, const std::string &suffix);
};

// JSON conversions. Reading raises the JSON library's type error when a known key holds the
// wrong type; missing keys take their defaults.
void to_json(nlohmann::json &j, const ReplacementAutoPath &autoPath);
void from_json(const nlohmann::json &j, ReplacementAutoPath &autoPath);
void to_json(nlohmann::json &j, const ReplacementOperation &operation);
void from_json(const nlohmann::json &j, ReplacementOperation &operation);
void to_json(nlohmann::json &j, const ReplacementConfiguration &config);
void from_json(const nlohmann::json &j, ReplacementConfiguration &config);
void to_json(nlohmann::json &j, const ReplacementHashes &hashes);
void from_json(const nlohmann::json &j, ReplacementHashes &hashes);
void to_json(nlohmann::json &j, const ReplacementTexture &texture);
void from_json(const nlohmann::json &j, ReplacementTexture &texture);
void to_json(nlohmann::json &j, const ReplacementOperationFilter &filter);
void from_json(const nlohmann::json &j, ReplacementOperationFilter &filter);
void to_json(nlohmann::json &j, const ReplacementDatabase &db);
void from_json(const nlohmann::json &j, ReplacementDatabase &db);

} // namespace Gleam
