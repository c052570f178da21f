// The texture cache: the owner of every texture the renderer samples. Its upload thread ("Gleam
// Texture") turns queued TMEM uploads into GPU textures in batches (one copy submission, then one
// decode submission that waits for it), looks up replacements from the loaded texture packs and
// enters both into the texture map. Stream threads ("Gleam Stream") read streamed replacement
// files from the packs, most recently requested first, and hand them to the upload thread.
// Textures removed from the map are deleted only when no holder of the lock counter may still
// read them.
//
// Locks: uploadQueueMutex (the three queues and the batch state), textureMapMutex (the texture
// map with its replacement map, lockCounter), streamDescStackMutex (the stream stack and its
// active count), streamPerformanceMutex (the statistics), uploadResourcePoolMutex (the pool).
// The upload and stream threads never hold two at once; the pack operations take
// textureMapMutex before the stream-stack and upload-queue mutexes. The pack state the upload
// thread reads within a batch without textureMapMutex is rebuilt only by the pack operations,
// which wait for the batch in progress and hold new batches off while they run.
//
// The static loaders below fill a Texture, create its GPU texture and an upload buffer, lay the
// image out in the buffer and record the copies into an open command list. The caller submits
// the list and keeps the upload buffer alive until the copies have run; the textures end in the
// copy-destination layout. Rejected files create nothing; the optional failure reason says why,
// for the caller to print with the file's name.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gleam_descriptor_sets.hpp"
#include "gleam_load_records.hpp"
#include "gleam_low_mip_cache.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_replacement_map.hpp"
#include "gleam_rhi.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_texture.hpp"
#include "gleam_texture_manager.hpp"
#include "gleam_texture_map.hpp"

namespace Gleam {

// TMEM is 4096 bytes; an upload keeps at most that many.
inline constexpr size_t TextureUploadMaxBytes = 4096;

// One queued TMEM upload.
struct TextureUpload {
    uint64_t hash = 0;
    uint64_t creationFrame = 0;
    int32_t width = 0;
    int32_t height = 0;
    // The other mode's palette bits: 0 none, 0x8000 RGBA16 palette, 0xC000 IA16 palette.
    uint32_t tlut = 0;
    LoadTile loadTile;
    std::vector<uint8_t> bytesTMEM;
    // Also decode the bytes into an RGBA32 texture.
    bool decodeTMEM = false;
};

// A replacement to look up for the texture-map slot of textureHash, under databaseHash in the
// packs' resolved paths (they differ for packs keyed by an older hash scheme).
struct ReplacementCheck {
    uint64_t textureHash = 0;
    uint64_t databaseHash = 0;
    // The position of the key scheme among the packs' schemes, later packs' last: a replacement
    // found under a higher one is not displaced by one found under a lower one.
    uint32_t rank = 0;
};

// The texture key of a TMEM load under an older key scheme: the TMEM bytes (4096), the tile, the
// sampled size, the palette bits and the scheme number.
using TextureHashFunction = std::function<uint64_t(const uint8_t *tmem, const LoadTile &tile, uint16_t width, uint16_t height, uint32_t tlut,
                                                   uint32_t hashVersion)>;

// The renderer core's key function (TMEMHasher::hash), used for schemes 4 and below.
uint64_t hashTMEMWithVersion(const uint8_t *tmem, const LoadTile &tile, uint16_t width, uint16_t height, uint32_t tlut, uint32_t hashVersion);

// Schemes above 4 use the upload's own key.
inline constexpr uint32_t CurrentKeySchemeMinimum = 5;

// Stream threads for a processor with this many hardware threads: max(n, 4) / 4.
uint32_t textureStreamThreadCount(uint32_t hardwareThreads);
// The replacement pool's byte budget: the larger of 512 MiB and two thirds of the video memory.
uint64_t replacementPoolBudget(uint64_t dedicatedVideoMemory);
// The decode pass's constants for an upload.
TextureDecodeCB textureDecodeConstants(const TextureUpload &upload);
// The checks of an upload: a decoded one is looked up once per key scheme the packs use (its own
// key for the current schemes), anything else under its own key only.
void appendUploadReplacementChecks(const TextureUpload &upload, const std::vector<uint32_t> &resolvedHashVersions,
                                   const TextureHashFunction &hashFunction, std::vector<ReplacementCheck> &checks);

struct TextureCache : TextureUploadQueue {
    struct StreamDescription {
        std::string relativePath;
        // Queued by the pack loader for a preload file.
        bool fromPreload = false;
    };

    struct StreamResult {
        // Null for a file that could not be read or decoded.
        Texture *texture = nullptr;
        std::string relativePath;
        bool fromPreload = false;
    };

    struct StreamThread {
        std::unique_ptr<RenderWorker> worker;
        TextureCache *textureCache = nullptr;
        std::thread thread;
        std::atomic<bool> threadRunning = false;
        // Staging buffer of the last texture this thread created.
        std::unique_ptr<RenderBuffer> uploadResource;

        explicit StreamThread(TextureCache *textureCache);
        ~StreamThread();
        void loop();
    };

    const ShaderLibrary *shaderLibrary = nullptr;
    std::vector<TextureUpload> uploadQueue;
    std::vector<ReplacementCheck> replacementChecks;
    std::vector<StreamResult> streamResults;
    std::vector<std::unique_ptr<RenderBuffer>> uploadResources;
    std::vector<std::unique_ptr<RenderBuffer>> replacementUploadResources;
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> decodeDescriptorSets;
    std::mutex uploadQueueMutex;
    std::condition_variable uploadQueueChanged;
    std::condition_variable uploadQueueFinished;
    std::thread uploadThread;
    std::atomic<bool> uploadThreadRunning = false;
    // Under uploadQueueMutex: a batch has collected its work and not yet finished; a pack
    // operation is holding new batches off.
    bool batchInProgress = false;
    bool batchesHeld = false;
    std::deque<StreamDescription> streamDescStack;
    std::mutex streamDescStackMutex;
    std::condition_variable streamDescStackChanged;
    int streamDescStackActiveCount = 0;
    std::list<std::unique_ptr<StreamThread>> streamThreads;
    std::unordered_multimap<std::string, ReplacementCheck> streamPendingReplacementChecks;
    // Streamed files that could not be read or decoded: never requested again and never waited
    // for, until the packs are cleared.
    std::unordered_set<std::string> streamFailedRelativePaths;
    std::mutex streamPerformanceMutex;
    uint64_t streamLoadTimeTotal = 0;
    uint64_t streamLoadCount = 0;
    TextureMap textureMap;
    std::mutex textureMapMutex;
    RenderWorker *directWorker = nullptr;
    RenderWorker *copyWorker = nullptr;
    std::unique_ptr<RenderCommandList> loaderCommandList;
    std::unique_ptr<RenderCommandFence> loaderCommandFence;
    std::unique_ptr<RenderCommandSemaphore> uploadCommandSemaphore;
    std::unique_ptr<RenderPool> uploadResourcePool;
    std::mutex uploadResourcePoolMutex;
    int lockCounter = 0;
    bool developerMode = false;
    // Key function for the older schemes; replaceable by tests.
    TextureHashFunction hashFunction = hashTMEMWithVersion;
    // Opens a folder pack; replaceable by tests.
    std::function<std::unique_ptr<FileSystem>(const std::filesystem::path &)> openDirectory = FileSystemDirectory::create;
    // Pack operations run one at a time.
    std::mutex packOperationMutex;
    // Replacement files that exist but do not decode are reported once each.
    std::mutex replacementFailureMutex;
    std::unordered_set<std::string> reportedReplacementFailures;

    TextureCache(RenderWorker *directWorker, RenderWorker *copyWorker, uint32_t threadCount, const ShaderLibrary *shaderLibrary, bool developerMode);
    ~TextureCache() override;
    TextureCache(const TextureCache &) = delete;
    TextureCache &operator=(const TextureCache &) = delete;

    // Copies the arguments (at most TextureUploadMaxBytes bytes) into a queued upload.
    void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes, int32_t byteCount, int32_t width, int32_t height, uint32_t tlut,
                            const LoadTile &loadTile, bool decodeTMEM) override;
    // Returns once every upload queued before the call is in the texture map.
    void waitForGPUUploads();
    bool useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t &textureIndex, interop::float2 &textureScale,
                    interop::float3 &textureDimensions, bool &textureReplaced, bool &hasMipmaps);
    bool useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t &textureIndex);
    Texture *getTexture(uint32_t index);
    bool evict(uint64_t submissionFrame, std::vector<uint64_t> &evictedHashes);
    // The same after marking the textures of inUse as used in this frame, so that none of them goes.
    bool evict(uint64_t submissionFrame, const std::vector<uint64_t> &inUse, std::vector<uint64_t> &evictedHashes);
    void incrementLock();
    // The last holder's release deletes the evicted textures.
    void decrementLock();
    uint64_t getAverageStreamLoadTime();
    void addStreamLoadTime(uint64_t microseconds);
    void setReplacementPoolMaxSize(uint64_t maxSize);
    void getReplacementPoolStats(uint64_t &usedSize, uint64_t &cachedSize, uint64_t &maxSize);
    void waitForAllStreamThreads(bool clearQueueImmediately);
    // Flips whether slots report their replacements (a developer key).
    void toggleReplacementMapEnabled();

    // Texture packs. A later pack wins over an earlier one, both for files and for hashes.
    bool loadReplacementDirectories(const std::vector<ReplacementDirectory> &replacementDirectories);
    bool loadReplacementDirectory(const ReplacementDirectory &replacementDirectory);
    void clearReplacementDirectories();
    bool hasReplacement(uint64_t hash) override;
    // Binds a file of the single loaded folder to a hash and records it in the database.
    bool addReplacement(uint64_t hash, const std::string &relativePath);
    // Writes the single loaded folder's database; the previous one is kept as "gleam.json.old".
    bool saveReplacementDatabase();
    void removeUnusedEntriesFromDatabase();
    void resetStreamPerformanceCounters();

    // Height rows of rowPitch bytes of R8G8B8A8 texels. With a pool the upload buffer comes from
    // it, under the mutex given with it; otherwise from the device. False with a reason, recording
    // nothing, when the device cannot create the texture or the upload buffer.
    static bool setRGBA32(Texture *dstTexture, RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t byteCount,
                          uint32_t width, uint32_t height, uint32_t rowPitch, std::unique_ptr<RenderBuffer> &dstUploadBuffer,
                          RenderPool *uploadResourcePool = nullptr, std::mutex *uploadResourcePoolMutex = nullptr,
                          std::string *failureReason = nullptr);

    // A whole DDS file: every mip of its first array slice. False with a reason when the file is
    // refused (planDDSUpload) or the device cannot create the texture or the upload buffer.
    static bool setDDS(Texture *dstTexture, RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t byteCount,
                       std::unique_ptr<RenderBuffer> &dstUploadBuffer, RenderPool *uploadResourcePool = nullptr,
                       std::mutex *uploadResourcePoolMutex = nullptr, std::string *failureReason = nullptr);

    // A PNG or DDS file told apart by its first four bytes (the extension plays no part); null
    // when it is neither or does not decode.
    static std::unique_ptr<Texture> loadTextureFromBytes(RenderDevice *device, RenderCommandList *commandList, const std::vector<uint8_t> &fileBytes,
                                                         std::unique_ptr<RenderBuffer> &dstUploadBuffer, RenderPool *uploadResourcePool = nullptr,
                                                         std::mutex *uploadResourcePoolMutex = nullptr, std::string *failureReason = nullptr);

    // Creates a texture for every path of a low-mip cache file that the map lacks and adds their
    // memory sizes to totalMemorySize. A file that does not read, or whose textures or upload
    // buffer the device cannot create, adds nothing and returns false with a reason. The upload
    // buffer receives a copy of the whole file.
    static bool setLowMipCache(RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t byteCount,
                               std::unique_ptr<RenderBuffer> &dstUploadBuffer,
                               std::unordered_map<std::string, LowMipCacheTexture> &dstLowMipCacheTextures, uint64_t &totalMemorySize,
                               std::string *failureReason = nullptr);

private:
    struct ReplacementBinding {
        uint64_t textureHash = 0;
        Texture *texture = nullptr;
        bool referenceCounted = false;
        uint32_t rank = 0;
    };

    // Holds new batches off and waits for the one in progress; released on destruction.
    struct BatchHold {
        TextureCache *cache;
        explicit BatchHold(TextureCache *cache);
        ~BatchHold();
    };

    void uploadThreadLoop();
    void processReplacementCheck(const ReplacementCheck &check, std::vector<RenderTextureBarrier> &afterDecodeBarriers,
                                 std::vector<ReplacementBinding> &bindings);
    void clearReplacementDirectoriesHeld();
    bool loadReplacementDirectoriesHeld(const std::vector<ReplacementDirectory> &replacementDirectories);
    void reportReplacementFailure(const std::string &relativePath, const std::string &reason);
    std::vector<uint8_t> checkFileBytes;
};

} // namespace Gleam
