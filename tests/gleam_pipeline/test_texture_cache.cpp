// The texture cache on a render device double: the upload thread's batches, replacement checks,
// stream threads, the lock counter and the texture-pack operations, with packs written to
// temporary folders and archives by the tests.
#include <functional>

#include <gtest/gtest.h>

#include <thread>

#include "gleam_texture_cache.hpp"
#include "pipeline_test_support.hpp"
#include "texture_cache_double.hpp"

namespace Gleam::test {
namespace {

// Formats keys with the database's own function, so the text written into a test pack and the text
// expected from a save agree with what the cache produces.
std::string hashText(uint64_t hash) { return ReplacementDatabase::hashToString(hash); }

// A "gleam.json" listing path → hash pairs, with one operation for every file.
std::string databaseJSON(const std::vector<std::pair<std::string, uint64_t>> &entries, const std::string &operation = "stream",
                         uint32_t hashVersion = 5) {
    // Paths are listed without an extension: the entry {"x", 0x60} belongs to the file x.png, and
    // the cache finds that file when it resolves the pack. With no entries the result is a valid
    // database with an empty texture list.
    std::string textures;
    for (const auto &[path, hash] : entries) {
        // The comma goes in front of each entry but the first, which keeps the list valid JSON for
        // none, one or several entries.
        if (!textures.empty()) textures += ",";
        textures += R"({"path": ")" + path + R"(", "hashes": {"gleam": ")" + hashText(hash) + R"(", "rice": ""}})";
    }
    return R"({"configuration": {"autoPath": "gleam", "configurationVersion": 2, "hashVersion": )" + std::to_string(hashVersion) +
           R"(}, "textures": [)" + textures + R"(], "operationFilters": [{"wildcard": "*", "operation": ")" + operation +
           R"("}], "extraFiles": []})";
}

// Records are appended back to back in the order given. Unlike the database's paths, these carry
// the extension, since the low-mip table is searched by the full relative path.
std::vector<uint8_t> lowMipFile(const std::vector<std::string> &paths) {
    std::vector<uint8_t> out;
    for (const std::string &path : paths) appendLowMipRecord(out, bc1LowMipRecord(path));
    return out;
}

// A cache on the device double with two real workers, so uploads and streaming run on their own
// threads. Tests queue work, wait with waitForGPUUploads or settle, and then look into the cache's
// tables under its mutexes.
class TextureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Shared ownership, because each RecordingFileSystem is handed these too and is owned by
        // the cache, where stream threads may still be reading through it.
        reads = std::make_shared<std::vector<std::string>>();
        readsMutex = std::make_shared<std::mutex>();
        gate = std::make_shared<Gate>();
        directWorker = std::make_unique<RenderWorker>(&device, "Texture Direct", RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<RenderWorker>(&device, "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(directWorker.get(), copyWorker.get(), 1, &library, false);
        // Folder packs are read through a recorder.
        cache->openDirectory = [this](const std::filesystem::path &path) -> std::unique_ptr<FileSystem> {
            // gatedPath is handed over at the moment a folder is opened, so a test that wants a
            // file held back sets it before loading the pack.
            return std::make_unique<RecordingFileSystem>(FileSystemDirectory::create(path), reads, readsMutex, gate, gatedPath);
        };
    }

    void TearDown() override {
        // Both gates open before anything is destroyed: a thread still stopped at one, for
        // instance after a failed ASSERT, could not finish and the cache's shutdown would wait for
        // it forever.
        gate->open();
        device.submissionGate.open();
        // The cache goes before the workers, since it was given plain pointers to them.
        cache.reset();
        copyWorker.reset();
        directWorker.reset();
    }

    void upload(uint64_t hash, uint64_t frame = 1, bool decode = false, int width = 8, int height = 8) {
        // The buffer is a full 4096 bytes, each holding the low byte of the hash. Tests that
        // replace the hash function rely on this: for upload(0x42), tmem[0] is 0x42.
        std::vector<uint8_t> bytes(4096, uint8_t(hash));
        LoadTile tile;
        // Row length in 8-byte words at two bytes per texel, rounded up: width 8 gives (16 + 7) /
        // 8 = 2, and width 20 gives (40 + 7) / 8 = 5.
        tile.line = uint16_t((width * 2 + 7) / 8);
        tile.siz = 2;
        cache->queueGPUUploadTMEM(hash, frame, bytes.data(), int(bytes.size()), width, height, 0, tile, decode);
    }

    // Returns once every streamed file requested so far is bound: the queued uploads have made
    // their requests, the stream threads are idle, and a batch queued after that has run.
    void settle() {
        cache->waitForGPUUploads();
        waitForStreams();
        // A hash not used before, so the upload is not taken for a known texture. It asks for no
        // decode and therefore makes one texture, which AddReplacementOfALoadedFileDecodesNothing
        // counts on.
        upload(nextSettleHash++);
        cache->waitForGPUUploads();
    }

    // Until the stream stack is empty and every stream thread idle.
    void waitForStreams() {
        while (true) {
            {
                // Both conditions are read under one lock. An empty stack alone is not enough,
                // because a thread may have taken the last entry and still be loading it. The
                // inner scope gives the mutex back before yielding, or the stream threads could
                // not get on.
                std::lock_guard lock(cache->streamDescStackMutex);
                if (cache->streamDescStack.empty() && cache->streamDescStackActiveCount == 0) return;
            }
            std::this_thread::yield();
        }
    }

    // A copy of what the texture map says about one hash, so it can be examined after the mutex is
    // released. The defaults are the answer for a hash that is not in the map; the replacement
    // pointer stays owned by the cache.
    struct Slot {
        bool found = false;
        Texture *replacement = nullptr;
        bool referenced = false;
    };

    // Locks textureMapMutex itself, as loaded and lowMip do. A test that also needs the mutex
    // takes it after its last call to these helpers, or in a scope of its own.
    Slot slot(uint64_t hash) {
        std::lock_guard lock(cache->textureMapMutex);
        Slot s;
        auto found = cache->textureMap.hashMap.find(hash);
        if (found == cache->textureMap.hashMap.end()) return s;
        s.found = true;
        // hashMap gives an index, and the replacement and its referenced flag sit at that same
        // index in two parallel arrays.
        s.replacement = cache->textureMap.replacements[found->second];
        s.referenced = cache->textureMap.replacementReferenced[found->second];
        return s;
    }

    // The full texture kept for a path, or null when that file is not loaded. Tests that compare a
    // slot with it also check it for null where two nulls would otherwise pass as equal.
    Texture *loaded(const std::string &path) {
        std::lock_guard lock(cache->textureMapMutex);
        return cache->textureMap.replacementMap.getFromRelativePath(path);
    }

    // The low-mip substitute for a path. It lives in a table apart from the loaded files, so it
    // can be found while loaded() still gives null.
    Texture *lowMip(const std::string &path) {
        std::lock_guard lock(cache->textureMapMutex);
        auto found = cache->textureMap.replacementMap.lowMipCacheTextures.find(path);
        return found == cache->textureMap.replacementMap.lowMipCacheTextures.end() ? nullptr : found->second.texture;
    }

    // Counts how often a file was read from a folder pack. The mutex is needed because stream
    // threads add to the list. Archives do not pass through the recorder, so their reads are not
    // counted.
    int readsOf(const std::string &path) {
        std::lock_guard lock(*readsMutex);
        return int(std::count(reads->begin(), reads->end(), path));
    }

    bool loadFolder(const std::filesystem::path &folder) { return cache->loadReplacementDirectory({folder, ""}); }

    // Declared ahead of the workers and the cache, which hold pointers to it and to the library,
    // so both outlive them even if TearDown did not reset anything.
    CacheDoubleDevice device;
    ShaderLibrary library{false, false};
    std::unique_ptr<RenderWorker> directWorker, copyWorker;
    std::unique_ptr<TextureCache> cache;
    std::shared_ptr<std::vector<std::string>> reads;
    std::shared_ptr<std::mutex> readsMutex;
    std::shared_ptr<Gate> gate;
    std::string gatedPath;
    // Starts far above the small hashes used by the tests, so a settling upload never meets a
    // texture or a database entry of theirs.
    uint64_t nextSettleHash = 0x5E771E000000;
    TempDir temp;
};

} // namespace

// A device out of memory for textures or for buffers: the loaders refuse every file with a reason,
// record nothing and keep nothing.
TEST(TextureLoadersOutOfMemory, LoadNothingAndSaySo) {
    // Refuses one kind of resource at a time and otherwise behaves as the usual double, so each
    // case reaches exactly the creation call it is about.
    struct RefusingDevice : CacheDoubleDevice {
        bool refuseTextures = false;
        bool refuseBuffers = false;
        std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override {
            return refuseTextures ? nullptr : CacheDoubleDevice::createTexture(desc);
        }
        std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override {
            return refuseBuffers ? nullptr : CacheDoubleDevice::createBuffer(desc);
        }
    };
    // One DDS and one PNG, so both image formats meet the refusal. A 6x6 DXT1 image rounds up to
    // 2x2 blocks of 8 bytes, hence 32 bytes of data.
    const std::vector<std::vector<uint8_t>> images = {buildDDS(6, 6, 1, "DXT1", 0, patternBytes(32, 1)), fixture("rgba.png")};
    std::vector<uint8_t> lowMips;
    appendLowMipRecord(lowMips, bc1LowMipRecord("a.dds"));
    appendLowMipRecord(lowMips, bc1LowMipRecord("b.dds"));
    const struct {
        const char *what;
        bool refuseTextures, refuseBuffers;
        const char *reason;
    } cases[] = {
        {"no textures", true, false, "could not create a texture"},
        {"no buffers", false, true, "could not create an upload buffer"},
    };
    for (const auto &c : cases) {
        RefusingDevice device;
        device.refuseTextures = c.refuseTextures;
        device.refuseBuffers = c.refuseBuffers;
        FakeCommandList commandList;
        commandList.begin();
        for (const std::vector<uint8_t> &image : images) {
            // Passed in null and expected to stay null, so a loader that made its buffer before
            // the texture was refused must not hand it out.
            std::unique_ptr<RenderBuffer> uploadBuffer;
            std::string reason;
            EXPECT_EQ(TextureCache::loadTextureFromBytes(&device, &commandList, image, uploadBuffer, nullptr, nullptr, &reason), nullptr) << c.what;
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
            EXPECT_EQ(uploadBuffer, nullptr) << c.what;
        }
        std::unique_ptr<RenderBuffer> uploadBuffer;
        std::unordered_map<std::string, LowMipCacheTexture> textures;
        uint64_t total = 0;
        std::string reason;
        // Two records are given, so the failure must leave neither of them in the table and add
        // nothing to the total.
        EXPECT_FALSE(TextureCache::setLowMipCache(&device, &commandList, lowMips.data(), lowMips.size(), uploadBuffer, textures, total, &reason))
            << c.what;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        EXPECT_TRUE(textures.empty()) << c.what;
        EXPECT_EQ(total, 0u) << c.what;
        // The same command list served the two images above, so this also shows that their failed
        // loads recorded no barrier.
        EXPECT_TRUE(commandList.barrierCalls.empty()) << c.what;
        // The table does not own its textures. The loop has nothing to do when the test passes and
        // only frees what a failing run left behind.
        for (auto &[path, lowMip] : textures) delete lowMip.texture;
    }
}

TEST(TextureCacheTables, StreamThreadsPoolBudgetAndDecodeConstants) {
    // The pairs fit a quarter of the hardware threads, rounded down but at least one: 7 gives 1, 8
    // gives 2 and 16 gives 4. Zero, which the standard library reports for an unknown count, still
    // gives one thread.
    const std::pair<uint32_t, uint32_t> threads[] = {{0, 1}, {1, 1}, {2, 1}, {7, 1}, {8, 2}, {16, 4}};
    for (const auto &[hardware, expected] : threads) EXPECT_EQ(textureStreamThreadCount(hardware), expected) << hardware;
    const uint64_t MiB = 1024 * 1024;
    // With no memory reported the budget is still 512 MiB, not zero; 3072 MiB gives 2048 MiB.
    EXPECT_EQ(replacementPoolBudget(0), 512 * MiB);
    EXPECT_EQ(replacementPoolBudget(3072 * MiB), 2048 * MiB);

    TextureUpload upload;
    upload.width = 13;
    upload.height = 7;
    upload.tlut = 0x8000;
    upload.loadTile.fmt = 2;
    upload.loadTile.siz = 0;
    // tmem and line are counted in 8-byte words while the shader constants are in bytes, so 32
    // becomes address 256 and 4 becomes stride 32 below.
    upload.loadTile.tmem = 32;
    upload.loadTile.line = 4;
    upload.loadTile.palette = 3;
    const TextureDecodeCB cb = textureDecodeConstants(upload);
    EXPECT_EQ(cb.Resolution[0], 13u);
    EXPECT_EQ(cb.Resolution[1], 7u);
    EXPECT_EQ(cb.fmt, 2u);
    EXPECT_EQ(cb.siz, 0u);
    EXPECT_EQ(cb.address, 256u);
    EXPECT_EQ(cb.stride, 32u);
    EXPECT_EQ(cb.tlut, 0x8000u);
    EXPECT_EQ(cb.palette, 3u);
}

TEST(TextureCacheTables, ChecksPerKeySchemeOfTheLoadedPacks) {
    TextureUpload upload;
    upload.hash = 0xABC;
    upload.width = 16;
    upload.height = 8;
    upload.bytesTMEM.assign(100, 7);
    std::vector<uint32_t> versionsSeen;
    // Puts each input into bits of its own, so the expected value shows what was passed: version
    // from bit 40, byte 99 from bit 32, byte 4095 from bit 24, width from bit 8 and height lowest.
    // The last byte of TMEM adds nothing because it must be zero.
    const TextureHashFunction hasher = [&](const uint8_t *tmem, const LoadTile &, uint16_t width, uint16_t height, uint32_t, uint32_t version) {
        versionsSeen.push_back(version);
        // The whole TMEM image is readable, zero past the upload's bytes.
        return uint64_t(tmem[99]) << 32 | uint64_t(tmem[4095]) << 24 | uint64_t(width) << 8 | height | uint64_t(version) << 40;
    };

    std::vector<ReplacementCheck> checks;
    upload.decodeTMEM = true;
    // Scheme 5 uses the upload's own hash and never calls the hasher; scheme 3 has to be computed.
    // Both checks keep textureHash 0xABC, which is the texture to bind, while databaseHash is the
    // key to look up.
    appendUploadReplacementChecks(upload, {5, 3}, hasher, checks);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].textureHash, 0xABCu);
    EXPECT_EQ(checks[0].databaseHash, 0xABCu);
    EXPECT_EQ(checks[1].textureHash, 0xABCu);
    EXPECT_EQ(checks[1].databaseHash, (uint64_t(3) << 40) | (uint64_t(7) << 32) | (16 << 8) | 8);
    EXPECT_EQ(versionsSeen, std::vector<uint32_t>{3});

    checks.clear();
    upload.decodeTMEM = false;
    // Without decodeTMEM the older scheme is left out, and just the check under the upload's own
    // hash remains.
    appendUploadReplacementChecks(upload, {5, 3}, hasher, checks);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].databaseHash, 0xABCu);

    checks.clear();
    upload.decodeTMEM = true;
    // With no scheme loaded there is nothing to look up, even though the upload has a hash of its
    // own.
    appendUploadReplacementChecks(upload, {}, hasher, checks);
    EXPECT_TRUE(checks.empty());

    // The cache's own function is the renderer core's key, over the bytes padded to all of TMEM.
    checks.clear();
    upload.loadTile.siz = 2;
    upload.loadTile.line = 4;
    appendUploadReplacementChecks(upload, {3}, hashTMEMWithVersion, checks);
    std::vector<uint8_t> tmem(4096, 0);
    // The 100 uploaded bytes are copied over 4096 zeros, the same padding the cache must apply
    // before hashing. Hashing the short buffer directly would read past its end.
    std::copy(upload.bytesTMEM.begin(), upload.bytesTMEM.end(), tmem.begin());
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].databaseHash, TMEMHasher::hash(tmem.data(), upload.loadTile, 16, 8, 0, 3));
}

TEST_F(TextureCacheTest, UploadsWithAndWithoutBytesAndWithDecodeReachTheMap) {
    EXPECT_EQ(cache->getAverageStreamLoadTime(), 0u);
    const std::vector<std::string> namesBefore = device.namesSeen();
    const int copiesBefore = device.textureCopies;

    upload(0x1);
    // An upload with neither bytes nor length still enters the map. Its TMEM texture is one texel
    // wide, and nothing is copied for it.
    cache->queueGPUUploadTMEM(0x2, 1, nullptr, 0, 4, 4, 0, LoadTile(), false);
    upload(0x3, 1, true, 20, 9);
    cache->waitForGPUUploads();

    uint32_t index = 99;
    for (const uint64_t hash : {0x1, 0x2, 0x3}) EXPECT_TRUE(cache->useTexture(hash, 2, index)) << hash;
    // The cache is new, so the three uploads take the indices 0, 1 and 2 in the order they were
    // queued.
    Texture *withBytes = cache->getTexture(0);
    Texture *empty = cache->getTexture(1);
    Texture *decoded = cache->getTexture(2);
    ASSERT_NE(withBytes, nullptr);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(decoded, nullptr);
    // One R8 texel per byte of TMEM, hence a width of 4096 for the 4096 bytes that upload()
    // passes.
    EXPECT_EQ(static_cast<CacheDoubleTexture *>(withBytes->tmem.get())->desc.width, 4096u);
    EXPECT_EQ(static_cast<CacheDoubleTexture *>(empty->tmem.get())->desc.width, 1u);
    // Without a decode the texture has TMEM data and no RGBA image. The format reported is then
    // that of the TMEM texture.
    EXPECT_EQ(withBytes->texture, nullptr);
    EXPECT_EQ(withBytes->format, RenderFormat::R8_UINT);
    EXPECT_EQ(decoded->format, RenderFormat::R8G8B8A8_UNORM);
    ASSERT_NE(decoded->texture, nullptr);
    // The decode shader writes this image, so it needs the storage and unordered access flags.
    EXPECT_EQ(static_cast<CacheDoubleTexture *>(decoded->texture.get())->desc.flags, RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS);
    EXPECT_EQ(decoded->width, 20u);
    EXPECT_EQ(decoded->height, 9u);
    EXPECT_EQ(decoded->creationFrame, 1u);
    // Two uploads with bytes copy; the empty one does not. One 8x8 group per 8x8 texels.
    EXPECT_EQ(device.textureCopies - copiesBefore, 2);
    {
        std::lock_guard lock(device.dispatchMutex);
        // Group counts round up: 20 texels across need 3 groups of 8, and 9 down need 2. Rounding
        // down would leave the right and bottom edges undecoded.
        EXPECT_EQ(device.lastDispatchGroups, (std::vector<uint32_t>{3, 2, 1}));
    }

    // Debug names count on, one counter per kind.
    const std::vector<std::string> names = device.namesSeen();
    // Four new names: a TMEM texture for each of the three uploads, then one RGBA32 texture for
    // the single decode, which is why the last name is looked up at +3.
    ASSERT_EQ(names.size(), namesBefore.size() + 4);
    auto number = [](const std::string &name) { return std::stoul(name.substr(name.find('#') + 1)); };
    // rfind with position 0 can match only at the start, so this is a prefix test. The numbers
    // themselves depend on which tests ran before in this process.
    EXPECT_EQ(names[namesBefore.size()].rfind("Texture Cache TMEM #", 0), 0u);
    EXPECT_EQ(number(names[namesBefore.size() + 1]), number(names[namesBefore.size()]) + 1);
    EXPECT_EQ(names[namesBefore.size() + 3].rfind("Texture Cache RGBA32 #", 0), 0u);
}

// Run alone (as CTest does) the cache is the first to name textures, and its names start at 0.
TEST_F(TextureCacheTest, DebugNamesStartAtZero) {
    // The counters belong to the process and not to the cache, so the names start at 0 only if no
    // earlier test made a texture.
    if (cacheTexturesNamed) GTEST_SKIP() << "textures were named before in this process";
    upload(0x1, 1, true);
    cache->waitForGPUUploads();
    const std::vector<std::string> names = device.namesSeen();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "Texture Cache TMEM #0");
    EXPECT_EQ(names[1], "Texture Cache RGBA32 #0");
}

TEST_F(TextureCacheTest, WaitingDuringABatchReturnsAfterItAndEveryEarlierUpload) {
    // Closed before the upload is queued, so the upload thread is sure to stop at the submission.
    device.submissionGate.close();
    upload(0xA);
    // Without this wait, B could be queued early enough to join A's batch, and the test would no
    // longer cover an upload that arrives while a batch is running.
    device.submissionGate.waitUntilReached();
    // The first batch is stopped at its copy submission; B waits for the next one.
    upload(0xB);
    std::atomic<bool> bothThere = false;
    // Whether this thread starts waiting before or after the gate opens, the wait has to cover A's
    // running batch and B, which is still queued.
    std::thread waiter([&] {
        cache->waitForGPUUploads();
        uint32_t index;
        bothThere = cache->useTexture(0xA, 1, index) && cache->useTexture(0xB, 1, index);
    });
    device.submissionGate.open();
    waiter.join();
    EXPECT_TRUE(bothThere);
}

TEST_F(TextureCacheTest, EvictedTexturesWaitForTheLastLockHolder) {
    upload(0x1);
    cache->waitForGPUUploads();
    cache->incrementLock();
    // Two holders, as when two users of the textures overlap.
    cache->incrementLock();
    std::vector<uint64_t> evicted;
    // The texture was last used in frame 1, so by frame 100 it is old enough to evict. It leaves
    // the map at once, but its memory has to stay while a lock is held.
    ASSERT_TRUE(cache->evict(100, evicted));
    auto pending = [&] {
        std::lock_guard lock(cache->textureMapMutex);
        return cache->textureMap.evictedTextures.size();
    };
    cache->decrementLock();
    // One holder remains after the first decrement, so the texture is still waiting; the second
    // brings the count to zero and frees it.
    EXPECT_EQ(pending(), 1u);
    cache->decrementLock();
    EXPECT_EQ(pending(), 0u);
}

TEST_F(TextureCacheTest, StreamStackIsServedLastInFirstOut) {
    const std::filesystem::path pack = temp.path() / "pack";
    writeFile(pack / "a.png", fixture("rgba.png"));
    writeFile(pack / "b.png", fixture("rgba.png"));
    writeFile(pack / "c.png", fixture("rgba.png"));
    ASSERT_TRUE(loadFolder(pack));
    // The stream threads are brought to rest before the stack is filled by hand. The pack has no
    // database, so loading it requested no files of its own.
    cache->waitForAllStreamThreads(false);
    {
        std::lock_guard lock(cache->streamDescStackMutex);
        // The three paths are pushed under one hold of the mutex. Otherwise a thread could take
        // a.png before c.png was there, and the order read would depend on timing.
        for (const char *path : {"a.png", "b.png", "c.png"}) cache->streamDescStack.push_back({path, false});
    }
    cache->streamDescStackChanged.notify_all();
    waitForStreams();
    std::lock_guard lock(*readsMutex);
    // The last path pushed is served first, so the most recent request does not wait behind older
    // ones.
    EXPECT_EQ(*reads, (std::vector<std::string>{"c.png", "b.png", "a.png"}));
}

TEST_F(TextureCacheTest, StreamedReplacementBindsTheLowMipSubstituteFirst) {
    const std::filesystem::path pack = temp.path() / "pack";
    writeFile(pack / "x.png", fixture("rgba.png"));
    writeFile(pack / ReplacementDatabaseFilename, databaseJSON({{"x", 0x10}, {"x", 0x11}}));
    writeFile(pack / ReplacementLowMipCacheFilename, lowMipFile({"x.png"}));
    // The path and the closed gate are in place before the folder is opened, so the full file
    // cannot arrive while the substitute is being checked.
    gatedPath = "x.png";
    gate->close();
    ASSERT_TRUE(loadFolder(pack));
    Texture *substitute = lowMip("x.png");
    ASSERT_NE(substitute, nullptr);

    // Two textures on one path: one request.
    upload(0x10);
    upload(0x11);
    cache->waitForGPUUploads();
    for (const uint64_t hash : {0x10, 0x11}) {
        const Slot s = slot(hash);
        // Both textures show the low-mip version while the file is held back. The substitute is
        // not counted as a reference, so the flag stays false.
        EXPECT_EQ(s.replacement, substitute);
        EXPECT_FALSE(s.referenced);
    }
    uint64_t used = 0, cached = 0, max = 0;
    cache->getReplacementPoolStats(used, cached, max);
    // The substitute counts once in the pool's use although two textures show it.
    EXPECT_EQ(used, substitute->memorySize);

    gate->open();
    settle();
    // The second texture joined the request of the first instead of making another, so the file
    // was read once and both slots were bound from that one load.
    EXPECT_EQ(readsOf("x.png"), 1);
    Texture *full = loaded("x.png");
    ASSERT_NE(full, nullptr);
    for (const uint64_t hash : {0x10, 0x11}) {
        const Slot s = slot(hash);
        EXPECT_EQ(s.replacement, full);
        EXPECT_TRUE(s.referenced);
    }
    {
        std::lock_guard lock(cache->streamPerformanceMutex);
        EXPECT_EQ(cache->streamLoadCount, 1u);
    }
    std::lock_guard lock(cache->textureMapMutex);
    // One reference for each texture bound to the file. Letting go of one must not make the file
    // look unused while the other still shows it.
    EXPECT_EQ(cache->textureMap.replacementMap.loadedTextureMap.at(ReplacementMap::hashFromRelativePath("x.png")).references, 2u);
}

TEST_F(TextureCacheTest, PreloadFilesAreInBeforeTheLoadReturnsAndStallFilesWithinTheBatch) {
    const std::filesystem::path preload = temp.path() / "preload";
    writeFile(preload / "p.png", fixture("rgba.png"));
    writeFile(preload / ReplacementDatabaseFilename, databaseJSON({{"p", 0x20}}, "preload"));
    ASSERT_TRUE(loadFolder(preload));
    // Checked straight after the load and before any upload: the preload operation reads the file
    // during loading, not when a texture first needs it.
    EXPECT_EQ(readsOf("p.png"), 1);
    upload(0x20);
    cache->waitForGPUUploads();
    Texture *p = loaded("p.png");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(slot(0x20).replacement, p);
    // A preloaded file is bound without taking a reference, unlike the stalled file below.
    EXPECT_FALSE(slot(0x20).referenced);
    uint64_t used = 0, cached = 0, max = 0;
    cache->getReplacementPoolStats(used, cached, max);
    // Used and cached both equal the size of the one file: a preloaded texture counts in the two
    // figures even with no reference on it.
    EXPECT_EQ(used, p->memorySize);
    EXPECT_EQ(cached, p->memorySize);

    const std::filesystem::path stall = temp.path() / "stall";
    writeFile(stall / "s.png", fixture("rgba.png"));
    writeFile(stall / ReplacementDatabaseFilename, databaseJSON({{"s", 0x30}}, "stall"));
    ASSERT_TRUE(loadFolder(stall));
    upload(0x30);
    // No settle here, because the stall operation reads the file inside the upload batch. When the
    // batch is done, the replacement is already bound.
    cache->waitForGPUUploads();
    Texture *s = loaded("s.png");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(slot(0x30).replacement, s);
    EXPECT_TRUE(slot(0x30).referenced);
    std::lock_guard lock(cache->textureMapMutex);
    // The file was loaded in place, so it must not be left marked as requested from the stream
    // threads.
    EXPECT_EQ(cache->textureMap.replacementMap.streamRelativePathSet.count("s.png"), 0u);
}

TEST_F(TextureCacheTest, OlderKeySchemeChecksFindTheirPack) {
    // The stand-in key of scheme 3 for the upload below.
    cache->hashFunction = [](const uint8_t *tmem, const LoadTile &, uint16_t width, uint16_t, uint32_t, uint32_t version) {
        // For upload(0x42) at width 8 this gives 0x3000 + 0x42 + 8 = 0x304A, the key written into
        // the older pack below. Returning 0 for other versions keeps a wrong scheme from matching
        // by chance.
        return version == 3 ? 0x3000 + tmem[0] + width : 0;
    };
    const std::filesystem::path current = temp.path() / "current";
    const std::filesystem::path older = temp.path() / "older";
    writeFile(current / "c.png", fixture("rgba.png"));
    writeFile(current / ReplacementDatabaseFilename, databaseJSON({{"c", 0x41}}, "stall"));
    writeFile(older / "o.png", fixture("rgb.png"));
    writeFile(older / ReplacementDatabaseFilename, databaseJSON({{"o", 0x3000 + 0x42 + 8}}, "stall", 3));
    ASSERT_TRUE(cache->loadReplacementDirectories({{older, ""}, {current, ""}}));
    {
        std::lock_guard lock(cache->textureMapMutex);
        EXPECT_EQ(cache->textureMap.replacementMap.resolvedHashVersions, (std::vector<uint32_t>{3, 5}));
    }
    // 0x41 is found under its own hash in the scheme 5 pack, 0x42 only through the computed scheme
    // 3 key. 0x43 is in neither database.
    upload(0x41, 1, true);
    upload(0x42, 1, true);
    upload(0x43, 1, false);
    cache->waitForGPUUploads();
    EXPECT_EQ(slot(0x41).replacement, loaded("c.png"));
    EXPECT_EQ(slot(0x42).replacement, loaded("o.png"));
    // Without this, a file that failed to load would let the comparison above pass with null on
    // both sides.
    EXPECT_NE(loaded("o.png"), nullptr);
    EXPECT_EQ(slot(0x43).replacement, nullptr);
}

// Two packs of different key schemes replacing one texture: the later pack's file is shown,
// whichever of the two files arrives last.
TEST_F(TextureCacheTest, ALaterPackOfAnotherKeySchemeWinsWhicheverFileArrivesLast) {
    // The stand-in key of scheme 4: the texture's own key plus 0x4000.
    cache->hashFunction = [](const uint8_t *tmem, const LoadTile &, uint16_t, uint16_t, uint32_t, uint32_t version) {
        // The hashes here stay below 0x100, so tmem[0] holds the whole hash: 0x71 gives 0x4071,
        // the key written into the earlier pack.
        return version == 4 ? 0x4000 + uint64_t(tmem[0]) : 0;
    };
    struct Case {
        const char *name;
        const char *olderOperation;
        const char *laterOperation;
    };
    // The operations set the order of arrival. A streamed file comes in after one that was
    // preloaded or stalled, so the first two cases deliver the earlier pack's file last and the
    // third delivers the later pack's file last.
    const Case cases[] = {
        {"earlier streamed, later preloaded", "stream", "preload"},
        {"earlier streamed, later stalled", "stream", "stall"},
        {"earlier preloaded, later streamed", "preload", "stream"},
    };
    uint64_t hash = 0x70;
    for (const Case &c : cases) {
        // A new hash and new folders for each case, so nothing bound or loaded in one case can
        // decide the next.
        hash++;
        const std::filesystem::path older = temp.path() / (std::string("older") + std::to_string(hash));
        const std::filesystem::path later = temp.path() / (std::string("later") + std::to_string(hash));
        writeFile(older / "o.png", fixture("rgb.png"));
        writeFile(older / ReplacementDatabaseFilename, databaseJSON({{"o", 0x4000 + hash}}, c.olderOperation, 4));
        writeFile(later / "l.png", fixture("rgba.png"));
        writeFile(later / ReplacementDatabaseFilename, databaseJSON({{"l", hash}}, c.laterOperation));
        ASSERT_TRUE(cache->loadReplacementDirectories({{older, ""}, {later, ""}})) << c.name;
        upload(hash, 1, true);
        settle();
        Texture *laterFile = loaded("l.png");
        // Rules out the comparison below passing because both sides are null.
        EXPECT_NE(laterFile, nullptr) << c.name;
        EXPECT_EQ(slot(hash).replacement, laterFile) << c.name;
    }
}

// The key schemes looked up are those of the packs loaded now: loading packs again lists each
// scheme once, and a scheme whose packs were unloaded is not computed for every upload any more.
TEST_F(TextureCacheTest, KeySchemesAreThoseOfThePacksLoadedNow) {
    const std::filesystem::path current = temp.path() / "current";
    const std::filesystem::path older = temp.path() / "older";
    writeFile(current / "c.png", fixture("rgba.png"));
    writeFile(current / ReplacementDatabaseFilename, databaseJSON({{"c", 0x41}}, "stall"));
    writeFile(older / "o.png", fixture("rgb.png"));
    writeFile(older / ReplacementDatabaseFilename, databaseJSON({{"o", 0x42}}, "stall", 3));
    auto versions = [&] {
        std::lock_guard lock(cache->textureMapMutex);
        // Returns a copy made under the lock, so the comparison happens after the mutex is free
        // again.
        return cache->textureMap.replacementMap.resolvedHashVersions;
    };
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(cache->loadReplacementDirectories({{older, ""}, {current, ""}}));
        EXPECT_EQ(versions(), (std::vector<uint32_t>{3, 5})) << i;
    }
    // Loading a single folder replaces the two packs, and scheme 3 goes with the pack that used
    // it.
    ASSERT_TRUE(loadFolder(current));
    EXPECT_EQ(versions(), std::vector<uint32_t>{5});
    cache->clearReplacementDirectories();
    EXPECT_TRUE(versions().empty());
}

TEST_F(TextureCacheTest, MalformedReplacementFilesAreReportedOnceAndMissingOnesNot) {
    const std::filesystem::path pack = temp.path() / "pack";
    writeFile(pack / "bad.png", std::string("not an image at all"));
    writeFile(pack / "empty.png", std::string());
    // Two hashes lead to bad.png, which would give two messages if each failed check reported it.
    // The empty file is treated like a missing one and gives none.
    writeFile(pack / ReplacementDatabaseFilename, databaseJSON({{"bad", 0x50}, {"bad", 0x51}, {"empty", 0x52}}, "stall"));
    ASSERT_TRUE(loadFolder(pack));
    testing::internal::CaptureStderr();
    upload(0x50);
    upload(0x51);
    upload(0x52);
    cache->waitForGPUUploads();
    // A further batch after the failure, to show that it does not bring the message up again.
    upload(0x53);
    cache->waitForGPUUploads();
    const std::string messages = testing::internal::GetCapturedStderr();
    // Compared as a whole, so a repeated message or one about empty.png would fail the test.
    EXPECT_EQ(messages, "Replacement texture \"bad.png\" could not be loaded: neither a PNG nor a DDS file.\n");
    EXPECT_EQ(slot(0x50).replacement, nullptr);
}

// A streamed file that cannot be read or decoded is requested once, and the textures waiting for
// it stop waiting: uploads of them (a texture evicted and used again, frame after frame) leave
// nothing behind, with or without a low-mip substitute.
TEST_F(TextureCacheTest, AStreamedFileThatFailsLeavesNoChecksWaiting) {
    const std::filesystem::path pack = temp.path() / "pack";
    writeFile(pack / "bad.png", std::string("not an image at all"));
    writeFile(pack / "small.png", std::string("not an image either"));
    writeFile(pack / ReplacementDatabaseFilename, databaseJSON({{"bad", 0x70}, {"bad", 0x71}, {"small", 0x72}}));
    // Just small.png gets a low-mip record, so the two failing files cover the case with a
    // substitute and the case without.
    writeFile(pack / ReplacementLowMipCacheFilename, lowMipFile({"small.png"}));
    ASSERT_TRUE(loadFolder(pack));
    Texture *substitute = lowMip("small.png");
    ASSERT_NE(substitute, nullptr);
    testing::internal::CaptureStderr();
    for (uint64_t frame = 1; frame <= 3; frame++) {
        upload(0x70, frame);
        upload(0x71, frame);
        upload(0x72, frame);
        settle();
        std::vector<uint64_t> evicted;
        // Evicting at frame 1000, 2000 and 3000 is far beyond the upload frames 1 to 3, so the
        // textures leave the map and the next round uploads them anew.
        cache->evict(frame * 1000, evicted);
    }
    // Not evicted afterwards, so its slot can still be examined below.
    upload(0x72, 4);
    settle();
    testing::internal::GetCapturedStderr();
    // Four rounds wanted small.png and three wanted bad.png, yet each was read once: a failed file
    // is remembered and not requested again.
    EXPECT_EQ(readsOf("bad.png"), 1);
    EXPECT_EQ(readsOf("small.png"), 1);
    // The substitute remains as the replacement when the full file fails, still without a
    // reference.
    EXPECT_EQ(slot(0x72).replacement, substitute);
    EXPECT_FALSE(slot(0x72).referenced);
    // Checks still stored here would grow with each upload of a texture whose file can never
    // arrive.
    EXPECT_TRUE(cache->streamPendingReplacementChecks.empty());
}

// Pack files larger than memory can give: a zip entry that says so (its size is the archive's
// word) or a sparse file in a folder. Each is refused before any memory is taken, in one line
// naming it, and the rest of its pack loads.
TEST_F(TextureCacheTest, PackFilesLargerThanTheirKindCanBeAreRefusedInOneLine) {
    // 2^42 bytes, 4 TiB: more than any of the limits in the expected messages, so reading by the
    // stated size would need memory that is not there.
    constexpr uint64_t Huge = uint64_t(1) << 42;
    auto sparse = [](const std::filesystem::path &path) {
        writeFile(path, std::string());
        // Growing an empty file sets its length without writing data, so on a file system with
        // sparse files it takes almost no disk space.
        std::filesystem::resize_file(path, Huge);
    };
    const std::string tooLarge = ": is " + std::to_string(Huge) + " bytes, more than the ";

    // An archive whose database declares it, then one whose image does.
    const std::filesystem::path databaseArchive = temp.path() / "database.glz";
    // The entry holds the two bytes "{}" but declares the huge size. The refusal has to come from
    // the declared size, since the data itself would do no harm.
    writeFile(databaseArchive, buildZip({{"x.png", 0, fixture("rgba.png")}, {ReplacementDatabaseFilename, 0, bytesOf("{}"), 0, false, Huge}}));
    testing::internal::CaptureStderr();
    // A refused database does not fail the load: the pack is still opened, just without any
    // entries.
    EXPECT_TRUE(cache->loadReplacementDirectories({{databaseArchive, ""}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Replacement database not read: \"" + databaseArchive.string() + "\" entry \"gleam.json\"" +
                                                          tooLarge + std::to_string(ReplacementDatabaseMaxBytes) + " this file can be.\n");
    EXPECT_FALSE(cache->hasReplacement(0x70));

    const std::filesystem::path imageArchive = temp.path() / "image.glz";
    writeFile(imageArchive, buildZip({{"z.png", 0, bytesOf("z"), 0, false, Huge},
                                      {ReplacementDatabaseFilename, 0, bytesOf(databaseJSON({{"z", 0x70}}, "stall"))}}));
    // Loaded before the capture starts, because the image is not read until a texture asks for it;
    // the message belongs to the upload.
    ASSERT_TRUE(cache->loadReplacementDirectories({{imageArchive, ""}}));
    testing::internal::CaptureStderr();
    upload(0x70);
    cache->waitForGPUUploads();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Replacement texture \"z.png\" could not be loaded: \"" + imageArchive.string() +
                                                          "\" entry \"z.png\"" + tooLarge + std::to_string(ReplacementImageMaxBytes) +
                                                          " this file can be.\n");
    EXPECT_EQ(slot(0x70).replacement, nullptr);

    // Folders: a database and a low-mip cache, then images read within the batch, by a stream
    // thread and by a manual replacement.
    const std::filesystem::path sparseFolder = temp.path() / "sparse";
    sparse(sparseFolder / ReplacementDatabaseFilename);
    sparse(sparseFolder / ReplacementLowMipCacheFilename);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loadFolder(sparseFolder));
    // The two messages are compared in sequence, so the database is read before the low-mip cache,
    // and refusing the first does not stop the second from being tried.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Replacement database not read: \"" + (sparseFolder / ReplacementDatabaseFilename).string() + "\"" + tooLarge +
                  std::to_string(ReplacementDatabaseMaxBytes) + " this file can be.\n" + "Low mip cache not read: \"" +
                  (sparseFolder / ReplacementLowMipCacheFilename).string() + "\"" + tooLarge + std::to_string(ReplacementLowMipCacheMaxBytes) +
                  " this file can be.\n");

    const std::filesystem::path stalled = temp.path() / "stalled", streamed = temp.path() / "streamed";
    sparse(stalled / "big.png");
    writeFile(stalled / ReplacementDatabaseFilename, databaseJSON({{"big", 0x71}}, "stall"));
    sparse(streamed / "far.dds");
    writeFile(streamed / ReplacementDatabaseFilename, databaseJSON({{"far", 0x72}}, "stream"));
    ASSERT_TRUE(cache->loadReplacementDirectories({{stalled, ""}, {streamed, ""}}));
    testing::internal::CaptureStderr();
    upload(0x71);
    upload(0x72);
    settle();
    std::string messages = testing::internal::GetCapturedStderr();
    // One file is read by the upload thread and the other by a stream thread, so their messages
    // can come in either order. Each line is searched for on its own, and the count of line breaks
    // below rules out further ones.
    for (const auto &[path, file] : {std::pair{"big.png", stalled / "big.png"}, std::pair{"far.dds", streamed / "far.dds"}}) {
        const std::string line = std::string("Replacement texture \"") + path + "\" could not be loaded: \"" + file.string() + "\"" + tooLarge +
                                 std::to_string(ReplacementImageMaxBytes) + " this file can be.\n";
        EXPECT_NE(messages.find(line), std::string::npos) << line << "in\n" << messages;
    }
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 2) << messages;
    EXPECT_EQ(slot(0x71).replacement, nullptr);
    EXPECT_EQ(slot(0x72).replacement, nullptr);

    const std::filesystem::path manual = temp.path() / "manual";
    sparse(manual / "hand.png");
    ASSERT_TRUE(loadFolder(manual));
    testing::internal::CaptureStderr();
    // A replacement made by hand reads the file during the call, so the refusal is reported and
    // returned at once, with nothing left to wait for.
    EXPECT_FALSE(cache->addReplacement(0x73, "hand.png"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Replacement texture \"hand.png\" could not be loaded: \"" + (manual / "hand.png").string() +
                                                          "\"" + tooLarge + std::to_string(ReplacementImageMaxBytes) + " this file can be.\n");
}

TEST_F(TextureCacheTest, APathDeliveredTwiceKeepsItsFirstTexture) {
    // A manual replacement can load a file again while its streamed copy still waits for the
    // upload thread; the second copy must not take the first one's place in the pool.
    cache->setReplacementPoolMaxSize(uint64_t(1) << 30);
    // Both textures pass to the cache with the results below; the test does not delete them.
    Texture *first = new Texture();
    first->memorySize = 100;
    Texture *second = new Texture();
    second->memorySize = 200;
    {
        std::lock_guard lock(cache->uploadQueueMutex);
        // Placed in the queue directly, as two finished loads of one path. Pushing both under one
        // lock lets the upload thread find them together, in this order.
        cache->streamResults.push_back({first, "d.png", false});
        cache->streamResults.push_back({second, "d.png", false});
    }
    cache->uploadQueueChanged.notify_all();
    settle();

    EXPECT_EQ(loaded("d.png"), first);
    uint64_t used = 0, cached = 0, max = 0;
    cache->getReplacementPoolStats(used, cached, max);
    // 100 and not 300 or 200: the second copy neither adds to the total nor replaces the first
    // one's size.
    EXPECT_EQ(cached, 100u);
    std::lock_guard lock(cache->textureMapMutex);
    const ReplacementMap &map = cache->textureMap.replacementMap;
    EXPECT_EQ(map.loadedTextureReverseMap.size(), 1u);
    EXPECT_EQ(map.unreferencedTextureList.size(), 1u);
    // The refused copy goes to the evicted list, which frees it once no lock is held. Dropping the
    // pointer would leak it, and keeping it would give one path two textures.
    EXPECT_NE(std::find(cache->textureMap.evictedTextures.begin(), cache->textureMap.evictedTextures.end(), second),
              cache->textureMap.evictedTextures.end());
}

// Packs.

TEST_F(TextureCacheTest, LaterPackWinsForFilesAndHashes) {
    const std::filesystem::path archive = temp.path() / "A.glz";
    // Different images for the two packs, so the bytes read back show which pack a file came from.
    const std::vector<uint8_t> bytesA = fixture("rgb.png"), bytesB = fixture("rgba.png");
    writeFile(archive, buildZip({{"x.png", 0, bytesA},
                                 {"a.png", 0, bytesA},
                                 {ReplacementDatabaseFilename, 0, bytesOf(databaseJSON({{"x", 0x60}, {"a", 0x61}}))}}));
    const std::filesystem::path folder = temp.path() / "B";
    writeFile(folder / "x.png", bytesB);
    writeFile(folder / "b.png", bytesB);
    writeFile(folder / ReplacementDatabaseFilename, databaseJSON({{"x", 0x60}, {"b", 0x61}}));
    ASSERT_TRUE(cache->loadReplacementDirectories({{archive, ""}, {folder, ""}}));

    std::lock_guard lock(cache->textureMapMutex);
    const ReplacementMap &map = cache->textureMap.replacementMap;
    // Both packs have an entry for 0x61 under different paths, and the later pack's entry is kept.
    EXPECT_EQ(map.resolvedPathMap.at(0x61).relativePath, "b.png");
    EXPECT_EQ(map.resolvedPathMap.at(0x60).relativePath, "x.png");
    // Both packs hold an x.png. The combined file system must give the size and the content from
    // the folder, which was listed last.
    std::vector<uint8_t> read(map.fileSystem->getSize("x.png"));
    ASSERT_TRUE(map.fileSystem->load("x.png", read.data(), read.size()));
    EXPECT_EQ(read, bytesB);
    // With more than one pack loaded there is no single place a save could belong to, so the
    // database is not writable.
    EXPECT_FALSE(map.databaseWritable);
}

TEST_F(TextureCacheTest, SavingAFolderKeepsTheDatabaseAtEveryStep) {
    const std::filesystem::path folder = temp.path() / "pack";
    writeFile(folder / "x.png", fixture("rgba.png"));
    ASSERT_TRUE(loadFolder(folder));
    // No database before: none kept aside.
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_TRUE(std::filesystem::exists(folder / "gleam.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "gleam.json.old"));
    EXPECT_FALSE(std::filesystem::exists(folder / "gleam.json.new"));
    // Kept to compare with the copy that the next save sets aside.
    const std::vector<uint8_t> first = readFile(folder / "gleam.json");

    ASSERT_TRUE(cache->addReplacement(0x70, "x.png"));
    ASSERT_TRUE(cache->saveReplacementDatabase());
    // The previous database is set aside under .old, byte for byte, when a new one takes its
    // place.
    EXPECT_EQ(readFile(folder / "gleam.json.old"), first);
    const nlohmann::json saved = nlohmann::json::parse(readFile(folder / "gleam.json"));
    ASSERT_EQ(saved["textures"].size(), 1u);
    // x.png was added with its extension, but the database stores the path without it, as the
    // packs written by databaseJSON do.
    EXPECT_EQ(saved["textures"][0]["path"], "x");
    EXPECT_EQ(saved["textures"][0]["hashes"]["gleam"], hashText(0x70));
    EXPECT_FALSE(std::filesystem::exists(folder / "gleam.json.new"));

    // A third save replaces the kept copy.
    const std::vector<uint8_t> second = readFile(folder / "gleam.json");
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_EQ(readFile(folder / "gleam.json.old"), second);

    // A save that fails part way (a path the JSON writer refuses) leaves the database as it was
    // and no part of the new file.
    {
        std::lock_guard lock(cache->textureMapMutex);
        ReplacementTexture broken;
        // The byte 0xFF never occurs in valid UTF-8, so the JSON library throws while writing the
        // text. The entry goes straight into the database because the cache's own call would need
        // a file of that name.
        broken.path = "not \xFF UTF-8";
        broken.hashes.gleam = hashText(0x71);
        cache->textureMap.replacementMap.db.addReplacement(broken);
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache->saveReplacementDatabase());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("JSON writing error"), std::string::npos);
    // The database still holds what the third save wrote: the failure came before the new file
    // could replace it.
    EXPECT_EQ(readFile(folder / "gleam.json"), second);
    EXPECT_FALSE(std::filesystem::exists(folder / "gleam.json.new"));
}

// A folder whose database is there but not loaded keeps it: saving would write an empty database
// over the pack's entries, and a second save would replace the copy kept aside as well.
TEST_F(TextureCacheTest, ADatabaseThatWasNotLoadedIsNeverSavedOver) {
    struct Case {
        const char *name;
        std::string text;
    } cases[] = {
        {"a field of the wrong type", R"({"configuration": {"hashVersion": 5}, "textures": [{"path": "x", "hashes": {"rice": 7}}]})"},
        {"made for a newer hash", R"({"configuration": {"hashVersion": 6}, "textures": [{"path": "x", "hashes": {"gleam": "0000000000000070"}}]})"},
        {"not JSON", "{\"textures\": ["},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = temp.path() / "pack";
        // The cases share one folder name, so leftovers of the previous case are removed first; an
        // old .old or .new file would spoil the checks below.
        std::filesystem::remove_all(folder);
        writeFile(folder / "x.png", fixture("rgba.png"));
        writeFile(folder / ReplacementDatabaseFilename, c.text);
        testing::internal::CaptureStderr();
        // The load succeeds because the pack's files are still usable. Just the database is set
        // aside as not loaded, and this is what must block the save.
        ASSERT_TRUE(loadFolder(folder));
        testing::internal::GetCapturedStderr();
        // Saved twice, because a refusal that held only the first time would let the second save
        // overwrite the pack's entries.
        EXPECT_FALSE(cache->saveReplacementDatabase());
        EXPECT_FALSE(cache->saveReplacementDatabase());
        EXPECT_EQ(readFile(folder / ReplacementDatabaseFilename), bytesOf(c.text));
        EXPECT_FALSE(std::filesystem::exists(folder / "gleam.json.old"));
        EXPECT_FALSE(std::filesystem::exists(folder / "gleam.json.new"));
    }
}

// A pack that brings links under the names a save makes has them replaced, never written through.
TEST_F(TextureCacheTest, SavingReplacesLinksUnderItsNamesNeverWritingThroughThem) {
    const std::filesystem::path folder = temp.path() / "pack";
    writeFile(folder / "x.png", fixture("rgba.png"));
    writeFile(folder / ReplacementDatabaseFilename, databaseJSON({{"x", 0x80}}));
    // Both link targets get the same content, so any write through either link shows up as a
    // difference.
    const std::vector<uint8_t> outside = bytesOf("the user's own file");
    writeFile(temp.path() / "outside-new.txt", outside);
    writeFile(temp.path() / "outside-old.txt", outside);
    std::filesystem::create_symlink(temp.path() / "outside-new.txt", folder / "gleam.json.new");
    std::filesystem::create_symlink(temp.path() / "outside-old.txt", folder / "gleam.json.old");
    // Read before the save: this is what .old must contain afterwards.
    const std::vector<uint8_t> before = readFile(folder / ReplacementDatabaseFilename);
    ASSERT_TRUE(loadFolder(folder));
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_EQ(readFile(temp.path() / "outside-new.txt"), outside);
    EXPECT_EQ(readFile(temp.path() / "outside-old.txt"), outside);
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "gleam.json.old"));
    // The name now holds a regular file with the previous database, where the link used to be.
    EXPECT_EQ(readFile(folder / "gleam.json.old"), before);
    EXPECT_FALSE(std::filesystem::is_symlink(folder / ReplacementDatabaseFilename));
    // symlink_status looks at the name itself. A plain exists() would follow a link and report on
    // its target instead.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / "gleam.json.new")));
}

TEST_F(TextureCacheTest, OnlyASingleFolderIsWritable) {
    const std::filesystem::path folder = temp.path() / "pack";
    writeFile(folder / "x.png", fixture("rgba.png"));
    const std::filesystem::path archive = temp.path() / "pack.glz";
    writeFile(archive, buildZip({{"x.png", 0, fixture("rgba.png")}}));
    // An archive is refused even as the only pack.
    ASSERT_TRUE(cache->loadReplacementDirectories({{archive, ""}}));
    EXPECT_FALSE(cache->saveReplacementDatabase());
    // The same folder listed twice counts as two packs, so the number of packs listed decides this
    // and not the number of different folders.
    ASSERT_TRUE(cache->loadReplacementDirectories({{folder, ""}, {folder, ""}}));
    EXPECT_FALSE(cache->saveReplacementDatabase());
    EXPECT_FALSE(std::filesystem::exists(folder / "gleam.json"));
}

TEST_F(TextureCacheTest, FailedAndEmptyLoadsLeaveNoPack) {
    const std::filesystem::path folder = temp.path() / "pack";
    writeFile(folder / "x.png", fixture("rgba.png"));
    writeFile(folder / ReplacementDatabaseFilename, databaseJSON({{"x", 0x80}}));
    ASSERT_TRUE(loadFolder(folder));
    EXPECT_TRUE(cache->hasReplacement(0x80));

    testing::internal::CaptureStderr();
    // The first pack is good and the second missing. The failure must not leave the first one
    // loaded on its own, nor the pack that was loaded before the call.
    EXPECT_FALSE(cache->loadReplacementDirectories({{folder, ""}, {temp.path() / "missing", ""}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to identify what type of filesystem the path is.\n");
    EXPECT_FALSE(cache->hasReplacement(0x80));

    ASSERT_TRUE(loadFolder(folder));
    cache->clearReplacementDirectories();
    EXPECT_FALSE(cache->hasReplacement(0x80));

    ASSERT_TRUE(loadFolder(folder));
    // An empty list is a valid request to unload, so it returns true, unlike the failed load
    // above.
    EXPECT_TRUE(cache->loadReplacementDirectories({}));
    EXPECT_FALSE(cache->hasReplacement(0x80));
    std::lock_guard lock(cache->textureMapMutex);
    // Null marks that no pack is loaded, a state the other operations have to handle.
    EXPECT_EQ(cache->textureMap.replacementMap.fileSystem, nullptr);
}

// A pack that is unloaded takes no more replacements: its files are no longer read and nothing
// of it answers a hash.
TEST_F(TextureCacheTest, UnloadedPacksTakeNoReplacements) {
    const std::filesystem::path folder = temp.path() / "pack";
    writeFile(folder / "x.png", fixture("rgba.png"));
    const struct {
        const char *how;
        std::function<void()> unload;
    } cases[] = {
        {"cleared", [&] { cache->clearReplacementDirectories(); }},
        {"failed load", [&] {
             testing::internal::CaptureStderr();
             // Lists the good folder first, so its x.png was within reach before the load failed.
             EXPECT_FALSE(cache->loadReplacementDirectories({{folder, ""}, {temp.path() / "missing", ""}}));
             testing::internal::GetCapturedStderr();
         }},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(loadFolder(folder)) << c.how;
        c.unload();
        // Refused although x.png still exists on disk: what counts is whether a pack is loaded,
        // not whether the file is there.
        EXPECT_FALSE(cache->addReplacement(0xE0, "x.png")) << c.how;
        EXPECT_FALSE(cache->hasReplacement(0xE0)) << c.how;
        settle();
        EXPECT_EQ(loaded("x.png"), nullptr) << c.how;
        std::lock_guard lock(cache->textureMapMutex);
        // An entry left behind here would be carried into whatever database is in use next.
        EXPECT_TRUE(cache->textureMap.replacementMap.db.textures.empty()) << c.how;
    }
}

TEST_F(TextureCacheTest, DatabasesThatDoNotApply) {
    struct Case {
        const char *name;
        std::string json;
        std::string message;
    };
    // An empty message means the load must be silent: a pack of a newer key scheme is passed over
    // without a report, while text that cannot be used as a database is reported.
    const Case cases[] = {
        {"a JSON array", "[1, 2]", "JSON parsing error: "},
        {"not JSON", "{\"configuration\": ", "JSON parsing error: "},
        {"key scheme 6", databaseJSON({{"x", 0x90}}, "stream", 6), ""},
    };
    for (const Case &c : cases) {
        const std::filesystem::path folder = temp.path() / c.name;
        writeFile(folder / "x.png", fixture("rgba.png"));
        writeFile(folder / ReplacementDatabaseFilename, c.json);
        writeFile(folder / ReplacementLowMipCacheFilename, lowMipFile({"x.png"}));
        testing::internal::CaptureStderr();
        EXPECT_TRUE(loadFolder(folder)) << c.name;
        const std::string messages = testing::internal::GetCapturedStderr();
        // Only the beginning is compared, since the rest is the parser's own wording. For an empty
        // message this holds for any output, so the check below asks for real silence.
        EXPECT_EQ(messages.substr(0, c.message.size()), c.message) << c.name;
        if (c.message.empty()) {
            EXPECT_EQ(messages, "") << c.name;
        }
        EXPECT_FALSE(cache->hasReplacement(0x90)) << c.name;
        // The low-mip cache does not depend on the database, so its substitutes are loaded even
        // when the database is not used.
        EXPECT_NE(lowMip("x.png"), nullptr) << c.name;
    }
}

TEST_F(TextureCacheTest, AddReplacementOfALoadedFileDecodesNothing) {
    const std::filesystem::path folder = temp.path() / "pack";
    writeFile(folder / "x.png", fixture("rgba.png"));
    writeFile(folder / ReplacementDatabaseFilename, databaseJSON({{"x", 0xA0}}));
    ASSERT_TRUE(loadFolder(folder));
    upload(0xA0);
    // In no database yet, so this texture stays without a replacement until one is added by hand.
    upload(0xA1);
    settle();
    Texture *x = loaded("x.png");
    ASSERT_NE(x, nullptr);

    // Counted after x.png has been loaded and bound, so the difference below covers nothing but
    // the added replacement and the settling upload.
    const int texturesBefore = device.texturesCreated;
    ASSERT_TRUE(cache->addReplacement(0xA1, "x.png"));
    EXPECT_TRUE(cache->hasReplacement(0xA1));
    settle();
    // Only the settling upload made textures.
    EXPECT_EQ(device.texturesCreated - texturesBefore, 1);
    // The second texture shares the texture already loaded for x.png instead of a copy of it.
    EXPECT_EQ(slot(0xA1).replacement, x);
    std::lock_guard lock(cache->textureMapMutex);
    EXPECT_EQ(cache->textureMap.replacementMap.db.getReplacement(0xA1).path, "x");
}

TEST_F(TextureCacheTest, AddReplacementOfANewFileBindsItThroughTheUploadThread) {
    const std::filesystem::path folder = temp.path() / "pack";
    writeFile(folder / "sub" / "y.png", fixture("rgba.png"));
    ASSERT_TRUE(loadFolder(folder));
    upload(0xB0);
    cache->waitForGPUUploads();
    // A path that is not in the pack is refused and must not disturb the valid replacement that
    // follows.
    EXPECT_FALSE(cache->addReplacement(0xB0, "sub/missing.png"));
    ASSERT_TRUE(cache->addReplacement(0xB0, "sub/y.png"));
    // The file is read by addReplacement, but the binding waits for the upload thread, so the slot
    // is examined only after settling.
    settle();
    Texture *y = loaded("sub/y.png");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(slot(0xB0).replacement, y);
    // Bound like a streamed file, with a reference that keeps it in use while the texture is
    // there.
    EXPECT_TRUE(slot(0xB0).referenced);
}

TEST_F(TextureCacheTest, AReplacementAddedToAFolderWithoutADatabaseStaysAfterItsTextureReturns) {
    const std::filesystem::path folder = temp.path() / "pack";
    writeFile(folder / "y.png", fixture("rgba.png"));
    ASSERT_TRUE(loadFolder(folder));
    // Decoded, as a texture the game draws would be, so the checks for older key schemes would
    // apply to it as well.
    upload(0xB8, 1, true);
    cache->waitForGPUUploads();
    ASSERT_TRUE(cache->addReplacement(0xB8, "y.png"));
    settle();
    ASSERT_NE(slot(0xB8).replacement, nullptr);

    // The texture goes out of use, is freed, and the game loads it again.
    std::vector<uint64_t> evicted;
    // Frame 1000 is far past the upload in frame 1, so the texture is evicted and its slot is
    // gone.
    ASSERT_TRUE(cache->evict(1000, evicted));
    ASSERT_FALSE(slot(0xB8).found);
    // The upload starts from an empty slot, so the replacement can only come back through the
    // entry that addReplacement made; the earlier binding no longer exists.
    upload(0xB8, 1000, true);
    settle();
    ASSERT_TRUE(slot(0xB8).found);
    EXPECT_NE(slot(0xB8).replacement, nullptr);
    EXPECT_EQ(slot(0xB8).replacement, loaded("y.png"));
}

// A replacement chosen by hand is shown over whatever is bound, also over a file bound under a
// key scheme ranked after the pack's own (a folder of an older scheme gains the current scheme
// with its first replacement made by hand).
TEST_F(TextureCacheTest, AReplacementChosenByHandIsShownOverAnyBoundOne) {
    const std::filesystem::path folder = temp.path() / "older";
    writeFile(folder / "a.png", fixture("rgba.png"));
    writeFile(folder / "b.png", fixture("rgb.png"));
    // An empty database of scheme 4: it has no entries but sets the folder's scheme, so the
    // current one is not there until the first replacement is added by hand.
    writeFile(folder / ReplacementDatabaseFilename, databaseJSON({}, "stream", 4));
    ASSERT_TRUE(loadFolder(folder));
    upload(0xBC, 1, true);
    cache->waitForGPUUploads();
    ASSERT_TRUE(cache->addReplacement(0xBC, "a.png"));
    settle();

    // Loaded anew, the texture finds a.png under the current scheme.
    std::vector<uint64_t> evicted;
    ASSERT_TRUE(cache->evict(1000, evicted));
    // Uploaded again so that a.png is bound by a lookup and not by the manual call; the next step
    // has to win over a binding of that kind.
    upload(0xBC, 1000, true);
    settle();
    ASSERT_EQ(slot(0xBC).replacement, loaded("a.png"));

    ASSERT_TRUE(cache->addReplacement(0xBC, "b.png"));
    settle();
    // Without this, the comparison below could pass with null on both sides.
    EXPECT_NE(loaded("b.png"), nullptr);
    EXPECT_EQ(slot(0xBC).replacement, loaded("b.png"));
}

// A folder tree that fails while it is walked.
class ThrowingFileSystem : public FileSystem {
public:
    class ThrowingIterator : public FileSystemIteratorImplementation {
    public:
        const std::string &value() override { return text; }
        void increment() override {
            throw std::filesystem::filesystem_error("directory iterator cannot advance", std::make_error_code(std::errc::permission_denied));
        }
        // Equal to itself alone. begin() and end() each make a new iterator, so they never compare
        // equal, and a loop over the tree does not end before it reaches increment().
        bool compare(const FileSystemIteratorImplementation *other) const override { return other == this; }
        std::string text = "x.png";
    };
    Iterator begin() const override { return Iterator(std::make_shared<ThrowingIterator>()); }
    Iterator end() const override { return Iterator(std::make_shared<ThrowingIterator>()); }
    bool load(const std::string &, uint8_t *, size_t) const override { return false; }
    size_t getSize(const std::string &) const override { return 0; }
    bool exists(const std::string &) const override { return false; }
    std::string makeCanonical(const std::string &path) const override { return path; }
};

TEST_F(TextureCacheTest, AFolderThatFailsWhileWalkedIsReportedAndLeavesThePacksCleared) {
    const std::filesystem::path good = temp.path() / "good";
    writeFile(good / "x.png", fixture("rgba.png"));
    writeFile(good / ReplacementDatabaseFilename, databaseJSON({{"x", 0xC0}}));
    const std::filesystem::path bad = temp.path() / "bad";
    std::filesystem::create_directories(bad);
    // A copy of the fixture's opener, so the good folder is still read in the usual way.
    auto openNormally = cache->openDirectory;
    // Holds the test's locals by reference, so no pack may be loaded through this opener once the
    // test body has ended.
    cache->openDirectory = [&](const std::filesystem::path &path) -> std::unique_ptr<FileSystem> {
        if (path == bad) return std::make_unique<ThrowingFileSystem>();
        return openNormally(path);
    };

    testing::internal::CaptureStderr();
    // The good folder comes first, so its entries must be cleared again when the second one
    // throws.
    EXPECT_FALSE(cache->loadReplacementDirectories({{good, ""}, {bad, ""}}));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("directory iterator cannot advance"), std::string::npos) << messages;
    EXPECT_FALSE(cache->hasReplacement(0xC0));

    // The mutex was released and the next load works.
    ASSERT_TRUE(loadFolder(good));
    EXPECT_TRUE(cache->hasReplacement(0xC0));
}

TEST_F(TextureCacheTest, AFolderWithoutADatabaseSavesAnEmptyOne) {
    const std::filesystem::path first = temp.path() / "first";
    writeFile(first / "x.png", fixture("rgba.png"));
    writeFile(first / ReplacementDatabaseFilename, databaseJSON({{"x", 0xD0}}));
    const std::filesystem::path second = temp.path() / "second";
    writeFile(second / "y.png", fixture("rgba.png"));
    ASSERT_TRUE(loadFolder(first));
    // Replaces the first pack, whose entry for 0xD0 must not carry over into the database saved
    // for this folder.
    ASSERT_TRUE(loadFolder(second));
    ASSERT_TRUE(cache->saveReplacementDatabase());
    const nlohmann::json saved = nlohmann::json::parse(readFile(second / "gleam.json"));
    EXPECT_TRUE(saved["textures"].empty());
    // A folder that had no database gets one of the current key scheme.
    EXPECT_EQ(saved["configuration"]["hashVersion"], 5);
}

} // namespace Gleam::test
