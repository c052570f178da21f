// Ray tracing on the Vulkan device against the raster frame it sits beside. Measured in one run on
// one device:
//   raster frame  one frame of the synthetic game (its fill and lit, textured, turning triangles)
//                 recorded through the game's microcode and closed by a GPU full sync with Render
//                 to RAM at 1x: the reference
//   build         the bottom-level structure of a 10,000-triangle mesh and a top-level structure
//                 of one instance over it: sizing, recording, submission and the wait
//   trace         64 x 64 rays over those structures through the binding table, and the wait
// Figures are milliseconds per run (the mean) and ratios against the raster frame.
//
// Usage: gleam_raytracing_benchmark [runs]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../../gleam/picture_frames.hpp"
#include "../../gleam_pipeline/full_sync_gpu_harness.hpp"
#include "../raytracing_support.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace Gleam;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The raster reference: the mean time of a whole synthetic-game frame.
double rasterFrame(const test::RendererDevice &gpu, int runs) {
    test::FullSyncGpuHarness harness(gpu);
    Recorder &recorder = *harness.recorder;
    recorder.playsRenderThread = true;
    recorder.emulatorConfig.framebufferRenderToRAM = true;
    recorder.userConfig.resolution = UserConfiguration::Resolution::Manual;
    recorder.userConfig.resolutionMultiplier = 1.0;
    harness.setup();
    test::PictureFrames frames(recorder);
    // Warms the workloads, the buffers, the render targets and the pipelines.
    for (uint32_t f = 0; f < 8; f++) frames.frame(f);
    const auto begin = Clock::now();
    for (int f = 0; f < runs; f++) frames.frame(8 + f);
    return seconds(begin) / runs;
}

// A grid of 50 x 100 quads over [-1, 1] x [-1, 1], gently waved in z.
void gridMesh(std::vector<float> &vertices, std::vector<uint32_t> &indices) {
    constexpr uint32_t Columns = 50, Rows = 100;
    for (uint32_t y = 0; y <= Rows; y++) {
        for (uint32_t x = 0; x <= Columns; x++) {
            const float px = float(x) / Columns * 2.0f - 1.0f, py = float(y) / Rows * 2.0f - 1.0f;
            vertices.insert(vertices.end(), {px, py, 0.1f * std::sin(px * 7.0f) * std::cos(py * 5.0f)});
        }
    }
    for (uint32_t y = 0; y < Rows; y++) {
        for (uint32_t x = 0; x < Columns; x++) {
            const uint32_t a = y * (Columns + 1) + x, b = a + 1, c = a + Columns + 1, d = c + 1;
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    test::RendererDevice gpu;
    if (!gpu.create()) {
        std::printf("no Vulkan device\n");
        return 1;
    }
    RenderDevice &device = *gpu.device;
    if (!device.getCapabilities().raytracing) {
        std::printf("the device reports no ray tracing\n");
        return 1;
    }
    const double raster = rasterFrame(gpu, runs);

    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    gridMesh(vertices, indices);
    std::unique_ptr<RenderBuffer> vertexBuffer =
        test::uploadBuffer(device, vertices.data(), vertices.size() * sizeof(float), RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    std::unique_ptr<RenderBuffer> indexBuffer =
        test::uploadBuffer(device, indices.data(), indices.size() * sizeof(uint32_t), RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    RenderBottomLevelASMesh mesh;
    mesh.indexBuffer = indexBuffer.get();
    mesh.vertexBuffer = vertexBuffer.get();
    mesh.indexFormat = RenderFormat::R32_UINT;
    mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    mesh.indexCount = uint32_t(indices.size());
    mesh.vertexCount = uint32_t(vertices.size() / 3);
    mesh.vertexStride = 12;
    mesh.isOpaque = true;

    // The structures' memory is made once; every run sizes and builds them anew.
    RenderBottomLevelASBuildInfo bottomInfo;
    device.setBottomLevelASBuildInfo(bottomInfo, &mesh, 1, false, true);
    test::BuiltStructure bottom;
    RenderTopLevelASInstance instance;
    instance.instanceMask = 0xFF;
    instance.transform[0][0] = instance.transform[1][1] = instance.transform[2][2] = 1.0f;
    RenderTopLevelASBuildInfo topInfo;
    test::BuiltStructure top;
    if (!bottom.create(device, RenderAccelerationStructureType::BOTTOM_LEVEL, bottomInfo.accelerationStructureSize)) return 1;
    instance.bottomLevelAS = bottom.buffer.get();
    device.setTopLevelASBuildInfo(topInfo, &instance, 1, false, true);
    if (!top.create(device, RenderAccelerationStructureType::TOP_LEVEL, topInfo.accelerationStructureSize)) return 1;
    std::unique_ptr<RenderBuffer> instancesBuffer = test::makeBuffer(device, topInfo.instancesBufferData.size(), RenderHeapType::UPLOAD,
                                                                     RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    std::unique_ptr<RenderBuffer> scratch = test::makeBuffer(device, std::max(bottomInfo.scratchSize, topInfo.scratchSize), RenderHeapType::DEFAULT,
                                                             RenderBufferFlag::UNORDERED_ACCESS);
    test::TracePipeline trace;
    if (!trace.create(device)) return 1;
    RenderTextureDesc hitsDesc;
    hitsDesc.dimension = RenderTextureDimension::TEXTURE_2D;
    hitsDesc.width = hitsDesc.height = 64;
    hitsDesc.format = RenderFormat::R32G32B32A32_FLOAT;
    hitsDesc.flags = RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS;
    std::unique_ptr<RenderTexture> hits = device.createTexture(hitsDesc);

    std::unique_ptr<RenderCommandQueue> queue = device.createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandList> list = queue->createCommandList(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandFence> fence = device.createCommandFence();
    auto submit = [&] {
        list->end();
        const RenderCommandList *lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
    };
    auto build = [&] {
        device.setBottomLevelASBuildInfo(bottomInfo, &mesh, 1, false, true);
        device.setTopLevelASBuildInfo(topInfo, &instance, 1, false, true);
        memcpy(instancesBuffer->map(), topInfo.instancesBufferData.data(), topInfo.instancesBufferData.size());
        instancesBuffer->unmap();
        list->begin();
        list->buildBottomLevelAS(bottom.structure.get(), {scratch.get(), 0}, bottomInfo);
        const RenderBufferBarrier afterBottom[] = {{bottom.buffer.get()}, {scratch.get()}};
        list->barriers(RenderBarrierStage::COMPUTE, afterBottom, 2, nullptr, 0);
        list->buildTopLevelAS(top.structure.get(), {scratch.get(), 0}, {instancesBuffer.get(), 0}, topInfo);
        submit();
    };
    auto traceOnce = [&] {
        list->begin();
        const RenderTextureBarrier toWrite = {hits.get(), RenderTextureLayout::GENERAL};
        const RenderBufferBarrier afterTop = {top.buffer.get()};
        list->barriers(RenderBarrierStage::COMPUTE, &afterTop, 1, &toWrite, 1);
        trace.record(*list, top.structure.get(), hits.get(), 64, 64);
        submit();
    };
    // Warms the pipeline and the structures' memory.
    build();
    traceOnce();

    auto begin = Clock::now();
    for (int r = 0; r < runs; r++) build();
    const double building = seconds(begin) / runs;
    begin = Clock::now();
    for (int r = 0; r < runs; r++) traceOnce();
    const double tracing = seconds(begin) / runs;

    std::printf("%s, %d runs\n", device.getDescription().name.c_str(), runs);
    std::printf("  raster frame of the synthetic game (reference): %8.3f ms\n", raster * 1e3);
    std::printf("  build, %u triangles (BLAS + TLAS):          %8.3f ms  ratio %.2f\n", bottomInfo.primitiveCount, building * 1e3, building / raster);
    std::printf("  trace, 64 x 64 rays:                          %8.3f ms  ratio %.2f\n", tracing * 1e3, tracing / raster);
    return 0;
}
