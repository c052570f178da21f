// Texture packs in the texture cache: loading and clearing pack lists, manual replacements and the
// writable folder's database.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>

#include "gleam_texture_cache.hpp"
#include "gleam_thread.hpp"
#include "hostos/output_file.hpp"

namespace Gleam {

namespace {

// Appended to the database filename while saving: the previous contents are kept under the first
// suffix, and the second names the file being written before it is renamed into place.
const char *OldDatabaseSuffix = ".old";
const char *NewDatabaseSuffix = ".new";

} // namespace

// Pack operations take packOperationMutex first and the batch hold second. Functions ending in
// Held expect the caller to have both already.
void TextureCache::clearReplacementDirectories() {
    std::lock_guard operation(packOperationMutex);
    BatchHold hold(this);
    clearReplacementDirectoriesHeld();
}

void TextureCache::clearReplacementDirectoriesHeld() {
    // Must come first: a stream thread still at work could otherwise deliver a texture of the old
    // packs after the queues below were emptied.
    waitForAllStreamThreads(true);
    resetStreamPerformanceCounters();
    {
        std::lock_guard lock(uploadQueueMutex);
        // Results still in the queue own their textures through raw pointers, so dropping the
        // entries alone would leak them.
        for (StreamResult &result : streamResults) delete result.texture;
        streamResults.clear();
    }
    {
        std::lock_guard lock(replacementFailureMutex);
        reportedReplacementFailures.clear();
    }

    std::lock_guard lock(textureMapMutex);
    textureMap.replacementMap.streamRelativePathSet.clear();
    streamPendingReplacementChecks.clear();
    streamFailedRelativePaths.clear();
    // The slots let go of their replacement pointers before the replacement map is emptied, so no
    // slot is left pointing at a texture that has been given up.
    textureMap.clearReplacements();
    textureMap.replacementMap.clear(textureMap.evictedTextures);
    // The key schemes are those of the packs a load brings.
    textureMap.replacementMap.resolvedHashVersions.clear();
    // Nothing reads the unloaded packs' files any more, a manual replacement included.
    textureMap.replacementMap.fileSystem.reset();
}

bool TextureCache::loadReplacementDirectory(const ReplacementDirectory &replacementDirectory) {
    return loadReplacementDirectories({replacementDirectory});
}

// Replaces the whole pack list. The old packs are unloaded before the new ones are looked at, so a
// failed load does not bring them back.
bool TextureCache::loadReplacementDirectories(const std::vector<ReplacementDirectory> &replacementDirectories) {
    std::lock_guard operation(packOperationMutex);
    BatchHold hold(this);
    clearReplacementDirectoriesHeld();
    try {
        return loadReplacementDirectoriesHeld(replacementDirectories);
    } catch (const std::filesystem::filesystem_error &e) {
        // A folder that fails while it is walked: nothing of this load stays.
        std::fprintf(stderr, "%s\n", e.what());
        // Unwinding has already released the textureMapMutex that the load was holding, which
        // matters because the clear locks it again.
        clearReplacementDirectoriesHeld();
        std::lock_guard lock(textureMapMutex);
        textureMap.replacementMap.fileSystem.reset();
        return false;
    }
}

// Opens every pack first, then merges databases and low mip caches from the last pack to the
// first, uploads the low mips, installs the file system, and finally preloads files and queues
// lookups for cached textures. A pack that cannot be opened fails the load before any database is
// read.
bool TextureCache::loadReplacementDirectoriesHeld(const std::vector<ReplacementDirectory> &replacementDirectories) {
    std::unique_lock lock(textureMapMutex);
    ReplacementMap &replacementMap = textureMap.replacementMap;
    // Every load starts from an empty database, so that a folder without one never saves another
    // pack's entries.
    replacementMap.db = ReplacementDatabase();
    replacementMap.replacementDirectories = replacementDirectories;

    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    for (const ReplacementDirectory &directory : replacementDirectories) {
        std::error_code error;
        // With an error code a missing or unreadable path does not throw. It is neither a file nor
        // a folder, and so reaches the last branch.
        const std::filesystem::file_status status = std::filesystem::status(directory.dirOrZipPath, error);
        std::unique_ptr<FileSystem> fileSystem;
        if (std::filesystem::is_regular_file(status)) {
            fileSystem = FileSystemZip::create(directory.dirOrZipPath, directory.zipBasePath);
            if (fileSystem == nullptr) {
                std::fprintf(stderr, "Failed to load file system as a pack for replacements.\n");
                return false;
            }
        } else if (std::filesystem::is_directory(status)) {
            if (std::filesystem::is_directory(directory.dirOrZipPath, error)) fileSystem = openDirectory(directory.dirOrZipPath);
            if (fileSystem == nullptr) {
                std::fprintf(stderr, "Failed to load file system as a directory for replacements.\n");
                return false;
            }
            // Only a list of exactly one folder can be saved back. With two folders there would be
            // no single database to write to.
            replacementMap.databaseWritable = replacementDirectories.size() == 1;
        } else {
            std::fprintf(stderr, "Failed to identify what type of filesystem the path is.\n");
            return false;
        }
        fileSystems.push_back(std::move(fileSystem));
    }

    std::unordered_set<uint64_t> hashesToPreload;
    loaderCommandList->begin();
    std::vector<std::unique_ptr<RenderBuffer>> lowMipUploadBuffers;
    // One flag for each hash version from 0 to 5. The version check further down keeps the index
    // within this range, so both must change together.
    bool hashVersionSeen[6] = {};
    bool databaseTaken = false;
    std::vector<uint8_t> fileBytes;
    uint64_t lowMipMemorySize = 0;
    bool listOpen = true;
    // The list is closed whatever leaves this function, so that the next load can begin it again.
    struct ListCloser {
        RenderCommandList *list;
        // A reference, so that clearing listOpen after the regular end() keeps the destructor from
        // ending the list twice.
        bool &open;
        ~ListCloser() {
            if (open) list->end();
        }
    } closer{loaderCommandList.get(), listOpen};

    // Counts down without unsigned wraparound: two packs give 1 and then 0, and an empty list
    // never enters the body.
    for (size_t i = fileSystems.size(); i-- > 0;) {
        const FileSystem *fileSystem = fileSystems[i].get();
        std::string failure;
        if (fileSystem->read(ReplacementDatabaseFilename, ReplacementDatabaseMaxBytes, fileBytes, failure)) {
            ReplacementDatabase database;
            bool parsed = false;
            try {
                // The last two arguments make errors throw and comments count as errors, so a
                // database containing comments is rejected like any other malformed JSON.
                database = nlohmann::json::parse(fileBytes.begin(), fileBytes.end(), nullptr, true, false).get<ReplacementDatabase>();
                parsed = true;
            } catch (const nlohmann::json::exception &e) {
                std::fprintf(stderr, "JSON parsing error: %s\n", e.what());
            }
            if (parsed && database.config.hashVersion <= 5) {
                bool resolved = false;
                try {
                    database.resolvePaths(fileSystem, replacementMap.resolvedPathMap, false, nullptr, &hashesToPreload,
                                          replacementDirectories[i].dirOrZipPath.string());
                    resolved = true;
                } catch (const nlohmann::json::exception &e) {
                    std::fprintf(stderr, "JSON parsing error: %s\n", e.what());
                }
                const uint32_t version = database.config.hashVersion;
                if (!hashVersionSeen[version]) {
                    // Inserting at the front undoes the backwards walk, so versions first met in
                    // earlier packs come first. Packs with versions 3 and 5 give 5, then 3 and 5.
                    // A version already listed keeps its place.
                    replacementMap.resolvedHashVersions.insert(replacementMap.resolvedHashVersions.begin(), version);
                    hashVersionSeen[version] = true;
                }
                // A database whose paths failed to resolve is not adopted, and the check below
                // then turns saving off to protect the file on disk.
                if (replacementMap.databaseWritable && resolved) {
                    replacementMap.db = std::move(database);
                    databaseTaken = true;
                }
            }
        } else if (!failure.empty()) {
            std::fprintf(stderr, "Replacement database not read: %s.\n", failure.c_str());
        }
        // A folder's database that is there but was not taken (unreadable, not JSON, made for a
        // newer hash) stays as it is: saving would write the empty database over it.
        if (replacementMap.databaseWritable && !databaseTaken) {
            const std::filesystem::path databasePath = replacementDirectories[i].dirOrZipPath / ReplacementDatabaseFilename;
            std::error_code error;
            // Links are not followed. A link under the database's name is therefore not a regular
            // file, counts as present, and turns saving off even if its target is missing or
            // empty.
            const std::filesystem::file_status status = std::filesystem::symlink_status(databasePath, error);
            // A regular file of zero bytes holds nothing to lose, so it is treated like a missing
            // database and saving stays possible.
            const bool empty = std::filesystem::is_regular_file(status) && std::filesystem::file_size(databasePath, error) == 0 && !error;
            if (std::filesystem::exists(status) && !empty) replacementMap.databaseWritable = false;
        }

        if (fileSystem->read(ReplacementLowMipCacheFilename, ReplacementLowMipCacheMaxBytes, fileBytes, failure)) {
            // Every pack gets its own upload buffer, because the copies of all packs sit in one
            // command list that has not run yet.
            lowMipUploadBuffers.emplace_back();
            std::string reason;
            // A cache that fails to load is only reported. The pack's other replacements stay
            // usable, and the loop carries on with the next pack.
            if (!setLowMipCache(copyWorker->device, loaderCommandList.get(), fileBytes.data(), fileBytes.size(), lowMipUploadBuffers.back(),
                                replacementMap.lowMipCacheTextures, lowMipMemorySize, &reason)) {
                std::fprintf(stderr, "Failed to load low mip cache.\n");
            }
        } else if (!failure.empty()) {
            std::fprintf(stderr, "Low mip cache not read: %s.\n", failure.c_str());
        }
    }

    loaderCommandList->end();
    listOpen = false;
    // Without low mip textures the list holds no copies, so there is nothing to submit or wait
    // for.
    if (!replacementMap.lowMipCacheTextures.empty()) {
        const RenderCommandList *lists[] = {loaderCommandList.get()};
        copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, loaderCommandFence.get());
        copyWorker->commandQueue->waitForCommandFence(loaderCommandFence.get());
        replacementMap.usedPoolSize += lowMipMemorySize;
        replacementMap.cachedPoolSize += lowMipMemorySize;
    }
    // The recorded copies read from these buffers, so they are released only after the fence wait
    // above.
    lowMipUploadBuffers.clear();

    if (fileSystems.size() == 1) replacementMap.fileSystem = std::move(fileSystems.front());
    else if (fileSystems.size() > 1) replacementMap.fileSystem = std::make_unique<FileSystemCombined>(fileSystems);
    else replacementMap.fileSystem.reset();

    // Preload files are read by the stream threads before the load returns.
    if (!hashesToPreload.empty()) {
        {
            std::lock_guard stackLock(streamDescStackMutex);
            for (const uint64_t hash : hashesToPreload) {
                // The hashes to preload must have been entered in resolvedPathMap by resolvePaths,
                // since at() throws for a missing key.
                const std::string &relativePath = replacementMap.resolvedPathMap.at(hash).relativePath;
                // Several hashes can share one file. The set lets only the first of them queue it,
                // so the file is not loaded twice.
                if (!replacementMap.streamRelativePathSet.insert(relativePath).second) continue;
                streamDescStack.push_back({relativePath, true});
            }
        }
        streamDescStackChanged.notify_all();
        while (true) {
            {
                std::lock_guard stackLock(streamDescStackMutex);
                // Both conditions are needed: an empty stack alone can mean that a thread has
                // taken the last file and is still loading it.
                if (streamDescStack.empty() && streamDescStackActiveCount == 0) break;
            }
            Thread::sleepMilliseconds(1);
        }
    }

    // Textures already in the cache look their replacements up.
    {
        std::lock_guard queueLock(uploadQueueMutex);
        for (const uint64_t hash : textureMap.hashes) {
            // Freed slots have their hash set to 0 and hold no texture to look up.
            if (hash != 0) replacementChecks.push_back({hash, hash});
        }
    }
    uploadQueueChanged.notify_all();
    return true;
}

bool TextureCache::hasReplacement(uint64_t hash) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.replacementMap.resolvedPathMap.find(hash) != textureMap.replacementMap.resolvedPathMap.end();
}

// Binds a file of the loaded packs to one texture hash. A texture already loaded for that path is
// reused, otherwise the file is decoded and uploaded before returning. The database entry is added
// in memory only, so saveReplacementDatabase must be called to keep it. Returns false without
// changing the database when the file cannot be read or loaded.
bool TextureCache::addReplacement(uint64_t hash, const std::string &relativePath) {
    // Not while a stream thread may be loading the same file, nor while uploads are pending.
    while (true) {
        {
            std::lock_guard lock(streamDescStackMutex);
            if (streamDescStackActiveCount <= 0) break;
        }
        Thread::sleepMilliseconds(1);
    }
    waitForGPUUploads();

    std::lock_guard operation(packOperationMutex);
    BatchHold hold(this);
    std::lock_guard lock(textureMapMutex);
    ReplacementMap &replacementMap = textureMap.replacementMap;
    const FileSystem *fileSystem = replacementMap.fileSystem.get();
    std::vector<uint8_t> fileBytes;
    std::string failure;
    if (fileSystem == nullptr || !fileSystem->read(relativePath, ReplacementImageMaxBytes, fileBytes, failure)) {
        if (!failure.empty()) reportReplacementFailure(relativePath, failure);
        return false;
    }

    std::string normalizedPath = relativePath;
    // Replacement textures are looked up by path, so "a\b.png" and "a/b.png" have to become the
    // same key.
    std::replace(normalizedPath.begin(), normalizedPath.end(), '\\', '/');

    Texture *existing = replacementMap.getFromRelativePath(normalizedPath);
    std::unique_ptr<Texture> loaded;
    if (existing == nullptr) {
        // Lives until the end of this block, past the fence wait, because the recorded copies read
        // from it.
        std::unique_ptr<RenderBuffer> uploadBuffer;
        std::string reason;
        loaderCommandList->begin();
        loaded = loadTextureFromBytes(copyWorker->device, loaderCommandList.get(), fileBytes, uploadBuffer, nullptr, nullptr, &reason);
        // Ended before the result is checked, so that a failed load still leaves the list ready
        // for the next begin().
        loaderCommandList->end();
        if (loaded == nullptr) {
            reportReplacementFailure(normalizedPath, reason);
            return false;
        }
        const RenderCommandList *lists[] = {loaderCommandList.get()};
        copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, loaderCommandFence.get());
        copyWorker->commandQueue->waitForCommandFence(loaderCommandFence.get());
    }

    ReplacementTexture entry;
    // The database entry names the file without its extension, while resolvedPathMap below keeps
    // the full path needed to open it.
    entry.path = ReplacementDatabase::removeKnownExtension(normalizedPath);
    entry.hashes.gleam = ReplacementDatabase::hashToString(hash);
    replacementMap.db.addReplacement(entry);
    replacementMap.resolvedPathMap[hash] = {normalizedPath, ReplacementOperation::Stream};
    // The hash is the upload's own key: decoded uploads must be looked up under it from now on,
    // also in a folder that brought no database (and so no key scheme).
    std::vector<uint32_t> &versions = replacementMap.resolvedHashVersions;
    if (std::none_of(versions.begin(), versions.end(), [](uint32_t version) { return version >= CurrentKeySchemeMinimum; })) {
        // Takes the database's own version if that is high enough, otherwise the lowest one that
        // meets the condition above.
        versions.push_back(std::max(replacementMap.db.config.hashVersion, CurrentKeySchemeMinimum));
    }

    {
        std::lock_guard queueLock(uploadQueueMutex);
        // Chosen by hand: shown over whatever replacement is bound, whichever pack's it is.
        const ReplacementCheck check = {hash, hash, std::numeric_limits<uint32_t>::max()};
        if (existing != nullptr) {
            replacementChecks.push_back(check);
        } else {
            // The queue now owns the texture, and a clear deletes it if nobody has taken it by
            // then. Its check waits under the same path rather than in replacementChecks, because
            // the replacement map did not know the texture when it was looked up above.
            streamResults.push_back({loaded.release(), normalizedPath, false});
            streamPendingReplacementChecks.emplace(normalizedPath, check);
        }
    }
    uploadQueueChanged.notify_all();
    return true;
}

// Writes the database of the single writable folder, and returns false when there is none. Until
// the final rename the existing database file is not modified, so a failure in an earlier step
// leaves it intact.
bool TextureCache::saveReplacementDatabase() {
    std::lock_guard lock(textureMapMutex);
    ReplacementMap &replacementMap = textureMap.replacementMap;
    if (!replacementMap.databaseWritable || replacementMap.replacementDirectories.empty()) return false;

    const std::filesystem::path folder = replacementMap.replacementDirectories.front().dirOrZipPath;
    const std::filesystem::path targetPath = folder / ReplacementDatabaseFilename;
    const std::filesystem::path newPath = folder / (ReplacementDatabaseFilename + NewDatabaseSuffix);
    const std::filesystem::path oldPath = folder / (ReplacementDatabaseFilename + OldDatabaseSuffix);
    std::ostringstream text;
    // Serialized in memory first, so a failure here has not touched the disk.
    if (!replacementMap.saveDatabase(text)) return false;
    // The new and the old file are made afresh: a link a pack brings under their names is
    // replaced, never written through.
    const std::string textBytes = text.str();
    const std::string failure = hostos::write_new_file(newPath, textBytes.data(), textBytes.size());
    if (!failure.empty()) {
        std::fprintf(stderr, "Failed to write %s: %s.\n", newPath.string().c_str(), failure.c_str());
        return false;
    }

    // The database file exists at every moment: the previous one is copied aside and the new one
    // takes its place in one rename.
    try {
        if (std::filesystem::exists(targetPath)) {
            std::error_code ignored;
            // copy_file without options reports an error when its target exists, so the previous
            // backup has to go first. If that removal fails, the copy throws and the save is
            // abandoned.
            std::filesystem::remove(oldPath, ignored);
            std::filesystem::copy_file(targetPath, oldPath);
        }
        std::filesystem::rename(newPath, targetPath);
    } catch (const std::filesystem::filesystem_error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::error_code ignored;
        // The new file was written but never took effect, so it is not left lying in the pack
        // folder.
        std::filesystem::remove(newPath, ignored);
        return false;
    }
    return true;
}

void TextureCache::removeUnusedEntriesFromDatabase() {
    std::lock_guard lock(textureMapMutex);
    if (textureMap.replacementMap.databaseWritable) textureMap.replacementMap.removeUnusedEntriesFromDatabase();
}

void TextureCache::resetStreamPerformanceCounters() {
    std::lock_guard lock(streamPerformanceMutex);
    streamLoadTimeTotal = 0;
    streamLoadCount = 0;
}

} // namespace Gleam
