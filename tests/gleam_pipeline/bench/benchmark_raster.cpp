// The raster shader machinery's speed:
// 1. submit + getGPUShader pairs per second on one core for descriptions already accepted and
//    compiled (what frame recording pays per material), against hashing the same 20 bytes and
//    one lookup in a plain hash map;
// 2. specialized raster shaders built per second on the Vulkan driver (specialization, shader
//    modules and pipeline), against building the same pipelines from the generic module with
//    the constants given at pipeline creation;
// 3. the RSP screen pass over 20,000 vertices lit by four lights, against a GPU copy of the
//    pass's output bytes.
//
// Usage: gleam_raster_benchmark [descriptions] [RSP runs]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "gleam_raster_shader_cache.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_rsp_processor.hpp"
#include "gleam_vulkan.hpp"

namespace {

using namespace Gleam;

// CPU time of the calling thread alone. Work done by the cache's compilation thread, and time in
// which this thread is not running, stay out of the figure. Only differences between two calls
// made on the same thread mean anything.
double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A clock that changes of the system time don't disturb. It counts waiting too, which the GPU and
// pipeline measurements need, as their work doesn't all run on the calling thread.
double wallSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Gives the same description for the same n, so separate loops can work on equal material. The
// multiplier of ccL is odd, so its low 24 bits take a different value for each n below 2^24: no
// two descriptions in such a range are equal. Products that overflow simply wrap, since the
// arithmetic is unsigned.
ShaderDescription descriptionNumber(uint32_t n) {
    ShaderDescription desc;
    desc.ccL = (n * 2654435761u) & 0x00FFFFFFu;
    desc.ccH = n * 40503u;
    // The shifts bind tighter than the ors. For n = 3 this gives 0xC0000000 | 0x10 = 0xC0000010.
    desc.omL = (n & 3) << 30 | (n & 1) << 4;
    // Cycles through three values while omL cycles through four, so the pair of mode words repeats
    // only after 12 numbers.
    desc.omH = (n % 3) << 20;
    // Bit 1 is set in every description and bit 3 only for odd n: 0x2 for n = 2, 0xA for n = 3.
    desc.flags = (n & 1) << 3 | 1u << 1;
    return desc;
}

// A device that creates nothing: the cache's own cost only.
struct NullDevice : RenderDevice {
    // Kept as members because the two getters return references, which must stay valid after the
    // call.
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    // Like the create functions below, returns null at once, so no driver work can enter the
    // measured time.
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
    // 400 descriptions over 20,000 rounds make 8 million pairs for each of the two measured loops.
    constexpr uint32_t Materials = 400;
    constexpr uint32_t Rounds = 20000;
    std::vector<ShaderDescription> descriptions;
    for (uint32_t n = 0; n < Materials; n++) descriptions.push_back(descriptionNumber(n));

    // Every description is accepted and stored first (on a device that creates nothing), so
    // each measured submission is a duplicate and each lookup finds its entry, as in a steady
    // frame; the one compilation thread is idle while the calling thread measures.
    NullDevice device;
    // Used without setupCommonShaders, unlike in the other two benchmarks: there is no real device
    // here to create anything on.
    ShaderLibrary library(false, false);
    // Declared after the device and the library whose addresses it is given in setup, so it is
    // destroyed before either of them.
    RasterShaderCache cache(1, 1);
    cache.setup(&device, RenderShaderFormat::UNKNOWN, &library, RenderMultisampling());
    for (const ShaderDescription &desc : descriptions) cache.submit(desc);
    // Spins without a time limit until the stored count reaches 400, which relies on the
    // descriptions being distinct. This wait and waitForAll both come before the first clock
    // reading, so building the entries is not measured.
    while (cache.shaderCount() < Materials) {
    }
    cache.waitForAll();

    // Both loops add their hits here and the sum is printed, which keeps the compiler from
    // dropping lookups whose results would otherwise go unused.
    uint64_t found = 0;
    double start = threadSeconds();
    for (uint32_t r = 0; r < Rounds; r++) {
        for (const ShaderDescription &desc : descriptions) {
            cache.submit(desc);
            // The lookup is counted rather than the pointer used; a null result adds 0 and so
            // shows up as a smaller checksum.
            found += cache.getGPUShader(desc) != nullptr ? 1 : 0;
        }
    }
    const double cacheSeconds = threadSeconds() - start;

    // The reference map is filled before its clock starts, under the same hashes that the loop
    // asks for, so each count below returns 1 and this loop adds exactly 8,000,000 to the
    // checksum.
    std::unordered_map<uint64_t, int> map;
    for (const ShaderDescription &desc : descriptions) map[desc.hash()] = 1;
    start = threadSeconds();
    for (uint32_t r = 0; r < Rounds; r++) {
        // The hash is computed anew for each lookup instead of being stored, so that the reference
        // also pays for reading and hashing the description.
        for (const ShaderDescription &desc : descriptions) found += map.count(desc.hash());
    }
    const double referenceSeconds = threadSeconds() - start;

    const double pairs = double(Materials) * Rounds;
    // The ratio is reference time over cache time, so a value above 1 means that the cache is
    // faster than the plain map. As an example, 4 seconds for the 8 million pairs would be 2
    // million pairs/s, just on target.
    std::printf("submit + getGPUShader: %.2f million pairs/s on one core (target >= 2); reference hash + map lookup %.2f million/s; "
                "ratio %.2f (checksum %llu)\n",
                pairs / cacheSeconds * 1e-6, pairs / referenceSeconds * 1e-6, referenceSeconds / cacheSeconds, (unsigned long long)found);
}

// Builds the same count descriptions twice, first as RasterShader objects and then by hand from
// the generic modules. Both ways share one device and one pipeline layout. Without a Vulkan device
// it prints a line and returns, so the remaining benchmarks still get their turn.
void benchmarkSpecialization(uint32_t count) {
    std::unique_ptr<RenderInterface> renderInterface = CreateVulkanInterface();
    std::unique_ptr<RenderDevice> device = renderInterface ? renderInterface->createDevice() : nullptr;
    if (device == nullptr) {
        std::printf("specialized shaders: no Vulkan device\n");
        return;
    }
    ShaderLibrary library(false, false);
    library.setupCommonShaders(renderInterface.get(), device.get());
    // Needed here for its pipeline layout, which both loops use; its own pipelines are not drawn
    // with. It must therefore outlive both loops.
    RasterShaderUber uber(device.get(), RenderShaderFormat::SPIRV, RenderMultisampling(), &library, 1);
    // Waits before the clock starts, so that the creation of the uber pipelines does not compete
    // with the measured loops for the processor.
    uber.waitForPipelineCreation();
    OptimizerCacheSPIRV optimizerCache;
    // Prepared once outside the timed span and handed to every RasterShader, so its set-up cost is
    // not charged to the shaders.
    optimizerCache.initialize();

    // Counts the successes of both loops, which is why the printed total is 2 * count.
    uint32_t built = 0;
    double start = wallSeconds();
    for (uint32_t n = 0; n < count; n++) {
        // The shader lives for one iteration only, so the time of its destruction is measured
        // along with its creation.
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
        // Both modules are created again in every iteration, as the specialized path also makes
        // its own modules. Creating them once would favour the reference.
        std::unique_ptr<RenderShader> vertexShader = device->createShader(vertexBlob.data, vertexBlob.size, "VSMain", RenderShaderFormat::SPIRV);
        std::unique_ptr<RenderShader> pixelShader = device->createShader(pixelBlob.data, pixelBlob.size, "PSMain", RenderShaderFormat::SPIRV);
        // Starts from the fixed state that the description implies; the device, layout, modules
        // and constants must then be filled in before createPipeline. The module pointers are
        // borrowed, and the owners above live until the iteration ends.
        RasterShader::PipelineCreation creation = RasterShader::rasterState(desc);
        creation.device = device.get();
        creation.pipelineLayout = uber.pipelineLayout.get();
        creation.vertexShader = vertexShader.get();
        creation.pixelShader = pixelShader.get();
        // This is where the reference differs: the description reaches the generic module as
        // constants at pipeline creation, and no specialized module is built beforehand.
        creation.specConstants = RasterShader::specConstants(desc);
        built += RasterShader::createPipeline(creation) != nullptr ? 1 : 0;
    }
    const double genericSeconds = wallSeconds() - start;
    // The ratio is generic time over specialized time, so above 1 the specialized path is the
    // faster one. Fewer than 2 * count built means that some creations failed, though their time
    // is still included.
    std::printf("specialized shaders: %.1f built/s on %s; reference generic module with constants at creation %.1f/s; ratio %.2f (%u of %u built)\n",
                count / specializedSeconds, device->getDescription().name.c_str(), count / genericSeconds, genericSeconds / specializedSeconds, built,
                2 * count);
}

// The RSP screen pass: vertices lit by three directional lights and the ambient one.
void benchmarkRSP(uint32_t runs) {
    constexpr uint32_t Vertices = 20000;
    std::unique_ptr<RenderInterface> renderInterface = CreateVulkanInterface();
    std::unique_ptr<RenderDevice> device = renderInterface ? renderInterface->createDevice() : nullptr;
    if (device == nullptr) {
        std::printf("RSP pass: no Vulkan device\n");
        return;
    }
    ShaderLibrary library(false, false);
    library.setupCommonShaders(renderInterface.get(), device.get());
    RenderWorker worker(device.get(), "RSP Benchmark", RenderCommandListType::DIRECT);

    DrawData data;
    for (uint32_t v = 0; v < Vertices; v++) {
        // A grid of 200 × 100 points with a depth that repeats every 37 vertices. Vertex 12345
        // becomes (145, 61, 24), well within 16 bits.
        data.positions.insert(data.positions.end(), {int16_t(v % 200), int16_t(v / 200), int16_t(v % 37)});
        data.positionDeltas.insert(data.positionDeltas.end(), {1, 2, 3});
        data.texcoords.insert(data.texcoords.end(), {float(v % 64), float(v % 32)});
        // The casts keep the low 8 bits: vertex 100 gives 100, then 300 - 256 = 44, then the
        // constants 90 and 255.
        data.colorNormals.insert(data.colorNormals.end(), {uint8_t(v), uint8_t(v * 3), uint8_t(90), uint8_t(255)});
        data.viewProjIndices.push_back(0);
        data.worldIndices.push_back(0);
        data.fogIndices.push_back(1);
        // Every vertex uses the lights from index 0 on, four of them, which is the whole rspLights
        // list below.
        data.lightIndices.push_back(0);
        data.lightCounts.push_back(4);
        data.lookAtIndices.push_back(0);
    }
    data.rspViewports = {{{160, 120, 0.5f}, {160, 120, 0.5f}}};
    data.rspFogs = {{500.0f, -100.0f}};
    // The three directions have length 1, for example 0.6² + 0.8² = 1. The last entry has no
    // direction, only a colour: it is the ambient light.
    data.rspLights = {{{0, 0.6f, 0.8f}, {0.5f, 0.4f, 0.3f}, {}, 0, 0, 0},
                      {{0.6f, 0.8f, 0}, {0.2f, 0.4f, 0.3f}, {}, 0, 0, 0},
                      {{0.8f, 0, 0.6f}, {0.3f, 0.1f, 0.3f}, {}, 0, 0, 0},
                      {{}, {0.1f, 0.1f, 0.1f}, {}, 0, 0, 0}};
    // The same 16 floats serve below as both the view-projection and the world transform, each
    // buffer holding a single matrix, to which index 0 of every vertex refers.
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.02f, -1, 0, 0, -20, 0};

    DrawBuffers drawBuffers;
    // Creates a buffer, copies size bytes into it and adds one formatted view per listed format.
    // The buffer is placed in the upload heap although the member is called defaultBuffer, so the
    // bytes can be written through map and no GPU upload has to be recorded before the pass.
    auto fill = [&](DrawBuffers::Index index, const void *bytes, uint64_t size, std::initializer_list<RenderFormat> formats) {
        BufferPair &pair = drawBuffers[index];
        RenderBufferDesc desc;
        // Small inputs get at least 256 bytes: the fog data has 8. Only size bytes are copied, so
        // the source need not be padded.
        desc.size = std::max<uint64_t>(256, size);
        desc.heapType = RenderHeapType::UPLOAD;
        // The formatted flag is added only if views follow; the structured inputs pass an empty
        // list and get plain storage.
        desc.flags = RenderBufferFlag::STORAGE | (formats.size() > 0 ? RenderBufferFlags(RenderBufferFlag::FORMATTED) : 0u);
        pair.defaultBuffer = device->createBuffer(desc);
        std::memcpy(pair.defaultBuffer->map(), bytes, size);
        pair.defaultBuffer->unmap();
        for (RenderFormat format : formats) pair.formattedViews.push_back(pair.defaultBuffer->createBufferFormattedView(format));
    };
    fill(DrawBuffers::PositionsBuffer, data.positions.data(), data.positions.size() * 2, {RenderFormat::R16_SINT});
    fill(DrawBuffers::PositionDeltasBuffer, data.positionDeltas.data(), data.positionDeltas.size() * 2, {RenderFormat::R16_SINT});
    fill(DrawBuffers::TexcoordsBuffer, data.texcoords.data(), data.texcoords.size() * 4, {RenderFormat::R32_FLOAT});
    // Two views over the same bytes, because they can be read as unsigned colours or as signed
    // normals.
    fill(DrawBuffers::ColorNormalsBuffer, data.colorNormals.data(), data.colorNormals.size(), {RenderFormat::R8_UINT, RenderFormat::R8_SINT});
    fill(DrawBuffers::ViewProjIndicesBuffer, data.viewProjIndices.data(), Vertices * 2, {RenderFormat::R16_UINT});
    fill(DrawBuffers::WorldIndicesBuffer, data.worldIndices.data(), Vertices * 2, {RenderFormat::R16_UINT});
    fill(DrawBuffers::FogIndicesBuffer, data.fogIndices.data(), Vertices * 2, {RenderFormat::R16_UINT});
    fill(DrawBuffers::LightIndicesBuffer, data.lightIndices.data(), Vertices * 2, {RenderFormat::R16_UINT});
    fill(DrawBuffers::LightCountsBuffer, data.lightCounts.data(), Vertices, {RenderFormat::R8_UINT});
    fill(DrawBuffers::LookAtIndicesBuffer, data.lookAtIndices.data(), Vertices * 2, {RenderFormat::R16_UINT});
    const uint32_t noModification[2] = {};
    fill(DrawBuffers::ModifyPositionsBuffer, noModification, sizeof(noModification), {RenderFormat::R32_UINT});
    // The literal sizes here and for the lights must match the structures: six floats make 24
    // bytes, and a light's twelve 4-byte values make 48.
    fill(DrawBuffers::RSPViewportsBuffer, data.rspViewports.data(), data.rspViewports.size() * 24, {});
    fill(DrawBuffers::RSPFogsBuffer, data.rspFogs.data(), 8, {});
    fill(DrawBuffers::RSPLightsBuffer, data.rspLights.data(), data.rspLights.size() * 48, {});
    const interop::RSPLookAt lookAt = {};
    fill(DrawBuffers::RSPLookAtsBuffer, &lookAt, sizeof(lookAt), {});
    fill(DrawBuffers::ViewProjTransformsBuffer, matrix, sizeof(matrix), {});
    fill(DrawBuffers::WorldTransformsBuffer, matrix, sizeof(matrix), {});

    OutputBuffers outputBuffers;
    // Bytes per output for one run, 16, 8 and 16 per vertex: 320,000, 160,000 and 320,000.
    const uint64_t sizes[3] = {16ull * Vertices, 8ull * Vertices, 16ull * Vertices};
    for (uint32_t i = 0; i < 3; i++) {
        RenderBufferDesc desc;
        desc.size = sizes[i];
        desc.heapType = RenderHeapType::DEFAULT;
        desc.flags = RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS;
        outputBuffers.buffers[i].buffer = device->createBuffer(desc);
        outputBuffers.buffers[i].capacity = desc.size;
    }
    RenderBufferDesc copyDesc;
    // The reference copies the sum of the three outputs, 800,000 bytes or 40 per vertex, in a
    // single command.
    copyDesc.size = sizes[0] + sizes[1] + sizes[2];
    copyDesc.heapType = RenderHeapType::DEFAULT;
    copyDesc.flags = RenderBufferFlag::STORAGE;
    // The source is never filled, since only the amount of bytes copied matters.
    std::unique_ptr<RenderBuffer> source = device->createBuffer(copyDesc);
    std::unique_ptr<RenderBuffer> destination = device->createBuffer(copyDesc);

    RSPProcessor rsp(device.get());
    double passSeconds = 0, copySeconds = 0;
    for (uint32_t r = 0; r < runs; r++) {
        // Every run starts again with empty outputs, so buffers sized for one run are enough for
        // all of them.
        for (ComputedBuffer &out : outputBuffers.buffers) out.fillMark = 0;
        // Runs before the clock is read, so the measured span covers recording and execution of
        // the pass but not this preparation.
        rsp.process({&worker, &data, &drawBuffers, &outputBuffers, 0.0f, 1.0f});
        double start = wallSeconds();
        {
            // The inner braces end the life of execution before the clock is read again, so what
            // its destructor does counts as part of the pass. The copy below is framed in the same
            // way to be comparable.
            RenderWorkerExecution execution(&worker);
            rsp.recordCommandList(&worker, &library, &outputBuffers);
        }
        passSeconds += wallSeconds() - start;
        start = wallSeconds();
        {
            RenderWorkerExecution execution(&worker);
            worker.commandList->copyBuffer(destination.get(), source.get());
        }
        copySeconds += wallSeconds() - start;
    }
    const double vertices = double(Vertices) * runs;
    // With 50 runs the total is 1 million vertices, so 0.2 seconds would be exactly 5 million/s.
    // The ratio is copy time over pass time and falls below 1 when the pass is slower than the
    // copy.
    std::printf("RSP pass, 20,000 vertices, four lights: %.2f million vertices/s (target >= 5); reference GPU copy of the output bytes "
                "%.2f million vertices' worth/s; ratio %.2f\n",
                vertices / passSeconds * 1e-6, vertices / copySeconds * 1e-6, copySeconds / passSeconds);
}

} // namespace

int main(int argc, char **argv) {
    // An argument that doesn't start with a number is parsed as 0, not as the default; only a
    // missing argument gives 100.
    const uint32_t count = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 100;
    // The only one of the three that needs no Vulkan device, so it gives its result on any
    // machine.
    benchmarkSubmitLookup();
    benchmarkSpecialization(count);
    benchmarkRSP(argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 50);
    return 0;
}
