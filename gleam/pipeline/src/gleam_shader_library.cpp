/*
 * Builds the pipelines and layouts of the fixed passes, on several threads if allowed. Each pass
 * is described by a job queued in a PassSet, and whichever thread claims the job first runs it.
 * The blocking set-up calls run their set to its end before returning. The background set-up
 * starts threads and returns at once, after which a reader that needs an unfinished pass makes it
 * itself or waits for it through finishPassCreation. Time that callers spend in set-up or waiting
 * is added to one shared counter.
 */
#include "gleam_shader_library.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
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

// Picks the shader data for the device's format. The result points at the arrays passed in,
// without copying them; any other format gives an empty blob.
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

// Pastes the name into four symbols, the data and size for each of the two formats, so a new
// shader needs all four.
#define SV_SHADER_BLOB(format, name) selectShaderBlob(format, name##BlobSPIRV, name##BlobSPIRVSize, name##BlobMSL, name##BlobMSLSize)

// Stands in where a pass needs no adjustment. It has the same signature as depthAlways so that a
// conditional can choose between the two.
void noChange(RenderGraphicsPipelineDesc &) {}

// What every pipeline of one setup call shares.
struct PipelineFactory {
    RenderDevice *device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;
    // Shared by the graphics passes of the set. PassSet::tryRun releases it once the last job has
    // run.
    std::unique_ptr<RenderShader> fullScreenShader;

    // The vertex shader is made here, before any thread starts, so the jobs can read it without a
    // lock.
    PipelineFactory(RenderInterface *renderInterface, RenderDevice *device) : device(device) {
        format = renderInterface->getCapabilities().shaderFormat;
        const ShaderBlob blob = SV_SHADER_BLOB(format, FullScreenVS);
        fullScreenShader = device->createShader(blob.data, blob.size, "VSMain", format);
    }

    // Closes the builder that startLayout left open; callers add their sets before this point and
    // not after.
    std::unique_ptr<RenderPipelineLayout> layout(RenderPipelineLayoutBuilder &builder) const {
        builder.end();
        return builder.create(device);
    }

    void compute(const ShaderBlob &blob, RenderPipelineLayoutBuilder &builder, uint32_t x, uint32_t y, uint32_t z, std::unique_ptr<RenderPipeline> &pipeline,
                 std::unique_ptr<RenderPipelineLayout> &pipelineLayout) const {
        // The layout comes first because the pipeline description points at it. Both results go
        // into the caller's pointers, which own them.
        pipelineLayout = layout(builder);
        // Needed just for the creation call, so it is released on return, as is the pixel shader
        // in graphics.
        const std::unique_ptr<RenderShader> shader = device->createShader(blob.data, blob.size, "CSMain", format);
        RenderComputePipelineDesc desc;
        desc.pipelineLayout = pipelineLayout.get();
        desc.computeShader = shader.get();
        // The group size has to match the one declared in the shader; code that dispatches the
        // pass relies on it too.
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
        // Runs last so that it can replace any default set above, such as the blending or the
        // missing depth target.
        adjust(desc);
        pipeline = device->createGraphicsPipeline(desc);
    }

    void graphics(const ShaderBlob &pixelBlob, RenderPipelineLayoutBuilder &builder, RenderFormat targetFormat, const RenderMultisampling &multisampling,
                  std::unique_ptr<RenderPipeline> &pipeline, std::unique_ptr<RenderPipelineLayout> &pipelineLayout) const {
        graphics(pixelBlob, builder, targetFormat, multisampling, noChange, pipeline, pipelineLayout);
    }
};

// Source alpha over the target; alpha accumulates.
RenderBlendDesc alphaBlend() {
    // With a source alpha of 0.5 the colour is half source and half target. Alpha itself becomes
    // source + target * (1 - source), so 0.5 over 0.5 gives 0.75.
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
    // The colour target set up by PipelineFactory::graphics stays in the description beside this
    // depth target.
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    desc.depthEnabled = true;
    desc.depthFunction = RenderComparisonFunction::ALWAYS;
    desc.depthWriteEnabled = true;
}

// Returns a builder that is still open, for the caller to add sets to. A size of 0 means no push
// constants, and the stage is then ignored.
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
    // The set is closed before it joins the layout. Use this for small sets that have no
    // descriptor set class of their own.
    RenderDescriptorSetBuilder set;
    set.begin();
    ranges(set);
    set.end();
    return layout.addDescriptorSet(set);
}


// Adds the time from its making to its end to a counter.
class WaitTimer {
public:
    // Holds a reference, so the counter has to outlive the timer. Several threads may wait at the
    // same time and each adds its own time, so the total can exceed the time that passed.
    explicit WaitTimer(std::atomic<uint64_t> &total) : total(total), start(std::chrono::steady_clock::now()) {}
    ~WaitTimer() {
        const auto waited = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        // Relaxed order is enough for a plain sum that no other data depends on.
        total.fetch_add(uint64_t(waited.count()), std::memory_order_relaxed);
    }

private:
    std::atomic<uint64_t> &total;
    std::chrono::steady_clock::time_point start;
};

using Pipeline = std::unique_ptr<RenderPipeline>;
using Layout = std::unique_ptr<RenderPipelineLayout>;
using PassJob = std::function<void(Pipeline &, Layout &)>;

// A creation moves through these states in order and never back. The step from Queued to Running
// is the claim that lets exactly one thread run the job.
enum : uint32_t { Queued, Running, Made };

} // namespace

// One pass to be made: the job, the two pointers it fills and its progress. In a background set-up
// the pass's objects point here, so it must keep its address and live as long as they may be read.
struct PassCreation {
    ShaderLibrary::PassSet *set = nullptr;
    PassJob job;
    Pipeline *pipeline = nullptr;
    Layout *layout = nullptr;
    std::atomic<uint32_t> state{Queued};
    // Written before the state becomes Made.
    std::exception_ptr error;
};

// The passes of one set-up call in the order they were added; each runs once, on whichever
// thread takes it first: one of the set's own threads, or a reader that needs it. The set-up
// calls run a set to its end before returning; a background set-up's set lives as long as the
// library, since its passes' objects keep pointing at it.
struct ShaderLibrary::PassSet {
    PipelineFactory factory;
    // A deque, because adding at its end leaves the earlier elements where they are. The set's
    // objects keep pointers to them, and an element with an atomic member could not be moved
    // anyway.
    std::deque<PassCreation> creations;
    // Index of the next creation for a worker to take. It runs past the end once the workers find
    // nothing left.
    std::atomic<size_t> next{0};
    // Counts jobs that have not finished running, outside the lock. The separate count made is
    // what waiters check, and it changes later, when the result is published.
    std::atomic<size_t> unmade{0};
    std::atomic<uint64_t> &waited;
    std::mutex mutex;
    std::condition_variable madeCondition;
    // Guarded by mutex.
    size_t made = 0;
    // Kept for finish, which takes it away when reporting. Each creation also keeps its own error
    // for its readers.
    std::exception_ptr firstError;
    std::vector<std::thread> threads;

    PassSet(RenderInterface *renderInterface, RenderDevice *device, std::atomic<uint64_t> &waited) : factory(renderInterface, device), waited(waited) {}

    // In background, the pass's objects wait for this creation when read.
    void add(PassObject<RenderPipeline> &pipeline, PassObject<RenderPipelineLayout> &layout, bool background, PassJob job) {
        // All passes must be added before start, because the workers read the deque and its size
        // without a lock.
        PassCreation &creation = creations.emplace_back();
        creation.set = this;
        creation.job = std::move(job);
        creation.pipeline = &pipeline.owned;
        creation.layout = &layout.owned;
        // Release order lets a reader that sees the pointer also see the fields filled in above. A
        // blocking set-up stores null, since its set is gone by the time anyone reads the pass.
        pipeline.pending.store(background ? &creation : nullptr, std::memory_order_release);
        layout.pending.store(background ? &creation : nullptr, std::memory_order_release);
        unmade.fetch_add(1, std::memory_order_relaxed);
    }

    // Runs the creation unless a thread took it already.
    bool tryRun(PassCreation &creation) {
        // A local copy is needed because a failed exchange overwrites it with the state it found.
        uint32_t queued = Queued;
        if (!creation.state.compare_exchange_strong(queued, Running, std::memory_order_acq_rel)) {
            return false;
        }
        std::exception_ptr error;
        // An exception leaving a worker's function would end the program, so it is stored and
        // thrown again later by finish or by a reader.
        try {
            creation.job(*creation.pipeline, *creation.layout);
        } catch (...) {
            error = std::current_exception();
        }
        // The last pass no longer needs the shared vertex program.
        if (unmade.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // fetch_sub returns the count before the subtraction, so 1 means that no other job is
            // left to use the shader. This has to come before the lock below, since the set may be
            // gone soon after made reaches its total.
            factory.fullScreenShader.reset();
        }
        // Taking the lock before changing the state and the count keeps a waiter from missing the
        // notification between its check and its sleep.
        std::lock_guard lock(mutex);
        creation.error = error;
        if (error != nullptr && firstError == nullptr) {
            firstError = error;
        }
        // Must follow the store of the error: finishPassCreation reads the error without the lock
        // once it sees Made.
        creation.state.store(Made, std::memory_order_release);
        made++;
        // Under the lock: a waiter may end the set as soon as it can take it.
        madeCondition.notify_all();
        return true;
    }

    void work() {
        // Each fetch_add hands out a different index. With 3 creations and two workers, the
        // indices 0, 1 and 2 are shared out, and each worker stops on 3 or more. A creation that a
        // reader has already claimed is passed over by tryRun.
        for (size_t i = next.fetch_add(1); i < creations.size(); i = next.fetch_add(1)) {
            tryRun(creations[i]);
        }
    }

    void start(size_t threadCount) {
        // More threads than passes would find nothing to do. A count of 0 starts none and leaves
        // all the work to finish.
        threadCount = std::min(threadCount, creations.size());
        threads.reserve(threadCount);
        for (size_t t = 0; t < threadCount; t++) {
            try {
                threads.emplace_back([this] { work(); });
            } catch (const std::system_error &) {
                // No more threads to be had: the ones running and the readers take the rest.
                break;
            }
        }
    }

    // Makes what is left here, waits for the passes other threads make and joins them; then
    // throws again the first error, which is reported only once.
    void finish() {
        // The calling thread works as well, so the set completes even if no thread could be
        // started.
        work();
        {
            std::unique_lock lock(mutex);
            // Joining the threads would not be enough, because a reader outside the set may still
            // be running a creation it claimed.
            madeCondition.wait(lock, [this] { return made == creations.size(); });
        }
        for (std::thread &thread : threads) thread.join();
        // With the joined threads gone, a later call of finish or abandon does not join them
        // twice.
        threads.clear();
        std::exception_ptr error;
        {
            std::lock_guard lock(mutex);
            // The swap leaves firstError empty, so another call of finish does not throw the same
            // error again.
            std::swap(error, firstError);
        }
        if (error != nullptr) std::rethrow_exception(error);
    }

    // For the library's end: no thread takes another pass, the ones begun end.
    void abandon() {
        // Workers then get an index past the end and stop after their current job. Creations not
        // yet claimed stay Queued.
        next.store(creations.size());
        for (std::thread &thread : threads) thread.join();
        threads.clear();
    }

    void run(uint32_t threadCount) {
        // The count includes the calling thread: 4 starts three threads and the caller is the
        // fourth. Both 0 and 1 start none.
        start(std::max(threadCount, 1u) - 1);
        finish();
    }
};

// Makes sure that a pass exists before it is read. A finished one costs a single atomic load;
// otherwise the reader runs the job itself if it is still queued, or waits for the thread that has
// it.
void finishPassCreation(PassCreation &creation) {
    // Acquire order pairs with the release store in tryRun, so the pipeline, the layout and the
    // error are visible once Made is seen.
    if (creation.state.load(std::memory_order_acquire) != Made) {
        ShaderLibrary::PassSet &set = *creation.set;
        const WaitTimer timer(set.waited);
        if (!set.tryRun(creation)) {
            std::unique_lock lock(set.mutex);
            // Relaxed is enough here, as the state becomes Made under the same mutex. The
            // condition is shared by the whole set, so a wake-up may be for another pass and the
            // state is checked again.
            set.madeCondition.wait(lock, [&] { return creation.state.load(std::memory_order_relaxed) == Made; });
        }
    }
    // The error stays in the creation, so each later read through this function throws again
    // instead of handing out an unfinished pass.
    if (creation.error != nullptr) {
        std::rethrow_exception(creation.error);
    }
}

namespace {

// The passes that do not depend on the sample count.
void addCommonPasses(ShaderLibrary &library, ShaderLibrary::PassSet &set, bool background) {
    // Jobs can run after this function has returned, so they capture by value: pointers into the
    // set and the library, which outlive them, and copies of the rest.
    const PipelineFactory *factory = &set.factory;
    const RenderShaderFormat format = factory->format;
    const SamplerLibrary *samplers = &library.samplerLibrary;
    const RenderMultisampling oneSample;
    auto add = [&](PassObject<RenderPipeline> &pipeline, PassObject<RenderPipelineLayout> &layout, PassJob job) {
        set.add(pipeline, layout, background, std::move(job));
    };
    add(library.bicubicScalingPipeline, library.bicubicScalingLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout(sizeof(BicubicCB), Compute);
        // The temporary set only adds its ranges to the layout here. Using the same class for the
        // layout and for the set bound at dispatch keeps their bindings in agreement, as with
        // RSPProcessDescriptorSet in RSPProcessor.
        builder.addDescriptorSet(BicubicScalingDescriptorSet(*samplers, nullptr));
        factory->compute(SV_SHADER_BLOB(format, BicubicScalingCS), builder, 8, 8, 1, pipeline, layout);
    });
    add(library.boxFilterPipeline, library.boxFilterLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout(sizeof(BoxFilterCB), Compute);
        builder.addDescriptorSet(BoxFilterDescriptorSet(nullptr));
        factory->compute(SV_SHADER_BLOB(format, BoxFilterCS), builder, 8, 8, 1, pipeline, layout);
    });
    add(library.composePipeline, library.composeLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout();
        builder.addDescriptorSet(RaytracingComposeDescriptorSet(*samplers, nullptr));
        // Unlike the other full-screen passes, this one draws to a 32-bit float target, blended
        // over what the target holds.
        factory->graphics(SV_SHADER_BLOB(format, ComposePS), builder, RenderFormat::R32G32B32A32_FLOAT, oneSample,
                          [](RenderGraphicsPipelineDesc &desc) { desc.renderTargetBlend[0] = alphaBlend(); }, pipeline, layout);
    });
    add(library.idlePipeline, library.idleLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout();
        factory->compute(SV_SHADER_BLOB(format, IdleCS), builder, 1, 1, 1, pipeline, layout);
    });
    add(library.fbChangesClearPipeline, library.fbChangesClearLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout();
        builder.addDescriptorSet(FramebufferClearChangesDescriptorSet(nullptr));
        factory->compute(SV_SHADER_BLOB(format, FbChangesClearCS), builder, 1, 1, 1, pipeline, layout);
    });
    // Passes that differ only in shader and destination share one job body. The table is local, so
    // its blob is copied into the capture and its rows are not referred to later.
    const struct {
        ShaderBlob blob;
        PassObject<RenderPipeline> &pipeline;
        PassObject<RenderPipelineLayout> &layout;
    } reads[] = {
        {SV_SHADER_BLOB(format, FbReadAnyChangesCS), library.fbReadAnyChangesPipeline, library.fbReadAnyChangesLayout},
        {SV_SHADER_BLOB(format, FbReadAnyFullCS), library.fbReadAnyFullPipeline, library.fbReadAnyFullLayout},
    };
    for (const auto &read : reads) {
        add(read.pipeline, read.layout, [=, blob = read.blob](Pipeline &pipeline, Layout &layout) {
            RenderPipelineLayoutBuilder builder = startLayout(sizeof(FbCommonCB), Compute);
            // The order of the sets gives their indices: the buffer set is 0 and the changes set
            // is 1. The code that binds them must use the same order.
            builder.addDescriptorSet(FramebufferReadChangesDescriptorBufferSet(nullptr));
            builder.addDescriptorSet(FramebufferReadChangesDescriptorChangesSet(nullptr));
            factory->compute(blob, builder, 8, 8, 1, pipeline, layout);
        });
    }
    add(library.fbReinterpretPipeline, library.fbReinterpretLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout(sizeof(FbReinterpretCB), Compute);
        builder.addDescriptorSet(ReinterpretDescriptorSet(nullptr));
        factory->compute(SV_SHADER_BLOB(format, FbReinterpretCS), builder, 8, 8, 1, pipeline, layout);
    });
    // The multisampled depth variant is among the common passes because a compute pipeline is
    // created without a sample count.
    const struct {
        ShaderBlob blob;
        PassObject<RenderPipeline> &pipeline;
        PassObject<RenderPipelineLayout> &layout;
    } writes[] = {
        {SV_SHADER_BLOB(format, FbWriteColorCS), library.fbWriteColorPipeline, library.fbWriteColorLayout},
        {SV_SHADER_BLOB(format, FbWriteDepthCS), library.fbWriteDepthPipeline, library.fbWriteDepthLayout},
        {SV_SHADER_BLOB(format, FbWriteDepthCSMS), library.fbWriteDepthMSPipeline, library.fbWriteDepthMSLayout},
    };
    for (const auto &write : writes) {
        add(write.pipeline, write.layout, [=, blob = write.blob](Pipeline &pipeline, Layout &layout) {
            RenderPipelineLayoutBuilder builder = startLayout(sizeof(FbWriteCB), Compute);
            builder.addDescriptorSet(FramebufferWriteDescriptorBufferSet(nullptr));
            builder.addDescriptorSet(FramebufferWriteDescriptorTextureSet(nullptr));
            factory->compute(blob, builder, 8, 8, 1, pipeline, layout);
        });
    }
    add(library.gaussianFilterRGB3x3Pipeline, library.gaussianFilterRGB3x3Layout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout(sizeof(TextureCB), Compute);
        builder.addDescriptorSet(GaussianFilterDescriptorSet(*samplers, nullptr));
        factory->compute(SV_SHADER_BLOB(format, GaussianFilterRGB3x3CS), builder, 8, 8, 1, pipeline, layout);
    });
    add(library.histogramAveragePipeline, library.histogramAverageLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout(sizeof(HistogramAverageCB), Compute);
        // The histogram passes do not share a numbering: the buffer is at binding 1 here, at 0 in
        // the clear pass and at 2 in the luminance pass.
        addSet(builder, [](RenderDescriptorSetBuilder &set) {
            set.addByteAddressBuffer(1);
            set.addReadWriteTexture(2);
        });
        factory->compute(SV_SHADER_BLOB(format, HistogramAverageCS), builder, 8, 8, 1, pipeline, layout);
    });
    add(library.histogramClearPipeline, library.histogramClearLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout();
        addSet(builder, [](RenderDescriptorSetBuilder &set) { set.addReadWriteByteAddressBuffer(0); });
        factory->compute(SV_SHADER_BLOB(format, HistogramClearCS), builder, 8, 8, 1, pipeline, layout);
    });
    add(library.histogramSetPipeline, library.histogramSetLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout(sizeof(HistogramSetCB), Compute);
        addSet(builder, [](RenderDescriptorSetBuilder &set) { set.addReadWriteTexture(1); });
        factory->compute(SV_SHADER_BLOB(format, HistogramSetCS), builder, 1, 1, 1, pipeline, layout);
    });
    add(library.luminanceHistogramPipeline, library.luminanceHistogramLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout(sizeof(LuminanceHistogramCB), Compute);
        addSet(builder, [](RenderDescriptorSetBuilder &set) {
            set.addTexture(1);
            set.addReadWriteByteAddressBuffer(2);
        });
        factory->compute(SV_SHADER_BLOB(format, LuminanceHistogramCS), builder, 8, 8, 1, pipeline, layout);
    });
    // The vertex passes from here to rspWorldPipeline use groups of 64 by 1 by 1. GroupSize in the
    // RSP processor must change together with them.
    add(library.rspModifyPipeline, library.rspModifyLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout(sizeof(RSPModifyCB), Compute);
        builder.addDescriptorSet(RSPModifyDescriptorSet(nullptr));
        factory->compute(SV_SHADER_BLOB(format, RSPModifyCS), builder, 64, 1, 1, pipeline, layout);
    });
    add(library.rspProcessPipeline, library.rspProcessLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout(sizeof(RSPProcessCB), Compute);
        builder.addDescriptorSet(RSPProcessDescriptorSet(nullptr));
        factory->compute(SV_SHADER_BLOB(format, RSPProcessCS), builder, 64, 1, 1, pipeline, layout);
    });
    add(library.rspSmoothNormalPipeline, library.rspSmoothNormalLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout(sizeof(RSPSmoothNormalCB), Compute);
        builder.addDescriptorSet(RSPSmoothNormalDescriptorSet(nullptr));
        factory->compute(SV_SHADER_BLOB(format, RSPSmoothNormalCS), builder, 64, 1, 1, pipeline, layout);
    });
    add(library.rspWorldPipeline, library.rspWorldLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout(sizeof(RSPWorldCB), Compute);
        builder.addDescriptorSet(RSPWorldDescriptorSet(nullptr));
        factory->compute(SV_SHADER_BLOB(format, RSPWorldCS), builder, 64, 1, 1, pipeline, layout);
    });
    // Read once here and captured by value, so the jobs do not have to go back to the library for
    // it.
    const RenderFormat colorFormat = library.colorFormat();
    add(library.textureCopyPipeline, library.textureCopyLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout(sizeof(TextureCopyCB), Pixel);
        builder.addDescriptorSet(TextureCopyDescriptorSet(nullptr));
        factory->graphics(SV_SHADER_BLOB(format, TextureCopyPS), builder, colorFormat, oneSample, pipeline, layout);
    });
    add(library.textureDecodePipeline, library.textureDecodeLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout(sizeof(TextureDecodeCB), Compute);
        builder.addDescriptorSet(TextureDecodeDescriptorSet(nullptr));
        factory->compute(SV_SHADER_BLOB(format, TextureDecodeCS), builder, 8, 8, 1, pipeline, layout);
    });
    // Nearest and linear use the same shader with different samplers; the pixel variant pairs its
    // own shader with the linear sampler. The raw sampler pointers are taken now, so the samplers
    // must exist before this function is called and must not be replaced while jobs are pending.
    const struct {
        ShaderBlob blob;
        const RenderSampler *sampler;
        PassObject<RenderPipeline> &pipeline;
        PassObject<RenderPipelineLayout> &layout;
    } videoInterfaces[] = {
        {SV_SHADER_BLOB(format, VideoInterfacePSRegular), samplers->nearest.borderBorder.get(), library.videoInterfaceNearestPipeline,
         library.videoInterfaceNearestLayout},
        {SV_SHADER_BLOB(format, VideoInterfacePSRegular), samplers->linear.borderBorder.get(), library.videoInterfaceLinearPipeline,
         library.videoInterfaceLinearLayout},
        {SV_SHADER_BLOB(format, VideoInterfacePSPixel), samplers->linear.borderBorder.get(), library.videoInterfacePixelPipeline,
         library.videoInterfacePixelLayout},
    };
    for (const auto &videoInterface : videoInterfaces) {
        add(videoInterface.pipeline, videoInterface.layout, [=, blob = videoInterface.blob, sampler = videoInterface.sampler](Pipeline &pipeline, Layout &layout) {
            RenderPipelineLayoutBuilder builder = startLayout(sizeof(VideoInterfaceCB), Pixel);
            builder.addDescriptorSet(VideoInterfaceDescriptorSet(sampler, nullptr));
            factory->graphics(blob, builder, RenderFormat::B8G8R8A8_UNORM, oneSample, pipeline, layout);
        });
    }
}

// The passes made for the sample count; those only for 2, 4 or 8 samples keep what they held
// for other counts.
void addMultisamplingPasses(ShaderLibrary &library, ShaderLibrary::PassSet &set, const RenderMultisampling &multisampling, bool background,
                            RenderDevice *device) {
    // Captured as a pointer by the jobs, in the same way as in addCommonPasses.
    const PipelineFactory *factory = &set.factory;
    const RenderShaderFormat format = factory->format;
    const SamplerLibrary *samplers = &library.samplerLibrary;
    const RenderMultisampling oneSample;
    const RenderFormat colorFormat = library.colorFormat();
    const uint32_t sampleCount = multisampling.sampleCount;
    // Shaders exist for these counts alone. With 1 sample, for instance, the passes that read
    // multisampled textures are not queued.
    const bool multisampled = sampleCount == 2 || sampleCount == 4 || sampleCount == 8;
    // Any count other than 2 or 4 gets the 8-sample shader, which is why its results are used only
    // where multisampled holds.
    auto bySamples = [&](const ShaderBlob &two, const ShaderBlob &four, const ShaderBlob &eight) {
        return sampleCount == 2 ? two : (sampleCount == 4 ? four : eight);
    };
    auto add = [&](PassObject<RenderPipeline> &pipeline, PassObject<RenderPipelineLayout> &layout, PassJob job) {
        set.add(pipeline, layout, background, std::move(job));
    };

    add(library.fbChangesDrawColorPipeline, library.fbChangesDrawColorLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout(sizeof(FbChangesDrawCommonCB), Pixel);
        builder.addDescriptorSet(FramebufferDrawChangesDescriptorSet(nullptr));
        // The pipeline's sample count has to equal that of the target it draws to, so these passes
        // are made again when the count changes.
        factory->graphics(SV_SHADER_BLOB(format, FbChangesDrawColorPS), builder, colorFormat, multisampling, pipeline, layout);
    });
    add(library.fbChangesDrawDepthPipeline, library.fbChangesDrawDepthLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout(sizeof(FbChangesDrawCommonCB), Pixel);
        builder.addDescriptorSet(FramebufferDrawChangesDescriptorSet(nullptr));
        factory->graphics(SV_SHADER_BLOB(format, FbChangesDrawDepthPS), builder, colorFormat, multisampling, depthAlways, pipeline, layout);
    });

    // The render-target copies: one texture at binding 1 and 4 bytes of pixel push constants.
    const struct {
        // False for a row that has no shader for the current count; its blob is then a mere
        // placeholder.
        bool made;
        ShaderBlob blob;
        bool depthTarget;
        // Sample count of the target drawn to. The plain copies use one sample, the MS copies the
        // current setting.
        RenderMultisampling samples;
        PassObject<RenderPipeline> &pipeline;
        PassObject<RenderPipelineLayout> &layout;
    } copies[] = {
        {true, SV_SHADER_BLOB(format, RtCopyDepthToColorPS), false, oneSample, library.rtCopyDepthToColorPipeline, library.rtCopyDepthToColorLayout},
        {multisampled,
         bySamples(SV_SHADER_BLOB(format, RtCopyDepthToColor2XPS), SV_SHADER_BLOB(format, RtCopyDepthToColor4XPS), SV_SHADER_BLOB(format, RtCopyDepthToColor8XPS)),
         false, multisampling, library.rtCopyDepthToColorMSPipeline, library.rtCopyDepthToColorMSLayout},
        {true, SV_SHADER_BLOB(format, RtCopyColorToDepthPS), true, oneSample, library.rtCopyColorToDepthPipeline, library.rtCopyColorToDepthLayout},
        {multisampled,
         bySamples(SV_SHADER_BLOB(format, RtCopyColorToDepth2XPS), SV_SHADER_BLOB(format, RtCopyColorToDepth4XPS), SV_SHADER_BLOB(format, RtCopyColorToDepth8XPS)),
         true, multisampling, library.rtCopyColorToDepthMSPipeline, library.rtCopyColorToDepthMSLayout},
    };
    for (const auto &copy : copies) {
        // Nothing is added, so the objects of this pass are left as they were.
        if (!copy.made) {
            continue;
        }
        // Copies the row's values, as the table is gone before a background job runs.
        add(copy.pipeline, copy.layout, [=, blob = copy.blob, depthTarget = copy.depthTarget, samples = copy.samples](Pipeline &pipeline, Layout &layout) {
            RenderPipelineLayoutBuilder builder = startLayout(sizeof(RenderTargetCopyCB), Pixel);
            addSet(builder, [](RenderDescriptorSetBuilder &set) { set.addTexture(1); });
            // The functions are chosen when the job runs; both convert to the same pointer type,
            // so one template instance serves the two cases.
            factory->graphics(blob, builder, colorFormat, samples, depthTarget ? depthAlways : noChange, pipeline, layout);
        });
    }
    add(library.postProcessPipeline, library.postProcessLayout, [=](Pipeline &pipeline, Layout &layout) {
        RenderPipelineLayoutBuilder builder = startLayout();
        builder.addDescriptorSet(PostProcessDescriptorSet(*samplers, nullptr));
        factory->graphics(SV_SHADER_BLOB(format, PostProcessPS), builder, colorFormat, multisampling,
                          [](RenderGraphicsPipelineDesc &desc) { desc.renderTargetBlend[0] = alphaBlend(); }, pipeline, layout);
    });
    // Both variants are made whatever the sample count, which leaves the choice to the code that
    // uses them.
    const struct {
        ShaderBlob blob;
        PassObject<RenderPipeline> &pipeline;
        PassObject<RenderPipelineLayout> &layout;
    } vertexTests[] = {
        {SV_SHADER_BLOB(format, RSPVertexTestZCS), library.rspVertexTestZPipeline, library.rspVertexTestZLayout},
        {SV_SHADER_BLOB(format, RSPVertexTestZCSMS), library.rspVertexTestZMSPipeline, library.rspVertexTestZMSLayout},
    };
    for (const auto &vertexTest : vertexTests) {
        add(vertexTest.pipeline, vertexTest.layout, [=, blob = vertexTest.blob](Pipeline &pipeline, Layout &layout) {
            RenderPipelineLayoutBuilder builder = startLayout(sizeof(RSPVertexTestZCB), Compute);
            builder.addDescriptorSet(RSPVertexTestZDescriptorSet(nullptr));
            // The second set, index 1, is the framebuffer set class also used by the framebuffer
            // renderer's descriptors, so a change to its ranges changes this layout too.
            builder.addDescriptorSet(FramebufferRendererDescriptorFramebufferSet(nullptr));
            factory->compute(blob, builder, 1, 1, 1, pipeline, layout);
        });
    }
    if (multisampled) {
        const ShaderBlob blob = bySamples(SV_SHADER_BLOB(format, TextureResolveSamples2XPS), SV_SHADER_BLOB(format, TextureResolveSamples4XPS),
                                          SV_SHADER_BLOB(format, TextureResolveSamples8XPS));
        add(library.textureResolvePipeline, library.textureResolveLayout, [=](Pipeline &pipeline, Layout &layout) {
            RenderPipelineLayoutBuilder builder = startLayout(sizeof(TextureCopyCB), Pixel);
            addSet(builder, [](RenderDescriptorSetBuilder &set) { set.addTexture(1); });
            // Draws to a target with one sample: the multisampling is on the texture read, and the
            // shader chosen above fixes how many samples it takes.
            factory->graphics(blob, builder, colorFormat, oneSample, pipeline, layout);
        });
    }
}

} // namespace

// Stores the settings and creates nothing. The passes come into being with one of the set-up
// calls.
ShaderLibrary::ShaderLibrary(bool usesHDR, bool usesHardwareResolve, uint32_t pipelineThreadCount)
    : usesHDR(usesHDR), usesHardwareResolve(usesHardwareResolve), pipelineThreadCount(pipelineThreadCount) {}

ShaderLibrary::~ShaderLibrary() {
    // Passes no thread has begun are not made; the objects still go before the device.
    if (backgroundSetup != nullptr) {
        // Joins the threads while the library's members still exist, since a running job writes
        // into the pass objects and reads the samplers.
        backgroundSetup->abandon();
    }
}

// Lets the caller help with the remaining passes and throws the first background error, if there
// was one. The set is kept afterwards because the pass objects still point at its creations.
void ShaderLibrary::waitForBackgroundSetup() {
    if (backgroundSetup != nullptr) {
        const WaitTimer timer(waitedNanoseconds);
        backgroundSetup->finish();
    }
}

void ShaderLibrary::setupCommonShaders(RenderInterface *renderInterface, RenderDevice *device) {
    // Background jobs may still be using the samplers that are replaced below and writing the same
    // pass objects, so they have to end first. The wait has its own timer and comes before the one
    // here, so no time is counted twice.
    waitForBackgroundSetup();
    const WaitTimer timer(waitedNanoseconds);
    createSamplerSet(device, samplerLibrary.nearest, RenderFilter::NEAREST, false);
    createSamplerSet(device, samplerLibrary.linear, RenderFilter::LINEAR, true);
    // A local set is enough: the objects get no pointer to it, and run has joined its threads
    // before it returns or passes on a job's error.
    PassSet set(renderInterface, device, waitedNanoseconds);
    addCommonPasses(*this, set, false);
    set.run(pipelineThreadCount);
}

// Can be called again for another sample count. Assigning the new objects destroys the former
// ones, so no raw pointers to those may still be in use.
void ShaderLibrary::setupMultisamplingShaders(RenderInterface *renderInterface, RenderDevice *device, const RenderMultisampling &multisampling) {
    waitForBackgroundSetup();
    const WaitTimer timer(waitedNanoseconds);
    PassSet set(renderInterface, device, waitedNanoseconds);
    addMultisamplingPasses(*this, set, multisampling, false, device);
    set.run(pipelineThreadCount);
}

// Returns once the samplers exist and the threads are started, without waiting for the passes.
// Their errors appear when a pass is read or when waitForBackgroundSetup is called.
void ShaderLibrary::setupInBackground(RenderInterface *renderInterface, RenderDevice *device, const RenderMultisampling &multisampling) {
    const WaitTimer timer(waitedNanoseconds);
    // The uber shader's layout takes the samplers at once.
    createSamplerSet(device, samplerLibrary.nearest, RenderFilter::NEAREST, false);
    createSamplerSet(device, samplerLibrary.linear, RenderFilter::LINEAR, true);
    // Held by the library and not locally, since jobs and pass objects refer to it after this call
    // has returned.
    backgroundSetup = std::make_unique<PassSet>(renderInterface, device, waitedNanoseconds);
    addCommonPasses(*this, *backgroundSetup, true);
    // Both groups go into one set, so they share a full-screen shader and all of them are queued
    // before the first thread starts.
    addMultisamplingPasses(*this, *backgroundSetup, multisampling, true, device);
    // The caller does not take part here, so the full count is started, and at least one: 4 gives
    // four threads, where run would start three.
    backgroundSetup->start(std::max(pipelineThreadCount, 1u));
}

} // namespace Gleam
