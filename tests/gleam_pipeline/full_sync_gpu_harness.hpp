// The renderer's GPU side as the application gives it to the game's thread, for the tests, fuzz
// targets and benchmarks that record frames and close them with full syncs on the Vulkan device:
// a recorder whose full syncs reach the device (a RendererDevice, made once) through the frame
// pipeline's services, with the workers, buffer uploaders and texture cache those use.
#pragma once

#include <cstdint>
#include <memory>

#include "../gleam/recorder_fixture.hpp"
#include "gleam_buffer_uploader.hpp"
#include "gleam_frame_gpu_services.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_texture_cache.hpp"
#include "renderer_test_device.hpp"

namespace Gleam::test {

// A recorder whose full syncs run their GPU steps on the device. Members go in reverse order: the
// recorder's state first, then the services it calls, the texture cache, the uploaders and the
// workers; the RendererDevice must outlive the harness.
struct FullSyncGpuHarness {
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<RenderWorker> textureWorker;
    std::unique_ptr<RenderWorker> copyWorker;
    std::unique_ptr<BufferUploader> drawDataUploader;
    std::unique_ptr<BufferUploader> transformsUploader;
    std::unique_ptr<BufferUploader> tilesUploader;
    std::unique_ptr<TextureCache> cache;
    std::unique_ptr<FrameGPUServices> services;
    std::unique_ptr<Recorder> recorder;

    // Everything but the state's set-up: configure the recorder, then call setup().
    explicit FullSyncGpuHarness(const RendererDevice &gpu) {
        RenderDevice *device = gpu.device.get();
        worker = std::make_unique<RenderWorker>(device, "Framebuffer Graphics", RenderCommandListType::DIRECT);
        textureWorker = std::make_unique<RenderWorker>(device, "Texture Direct", RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<RenderWorker>(device, "Texture Copy", RenderCommandListType::COPY);
        drawDataUploader = std::make_unique<BufferUploader>(device);
        transformsUploader = std::make_unique<BufferUploader>(device);
        tilesUploader = std::make_unique<BufferUploader>(device);
        cache = std::make_unique<TextureCache>(textureWorker.get(), copyWorker.get(), 1, gpu.library.get(), false);
        recorder = std::make_unique<Recorder>();
        ext = recorder->state->ext;
        ext.device = device;
        ext.framebufferGraphicsWorker = worker.get();
        ext.shaderLibrary = gpu.library.get();
        ext.drawDataUploader = drawDataUploader.get();
        ext.transformsUploader = transformsUploader.get();
        ext.tilesUploader = tilesUploader.get();
        ext.rasterShaderCache = gpu.shaderCache.get();
        ext.textureCache = cache.get();
        services = std::make_unique<FrameGPUServices>(ext);
    }

    FullSyncGpuHarness(const FullSyncGpuHarness &) = delete;
    FullSyncGpuHarness &operator=(const FullSyncGpuHarness &) = delete;

    // Gives the recorder's state the device and the services, or `front` where something stands
    // between the state and the services (it must outlive the recorder).
    void setup(FrameServices *front = nullptr) {
        State::External withServices = ext;
        withServices.frameServices = front != nullptr ? front : services.get();
        recorder->state->setup(withServices);
    }

private:
    State::External ext;
};

} // namespace Gleam::test
