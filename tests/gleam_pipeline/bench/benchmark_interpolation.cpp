// Frame interpolation on the render thread, on one core: matching a game frame of 2,000 game
// calls in 100 projections with 500 moving world transforms and 300 scrolling tiles against
// the previous one (set + match, with its vertex-delta uploads), and the three processors' passes
// per in-between frame (process + upload). Uploads go to a device in host memory and are timed
// up to the uploaders' wait, so the copies into the staging buffers on their threads count too
// (process CPU time); run it under `taskset -c 0` to keep it on one core. The reference,
// measured in the same run, is a plain copy of the arrays each step reads and writes.
//
// Usage: taskset -c 0 gleam_interpolation_benchmark [game frames]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../fake_render_device.hpp"
#include "../frame_builder.hpp"
#include "gleam_interpolation_processors.hpp"

namespace {

using namespace Gleam;
using namespace Gleam::test;

constexpr uint32_t Projections = 100;
constexpr uint32_t CallsPerProjection = 20;
constexpr uint32_t Scenes = 10;
constexpr uint32_t WorldTransforms = 500;
constexpr uint32_t ScrollingTiles = 300;
constexpr uint32_t VerticesPerTransform = 8;
constexpr uint32_t InterpolatedFrames = 4;

double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Counts the uploaders' threads as well.
double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Frame number n of the scene: the transforms move and turn a little, the tiles scroll.
void recordFrame(Workload &workload, uint32_t n) {
    FrameBuilder b(workload);
    const float time = float(n);
    const uint32_t firstWorld = uint32_t(workload.drawData.worldTransforms.size());
    std::vector<int16_t> positions(VerticesPerTransform * 3);
    for (uint32_t k = 0; k < WorldTransforms; k++) {
        for (size_t i = 0; i < positions.size(); i++) positions[i] = int16_t(i * 7 + k);
        b.world(rotationZ(0.01f * time + 0.001f * float(k), {float(k % 50) + 0.1f * time, float(k / 50), 0.05f * time, 1.0f}), 0, positions);
    }
    for (uint32_t t = 0; t < ScrollingTiles; t++) {
        interop::RDPTile tile = {};
        tile.masks = tile.maskt = 32;
        tile.uls = float((t + n * 4) % 128);
        tile.ult = float(t % 16);
        tile.lrs = tile.uls + 124.0f;
        tile.lrt = tile.ult + 124.0f;
        b.tile(tile, 0x1000 + t);
    }
    uint32_t call = 0;
    for (uint32_t p = 0; p < Projections; p++) {
        const uint32_t scene = p % Scenes;
        const uint16_t origin = (scene == 0) ? 2048 : 0;
        b.projection(b.view(translation(float(scene), 0.01f * time, -5.0f), float4x4::identity(), 0, origin));
        for (uint32_t c = 0; c < CallsPerProjection; c++, call++) {
            const uint32_t world = firstWorld + call % WorldTransforms;
            const bool textured = call < ScrollingTiles;
            GameCall &g = b.call(world, world, textured ? call : 0, textured ? 1 : 0, 0x100 + call % 64);
            g.callDesc.triangleCount = 1 + call % 7;
        }
    }
}

double copyReference(const Workload &w) {
    static std::vector<float4x4> matrices;
    static std::vector<interop::RDPTile> tiles;
    static std::vector<GameCall> calls;
    const double start = threadSeconds();
    matrices = w.drawData.worldTransforms;
    matrices.insert(matrices.end(), w.drawData.viewTransforms.begin(), w.drawData.viewTransforms.end());
    tiles = w.drawData.rdpTiles;
    calls.clear();
    for (uint32_t p = 0; p < w.fbPairs[0].projectionCount; p++) {
        const Projection &projection = w.fbPairs[0].projections[p];
        calls.insert(calls.end(), projection.gameCalls.begin(), projection.gameCalls.begin() + projection.gameCallCount);
    }
    return threadSeconds() - start;
}

} // namespace

int main(int argc, char **argv) {
    const uint32_t frames = argc > 1 ? uint32_t(std::max(1, std::atoi(argv[1]))) : 400;
    static WorkloadQueue queue;
    for (uint32_t slot = 0; slot < WorkloadQueue::SlotCount; slot++) recordFrame(queue.workloads[slot], slot);

    FakeDevice device;
    RenderWorker worker(&device, "Workload Graphics", RenderCommandListType::DIRECT);
    BufferUploader deltaUploader(&device);
    GameFrame gameFrames[2];
    ProjectionProcessor projectionProcessor;
    TransformProcessor transformProcessor;
    TileProcessor tileProcessor;
    projectionProcessor.setup(&worker);
    transformProcessor.setup(&worker);
    tileProcessor.setup(&worker);
    double matchSeconds = 0.0, processSeconds = 0.0, referenceSeconds = 0.0;
    uint32_t matchedTransforms = 0, matchedTiles = 0;
    for (uint32_t n = 0; n <= frames; n++) {
        const uint32_t slot = n % WorkloadQueue::SlotCount;
        GameFrame &cur = gameFrames[n % 2];
        GameFrame &prev = gameFrames[(n + 1) % 2];
        // The ring slot is reused: record it again for this frame, outside the measurement.
        recordFrame(queue.workloads[slot], n);

        double start = cpuSeconds();
        cur.set(queue, &slot, 1);
        bool tilesMoved = false, deltasUploaded = false;
        if (n > 0) cur.match(&worker, queue, prev, &deltaUploader, deltasUploaded, tilesMoved);
        deltaUploader.wait();
        const double matched = cpuSeconds() - start;

        ProjectionProcessor::ProcessParams projectionParams;
        projectionParams.worker = &worker;
        projectionParams.workloadQueue = &queue;
        projectionParams.gameFrame = &cur;
        projectionParams.prevGameFrame = n > 0 ? &prev : nullptr;
        projectionParams.aspectRatioScale = 16.0f / 9.0f / (4.0f / 3.0f);
        start = cpuSeconds();
        for (uint32_t i = 1; i <= InterpolatedFrames; i++) {
            projectionParams.prevWeight = float(i - 1) / InterpolatedFrames;
            projectionParams.weight = float(i) / InterpolatedFrames;
            projectionProcessor.process(projectionParams);
            projectionProcessor.upload(projectionParams);
            transformProcessor.process(projectionParams);
            transformProcessor.upload(projectionParams);
            tileProcessor.process(projectionParams);
            tileProcessor.upload(projectionParams);
            projectionProcessor.uploader->wait();
            transformProcessor.uploader->wait();
            tileProcessor.uploader->wait();
        }
        const double processed = (cpuSeconds() - start) / InterpolatedFrames;
        const double reference = copyReference(queue.workloads[slot]);

        if (n == 0) continue; // warm-up: no previous frame
        matchSeconds += matched;
        processSeconds += processed;
        referenceSeconds += reference;
        for (const auto &e : cur.workloadMaps[slot].transforms) matchedTransforms += e.matched;
        for (const auto &e : cur.workloadMaps[slot].tiles) matchedTiles += e.matched;
    }

    const double perFrame = 1e3 / frames;
    std::printf("frame: %u calls in %u projections, %u world transforms, %u scrolling tiles; %u game frames\n", Projections * CallsPerProjection,
                Projections, WorldTransforms, ScrollingTiles, frames);
    std::printf("matched per frame: %.1f world transforms, %.1f tiles\n", double(matchedTransforms) / frames, double(matchedTiles) / frames);
    std::printf("set + match:           %8.3f ms per game frame     (target under 1 ms)\n", matchSeconds * perFrame);
    std::printf("process + upload:      %8.3f ms per in-between frame (target under 0.5 ms)\n", processSeconds * perFrame);
    std::printf("reference copy:        %8.3f ms per frame; match %.1fx, process %.1fx of it\n", referenceSeconds * perFrame,
                matchSeconds / referenceSeconds, processSeconds / referenceSeconds);
    return 0;
}
