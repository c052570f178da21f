// The renderer's device for GPU tests, fuzz targets and benchmarks: the Vulkan device with the
// shader library and the raster shader cache, made once and shared by what draws on it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gleam_buffer_pair.hpp"
#include "gleam_raster_shader_cache.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_vulkan.hpp"

namespace Gleam::test {

// The device, the shader library with its common and multisampling programs, and the raster
// shader cache with its compilation threads. Members go in reverse order: the compilation threads
// stop before the library and the device they use are released.
struct RendererDevice {
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RasterShaderCache> shaderCache;

    // False when the driver offers no device.
    bool create(const RenderMultisampling &multisampling = RenderMultisampling(), uint32_t uberThreadCount = 2) {
        renderInterface = CreateVulkanInterface();
        if (renderInterface == nullptr || (device = renderInterface->createDevice()) == nullptr) {
            return false;
        }
        library = std::make_unique<ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        library->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);
        shaderCache = std::make_unique<RasterShaderCache>(1, uberThreadCount);
        shaderCache->setup(device.get(), RenderShaderFormat::SPIRV, library.get(), multisampling);
        return true;
    }
};

// The first `size` bytes of a device buffer, copied back through the worker.
inline std::vector<uint8_t> readDeviceBuffer(RenderDevice &device, RenderWorker &worker, RenderBuffer *buffer, uint64_t size) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = RenderHeapType::READBACK;
    std::unique_ptr<RenderBuffer> readback = device.createBuffer(desc);
    {
        RenderWorkerExecution execution(&worker);
        const RenderBufferBarrier barrier = {buffer, RenderBufferAccess::READ};
        worker.commandList->barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
        worker.commandList->copyBufferRegion({readback.get(), 0}, {buffer, 0}, size);
    }
    std::vector<uint8_t> bytes(size);
    std::memcpy(bytes.data(), readback->map(), size);
    readback->unmap();
    return bytes;
}

inline std::vector<uint8_t> readDeviceBuffer(RenderDevice &device, RenderWorker &worker, const BufferPair &pair, uint64_t size) {
    return readDeviceBuffer(device, worker, pair.defaultBuffer.get(), size);
}

} // namespace Gleam::test
