// The texture cache's record of its loaded texture packs: which file answers each TMEM hash,
// which replacement textures are on the GPU and how many texture-map slots use each, which
// unreferenced ones may be dropped to stay within the pool's byte budget, the low-mip textures,
// the packs' combined file tree and the editable database of a writable folder pack.
//
// Nothing here locks: every caller holds the texture cache's texture-map mutex. The map owns
// every texture it lists; dropped textures are handed back for deferred deletion.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gleam_file_system.hpp"
#include "gleam_low_mip_cache.hpp"
#include "gleam_replacement_database.hpp"
#include "gleam_texture.hpp"

namespace Gleam {

struct ReplacementDirectory {
    std::filesystem::path dirOrZipPath;
    std::string zipBasePath;
};

struct ReplacementMap {
    struct MapEntry {
        std::string relativePath;
        Texture *texture = nullptr;
        // Texture-map slots bound to the texture with reference counting.
        uint32_t references = 0;
        // Position in unreferencedTextureList while unreferenced, its end otherwise.
        std::list<Texture *>::iterator unreferencedIterator;
    };

    std::unordered_map<uint64_t, MapEntry> loadedTextureMap;
    std::unordered_map<Texture *, uint64_t> loadedTextureReverseMap;
    // Oldest first: the eviction order.
    std::list<Texture *> unreferencedTextureList;
    std::unordered_set<std::string> streamRelativePathSet;
    std::unordered_map<uint64_t, ReplacementResolvedPath> resolvedPathMap;
    std::vector<uint32_t> resolvedHashVersions;
    std::unordered_map<std::string, LowMipCacheTexture> lowMipCacheTextures;
    std::unique_ptr<FileSystem> fileSystem;
    std::vector<ReplacementDirectory> replacementDirectories;
    uint64_t usedPoolSize = 0;
    uint64_t cachedPoolSize = 0;
    uint64_t maxPoolSize = 0;
    ReplacementDatabase db;
    bool databaseWritable = false;

    ReplacementMap() = default;
    ~ReplacementMap();
    ReplacementMap(const ReplacementMap &) = delete;
    ReplacementMap &operator=(const ReplacementMap &) = delete;

    // Unreferenced textures (streamed ones) are counted in the cached pool and may be evicted;
    // the others (preloaded ones) are only recorded.
    void addLoadedTexture(Texture *texture, const std::string &relativePath, bool unreferenced);
    void incrementReference(Texture *texture);
    void decrementReference(Texture *texture);
    // Drops the oldest unreferenced textures until the cached pool fits the budget.
    void evict(std::vector<Texture *> &evictedTextures);
    // Forgets every loaded and low-mip texture and the resolution state.
    void clear(std::vector<Texture *> &evictedTextures);
    bool getResolvedPathFromHash(uint64_t hash, ReplacementResolvedPath &resolvedPath) const;
    Texture *getFromRelativePath(const std::string &relativePath) const;
    static uint64_t hashFromRelativePath(const std::string &relativePath);
    // The database as pretty-printed JSON followed by a newline; false when writing fails.
    bool saveDatabase(std::ostream &stream);
    // Keeps the entries with a path, and those whose hash resolved to a file.
    void removeUnusedEntriesFromDatabase();
};

} // namespace Gleam
