// Speed of the texture cache on the Vulkan device, each against a reference measured in the same
// run:
//   - useTexture calls per second on one thread, against a hash-map lookup under a mutex;
//   - decoded 64x64 TMEM uploads per second through the upload thread, against uploading the
//     same number of 64x64 RGBA images directly on one worker in batches of the same size;
//   - loading a 2,000-file archive pack with its low-mip cache, against opening the archive and
//     reading every file of it.
//
//   gleam_texture_cache_benchmark
#include <chrono>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "gleam_texture_cache.hpp"
#include "gleam_vulkan.hpp"
#include "pipeline_test_support.hpp"

using namespace Gleam;
using namespace Gleam::test;

namespace {

// Uses steady_clock because it cannot be set back, so a change of the system time during a run
// cannot make an interval negative or too long.
double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Owns the whole chain from render interface to texture cache. Later members are built from raw
// pointers to earlier ones, so an earlier member has to outlive every later one that was given its
// pointer.
struct Setup {
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderWorker> directWorker, copyWorker;
    std::unique_ptr<TextureCache> cache;

    // Follows the dependencies: the library compiles its shaders for the device, both workers need
    // the device, and the cache takes the two workers and the library, so it comes last.
    Setup() {
        renderInterface = CreateVulkanInterface();
        device = renderInterface->createDevice();
        library = std::make_unique<ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        directWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(directWorker.get(), copyWorker.get(), 1, library.get(), false);
    }
    // Releases in reverse order of creation, so the cache goes while its workers and library still
    // exist. The render interface is not reset here: its member destructor runs after this body,
    // and therefore after the device is gone.
    ~Setup() {
        cache.reset();
        copyWorker.reset();
        directWorker.reset();
        library.reset();
        device.reset();
    }
};

// Registers 1,024 textures first, then times lookups only. The reference loop walks the same key
// sequence, so both sides pay for the same key arithmetic.
void benchmarkUseTexture(Setup &setup) {
    constexpr uint64_t Textures = 1024;
    constexpr uint64_t Calls = 20'000'000;
    // Multiplying by an odd constant maps different 64-bit inputs to different outputs, so the
    // 1,024 hashes are distinct. No TMEM bytes are passed here: the pointer is null and the size
    // is 0.
    for (uint64_t hash = 1; hash <= Textures; hash++) setup.cache->queueGPUUploadTMEM(hash * 0x9E3779B97F4A7C15ull, 0, nullptr, 0, 8, 8, 0, {}, false);
    // Must finish before the clock starts, otherwise the uploads would still run during the timed
    // lookups.
    setup.cache->waitForGPUUploads();

    uint64_t found = 0;
    auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < Calls; i++) {
        uint32_t index;
        interop::float2 scale;
        interop::float3 dimensions;
        bool replaced, mipmaps;
        // The expression i % Textures + 1 gives 1 to 1024 and then starts over, which matches the
        // registered keys: i = 1023 gives 1024 and i = 1024 gives 1. The second argument rises by
        // one every 1,000 calls, up to 19,999. Summing the results uses each return value and
        // gives the printed hit count.
        found += setup.cache->useTexture((i % Textures + 1) * 0x9E3779B97F4A7C15ull, i / 1000, index, scale, dimensions, replaced, mipmaps);
    }
    const double useTime = seconds(start);

    std::unordered_map<uint64_t, uint32_t> reference;
    for (uint64_t hash = 1; hash <= Textures; hash++) reference[hash * 0x9E3779B97F4A7C15ull] = uint32_t(hash);
    std::mutex mutex;
    uint64_t referenceFound = 0;
    start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < Calls; i++) {
        // Taken anew on each pass, so the reference includes one uncontended lock and unlock per
        // lookup.
        std::lock_guard lock(mutex);
        referenceFound += reference.count((i % Textures + 1) * 0x9E3779B97F4A7C15ull);
    }
    const double referenceTime = seconds(start);
    // The term 0 * double(referenceFound) uses the reference count without changing the printed
    // rate. The ratio divides times, so 2 s against 1 s prints 2.00 and a higher value means a
    // slower useTexture.
    std::printf("useTexture: %.1f million calls/s (found %llu); locked hash-map lookup: %.1f million/s; ratio %.2f\n", Calls / useTime / 1e6,
                (unsigned long long)found, Calls / referenceTime / 1e6 + 0 * double(referenceFound), useTime / referenceTime);
}

void benchmarkDecodedUploads(Setup &setup) {
    constexpr int Batches = 40, PerBatch = 100;
    // 4096 bytes work out to one byte per texel of a 64x64 image.
    std::vector<uint8_t> tmem(4096);
    for (size_t i = 0; i < tmem.size(); i++) tmem[i] = uint8_t(i * 7);
    LoadTile tile;
    tile.siz = 1;
    tile.fmt = 4;
    tile.line = 8;
    uint64_t hash = 0x7000000000000000ull;
    auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < Batches; b++) {
        // The hash goes up with every call, so the 4,000 uploads all have different hashes
        // although they share the same TMEM bytes and tile.
        for (int i = 0; i < PerBatch; i++) setup.cache->queueGPUUploadTMEM(hash++, 1, tmem.data(), int(tmem.size()), 64, 64, 0, tile, true);
        // Inside the timed part on purpose: a batch counts as done only when its uploads are, not
        // when they are queued.
        setup.cache->waitForGPUUploads();
    }
    const double cacheTime = seconds(start);

    // The reference: the same images as RGBA pixels, created and copied on one worker.
    std::vector<uint8_t> pixels(64 * 64 * 4, 0x5A);
    // Keeps all 4,000 textures until the function returns, so none is destroyed while its batch is
    // still being recorded and no destruction is timed.
    std::vector<std::unique_ptr<Texture>> textures;
    // One slot per image of a batch; image i of each batch uses slot i again.
    std::vector<std::unique_ptr<RenderBuffer>> uploadBuffers(PerBatch);
    start = std::chrono::steady_clock::now();
    for (int b = 0; b < Batches; b++) {
        // Lives for one pass of the outer loop, so its constructor and destructor run once per 100
        // images and both are timed.
        RenderWorkerExecution execution(setup.directWorker.get());
        for (int i = 0; i < PerBatch; i++) {
            auto texture = std::make_unique<Texture>();
            TextureCache::setRGBA32(texture.get(), setup.device.get(), setup.directWorker->commandList.get(), pixels.data(), pixels.size(), 64, 64,
                                    64 * 4, uploadBuffers[i]);
            textures.push_back(std::move(texture));
        }
    }
    const double referenceTime = seconds(start);
    const int total = Batches * PerBatch;
    std::printf("decoded 64x64 uploads: %.0f/s in batches of %d; direct RGBA uploads: %.0f/s; ratio %.2f\n", total / cacheTime, PerBatch,
                total / referenceTime, cacheTime / referenceTime);
}

void benchmarkPackLoad(Setup &setup) {
    constexpr int Files = 2000;
    TempDir temp;
    const std::vector<uint8_t> png = fixture("rgba.png");
    std::vector<ZipEntrySpec> entries;
    std::string textures;
    std::vector<uint8_t> lowMip;
    for (int i = 0; i < Files; i++) {
        // The first file gets hash 0, since i starts at 0; the others follow from the odd
        // multiplier and are all different.
        const std::string hash = ReplacementDatabase::hashToString(uint64_t(uint64_t(i) * 0x9E3779B97F4A7C15ull));
        entries.push_back({"textures/" + hash + ".png", 8, png});
        // The comma goes before each record but the first, so the JSON array has no trailing
        // comma.
        if (!textures.empty()) textures += ",";
        // The database path leaves out the extension, while the archive entry and the low-mip
        // record both carry ".png".
        textures += R"({"path": "textures/)" + hash + R"(", "hashes": {"gleam": ")" + hash + R"("}})";
        appendLowMipRecord(lowMip, bc1LowMipRecord("textures/" + hash + ".png"));
    }
    entries.push_back({ReplacementDatabaseFilename, 8, bytesOf(R"({"textures": [)" + textures + "]}")});
    entries.push_back({ReplacementLowMipCacheFilename, 93, lowMip});
    const std::filesystem::path archive = temp.path() / "pack.glz";
    writeFile(archive, buildZip(entries));

    // The second of two loads: the first pages the archive in.
    setup.cache->loadReplacementDirectory({archive, ""});
    auto start = std::chrono::steady_clock::now();
    const bool loaded = setup.cache->loadReplacementDirectory({archive, ""});
    const double loadTime = seconds(start);
    size_t resolved = 0;
    {
        // Taken after the load time has been read, so waiting for the lock does not count towards
        // it.
        std::lock_guard lock(setup.cache->textureMapMutex);
        resolved = setup.cache->textureMap.replacementMap.resolvedPathMap.size();
    }
    setup.cache->clearReplacementDirectories();
    setup.cache->incrementLock();
    setup.cache->decrementLock();

    start = std::chrono::steady_clock::now();
    // Opening the archive belongs to the reference time, because loading the pack has to open it
    // as well.
    std::unique_ptr<FileSystem> fileSystem = FileSystemZip::create(archive);
    std::vector<uint8_t> bytes;
    size_t read = 0;
    for (auto it = fileSystem->begin(); it != fileSystem->end(); ++it) {
        bytes.resize(fileSystem->getSize(*it));
        // Adds one for each file that loads. If all succeed the count is 2,002: the images, the
        // database and the low-mip cache.
        read += fileSystem->load(*it, bytes.data(), bytes.size());
    }
    const double referenceTime = seconds(start);
    std::printf("pack of %d files with its low-mip cache: %s in %.1f ms, %zu hashes resolved; opening and reading every file: %.1f ms (%zu "
                "files); ratio %.2f\n",
                Files, loaded ? "loaded" : "FAILED", loadTime * 1e3, resolved, referenceTime * 1e3, read, loadTime / referenceTime);
}

} // namespace

int main() {
    Setup setup;
    if (setup.device == nullptr) {
        std::printf("no Vulkan device\n");
        return 1;
    }
    // The three run in turn on one cache, so each starts with whatever the earlier ones left in
    // it.
    benchmarkUseTexture(setup);
    benchmarkDecodedUploads(setup);
    benchmarkPackLoad(setup);
    return 0;
}
