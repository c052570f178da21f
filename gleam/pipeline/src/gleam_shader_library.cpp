#include "gleam_shader_library.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "gleam_descriptor_sets.hpp"
#include "gleam_framebuffer_changes.hpp"
#include "gleam_rhi_builders.hpp"
#include "gleam_shader_blobs.hpp"

namespace Gleam {

ShaderBlob selectShaderBlob(RenderShaderFormat format, const uint8_t *spirv, uint64_t spirvSize, const uint8_t *msl, uint64_t mslSize) {
    switch (format) {
    case RenderShaderFormat::SPIRV:
        return {spirv, spirvSize};
    case RenderShaderFormat::METAL:
        return {msl, mslSize};
    default:
        return {};
    }
}

namespace {

#define SV_SHADER_BLOB(format, name) selectShaderBlob(format, name##BlobSPIRV, name##BlobSPIRVSize, name##BlobMSL, name##BlobMSLSize)

// What every pipeline of one setup call shares.
struct PipelineFactory {
    RenderDevice *device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;
    std::unique_ptr<RenderShader> fullScreenShader;

    PipelineFactory(RenderInterface *renderInterface, RenderDevice *device) : device(device) {
        format = renderInterface->getCapabilities().shaderFormat;
        const ShaderBlob blob = SV_SHADER_BLOB(format, FullScreenVS);
        fullScreenShader = device->createShader(blob.data, blob.size, "VSMain", format);
    }

    std::unique_ptr<RenderPipelineLayout> layout(RenderPipelineLayoutBuilder &builder) const {
        builder.end();
        return builder.create(device);
    }

    void compute(const ShaderBlob &blob, RenderPipelineLayoutBuilder &builder, uint32_t x, uint32_t y, uint32_t z, std::unique_ptr<RenderPipeline> &pipeline,
                 std::unique_ptr<RenderPipelineLayout> &pipelineLayout) const {
        pipelineLayout = layout(builder);
        const std::unique_ptr<RenderShader> shader = device->createShader(blob.data, blob.size, "CSMain", format);
        RenderComputePipelineDesc desc;
        desc.pipelineLayout = pipelineLayout.get();
        desc.computeShader = shader.get();
        desc.threadGroupSizeX = x;
        desc.threadGroupSizeY = y;
        desc.threadGroupSizeZ = z;
        pipeline = device->createComputePipeline(desc);
    }

    // A full-screen pass: no vertex input, triangle list, no culling, one colour target with all
    // channels written. adjust changes the description before creation.
    template <typename Adjust>
    void graphics(const ShaderBlob &pixelBlob, RenderPipelineLayoutBuilder &builder, RenderFormat targetFormat, const RenderMultisampling &multisampling,
                  Adjust adjust, std::unique_ptr<RenderPipeline> &pipeline, std::unique_ptr<RenderPipelineLayout> &pipelineLayout) const {
        pipelineLayout = layout(builder);
        const std::unique_ptr<RenderShader> pixelShader = device->createShader(pixelBlob.data, pixelBlob.size, "PSMain", format);
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = pipelineLayout.get();
        desc.vertexShader = fullScreenShader.get();
        desc.pixelShader = pixelShader.get();
        desc.multisampling = multisampling;
        desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
        desc.cullMode = RenderCullMode::NONE;
        desc.renderTargetFormat[0] = targetFormat;
        desc.renderTargetBlend[0] = RenderBlendDesc();
        desc.renderTargetCount = 1;
        desc.logicOpEnabled = false;
        desc.alphaToCoverageEnabled = false;
        adjust(desc);
        pipeline = device->createGraphicsPipeline(desc);
    }

    void graphics(const ShaderBlob &pixelBlob, RenderPipelineLayoutBuilder &builder, RenderFormat targetFormat, const RenderMultisampling &multisampling,
                  std::unique_ptr<RenderPipeline> &pipeline, std::unique_ptr<RenderPipelineLayout> &pipelineLayout) const {
        graphics(pixelBlob, builder, targetFormat, multisampling, [](RenderGraphicsPipelineDesc &) {}, pipeline, pipelineLayout);
    }
};

// Source alpha over the target; alpha accumulates.
RenderBlendDesc alphaBlend() {
    RenderBlendDesc blend;
    blend.blendEnabled = true;
    blend.srcBlend = RenderBlend::SRC_ALPHA;
    blend.dstBlend = RenderBlend::INV_SRC_ALPHA;
    blend.blendOp = RenderBlendOperation::ADD;
    blend.srcBlendAlpha = RenderBlend::ONE;
    blend.dstBlendAlpha = RenderBlend::INV_SRC_ALPHA;
    blend.blendOpAlpha = RenderBlendOperation::ADD;
    return blend;
}

// Depth test on, always passing, depth written.
void depthAlways(RenderGraphicsPipelineDesc &desc) {
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    desc.depthEnabled = true;
    desc.depthFunction = RenderComparisonFunction::ALWAYS;
    desc.depthWriteEnabled = true;
}

RenderPipelineLayoutBuilder startLayout(uint32_t pushConstantSize = 0, RenderShaderStageFlags stage = RenderShaderStageFlag::NONE) {
    RenderPipelineLayoutBuilder builder;
    builder.begin();
    if (pushConstantSize > 0) {
        builder.addPushConstant(0, 0, pushConstantSize, stage);
    }
    return builder;
}

constexpr RenderShaderStageFlags Compute = RenderShaderStageFlag::COMPUTE;
constexpr RenderShaderStageFlags Pixel = RenderShaderStageFlag::PIXEL;

// A set description made on the spot by a function that adds its ranges.
template <typename Ranges> uint32_t addSet(RenderPipelineLayoutBuilder &layout, Ranges ranges) {
    RenderDescriptorSetBuilder set;
    set.begin();
    ranges(set);
    set.end();
    return layout.addDescriptorSet(set);
}


// The passes of one setup call, each a job that builds its layout, shaders and pipeline into its
// own members. run starts them in the order they were added, on the calling thread and up to
// threadCount - 1 more, and returns once every job has ended; the first exception a job threw is
// thrown again then, after the others ended, so a failing pass never leaves a thread behind.
class PipelineJobs {
public:
    void add(std::function<void()> job) { jobs.push_back(std::move(job)); }

    void run(uint32_t threadCount) {
        std::atomic<size_t> next{0};
        std::mutex errorMutex;
        std::exception_ptr error;
        auto work = [&] {
            for (size_t i = next.fetch_add(1); i < jobs.size(); i = next.fetch_add(1)) {
                try {
                    jobs[i]();
                } catch (...) {
                    std::lock_guard lock(errorMutex);
                    if (error == nullptr) error = std::current_exception();
                }
            }
        };
        const size_t helpers = std::min<size_t>(std::max(threadCount, 1u) - 1, jobs.empty() ? 0 : jobs.size() - 1);
        std::vector<std::thread> threads;
        threads.reserve(helpers);
        for (size_t t = 0; t < helpers; t++) {
            try {
                threads.emplace_back(work);
            } catch (const std::system_error &) {
                // No more threads to be had: the ones running take the rest.
                break;
            }
        }
        work();
        for (std::thread &thread : threads) thread.join();
        if (error != nullptr) std::rethrow_exception(error);
    }

private:
    std::vector<std::function<void()>> jobs;
};

// Adds the time from its making to its end to a counter.
class WaitTimer {
public:
    explicit WaitTimer(std::atomic<uint64_t> &total) : total(total), start(std::chrono::steady_clock::now()) {}
    ~WaitTimer() {
        const auto waited = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        total.fetch_add(uint64_t(waited.count()), std::memory_order_relaxed);
    }

private:
    std::atomic<uint64_t> &total;
    std::chrono::steady_clock::time_point start;
};

} // namespace

ShaderLibrary::ShaderLibrary(bool usesHDR, bool usesHardwareResolve, uint32_t pipelineThreadCount)
    : usesHDR(usesHDR), usesHardwareResolve(usesHardwareResolve), pipelineThreadCount(pipelineThreadCount) {}

ShaderLibrary::~ShaderLibrary() = default;

void ShaderLibrary::setupCommonShaders(RenderInterface *renderInterface, RenderDevice *device) {
    const WaitTimer timer(waitedNanoseconds);
    const PipelineFactory factory(renderInterface, device);
    const RenderShaderFormat format = factory.format;
    createSamplerSet(device, samplerLibrary.nearest, RenderFilter::NEAREST, false);
    createSamplerSet(device, samplerLibrary.linear, RenderFilter::LINEAR, true);

    const RenderMultisampling oneSample;
    PipelineJobs jobs;
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(BicubicCB), Compute);
        layout.addDescriptorSet(BicubicScalingDescriptorSet(samplerLibrary, nullptr));
        factory.compute(SV_SHADER_BLOB(format, BicubicScalingCS), layout, 8, 8, 1, bicubicScalingPipeline, bicubicScalingLayout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(BoxFilterCB), Compute);
        layout.addDescriptorSet(BoxFilterDescriptorSet(nullptr));
        factory.compute(SV_SHADER_BLOB(format, BoxFilterCS), layout, 8, 8, 1, boxFilterPipeline, boxFilterLayout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout();
        layout.addDescriptorSet(RaytracingComposeDescriptorSet(samplerLibrary, nullptr));
        factory.graphics(SV_SHADER_BLOB(format, ComposePS), layout, RenderFormat::R32G32B32A32_FLOAT, oneSample,
                         [](RenderGraphicsPipelineDesc &desc) { desc.renderTargetBlend[0] = alphaBlend(); }, composePipeline, composeLayout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout();
        factory.compute(SV_SHADER_BLOB(format, IdleCS), layout, 1, 1, 1, idlePipeline, idleLayout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout();
        layout.addDescriptorSet(FramebufferClearChangesDescriptorSet(nullptr));
        factory.compute(SV_SHADER_BLOB(format, FbChangesClearCS), layout, 1, 1, 1, fbChangesClearPipeline, fbChangesClearLayout);
    });
    for (const bool full : {false, true}) {
        jobs.add([&, full] {
            RenderPipelineLayoutBuilder layout = startLayout(sizeof(FbCommonCB), Compute);
            layout.addDescriptorSet(FramebufferReadChangesDescriptorBufferSet(nullptr));
            layout.addDescriptorSet(FramebufferReadChangesDescriptorChangesSet(nullptr));
            if (full) {
                factory.compute(SV_SHADER_BLOB(format, FbReadAnyFullCS), layout, 8, 8, 1, fbReadAnyFullPipeline, fbReadAnyFullLayout);
            } else {
                factory.compute(SV_SHADER_BLOB(format, FbReadAnyChangesCS), layout, 8, 8, 1, fbReadAnyChangesPipeline, fbReadAnyChangesLayout);
            }
        });
    }
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(FbReinterpretCB), Compute);
        layout.addDescriptorSet(ReinterpretDescriptorSet(nullptr));
        factory.compute(SV_SHADER_BLOB(format, FbReinterpretCS), layout, 8, 8, 1, fbReinterpretPipeline, fbReinterpretLayout);
    });
    const struct {
        ShaderBlob blob;
        std::unique_ptr<RenderPipeline> &pipeline;
        std::unique_ptr<RenderPipelineLayout> &layout;
    } writes[] = {
        {SV_SHADER_BLOB(format, FbWriteColorCS), fbWriteColorPipeline, fbWriteColorLayout},
        {SV_SHADER_BLOB(format, FbWriteDepthCS), fbWriteDepthPipeline, fbWriteDepthLayout},
        {SV_SHADER_BLOB(format, FbWriteDepthCSMS), fbWriteDepthMSPipeline, fbWriteDepthMSLayout},
    };
    for (const auto &write : writes) {
        jobs.add([&] {
            RenderPipelineLayoutBuilder layout = startLayout(sizeof(FbWriteCB), Compute);
            layout.addDescriptorSet(FramebufferWriteDescriptorBufferSet(nullptr));
            layout.addDescriptorSet(FramebufferWriteDescriptorTextureSet(nullptr));
            factory.compute(write.blob, layout, 8, 8, 1, write.pipeline, write.layout);
        });
    }
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(TextureCB), Compute);
        layout.addDescriptorSet(GaussianFilterDescriptorSet(samplerLibrary, nullptr));
        factory.compute(SV_SHADER_BLOB(format, GaussianFilterRGB3x3CS), layout, 8, 8, 1, gaussianFilterRGB3x3Pipeline, gaussianFilterRGB3x3Layout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(HistogramAverageCB), Compute);
        addSet(layout, [](RenderDescriptorSetBuilder &set) {
            set.addByteAddressBuffer(1);
            set.addReadWriteTexture(2);
        });
        factory.compute(SV_SHADER_BLOB(format, HistogramAverageCS), layout, 8, 8, 1, histogramAveragePipeline, histogramAverageLayout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout();
        addSet(layout, [](RenderDescriptorSetBuilder &set) { set.addReadWriteByteAddressBuffer(0); });
        factory.compute(SV_SHADER_BLOB(format, HistogramClearCS), layout, 8, 8, 1, histogramClearPipeline, histogramClearLayout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(HistogramSetCB), Compute);
        addSet(layout, [](RenderDescriptorSetBuilder &set) { set.addReadWriteTexture(1); });
        factory.compute(SV_SHADER_BLOB(format, HistogramSetCS), layout, 1, 1, 1, histogramSetPipeline, histogramSetLayout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(LuminanceHistogramCB), Compute);
        addSet(layout, [](RenderDescriptorSetBuilder &set) {
            set.addTexture(1);
            set.addReadWriteByteAddressBuffer(2);
        });
        factory.compute(SV_SHADER_BLOB(format, LuminanceHistogramCS), layout, 8, 8, 1, luminanceHistogramPipeline, luminanceHistogramLayout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(RSPModifyCB), Compute);
        layout.addDescriptorSet(RSPModifyDescriptorSet(nullptr));
        factory.compute(SV_SHADER_BLOB(format, RSPModifyCS), layout, 64, 1, 1, rspModifyPipeline, rspModifyLayout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(RSPProcessCB), Compute);
        layout.addDescriptorSet(RSPProcessDescriptorSet(nullptr));
        factory.compute(SV_SHADER_BLOB(format, RSPProcessCS), layout, 64, 1, 1, rspProcessPipeline, rspProcessLayout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(RSPSmoothNormalCB), Compute);
        layout.addDescriptorSet(RSPSmoothNormalDescriptorSet(nullptr));
        factory.compute(SV_SHADER_BLOB(format, RSPSmoothNormalCS), layout, 64, 1, 1, rspSmoothNormalPipeline, rspSmoothNormalLayout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(RSPWorldCB), Compute);
        layout.addDescriptorSet(RSPWorldDescriptorSet(nullptr));
        factory.compute(SV_SHADER_BLOB(format, RSPWorldCS), layout, 64, 1, 1, rspWorldPipeline, rspWorldLayout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(TextureCopyCB), Pixel);
        layout.addDescriptorSet(TextureCopyDescriptorSet(nullptr));
        factory.graphics(SV_SHADER_BLOB(format, TextureCopyPS), layout, colorFormat(), oneSample, textureCopyPipeline, textureCopyLayout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(TextureDecodeCB), Compute);
        layout.addDescriptorSet(TextureDecodeDescriptorSet(nullptr));
        factory.compute(SV_SHADER_BLOB(format, TextureDecodeCS), layout, 8, 8, 1, textureDecodePipeline, textureDecodeLayout);
    });
    const struct {
        ShaderBlob blob;
        const RenderSampler *sampler;
        std::unique_ptr<RenderPipeline> &pipeline;
        std::unique_ptr<RenderPipelineLayout> &layout;
    } videoInterfaces[] = {
        {SV_SHADER_BLOB(format, VideoInterfacePSRegular), samplerLibrary.nearest.borderBorder.get(), videoInterfaceNearestPipeline, videoInterfaceNearestLayout},
        {SV_SHADER_BLOB(format, VideoInterfacePSRegular), samplerLibrary.linear.borderBorder.get(), videoInterfaceLinearPipeline, videoInterfaceLinearLayout},
        {SV_SHADER_BLOB(format, VideoInterfacePSPixel), samplerLibrary.linear.borderBorder.get(), videoInterfacePixelPipeline, videoInterfacePixelLayout},
    };
    for (const auto &videoInterface : videoInterfaces) {
        jobs.add([&] {
            RenderPipelineLayoutBuilder layout = startLayout(sizeof(VideoInterfaceCB), Pixel);
            layout.addDescriptorSet(VideoInterfaceDescriptorSet(videoInterface.sampler, nullptr));
            factory.graphics(videoInterface.blob, layout, RenderFormat::B8G8R8A8_UNORM, oneSample, videoInterface.pipeline, videoInterface.layout);
        });
    }
    jobs.run(pipelineThreadCount);
}

void ShaderLibrary::setupMultisamplingShaders(RenderInterface *renderInterface, RenderDevice *device, const RenderMultisampling &multisampling) {
    const WaitTimer timer(waitedNanoseconds);
    const PipelineFactory factory(renderInterface, device);
    const RenderShaderFormat format = factory.format;
    const RenderMultisampling oneSample;
    const uint32_t sampleCount = multisampling.sampleCount;
    const bool multisampled = sampleCount == 2 || sampleCount == 4 || sampleCount == 8;
    auto bySamples = [&](const ShaderBlob &two, const ShaderBlob &four, const ShaderBlob &eight) {
        return sampleCount == 2 ? two : (sampleCount == 4 ? four : eight);
    };

    PipelineJobs jobs;
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(FbChangesDrawCommonCB), Pixel);
        layout.addDescriptorSet(FramebufferDrawChangesDescriptorSet(nullptr));
        factory.graphics(SV_SHADER_BLOB(format, FbChangesDrawColorPS), layout, colorFormat(), multisampling, fbChangesDrawColorPipeline,
                         fbChangesDrawColorLayout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(FbChangesDrawCommonCB), Pixel);
        layout.addDescriptorSet(FramebufferDrawChangesDescriptorSet(nullptr));
        factory.graphics(SV_SHADER_BLOB(format, FbChangesDrawDepthPS), layout, colorFormat(), multisampling, depthAlways, fbChangesDrawDepthPipeline,
                         fbChangesDrawDepthLayout);
    });

    // The render-target copies: one texture at binding 1 and 4 bytes of pixel push constants.
    auto copyLayout = [] {
        RenderPipelineLayoutBuilder layout = startLayout(sizeof(RenderTargetCopyCB), Pixel);
        addSet(layout, [](RenderDescriptorSetBuilder &set) { set.addTexture(1); });
        return layout;
    };
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = copyLayout();
        factory.graphics(SV_SHADER_BLOB(format, RtCopyDepthToColorPS), layout, colorFormat(), oneSample, rtCopyDepthToColorPipeline, rtCopyDepthToColorLayout);
    });
    if (multisampled) {
        jobs.add([&] {
            RenderPipelineLayoutBuilder layout = copyLayout();
            factory.graphics(bySamples(SV_SHADER_BLOB(format, RtCopyDepthToColor2XPS), SV_SHADER_BLOB(format, RtCopyDepthToColor4XPS),
                                       SV_SHADER_BLOB(format, RtCopyDepthToColor8XPS)),
                             layout, colorFormat(), multisampling, rtCopyDepthToColorMSPipeline, rtCopyDepthToColorMSLayout);
        });
    }
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = copyLayout();
        factory.graphics(SV_SHADER_BLOB(format, RtCopyColorToDepthPS), layout, colorFormat(), oneSample, depthAlways, rtCopyColorToDepthPipeline,
                         rtCopyColorToDepthLayout);
    });
    if (multisampled) {
        jobs.add([&] {
            RenderPipelineLayoutBuilder layout = copyLayout();
            factory.graphics(bySamples(SV_SHADER_BLOB(format, RtCopyColorToDepth2XPS), SV_SHADER_BLOB(format, RtCopyColorToDepth4XPS),
                                       SV_SHADER_BLOB(format, RtCopyColorToDepth8XPS)),
                             layout, colorFormat(), multisampling, depthAlways, rtCopyColorToDepthMSPipeline, rtCopyColorToDepthMSLayout);
        });
    }
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout();
        layout.addDescriptorSet(PostProcessDescriptorSet(samplerLibrary, nullptr));
        factory.graphics(SV_SHADER_BLOB(format, PostProcessPS), layout, colorFormat(), multisampling,
                         [](RenderGraphicsPipelineDesc &desc) { desc.renderTargetBlend[0] = alphaBlend(); }, postProcessPipeline, postProcessLayout);
    });
    jobs.add([&] {
        RenderPipelineLayoutBuilder layout = startLayout();
        layout.addDescriptorSet(FramebufferRendererDescriptorCommonSet(samplerLibrary, device->getCapabilities().raytracing, nullptr));
        const FramebufferRendererDescriptorTextureSet textureSet(nullptr, FramebufferRendererDescriptorTextureSet::MaxTextures);
        layout.addDescriptorSet(textureSet);
        layout.addDescriptorSet(textureSet);
        layout.addDescriptorSet(FramebufferRendererDescriptorFramebufferSet(nullptr));
        factory.graphics(SV_SHADER_BLOB(format, DebugPS), layout, colorFormat(), multisampling,
                         [](RenderGraphicsPipelineDesc &desc) { desc.renderTargetBlend[0] = alphaBlend(); }, debugPipeline, debugLayout);
    });
    const struct {
        ShaderBlob blob;
        std::unique_ptr<RenderPipeline> &pipeline;
        std::unique_ptr<RenderPipelineLayout> &layout;
    } vertexTests[] = {
        {SV_SHADER_BLOB(format, RSPVertexTestZCS), rspVertexTestZPipeline, rspVertexTestZLayout},
        {SV_SHADER_BLOB(format, RSPVertexTestZCSMS), rspVertexTestZMSPipeline, rspVertexTestZMSLayout},
    };
    for (const auto &vertexTest : vertexTests) {
        jobs.add([&] {
            RenderPipelineLayoutBuilder layout = startLayout(sizeof(RSPVertexTestZCB), Compute);
            layout.addDescriptorSet(RSPVertexTestZDescriptorSet(nullptr));
            layout.addDescriptorSet(FramebufferRendererDescriptorFramebufferSet(nullptr));
            factory.compute(vertexTest.blob, layout, 1, 1, 1, vertexTest.pipeline, vertexTest.layout);
        });
    }
    if (multisampled) {
        jobs.add([&] {
            RenderPipelineLayoutBuilder layout = startLayout(sizeof(TextureCopyCB), Pixel);
            addSet(layout, [](RenderDescriptorSetBuilder &set) { set.addTexture(1); });
            factory.graphics(bySamples(SV_SHADER_BLOB(format, TextureResolveSamples2XPS), SV_SHADER_BLOB(format, TextureResolveSamples4XPS),
                                       SV_SHADER_BLOB(format, TextureResolveSamples8XPS)),
                             layout, colorFormat(), oneSample, textureResolvePipeline, textureResolveLayout);
        });
    }
    jobs.run(pipelineThreadCount);
}

} // namespace Gleam
