// The texture cache's threads against each other on a render device double: pack loads, clears
// and manual replacements race uploads, draws, eviction, the lock counter and the developer
// switch. Meant for the ThreadSanitizer and AddressSanitizer builds; in a normal build it checks
// that nothing deadlocks and that the map stays consistent.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "gleam_texture_cache.hpp"
#include "pipeline_test_support.hpp"
#include "texture_cache_double.hpp"

namespace Gleam::test {

// Four threads work on one cache. The pack thread runs a fixed number of rounds, and the other
// three loop until it raises packsDone.
TEST(TextureCacheRace, PackOperationsRaceUploadsDrawsAndEviction) {
    constexpr uint64_t HashCount = 48;
    constexpr int PackRounds = 12;

    TempDir temp;
    const std::filesystem::path folder = temp.path() / "pack";
    std::string textures;
    for (uint64_t hash = 0; hash < HashCount; hash++) {
        // The 48 hashes are dealt evenly over three paths, 16 each, so the stream, stall and
        // preload filters all have textures to act on.
        const char *path = hash % 3 == 0 ? "x" : (hash % 3 == 1 ? "y" : "z");
        if (!textures.empty()) textures += ",";
        textures += R"({"path": ")" + std::string(path) + R"(", "hashes": {"gleam": ")" + ReplacementDatabase::hashToString(hash) + R"("}})";
    }
    writeFile(folder / ReplacementDatabaseFilename,
              R"({"configuration": {"hashVersion": 5}, "textures": [)" + textures +
                  R"(], "operationFilters": [{"wildcard": "x*", "operation": "stream"}, {"wildcard": "y*", "operation": "stall"},
                  {"wildcard": "z*", "operation": "preload"}]})");
    for (const char *name : {"x.png", "y.png", "z.png", "w.png"}) writeFile(folder / name, fixture("rgba.png"));
    std::vector<uint8_t> lowMip;
    appendLowMipRecord(lowMip, bc1LowMipRecord("x.png"));
    writeFile(folder / ReplacementLowMipCacheFilename, lowMip);

    CacheDoubleDevice device;
    ShaderLibrary library(false, false);
    RenderWorker directWorker(&device, "Texture Direct", RenderCommandListType::DIRECT);
    RenderWorker copyWorker(&device, "Texture Copy", RenderCommandListType::COPY);
    auto cache = std::make_unique<TextureCache>(&directWorker, &copyWorker, 2, &library, true);
    // A tiny limit brings the replacement pool's size check into play while packs load.
    cache->setReplacementPoolMaxSize(1);

    // The texture manager's side: a hash is queued once until eviction reports it.
    std::mutex managerMutex;
    // Shared by the upload and draw threads under managerMutex. A hash enters before its upload is
    // queued and leaves after an eviction names it.
    std::set<uint64_t> queued;
    std::atomic<bool> packsDone = false;

    std::thread packs([&] {
        for (int round = 0; round < PackRounds; round++) {
            EXPECT_TRUE(cache->loadReplacementDirectory({folder, ""}));
            cache->hasReplacement(round);
            // Hashes 1000 to 1011 lie outside the uploaded range, and w.png appears in no entry of
            // the pack's database.
            cache->addReplacement(round + 1000, round % 2 ? "w.png" : "x.png");
            cache->removeUnusedEntriesFromDatabase();
            // Clears after rounds 2, 5, 8 and 11, so the other rounds are followed by a load over
            // a directory that is already loaded.
            if (round % 3 == 2) cache->clearReplacementDirectories();
        }
        packsDone = true;
    });

    std::thread uploads([&] {
        uint64_t frame = 0;
        std::vector<uint8_t> bytes(4096);
        while (!packsDone) {
            for (uint64_t hash = 0; hash < HashCount; hash++) {
                {
                    std::lock_guard lock(managerMutex);
                    // A hash that is still queued is skipped. The lock ends with this block and is
                    // not held during the upload call.
                    if (!queued.insert(hash).second) continue;
                }
                bytes[0] = uint8_t(hash);
                LoadTile tile;
                tile.line = 2;
                // Even hashes ask for the decode pass and odd ones do not, so both paths run under
                // contention.
                cache->queueGPUUploadTMEM(hash, frame, bytes.data(), int(bytes.size()), 8, 8, 0, tile, hash % 2 == 0);
            }
            cache->waitForGPUUploads();
            frame++;
        }
    });

    std::thread draws([&] {
        uint64_t frame = 0;
        std::vector<uint64_t> evicted;
        while (!packsDone) {
            cache->incrementLock();
            // Only every fifth hash is looked up, ten in all. The others are left to age until
            // eviction takes them. The result is ignored because a hash may not be in the map yet.
            for (uint64_t hash = 0; hash < HashCount; hash += 5) {
                uint32_t index;
                interop::float2 scale;
                interop::float3 dimensions;
                bool replaced, mipmaps;
                cache->useTexture(hash, frame, index, scale, dimensions, replaced, mipmaps);
                cache->getTexture(index);
            }
            cache->evict(frame, evicted);
            {
                std::lock_guard lock(managerMutex);
                // From here on the upload thread may queue these hashes again.
                for (const uint64_t hash : evicted) queued.erase(hash);
            }
            cache->decrementLock();
            uint64_t used, cachedSize, max;
            cache->getReplacementPoolStats(used, cachedSize, max);
            cache->getAverageStreamLoadTime();
            // Steps of three make textures age quickly: a grace of eight frames runs out within
            // three passes.
            frame += 3;
        }
    });

    std::thread developerKey([&] {
        while (!packsDone) {
            cache->toggleReplacementMapEnabled();
            std::this_thread::yield();
        }
    });

    packs.join();
    uploads.join();
    draws.join();
    developerKey.join();
    // The last uploads may still be pending after the joins, and the counts below need a settled
    // map.
    cache->waitForGPUUploads();

    std::lock_guard lock(cache->textureMapMutex);
    const TextureMap &map = cache->textureMap;
    // Each slot must be either held by a hash or free. A leaked slot or one freed twice would
    // upset the sum.
    EXPECT_EQ(map.hashMap.size() + map.freeSlots.size(), map.getMaxIndex());
    // The access list must hold one entry per mapped hash, or eviction would miss textures or meet
    // them twice.
    EXPECT_EQ(map.accessList.size(), map.hashMap.size());
}

} // namespace Gleam::test
