/*
 * Builds the general raster pipelines, one for each mix of depth compare, depth write and coverage
 * add, plus three pipelines that blend dither noise. The constructor makes the shaders and the
 * shared layout, deals the pipeline records out to threads and builds the noise pipelines itself.
 * Each thread stores its results and sets a bit in readyPipelines under firstPipelineMutex, and
 * waitForPipelines sleeps until the bits it was given are set. Joining the threads also frees the
 * records and shaders they used, so it has to come after the last creation. A caller waits for a
 * pipeline before fetching it with getPipeline.
 */
#include "gleam_raster_shader_uber.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "gleam_descriptor_sets.hpp"
#include "gleam_rhi_builders.hpp"
#include "gleam_shader_blobs.hpp"

namespace Gleam {

// The order of the addDescriptorSet calls fixes the set numbers: common is 0, the two texture sets
// are 1 and 2, and the framebuffer set is 3. The compilation threads of the shader cache build
// their own pipelines with this same layout, so a change here reaches those shaders and the noise
// pipelines too.
void RasterShaderUber::buildPipelineLayout(RenderPipelineLayoutBuilder &builder, const ShaderLibrary &shaderLibrary, bool raytracing) {
    builder.begin();
    builder.addPushConstant(0, 0, sizeof(RasterParams), RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL);
    builder.addDescriptorSet(FramebufferRendererDescriptorCommonSet(shaderLibrary.samplerLibrary, raytracing, nullptr));
    builder.addDescriptorSet(FramebufferRendererDescriptorTextureSet(nullptr, FramebufferRendererDescriptorTextureSet::MaxTextures));
    builder.addDescriptorSet(FramebufferRendererDescriptorTextureSet(nullptr, FramebufferRendererDescriptorTextureSet::MaxTextures));
    builder.addDescriptorSet(FramebufferRendererDescriptorFramebufferSet(nullptr));
    builder.end();
}

// Deals the indices out in turn. With 8 pipelines and 3 threads the lists are {0, 3, 6}, {1, 4, 7}
// and {2, 5}. A count of 0 is treated as 1, and there are no more lists than pipelines, so no
// thread starts with an empty one.
std::vector<std::vector<uint32_t>> RasterShaderUber::pipelineLists(uint32_t threadCount) {
    threadCount = std::max(threadCount, 1u);
    const uint32_t listCount = std::min(threadCount, PipelineCount);
    std::vector<std::vector<uint32_t>> lists(listCount);
    uint32_t j = 0;
    for (uint32_t i = 0; i < PipelineCount; i++) {
        lists[j].push_back(i);
        j = (j + 1) % listCount;
    }
    return lists;
}

// One bit for each flag: zCmp with cvgAdd gives 1 + 4 = 5. The constructor decodes the same bits
// from the record number, so both must change together.
uint32_t RasterShaderUber::pipelineStateIndex(bool zCmp, bool zUpd, bool cvgAdd) { return uint32_t(zCmp) + 2 * uint32_t(zUpd) + 4 * uint32_t(cvgAdd); }

RasterShaderUber::RasterShaderUber(RenderDevice *device, RenderShaderFormat shaderFormat, const RenderMultisampling &multisampling,
                                   const ShaderLibrary *shaderLibrary, uint32_t threadCount) {
    // Other formats get no general or noise pipelines and no layout. Setting pipelinesCreated
    // makes both wait methods return at once instead of waiting for bits that no thread will set.
    if (shaderFormat != RenderShaderFormat::SPIRV && shaderFormat != RenderShaderFormat::METAL) {
        pipelinesCreated = true;
        return;
    }
    const RenderShaderFormat format = shaderFormat;
    const ShaderBlob vertexBlob = rasterProgramBlob(RasterProgram::VSDynamic, format);
    const ShaderBlob pixelBlob = rasterProgramBlob(multisampling.sampleCount > 1 ? RasterProgram::PSDynamicMS : RasterProgram::PSDynamic, format);
    vertexShader = device->createShader(vertexBlob.data, vertexBlob.size, "VSMain", format);
    pixelShader = device->createShader(pixelBlob.data, pixelBlob.size, "PSMain", format);

    RenderPipelineLayoutBuilder layoutBuilder;
    buildPipelineLayout(layoutBuilder, *shaderLibrary, device->getCapabilities().raytracing);
    pipelineLayout = layoutBuilder.create(device);

    // Record i goes to list i mod the list count, so record 0 heads list 0.
    const std::vector<std::vector<uint32_t>> lists = pipelineLists(threadCount);
    // All lists are filled before the first thread starts, because the threads read them without a
    // lock. The records hold plain pointers to the layout and shaders, which therefore have to
    // outlive the threads.
    pipelineThreadCreations.resize(lists.size());
    for (size_t k = 0; k < lists.size(); k++) {
        for (uint32_t i : lists[k]) {
            RasterShader::PipelineCreation creation;
            creation.device = device;
            creation.pipelineLayout = pipelineLayout.get();
            creation.vertexShader = vertexShader.get();
            creation.pixelShader = pixelShader.get();
            creation.alphaBlend = true;
            creation.culling = false;
            creation.depthClamp = true;
            // Undoes pipelineStateIndex: record 6 has zCmp off and zUpd and cvgAdd on, which maps
            // back to 0 + 2 + 4 = 6.
            creation.zCmp = (i & 1) != 0;
            creation.zUpd = (i & 2) != 0;
            creation.cvgAdd = (i & 4) != 0;
            creation.usesHDR = shaderLibrary->usesHDR;
            creation.multisampling = multisampling;
            pipelineThreadCreations[k].push_back(creation);
        }
    }
    for (uint32_t k = 0; k < uint32_t(lists.size()); k++) {
        pipelineThreads.push_back(std::make_unique<std::thread>(&RasterShaderUber::threadCreatePipelines, this, k));
    }

    // The dither-noise pipelines, on this thread while the others work.
    const ShaderBlob noiseBlobs[3] = {
        selectShaderBlob(format, PostBlendDitherNoiseAddPSBlobSPIRV, PostBlendDitherNoiseAddPSBlobSPIRVSize, PostBlendDitherNoiseAddPSBlobMSL,
                         PostBlendDitherNoiseAddPSBlobMSLSize),
        selectShaderBlob(format, PostBlendDitherNoiseSubPSBlobSPIRV, PostBlendDitherNoiseSubPSBlobSPIRVSize, PostBlendDitherNoiseSubPSBlobMSL,
                         PostBlendDitherNoiseSubPSBlobMSLSize),
        selectShaderBlob(format, PostBlendDitherNoiseSubNegativePSBlobSPIRV, PostBlendDitherNoiseSubNegativePSBlobSPIRVSize,
                         PostBlendDitherNoiseSubNegativePSBlobMSL, PostBlendDitherNoiseSubNegativePSBlobMSLSize),
    };
    // The blobs, pipelines and blend operations are matched by position, so the three arrays must
    // keep the same order.
    std::unique_ptr<RenderPipeline> *noisePipelines[3] = {&postBlendDitherNoiseAddPipeline, &postBlendDitherNoiseSubPipeline,
                                                           &postBlendDitherNoiseSubNegativePipeline};
    const RenderBlendOperation noiseOperations[3] = {RenderBlendOperation::ADD, RenderBlendOperation::REV_SUBTRACT, RenderBlendOperation::REV_SUBTRACT};
    for (uint32_t n = 0; n < 3; n++) {
        const std::unique_ptr<RenderShader> noiseShader = device->createShader(noiseBlobs[n].data, noiseBlobs[n].size, "PSMain", format);
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = pipelineLayout.get();
        desc.vertexShader = vertexShader.get();
        desc.pixelShader = noiseShader.get();
        desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
        desc.cullMode = RenderCullMode::NONE;
        desc.depthEnabled = false;
        desc.depthWriteEnabled = false;
        desc.depthClipEnabled = false;
        desc.depthTargetFormat = RenderFormat::D32_FLOAT;
        desc.inputSlots = RasterVertexInput::slots;
        desc.inputSlotsCount = RasterVertexInput::SlotCount;
        desc.inputElements = RasterVertexInput::elements;
        desc.inputElementsCount = RasterVertexInput::SlotCount;
        desc.multisampling = multisampling;
        desc.renderTargetFormat[0] = shaderLibrary->colorFormat();
        desc.renderTargetCount = 1;
        RenderBlendDesc &blend = desc.renderTargetBlend[0];
        blend.blendEnabled = true;
        // Colour becomes target plus noise, or target minus noise with REV_SUBTRACT. The alpha
        // factors of zero and one leave the target's alpha as it was.
        blend.srcBlend = RenderBlend::ONE;
        blend.dstBlend = RenderBlend::ONE;
        blend.blendOp = noiseOperations[n];
        blend.srcBlendAlpha = RenderBlend::ZERO;
        blend.dstBlendAlpha = RenderBlend::ONE;
        blend.blendOpAlpha = RenderBlendOperation::ADD;
        blend.renderTargetWriteMask = RenderColorWriteEnable::ALL;
        *noisePipelines[n] = device->createGraphicsPipeline(desc);
    }
}

// The threads are stopped and joined first, since they write into the pipelines array and use the
// layout that is released below.
RasterShaderUber::~RasterShaderUber() {
    stop();
    waitForPipelineCreation();
    for (std::unique_ptr<RenderPipeline> &pipeline : pipelines) pipeline.reset();
    postBlendDitherNoiseAddPipeline.reset();
    postBlendDitherNoiseSubPipeline.reset();
    postBlendDitherNoiseSubNegativePipeline.reset();
    pipelineLayout.reset();
}

void RasterShaderUber::threadCreatePipelines(uint32_t threadIndex) {
    // Thread 0 has record 0 at the head of its list. The other threads hold back until that
    // pipeline has been attempted, or until stop is called.
    if (threadIndex != 0) {
        std::unique_lock lock(firstPipelineMutex);
        firstPipelineCondition.wait(lock, [this] { return (readyPipelines & 1u) != 0 || stopping; });
    }
    // A back-end that throws leaves the pipeline null: nothing may wait for it forever.
    auto create = [](const RasterShader::PipelineCreation &creation, uint32_t index) {
        try {
            return RasterShader::createPipeline(creation);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "Uber pipeline %u could not be created: %s\n", index, error.what());
        } catch (...) {
            std::fprintf(stderr, "Uber pipeline %u could not be created.\n", index);
        }
        return std::unique_ptr<RenderPipeline>();
    };
    for (const RasterShader::PipelineCreation &creation : pipelineThreadCreations[threadIndex]) {
        // Checked between pipelines, so one already being created is finished. The bits of those
        // skipped stay clear.
        if (stopping) {
            break;
        }
        const uint32_t index = pipelineStateIndex(creation.zCmp, creation.zUpd, creation.cvgAdd);
        if (index == 0) {
            // Pipeline 0 is created with the mutex held, so stop and waitForPipelines can block
            // here until it is done. The other branch creates outside the lock, which lets the
            // threads work in parallel, and locks just to store the result.
            std::lock_guard lock(firstPipelineMutex);
            pipelines[0] = create(creation, 0);
            readyPipelines |= 1u;
        } else {
            std::unique_ptr<RenderPipeline> pipeline = create(creation, index);
            std::lock_guard lock(firstPipelineMutex);
            pipelines[index] = std::move(pipeline);
            // The bit is set even when creation failed and the pointer is null: it means
            // attempted, not usable.
            readyPipelines |= 1u << index;
        }
        firstPipelineCondition.notify_all();
    }
}

// Asks the threads to end but does not join them. It also releases callers of waitForPipelines,
// whose pipelines may then be missing.
void RasterShaderUber::stop() {
    stopping = true;
    {
        // Taken once, so that a thread between its check and its wait cannot miss the wake-up.
        std::lock_guard lock(firstPipelineMutex);
    }
    firstPipelineCondition.notify_all();
}

// Bit i of the mask stands for pipeline index i, so 0b100001 waits for pipelines 0 and 5. Bits
// outside AllPipelines are dropped, as waiting for them would not end.
void RasterShaderUber::waitForPipelines(uint32_t mask) {
    mask &= AllPipelines;
    if (mask == 0 || pipelinesCreated.load(std::memory_order_acquire)) {
        return;
    }
    bool all = false;
    {
        std::unique_lock lock(firstPipelineMutex);
        firstPipelineCondition.wait(lock, [&] { return (readyPipelines & mask) == mask || stopping; });
        all = readyPipelines == AllPipelines;
    }
    // Every thread has made its last pipeline: joining them costs nothing now.
    if (all) {
        waitForPipelineCreation();
    }
}

void RasterShaderUber::waitForPipelineCreation() {
    if (pipelinesCreated.load(std::memory_order_acquire)) {
        return;
    }
    // Several callers may arrive together: the first one joins, the rest block here and then find
    // pipelinesCreated set by the second check. A thread can be joined just once.
    std::lock_guard join(joinMutex);
    if (pipelinesCreated.load(std::memory_order_relaxed)) {
        return;
    }
    for (std::unique_ptr<std::thread> &thread : pipelineThreads) {
        thread->join();
        thread.reset();
    }
    pipelineThreads.clear();
    pipelineThreadCreations.clear();
    // The creation records pointed at these shaders, so they can go once the threads have ended.
    vertexShader.reset();
    pixelShader.reset();
    // Stored last, with release order, so that a caller that reads true without taking a lock also
    // sees the finished pipelines.
    pipelinesCreated.store(true, std::memory_order_release);
}

// Neither waits nor locks, so the caller must have waited for this index first. The result is null
// when creation failed, was stopped, or the shader format has no general pipelines.
const RenderPipeline *RasterShaderUber::getPipeline(bool zCmp, bool zUpd, bool cvgAdd) const { return pipelines[pipelineStateIndex(zCmp, zUpd, cvgAdd)].get(); }

} // namespace Gleam
