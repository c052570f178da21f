// Speed of the frame pipeline's GPU foundations on the Vulkan device, each against a reference
// measured in the same run:
//   - the buffer uploader with 28 arrays of 32 MiB in all, uploaded whole and with 1% of each
//     array changed: CPU time from submit to wait against a plain memcpy of the same bytes, and
//     the frame with the GPU copies;
//   - the TMEM decode pass: batches of 64 RGBA16 and 64 CI4 tiles of 64x64, texels per second.
//
//   gleam_frame_benchmark [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "gleam_buffer_uploader.hpp"
#include "gleam_descriptor_sets.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_vulkan.hpp"

using namespace Gleam;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes its own copy, so sorting leaves the caller's samples in order. For an even count it
// returns the upper of the two middle values: 15 samples give index 7, 4 samples give index 2. The
// list must not be empty, which main ensures by running at least one frame.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs one untimed frame to create the buffers, then for each share times the uploader and, in the
// same loop, two plain copies of the same ranges, so all of them see the same machine load.
void benchmarkUploader(RenderDevice *device, int frames) {
    constexpr int ArrayCount = 28;
    constexpr uint64_t TotalBytes = 32ull << 20;
    // Sizes 1 to 28 parts of the total, in 16-byte elements.
    std::vector<std::vector<uint8_t>> arrays(ArrayCount);
    uint64_t parts = ArrayCount * (ArrayCount + 1) / 2, assigned = 0;
    for (int a = 0; a < ArrayCount; a++) {
        // Array a gets a + 1 of 406 parts, rounded down to whole 16-byte elements: the first gets
        // 33554432 / 406 = 82646, cut to 82640 bytes. The last array takes whatever is left, so
        // the rounding losses don't change the 32 MiB total.
        uint64_t bytes = a + 1 == ArrayCount ? TotalBytes - assigned : TotalBytes * (a + 1) / parts / 16 * 16;
        arrays[a].assign(bytes, uint8_t(a));
        assigned += bytes;
    }
    // The upload lists hold pointers into this vector, so it must not be resized while they are in
    // use.
    std::vector<BufferPair> pairs(ArrayCount);
    // Filling it writes every page once, so the timed memcpy doesn't pay for first-touch page
    // faults.
    std::vector<uint8_t> reference(TotalBytes, 1);

    RenderWorker worker(device, "Workload Graphics", RenderCommandListType::DIRECT);
    BufferUploader uploader(device);
    auto uploads = [&](double changedShare) {
        std::vector<BufferUploader::Upload> list;
        for (int a = 0; a < ArrayCount; a++) {
            const uint64_t end = arrays[a].size() / 16;
            // begin and end count 16-byte elements, not bytes, and the changed part is the tail of
            // the array. With 5165 elements, a share of 0.01 gives 51 changed ones, from 5114 to
            // 5165; a share of 1.0 gives begin 0.
            const uint64_t begin = end - uint64_t(double(end) * changedShare);
            list.push_back({arrays[a].data(), begin, end, 16, RenderBufferFlag::STORAGE, {}, &pairs[a]});
        }
        return list;
    };
    // Set anew by each call of frame, so the loop has to store them before the next call.
    double submitSeconds = 0, recordSeconds = 0;
    // Runs one whole upload frame. Both results count from the same start, so frameSeconds
    // includes cpuSeconds. Opening the command list comes before the clock starts and isn't
    // counted.
    auto frame = [&](const std::vector<BufferUploader::Upload> &list, double &cpuSeconds, double &frameSeconds) {
        worker.commandList->begin();
        const Clock::time_point start = Clock::now();
        uploader.submit(&worker, list);
        submitSeconds = seconds(start);
        uploader.commandListBeforeBarriers(&worker);
        uploader.commandListCopyResources(&worker);
        uploader.commandListAfterBarriers(&worker);
        recordSeconds = seconds(start) - submitSeconds;
        // The copies recorded above read the staging buffers only once the list is executed, so
        // the upload thread has to be finished before then, not before the recording.
        uploader.wait();
        cpuSeconds = seconds(start);
        worker.commandList->end();
        worker.execute();
        worker.wait();
        frameSeconds = seconds(start);
    };

    double cpu = 0, total = 0;
    frame(uploads(1.0), cpu, total); // creates the buffers
    for (const double share : {1.0, 0.01}) {
        const std::vector<BufferUploader::Upload> list = uploads(share);
        std::vector<double> cpuTimes, frameTimes, copyTimes, submitTimes, recordTimes, stagingTimes;
        for (int i = 0; i < frames; i++) {
            frame(list, cpu, total);
            cpuTimes.push_back(cpu);
            submitTimes.push_back(submitSeconds);
            recordTimes.push_back(recordSeconds);
            frameTimes.push_back(total);
            // The same bytes copied by a plain memcpy.
            const Clock::time_point start = Clock::now();
            // Packs the ranges one after another into the reference. Together they never exceed
            // the 32 MiB of the arrays, so they fit.
            uint64_t offset = 0;
            for (const BufferUploader::Upload &upload : list) {
                const uint64_t from = upload.begin * upload.stride, size = (upload.end - upload.begin) * upload.stride;
                std::memcpy(reference.data() + offset, static_cast<const uint8_t *>(upload.data) + from, size);
                offset += size;
            }
            copyTimes.push_back(seconds(start));

            // The same bytes copied into the staging buffers on this thread: the destination
            // without the upload thread.
            const Clock::time_point stagingStart = Clock::now();
            for (const BufferUploader::Upload &upload : list) {
                const uint64_t from = upload.begin * upload.stride, size = (upload.end - upload.begin) * upload.stride;
                // The GPU no longer reads this staging buffer, since frame waited for the worker
                // before returning. Mapping and unmapping are part of the measured time.
                auto *mapped = static_cast<uint8_t *>(upload.bufferPair->uploadBuffer->map());
                std::memcpy(mapped + from, static_cast<const uint8_t *>(upload.data) + from, size);
                upload.bufferPair->uploadBuffer->unmap();
            }
            stagingTimes.push_back(seconds(stagingStart));
        }
        uint64_t bytes = 0;
        for (const BufferUploader::Upload &upload : list) bytes += (upload.end - upload.begin) * upload.stride;
        // The ratio divides the two medians; it isn't the median of the per-frame ratios.
        std::printf("uploader, %s (%.2f MiB): submit to wait %.3f ms, memcpy %.3f ms, ratio %.2f (target at most 1.5); frame with GPU copies %.3f ms\n",
                    share == 1.0 ? "full" : "1% incremental", double(bytes) / (1 << 20), median(cpuTimes) * 1e3, median(copyTimes) * 1e3,
                    median(cpuTimes) / median(copyTimes), median(frameTimes) * 1e3);
        std::printf("    of which submit %.3f ms, recording %.3f ms, the rest waiting for the upload thread; memcpy into the staging buffers "
                    "on the calling thread %.3f ms\n",
                    median(submitTimes) * 1e3, median(recordTimes) * 1e3, median(stagingTimes) * 1e3);
    }
}

// Fills one TMEM texture with noise, then times batches in which every tile decodes from it into
// an output texture of its own.
void benchmarkDecode(RenderInterface *renderInterface, RenderDevice *device, int frames) {
    constexpr uint32_t Tiles = 64, Side = 64;
    ShaderLibrary library(false, false);
    library.setupCommonShaders(renderInterface, device);
    RenderWorker worker(device, "Texture Direct", RenderCommandListType::DIRECT);

    RenderTextureDesc tmemDesc;
    tmemDesc.dimension = RenderTextureDimension::TEXTURE_1D;
    tmemDesc.width = 4096;
    tmemDesc.height = 1;
    tmemDesc.format = RenderFormat::R8_UINT;
    std::unique_ptr<RenderTexture> tmem = device->createTexture(tmemDesc);
    RenderBufferDesc uploadDesc;
    uploadDesc.size = 4096;
    uploadDesc.heapType = RenderHeapType::UPLOAD;
    std::unique_ptr<RenderBuffer> upload = device->createBuffer(uploadDesc);
    // A fixed seed gives the same TMEM contents in each run, which keeps results comparable.
    std::mt19937 random(7);
    auto *bytes = static_cast<uint8_t *>(upload->map());
    for (uint32_t i = 0; i < 4096; i++) bytes[i] = uint8_t(random());
    upload->unmap();

    std::vector<std::unique_ptr<RenderTexture>> outputs;
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> sets;
    for (uint32_t t = 0; t < Tiles; t++) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = Side;
        desc.height = Side;
        desc.format = RenderFormat::R8G8B8A8_UNORM;
        desc.flags = RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS;
        outputs.push_back(device->createTexture(desc));
        sets.push_back(std::make_unique<TextureDecodeDescriptorSet>(device));
        // The layouts named in these two bindings have to match those the barriers set before the
        // dispatches.
        sets.back()->get()->setTexture(sets.back()->TMEM, tmem.get(), RenderTextureLayout::SHADER_READ);
        sets.back()->get()->setTexture(sets.back()->RGBA32, outputs.back().get(), RenderTextureLayout::GENERAL);
    }
    {
        RenderWorkerExecution execution(&worker);
        const RenderTextureBarrier toCopy = {tmem.get(), RenderTextureLayout::COPY_DEST};
        worker.commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        worker.commandList->copyTextureRegion(RenderTextureCopyLocation::Subresource(tmem.get()),
                                              RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8_UINT, 4096, 1, 1, 4096));
    }

    // The row sizes follow from the texel sizes: 64 texels of 16 bits take Side * 2 = 128 bytes,
    // and 64 of 4 bits take Side / 2 = 32.
    const struct {
        const char *name;
        TextureDecodeCB constants;
    } kinds[] = {
        {"RGBA16", {{Side, Side}, 0, 2, 0, Side * 2, 0, 0}},
        {"CI4 with an RGBA16 palette", {{Side, Side}, 2, 0, 0, Side / 2, 0x8000, 3}},
    };
    for (const auto &kind : kinds) {
        std::vector<double> times;
        // One batch more than asked for, because the first one of each kind is dropped.
        for (int f = 0; f < frames + 1; f++) {
            const Clock::time_point start = Clock::now();
            {
                RenderWorkerExecution execution(&worker);
                RenderCommandList *list = worker.commandList.get();
                // In the first batch this moves TMEM out of the copy layout left by the upload
                // above.
                std::vector<RenderTextureBarrier> barriers = {{tmem.get(), RenderTextureLayout::SHADER_READ}};
                for (const auto &output : outputs) barriers.push_back({output.get(), RenderTextureLayout::GENERAL});
                list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
                list->setPipeline(library.textureDecodePipeline.get());
                list->setComputePipelineLayout(library.textureDecodeLayout.get());
                // The dispatches need no barriers between them: they share TMEM only for reading,
                // and each writes a different output.
                for (uint32_t t = 0; t < Tiles; t++) {
                    list->setComputeDescriptorSet(sets[t]->get(), 0);
                    list->setComputePushConstants(0, &kind.constants);
                    // 64 / 8 = 8 groups each way, so a group covers 8x8 texels of the tile.
                    list->dispatch(Side / 8, Side / 8, 1);
                }
            }
            // Read after the execution's scope has closed, so the batch's submission and wait are
            // included.
            if (f > 0) times.push_back(seconds(start)); // the first batch compiles the pipeline
        }
        // 64 tiles of 64x64 make 262144 texels, so the target of 10 million per second allows
        // about 26 ms a batch.
        const double texels = double(Tiles) * Side * Side;
        std::printf("decode, %u %s tiles of %ux%u: %.3f ms a batch, %.1f million texels per second (target at least 10)\n", Tiles, kind.name, Side, Side,
                    median(times) * 1e3, texels / median(times) / 1e6);
    }
}

} // namespace

int main(int argc, char **argv) {
    // Text that isn't a number becomes 0 in atoi and is raised to 1, so the medians have at least
    // one sample.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::unique_ptr<RenderInterface> renderInterface = CreateVulkanInterface();
    // A missing interface also ends up as a null device, so the one check below covers both
    // failures. Declared after the interface, the device is destroyed before it.
    std::unique_ptr<RenderDevice> device = renderInterface ? renderInterface->createDevice() : nullptr;
    if (device == nullptr) {
        std::fprintf(stderr, "no Vulkan device\n");
        return 1;
    }
    benchmarkUploader(device.get(), frames);
    benchmarkDecode(renderInterface.get(), device.get(), frames);
    return 0;
}
