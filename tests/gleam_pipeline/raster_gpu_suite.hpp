// What the raster programs' GPU suites share: one device with the validation layer, the shader
// library, the uber pipelines at 1 and 4 samples and the SPIR-V optimizer's cache, made once per
// suite, and buffers in host-visible memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "gleam_raster_shader.hpp"
#include "gleam_raster_shader_uber.hpp"
#include "gleam_shader_library.hpp"
#include "vulkan_test_support.hpp"

namespace Gleam::test {

// A suite's fixture derives from this and calls setUpSuite from its own SetUpTestSuite.
struct RasterGpuSuite : ::testing::Test {
    static inline RenderInterface *renderInterface = nullptr;
    static inline RenderDevice *device = nullptr;
    static inline ShaderLibrary *library = nullptr;
    static inline RasterShaderUber *uber1 = nullptr;
    static inline RasterShaderUber *uber4 = nullptr;
    static inline OptimizerCacheSPIRV *optimizerCache = nullptr;

    static RenderMultisampling samples(uint32_t count) {
        RenderMultisampling multisampling;
        multisampling.sampleCount = count;
        return multisampling;
    }

    // The uber pipelines build on their own threads; with waitForPipelines the suite starts once
    // both are built.
    static void setUpSuite(uint32_t uber1Threads, uint32_t uber4Threads, bool waitForPipelines) {
        enableValidation();
        renderInterface = CreateVulkanInterface().release();
        device = renderInterface->createDevice().release();
        library = new ShaderLibrary(false, false);
        library->setupCommonShaders(renderInterface, device);
        uber1 = new RasterShaderUber(device, RenderShaderFormat::SPIRV, samples(1), library, uber1Threads);
        uber4 = new RasterShaderUber(device, RenderShaderFormat::SPIRV, samples(4), library, uber4Threads);
        optimizerCache = new OptimizerCacheSPIRV();
        optimizerCache->initialize();
        if (waitForPipelines) {
            uber1->waitForPipelineCreation();
            uber4->waitForPipelineCreation();
        }
    }

    static void TearDownTestSuite() {
        delete optimizerCache;
        delete uber4;
        delete uber1;
        delete library;
        delete device;
        delete renderInterface;
    }

    // The targets of a side × side draw at a sample count: colour, depth, the single-sample image
    // a multisampled colour resolves into (none at one sample) and their framebuffer.
    struct DrawTargets {
        std::unique_ptr<RenderTexture> color;
        std::unique_ptr<RenderTexture> depth;
        std::unique_ptr<RenderTexture> resolved;
        std::unique_ptr<RenderFramebuffer> framebuffer;
    };

    static DrawTargets drawTargets(uint32_t side, RenderFormat format, uint32_t sampleCount) {
        DrawTargets targets;
        RenderTextureDesc colorDesc;
        colorDesc.dimension = RenderTextureDimension::TEXTURE_2D;
        colorDesc.width = side;
        colorDesc.height = side;
        colorDesc.format = format;
        colorDesc.flags = RenderTextureFlag::RENDER_TARGET;
        colorDesc.multisampling.sampleCount = sampleCount;
        targets.color = device->createTexture(colorDesc);
        RenderTextureDesc depthDesc = colorDesc;
        depthDesc.format = RenderFormat::D32_FLOAT;
        depthDesc.flags = RenderTextureFlag::DEPTH_TARGET;
        targets.depth = device->createTexture(depthDesc);
        RenderTextureDesc resolvedDesc = colorDesc;
        resolvedDesc.flags = RenderTextureFlag::NONE;
        resolvedDesc.multisampling = RenderMultisampling();
        targets.resolved = sampleCount > 1 ? device->createTexture(resolvedDesc) : nullptr;
        const RenderTexture *attachments[] = {targets.color.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebufferDesc.depthAttachment = targets.depth.get();
        targets.framebuffer = device->createFramebuffer(framebufferDesc);
        return targets;
    }

    static std::unique_ptr<RenderBuffer> buffer(uint64_t size, RenderHeapType heap, RenderBufferFlags flags, const void *data = nullptr,
                                                size_t dataSize = 0) {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = heap;
        desc.flags = flags;
        std::unique_ptr<RenderBuffer> result = device->createBuffer(desc);
        if (data != nullptr) write(result.get(), data, dataSize);
        return result;
    }

    static void write(RenderBuffer *target, const void *data, size_t size) {
        void *mapped = target->map();
        std::memcpy(mapped, data, size);
        target->unmap();
    }
};

} // namespace Gleam::test
