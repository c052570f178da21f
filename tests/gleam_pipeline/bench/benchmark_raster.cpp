// The raster shader machinery's speed:
// 1. submit + getGPUShader pairs per second on one core for descriptions already accepted and
//    compiled (what frame recording pays per material), against hashing the same 20 bytes and
//    one lookup in a plain hash map;
// 2. specialized raster shaders built per second on the Vulkan driver (specialization, shader
//    modules and pipeline), against building the same pipelines from the generic module with
//    the constants given at pipeline creation.
//
// Usage: gleam_raster_benchmark [descriptions]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "gleam_raster_shader_cache.hpp"
#include "gleam_vulkan.hpp"

namespace {

using namespace Gleam;

double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double wallSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

ShaderDescription descriptionNumber(uint32_t n) {
    ShaderDescription desc;
    desc.ccL = (n * 2654435761u) & 0x00FFFFFFu;
    desc.ccH = n * 40503u;
    desc.omL = (n & 3) << 30 | (n & 1) << 4;
    desc.omH = (n % 3) << 20;
    desc.flags = (n & 1) << 3 | 1u << 1;
    return desc;
}

// A device that creates nothing: the cache's own cost only.
struct NullDevice : RenderDevice {
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc &) override { return nullptr; }
    std::unique_ptr<RenderShader> createShader(const void *, uint64_t, const char *, RenderShaderFormat) override { return nullptr; }
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc &) override { return nullptr; }
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &) override { return nullptr; }
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &) override { return nullptr; }
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc &, const RenderPipeline *) override { return nullptr; }
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType) override { return nullptr; }
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &) override { return nullptr; }
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &) override { return nullptr; }
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(const RenderAccelerationStructureDesc &) override { return nullptr; }
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc &) override { return nullptr; }
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc &) override { return nullptr; }
    std::unique_ptr<RenderCommandFence> createCommandFence() override { return nullptr; }
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override { return nullptr; }
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc &) override { return nullptr; }
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &, const RenderBottomLevelASMesh *, uint32_t, bool, bool) override {}
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &, const RenderTopLevelASInstance *, uint32_t, bool, bool) override {}
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo &, const RenderShaderBindingGroups &, const RenderPipeline *, RenderDescriptorSet **,
                                   uint32_t) override {}
    const RenderDeviceCapabilities &getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription &getDescription() const override { return description; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat) const override { return RenderSampleCount::COUNT_1; }
    bool beginCapture() override { return false; }
    bool endCapture() override { return false; }
};

void benchmarkSubmitLookup() {
    constexpr uint32_t Materials = 400;
    constexpr uint32_t Rounds = 20000;
    std::vector<ShaderDescription> descriptions;
    for (uint32_t n = 0; n < Materials; n++) descriptions.push_back(descriptionNumber(n));

    // Every description is accepted and stored first (on a device that creates nothing), so
    // each measured submission is a duplicate and each lookup finds its entry, as in a steady
    // frame; the one compilation thread is idle while the calling thread measures.
    NullDevice device;
    ShaderLibrary library(false, false);
    RasterShaderCache cache(1, 1);
    cache.setup(&device, RenderShaderFormat::UNKNOWN, &library, RenderMultisampling());
    for (const ShaderDescription &desc : descriptions) cache.submit(desc);
    while (cache.shaderCount() < Materials) {
    }
    cache.waitForAll();

    uint64_t found = 0;
    double start = threadSeconds();
    for (uint32_t r = 0; r < Rounds; r++) {
        for (const ShaderDescription &desc : descriptions) {
            cache.submit(desc);
            found += cache.getGPUShader(desc) != nullptr ? 1 : 0;
        }
    }
    const double cacheSeconds = threadSeconds() - start;

    std::unordered_map<uint64_t, int> map;
    for (const ShaderDescription &desc : descriptions) map[desc.hash()] = 1;
    start = threadSeconds();
    for (uint32_t r = 0; r < Rounds; r++) {
        for (const ShaderDescription &desc : descriptions) found += map.count(desc.hash());
    }
    const double referenceSeconds = threadSeconds() - start;

    const double pairs = double(Materials) * Rounds;
    std::printf("submit + getGPUShader: %.2f million pairs/s on one core (target >= 2); reference hash + map lookup %.2f million/s; "
                "ratio %.2f (checksum %llu)\n",
                pairs / cacheSeconds * 1e-6, pairs / referenceSeconds * 1e-6, referenceSeconds / cacheSeconds, (unsigned long long)found);
}

void benchmarkSpecialization(uint32_t count) {
    std::unique_ptr<RenderInterface> renderInterface = CreateVulkanInterface();
    std::unique_ptr<RenderDevice> device = renderInterface ? renderInterface->createDevice() : nullptr;
    if (device == nullptr) {
        std::printf("specialized shaders: no Vulkan device\n");
        return;
    }
    ShaderLibrary library(false, false);
    library.setupCommonShaders(renderInterface.get(), device.get());
    RasterShaderUber uber(device.get(), RenderShaderFormat::SPIRV, RenderMultisampling(), &library, 1);
    uber.waitForPipelineCreation();
    OptimizerCacheSPIRV optimizerCache;
    optimizerCache.initialize();

    uint32_t built = 0;
    double start = wallSeconds();
    for (uint32_t n = 0; n < count; n++) {
        RasterShader shader(device.get(), descriptionNumber(n), uber.pipelineLayout.get(), RenderShaderFormat::SPIRV, RenderMultisampling(), &optimizerCache);
        built += shader.usable() ? 1 : 0;
    }
    const double specializedSeconds = wallSeconds() - start;

    start = wallSeconds();
    for (uint32_t n = 0; n < count; n++) {
        const ShaderDescription desc = descriptionNumber(n);
        const RasterShader::ProgramChoice choice = RasterShader::chooseProgram(desc, 1);
        const ShaderBlob vertexBlob = rasterProgramBlob(choice.vertex, RenderShaderFormat::SPIRV);
        const ShaderBlob pixelBlob = rasterProgramBlob(choice.pixel, RenderShaderFormat::SPIRV);
        std::unique_ptr<RenderShader> vertexShader = device->createShader(vertexBlob.data, vertexBlob.size, "VSMain", RenderShaderFormat::SPIRV);
        std::unique_ptr<RenderShader> pixelShader = device->createShader(pixelBlob.data, pixelBlob.size, "PSMain", RenderShaderFormat::SPIRV);
        RasterShader::PipelineCreation creation = RasterShader::rasterState(desc);
        creation.device = device.get();
        creation.pipelineLayout = uber.pipelineLayout.get();
        creation.vertexShader = vertexShader.get();
        creation.pixelShader = pixelShader.get();
        creation.specConstants = RasterShader::specConstants(desc);
        built += RasterShader::createPipeline(creation) != nullptr ? 1 : 0;
    }
    const double genericSeconds = wallSeconds() - start;
    std::printf("specialized shaders: %.1f built/s on %s; reference generic module with constants at creation %.1f/s; ratio %.2f (%u of %u built)\n",
                count / specializedSeconds, device->getDescription().name.c_str(), count / genericSeconds, genericSeconds / specializedSeconds, built,
                2 * count);
}

} // namespace

int main(int argc, char **argv) {
    const uint32_t count = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 100;
    benchmarkSubmitLookup();
    benchmarkSpecialization(count);
    return 0;
}
