/*
 * Keeps loaded textures under the hash of their relative path and holds the tracked ones to a
 * memory budget. A texture added as unreferenced enters the reverse map, which the reference calls
 * search, and waits in a list ordered by when it was last released. Eviction takes from the front
 * of that list until cachedPoolSize fits maxPoolSize, and hands the textures to its caller instead
 * of deleting them. The map also looks up resolved paths by hash, and trims and writes the
 * database.
 */
#include "gleam_replacement_map.hpp"

#include <cstdio>
#include <iomanip>

#include <xxhash.h>

namespace Gleam {

// The two maps own their textures. The list and the reverse map hold some of the same pointers, so
// they must not be deleted through those as well.
ReplacementMap::~ReplacementMap() {
    for (auto &[hash, entry] : loadedTextureMap) delete entry.texture;
    for (auto &[path, lowMip] : lowMipCacheTextures) delete lowMip.texture;
}

void ReplacementMap::addLoadedTexture(Texture *texture, const std::string &relativePath, bool unreferenced) {
    const uint64_t key = hashFromRelativePath(relativePath);
    auto [position, inserted] = loadedTextureMap.try_emplace(key);
    MapEntry &entry = position->second;
    // end() marks an entry that is not in the list; incrementReference tests for it before
    // erasing.
    if (inserted) entry.unreferencedIterator = unreferencedTextureList.end();
    entry.relativePath = relativePath;
    entry.texture = texture;
    // A texture that stops here is missing from the reverse map, so it is neither counted nor
    // evicted, and its size is in neither pool total.
    if (!unreferenced) return;
    entry.unreferencedIterator = unreferencedTextureList.insert(unreferencedTextureList.end(), texture);
    loadedTextureReverseMap[texture] = key;
    cachedPoolSize += texture->memorySize;
}

void ReplacementMap::incrementReference(Texture *texture) {
    auto found = loadedTextureReverseMap.find(texture);
    if (found == loadedTextureReverseMap.end()) return;
    MapEntry &entry = loadedTextureMap.at(found->second);
    if (entry.references == 0) {
        if (entry.unreferencedIterator != unreferencedTextureList.end()) unreferencedTextureList.erase(entry.unreferencedIterator);
        entry.unreferencedIterator = unreferencedTextureList.end();
        // A texture counts once however many references it has: two increments on one of 10 bytes
        // add 10, not 20.
        usedPoolSize += texture->memorySize;
    }
    entry.references++;
}

void ReplacementMap::decrementReference(Texture *texture) {
    auto found = loadedTextureReverseMap.find(texture);
    if (found == loadedTextureReverseMap.end()) return;
    MapEntry &entry = loadedTextureMap.at(found->second);
    if (entry.references == 0) return;
    entry.references--;
    if (entry.references == 0) {
        entry.unreferencedIterator = unreferencedTextureList.insert(unreferencedTextureList.end(), texture);
        usedPoolSize -= texture->memorySize;
    }
}

void ReplacementMap::evict(std::vector<Texture *> &evictedTextures) {
    // With a limit of 100 and 130 cached, two textures of 20 go and 90 remain. Referenced textures
    // are not in the list, so the total can stay above the limit when the list runs out.
    while (maxPoolSize < cachedPoolSize && !unreferencedTextureList.empty()) {
        Texture *texture = unreferencedTextureList.front();
        evictedTextures.push_back(texture);
        auto reverse = loadedTextureReverseMap.find(texture);
        if (reverse != loadedTextureReverseMap.end()) {
            auto entry = loadedTextureMap.find(reverse->second);
            if (entry != loadedTextureMap.end()) {
                streamRelativePathSet.erase(entry->second.relativePath);
                loadedTextureMap.erase(entry);
            }
            loadedTextureReverseMap.erase(reverse);
        }
        unreferencedTextureList.pop_front();
        cachedPoolSize -= texture->memorySize;
    }
}

void ReplacementMap::clear(std::vector<Texture *> &evictedTextures) {
    for (auto &[hash, entry] : loadedTextureMap) evictedTextures.push_back(entry.texture);
    for (auto &[path, lowMip] : lowMipCacheTextures) evictedTextures.push_back(lowMip.texture);
    // The caller now owns the textures; emptying the maps keeps the destructor from deleting them
    // too.
    loadedTextureMap.clear();
    loadedTextureReverseMap.clear();
    unreferencedTextureList.clear();
    resolvedPathMap.clear();
    lowMipCacheTextures.clear();
    replacementDirectories.clear();
    databaseWritable = false;
    usedPoolSize = 0;
    cachedPoolSize = 0;
}

bool ReplacementMap::getResolvedPathFromHash(uint64_t hash, ReplacementResolvedPath &resolvedPath) const {
    auto found = resolvedPathMap.find(hash);
    if (found == resolvedPathMap.end()) return false;
    resolvedPath = found->second;
    return true;
}

Texture *ReplacementMap::getFromRelativePath(const std::string &relativePath) const {
    auto found = loadedTextureMap.find(hashFromRelativePath(relativePath));
    return found == loadedTextureMap.end() ? nullptr : found->second.texture;
}

// The raw bytes are hashed, so paths that differ in case or separator get different keys.
uint64_t ReplacementMap::hashFromRelativePath(const std::string &relativePath) { return XXH3_64bits(relativePath.data(), relativePath.size()); }

bool ReplacementMap::saveDatabase(std::ostream &stream) {
    try {
        const nlohmann::json json = db;
        stream << std::setw(4) << json << std::endl;
        return !stream.bad();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "JSON writing error: %s\n", e.what());
        return false;
    }
}

// An entry with a path of its own stays. One without stays only while its hash resolves to a
// non-empty relative path.
void ReplacementMap::removeUnusedEntriesFromDatabase() {
    std::vector<ReplacementTexture> kept;
    for (const ReplacementTexture &texture : db.textures) {
        if (!texture.path.empty()) {
            kept.push_back(texture);
            continue;
        }
        auto found = resolvedPathMap.find(ReplacementDatabase::stringToHash(texture.hashes.gleam));
        if (found != resolvedPathMap.end() && !found->second.relativePath.empty()) kept.push_back(texture);
    }
    db.textures = std::move(kept);
    db.buildHashMaps();
}

} // namespace Gleam
