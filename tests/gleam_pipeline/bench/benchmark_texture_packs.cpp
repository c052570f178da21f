// Speed of the texture-pack readers, each against a reference measured in the same run:
//   - indexing a 100,000-entry archive, against inserting the same names into a hash map;
//   - loading stored, deflated and zstd entries on 1 and 8 threads, against copying (stored) or
//     decompressing the same bytes directly from memory (deflate, zstd);
//   - a 5,000-record low-mip cache file on the Vulkan device, against parsing it alone.
//
//   gleam_pipeline_benchmark
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unordered_map>

#include <zlib.h>
#include <zstd.h>

#include "gleam_file_system.hpp"
#include "gleam_low_mip_cache.hpp"
#include "gleam_texture_cache.hpp"
#include "gleam_vulkan.hpp"
#include "pipeline_test_support.hpp"

using namespace Gleam;
using namespace Gleam::test;

namespace {

// Reads the clock when called, so anything placed between the timed work and this call is counted
// too.
double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times opening an archive whose entries hold one byte each, so nearly all of the work is in
// reading names and positions. The reference inserts the same names into a map that starts empty,
// which includes its rehashing.
void benchmarkIndex(const TempDir &dir) {
    constexpr int Entries = 100000;
    std::vector<ZipEntrySpec> entries;
    entries.reserve(Entries);
    for (int i = 0; i < Entries; i++) {
        char name[64];
        // Spreads the names over 100 folders of 1,000 files: i = 12345 goes to "textures/00012/".
        // A name has 35 characters, which fits the buffer with its terminator.
        std::snprintf(name, sizeof(name), "textures/%05d/%016llx.dds", i / 1000, 0x9E3779B97F4A7C15ull * uint64_t(i));
        entries.push_back({name, 0, {uint8_t(i)}});
    }
    const std::filesystem::path path = dir.path() / "index.glz";
    writeFile(path, buildZip(entries));

    // The second of two runs: the first one pages the archive in.
    std::unique_ptr<FileSystem> fileSystem = FileSystemZip::create(path, "textures");
    // Destroys the first index before the clock starts; otherwise the assignment below would free
    // 100,000 entries inside the timed part.
    fileSystem.reset();
    auto start = std::chrono::steady_clock::now();
    fileSystem = FileSystemZip::create(path, "textures");
    const double indexTime = seconds(start);
    if (fileSystem == nullptr) {
        std::printf("index: archive did not open\n");
        return;
    }
    start = std::chrono::steady_clock::now();
    std::unordered_map<std::string, FileSystemZipInfo> names;
    // Dropping 9 characters removes "textures/", which leaves names relative to the folder given
    // to create.
    for (const ZipEntrySpec &entry : entries) names[entry.name.substr(9)] = FileSystemZipInfo();
    const double referenceTime = seconds(start);
    std::printf("index of %d entries: %.1f ms, %.2f million entries/s (hash-map inserts alone: %.1f ms, ratio %.2f)\n", Entries, indexTime * 1e3,
                Entries / indexTime / 1e6, referenceTime * 1e3, indexTime / referenceTime);
}

// Measures throughput per thread for each compression method. Every thread loads all 64 entries of
// the method, so 8 threads do eight times the work of one and ideal scaling keeps the printed rate
// constant.
void benchmarkLoads(const TempDir &dir) {
    constexpr int EntriesPerMethod = 64;
    constexpr size_t EntrySize = 1 << 20;
    std::vector<ZipEntrySpec> entries;
    for (uint16_t method : {uint16_t(0), uint16_t(8), uint16_t(93)}) {
        // Names have the form method/index, such as "93/5", so the threads below can rebuild them
        // without sharing the list.
        for (int i = 0; i < EntriesPerMethod; i++) entries.push_back({std::to_string(method) + "/" + std::to_string(i), method, patternBytes(EntrySize, i)});
    }
    const std::filesystem::path path = dir.path() / "loads.glz";
    writeFile(path, buildZip(entries));
    auto fileSystem = FileSystemZip::create(path);
    const std::vector<uint8_t> source = patternBytes(EntrySize, 1);
    // The reference works on this one entry 64 times over, while the archive side reads 64
    // separate entries.
    const std::vector<uint8_t> deflated = deflateRaw(source), zstd = compressZstd(source);
    // One pass pages the archive in.
    {
        std::vector<uint8_t> buffer(EntrySize);
        for (const ZipEntrySpec &entry : entries) fileSystem->load(entry.name, buffer.data(), buffer.size());
    }

    for (uint16_t method : {uint16_t(0), uint16_t(8), uint16_t(93)}) {
        for (int threads : {1, 8}) {
            auto start = std::chrono::steady_clock::now();
            std::vector<std::thread> workers;
            // Atomic because all threads may add to it at once.
            std::atomic<int> failures{0};
            for (int t = 0; t < threads; t++) {
                // Captures by reference, which holds only because every thread is joined before
                // this pass ends and its locals go away.
                workers.emplace_back([&] {
                    // Each thread needs a buffer of its own, since load writes its output there.
                    // The allocation is timed here and in the reference alike.
                    std::vector<uint8_t> buffer(EntrySize);
                    for (int i = 0; i < EntriesPerMethod; i++) {
                        if (!fileSystem->load(std::to_string(method) + "/" + std::to_string(i), buffer.data(), buffer.size())) failures++;
                    }
                });
            }
            // The clock and the failure count are read only after all threads have ended, so the
            // slowest thread sets the time.
            for (std::thread &worker : workers) worker.join();
            const double loadTime = seconds(start);

            // Reference: the same work straight from memory on one thread.
            start = std::chrono::steady_clock::now();
            std::vector<uint8_t> buffer(EntrySize);
            for (int i = 0; i < EntriesPerMethod; i++) {
                if (method == 0) {
                    std::memcpy(buffer.data(), source.data(), EntrySize);
                } else if (method == 8) {
                    uLongf length = EntrySize;
                    // Zeroed so that zlib finds null allocator hooks and uses its own defaults.
                    z_stream stream = {};
                    // Negative window bits select raw deflate without a zlib header or checksum,
                    // the form used inside zip archives.
                    inflateInit2(&stream, -MAX_WBITS);
                    stream.next_in = const_cast<Bytef *>(deflated.data());
                    stream.avail_in = uInt(deflated.size());
                    stream.next_out = buffer.data();
                    stream.avail_out = uInt(length);
                    // A single call is enough, because the output buffer holds the whole
                    // decompressed entry.
                    inflate(&stream, Z_FINISH);
                    // Frees the state that inflateInit2 allocated, which would otherwise leak on
                    // every pass.
                    inflateEnd(&stream);
                } else {
                    // A zstd error code comes back through the same size_t, so one comparison
                    // catches both errors and wrong lengths.
                    if (ZSTD_decompress(buffer.data(), EntrySize, zstd.data(), zstd.size()) != EntrySize) std::printf("zstd reference failed\n");
                }
            }
            const double referenceTime = seconds(start);
            // Comes to 64 for one thread's share, in units of 2^20 bytes. The conversion to double
            // comes first, so the product is not computed in integers.
            const double megabytes = double(EntriesPerMethod) * EntrySize / (1 << 20);
            // Divides rates, not times, so a higher ratio means a faster reader, the reverse of
            // the index benchmark. With 8 threads and 0.1 s it prints 640 MB/s per thread, which
            // is 5,120 MB/s together.
            std::printf("%-7s loads, %d thread%s: %8.0f MB/s out per thread (direct from memory, 1 thread: %8.0f MB/s; ratio %.2f)%s\n",
                        method == 0 ? "stored" : method == 8 ? "deflate" : "zstd", threads, threads == 1 ? " " : "s", megabytes / loadTime,
                        megabytes / referenceTime, (megabytes / loadTime) / (megabytes / referenceTime), failures ? " FAILURES" : "");
        }
    }
}

void benchmarkLowMipCache() {
    constexpr int Records = 5000;
    std::vector<uint8_t> file;
    for (int i = 0; i < Records; i++) appendLowMipRecord(file, bc1LowMipRecord("textures/low/" + std::to_string(i) + ".dds"));

    auto start = std::chrono::steady_clock::now();
    std::vector<LowMipCacheRecord> records;
    // Timed before any device exists, so this is pure CPU work on the same bytes that the device
    // run gets.
    parseLowMipCache(file.data(), file.size(), 0, records);
    const double parseTime = seconds(start);

    auto renderInterface = CreateVulkanInterface();
    auto device = renderInterface ? renderInterface->createDevice() : nullptr;
    if (device == nullptr) {
        std::printf("low-mip cache: no Vulkan device\n");
        return;
    }
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto commandList = queue->createCommandList(RenderCommandListType::DIRECT);
    auto fence = device->createCommandFence();
    // Filled by setLowMipCache and held in this scope, so it outlives the fence wait; the GPU may
    // read from it until then.
    std::unique_ptr<RenderBuffer> uploadBuffer;
    std::unordered_map<std::string, LowMipCacheTexture> textures;
    uint64_t total = 0;

    start = std::chrono::steady_clock::now();
    commandList->begin();
    const bool loaded = TextureCache::setLowMipCache(device.get(), commandList.get(), file.data(), file.size(), uploadBuffer, textures, total);
    commandList->end();
    // Covers recording only. The total below counts from the same start, so it includes this time
    // as well as submission and GPU work.
    const double recordTime = seconds(start);
    const RenderCommandList *lists[] = {commandList.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    // Both the total time and the deletion of the textures depend on this wait: before it, the GPU
    // may still be writing to them.
    queue->waitForCommandFence(fence.get());
    const double totalTime = seconds(start);
    std::printf("low-mip cache of %d records (%.1f MiB): %s, recorded in %.1f ms, uploaded in %.1f ms (parse alone: %.2f ms, ratio %.0f)\n", Records,
                file.size() / 1048576.0, loaded ? "loaded" : "FAILED", recordTime * 1e3, totalTime * 1e3, parseTime * 1e3, totalTime / parseTime);
    // The map holds raw pointers that this function has to free, and the device must still be
    // alive when it does.
    for (auto &[path, lowMip] : textures) delete lowMip.texture;
}

} // namespace

int main() {
    TempDir dir;
    // The first two benchmarks need no GPU and write different files into the shared folder. The
    // last works from memory and returns early without a device, so it cannot stop the others.
    benchmarkIndex(dir);
    benchmarkLoads(dir);
    benchmarkLowMipCache();
    return 0;
}
