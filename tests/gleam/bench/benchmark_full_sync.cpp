// CPU time of a frame's full sync: 2,000 shaded, textured, depth-tested raw triangles in 200 calls
// over two framebuffer pairs, recorded and then closed by fullSync (shader descriptions, shading
// parameters, tile checks, hand-over). The reference is recording the same frame's commands,
// measured in the same run. The GPU side of the full sync is not part of this figure.
//
// Where the build has the GPU code, the same frames then run through a full sync on the Vulkan
// device with Render to RAM on, at resolution multipliers 1 and 4: the uploads, the vertex pass,
// both pairs rendered and copied into guest memory. Per frame: the CPU time of fullSync on its
// thread, its wall time, and frames per second end to end (recording and full sync); again
// against recording the same frame in the same run.
//
// Usage: gleam_full_sync_benchmark [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "../recorder_fixture.hpp"

#ifdef SV_FULL_SYNC_GPU
#include "../../gleam_pipeline/full_sync_gpu_harness.hpp"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t StreamAddress = 0x400000;
constexpr uint32_t Triangles = 2000;
constexpr uint32_t Calls = 200;

// Full syncs are called directly here, so the benchmark frees each handed-over frame itself.
struct Bench : Recorder {};

void put(std::vector<uint32_t> &w, std::initializer_list<uint32_t> words) { w.insert(w.end(), words); }

// The frame without its full-sync command: two colour images, a 16 x 16 texture tile and a
// modulating combiner; the prim colour changes every 10 triangles, closing a call.
std::vector<uint32_t> frame() {
    std::vector<uint32_t> w;
    for (uint32_t pair = 0; pair < 2; pair++) {
        put(w, {0xFF10013F, 0x100000 + pair * 0x40000, 0xFE000000, 0x200000, 0xED000000, (1280 << 12) | 960, 0xEF000000, 0x0C30});
        put(w, {0xFC121824, 0xFF33FFFF, 0xF5100800, 0, 0xF2000000, 0x0003C03C});
        for (uint32_t i = 0; i < Triangles / 2; i++) {
            if (i % (Triangles / Calls) == 0) {
                put(w, {0xFA000000, 0x10203040 + i});
            }
            const uint32_t y = (i % 200) * 4;
            const uint32_t x = (i % 300) << 16;
            // Command 0x0F: edges, shade, texture and depth blocks.
            put(w, {0x0F000000 | ((y + 40) & 0xFFFF), ((y + 20) << 16) | y, x + (40 << 16), 0, x, 0x8000, x, 0});
            for (uint32_t k = 0; k < 16; k++) {
                w.push_back(k < 2 ? 0x00FF0080 : 0x00010001);
            }
            for (uint32_t k = 0; k < 16; k++) {
                w.push_back(k == 0 ? 0x00100010 : (k == 1 ? 0x00010000 : 0x00000100));
            }
            put(w, {0x20000000, 0x00010000, 0x00020000, 0});
        }
    }
    return w;
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Puts the frame's commands into guest memory and runs eight frames of them, so that what the
// frames use has grown to its size before the measured ones; returns where the commands start and end.
std::pair<Gleam::DisplayList *, Gleam::DisplayList *> loadAndWarm(Recorder &bench, const std::vector<uint32_t> &stream) {
    for (size_t i = 0; i < stream.size(); i++) {
        bench.ram.writeWord(StreamAddress + uint32_t(i) * 4, stream[i]);
    }
    Gleam::DisplayList *start = bench.at(StreamAddress);
    Gleam::DisplayList *end = bench.at(StreamAddress + uint32_t(stream.size()) * 4);
    for (int f = 0; f < 8; f++) {
        bench.interpreter.processRDPLists(StreamAddress, start, end);
        bench.state->fullSync();
        bench.queue->threadAdvanceBarrier();
    }
    return {start, end};
}

#ifdef SV_FULL_SYNC_GPU
// Runs the frames through GPU full syncs; false when there is no device.
bool runGpu(const std::vector<uint32_t> &stream, int frames, double multiplier) {
    // The recorder with the frame pipeline's GPU services, as the application sets it up.
    Gleam::test::RendererDevice gpu;
    if (!gpu.create()) {
        std::printf("GPU at %gx: no Vulkan device\n", multiplier);
        return false;
    }
    Gleam::test::FullSyncGpuHarness harness(gpu);
    Recorder &bench = *harness.recorder;
    bench.emulatorConfig.framebufferRenderToRAM = true;
    bench.userConfig.resolution = Gleam::UserConfiguration::Resolution::Manual;
    bench.userConfig.resolutionMultiplier = multiplier;
    harness.setup();
    // Warms the workloads, the buffers, the render targets and the pipelines.
    const auto [start, end] = loadAndWarm(bench, stream);
    double recording = 0.0, syncCpu = 0.0, syncWall = 0.0;
    const auto begin = Clock::now();
    for (int f = 0; f < frames; f++) {
        const auto t0 = Clock::now();
        bench.interpreter.processRDPLists(StreamAddress, start, end);
        const auto t1 = Clock::now();
        const double c1 = threadSeconds();
        bench.state->fullSync();
        const double c2 = threadSeconds();
        const auto t2 = Clock::now();
        bench.queue->threadAdvanceBarrier();
        recording += std::chrono::duration<double>(t1 - t0).count();
        syncWall += std::chrono::duration<double>(t2 - t1).count();
        syncCpu += c2 - c1;
    }
    const double total = std::chrono::duration<double>(Clock::now() - begin).count();
    recording /= frames;
    syncCpu /= frames;
    syncWall /= frames;
    std::printf("GPU full sync, Render to RAM, %gx (%llu frames skipped):\n", multiplier, (unsigned long long)harness.services->skippedFrames);
    std::printf("  fullSync CPU:    %8.4f ms/frame  (target below 2 ms)\n", syncCpu * 1e3);
    std::printf("  fullSync wall:   %8.4f ms/frame\n", syncWall * 1e3);
    std::printf("  recording:       %8.4f ms/frame\n", recording * 1e3);
    std::printf("  ratio fullSync CPU / recording: %.3f, wall / recording: %.3f\n", syncCpu / recording, syncWall / recording);
    std::printf("  end to end:      %8.1f frames/s\n", frames / total);
    return true;
}
#endif

} // namespace

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    Bench bench;
    const std::vector<uint32_t> stream = frame();
    // Warms the workloads' capacity.
    const auto [start, end] = loadAndWarm(bench, stream);
    const Gleam::Workload &recorded = bench.handedOver();
    std::printf("frame: %u pairs, %u calls, %zu triangles\n", recorded.fbPairCount, recorded.gameCallCount, recorded.drawData.triPositions.size() / 12);

    double recording = 0.0, sync = 0.0;
    for (int f = 0; f < frames; f++) {
        const auto t0 = Clock::now();
        bench.interpreter.processRDPLists(StreamAddress, start, end);
        const auto t1 = Clock::now();
        bench.state->fullSync();
        const auto t2 = Clock::now();
        // The frame counts as drawn at once, as a render thread would free it.
        bench.queue->threadAdvanceBarrier();
        recording += std::chrono::duration<double>(t1 - t0).count();
        sync += std::chrono::duration<double>(t2 - t1).count();
    }
    recording /= frames;
    sync /= frames;
    std::printf("%d frames\n", frames);
    std::printf("  fullSync (CPU):  %8.4f ms/frame  (target below 2 ms)\n", sync * 1e3);
    std::printf("  recording:       %8.4f ms/frame\n", recording * 1e3);
    std::printf("  ratio fullSync / recording: %.3f\n", sync / recording);
#ifdef SV_FULL_SYNC_GPU
    for (double multiplier : {1.0, 4.0}) {
        if (!runGpu(stream, frames, multiplier)) {
            return 1;
        }
    }
#endif
    return 0;
}
