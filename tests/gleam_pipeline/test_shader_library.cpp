// The shader library on a device that records what it is asked to create: the layouts' push
// constants and sets, the programs chosen for each sample count and shader format, group sizes
// and target formats; and its set-up on several threads and in the background, with readers
// racing it (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_render_device.hpp"
#include "gleam_shader_blobs.hpp"
#include "gleam_shader_library.hpp"

using namespace Gleam;
using namespace Gleam::test;

namespace {

// The fakes keep the descriptions they were created from, and the helpers cast back to them to
// read those. The casts hold because the tests make every object through a FakeDevice or a device
// derived from it.
struct ShaderLibraryTest : ::testing::Test {
    FakeInterface renderInterface;
    FakeDevice device;

    static RenderMultisampling samples(uint32_t count) {
        RenderMultisampling multisampling;
        multisampling.sampleCount = count;
        return multisampling;
    }

    // Dereferences what get() returns, so the pass must exist by then. Loops over many passes
    // assert that the pointer is not null first, so that a missing pass is reported by name.
    const FakeLayout &layoutOf(const PassObject<RenderPipelineLayout> &layout) { return static_cast<const FakeLayout &>(*layout.get()); }
    const FakePipeline &pipelineOf(const PassObject<RenderPipeline> &pipeline) { return static_cast<const FakePipeline &>(*pipeline.get()); }
    const FakeShader &shader(const RenderShader *shader) { return *static_cast<const FakeShader *>(shader); }
};

// Holds references into a library, so a row must not outlive the library it was built from.
struct PassLayout {
    const char *name;
    const PassObject<RenderPipeline> &pipeline;
    const PassObject<RenderPipelineLayout> &layout;
    uint32_t pushConstantSize;
    RenderShaderStageFlags stage;
    uint32_t setCount;
};

} // namespace

TEST_F(ShaderLibraryTest, LayoutsCarryEachPassPushConstantsAndSets) {
    ShaderLibrary library(false, false);
    library.setupCommonShaders(&renderInterface, &device);
    // Both set-ups are needed for the table: the common one leaves out the sample-count passes,
    // and some of those are made only for 2, 4 or 8 samples.
    library.setupMultisamplingShaders(&renderInterface, &device, samples(4));
    constexpr RenderShaderStageFlags C = RenderShaderStageFlag::COMPUTE, P = RenderShaderStageFlag::PIXEL, N = RenderShaderStageFlag::NONE;
// Builds the member names from the pass name: ROW(idle, 0, N, 0) becomes {"idle",
// library.idlePipeline, library.idleLayout, 0, N, 0}.
#define ROW(pass, size, stage, sets) {#pass, library.pass##Pipeline, library.pass##Layout, size, stage, sets}
    const PassLayout rows[] = {
        ROW(bicubicScaling, 16, C, 1),     ROW(boxFilter, 24, C, 1),         ROW(compose, 0, N, 1),           ROW(idle, 0, N, 0),
        ROW(fbChangesClear, 0, N, 1),      ROW(fbReadAnyChanges, 36, C, 2),  ROW(fbReadAnyFull, 36, C, 2),    ROW(fbReinterpret, 56, C, 1),
        ROW(fbWriteColor, 44, C, 2),       ROW(fbWriteDepth, 44, C, 2),      ROW(fbWriteDepthMS, 44, C, 2),   ROW(gaussianFilterRGB3x3, 16, C, 1),
        ROW(histogramAverage, 20, C, 1),   ROW(histogramClear, 0, N, 1),     ROW(histogramSet, 4, C, 1),      ROW(luminanceHistogram, 16, C, 1),
        ROW(rspModify, 4, C, 1),           ROW(rspProcess, 16, C, 1),        ROW(rspSmoothNormal, 8, C, 1),   ROW(rspWorld, 16, C, 1),
        ROW(textureCopy, 16, P, 1),        ROW(textureDecode, 32, C, 1),     ROW(videoInterfaceNearest, 20, P, 1), ROW(videoInterfaceLinear, 20, P, 1),
        ROW(videoInterfacePixel, 20, P, 1), ROW(fbChangesDrawColor, 8, P, 1), ROW(fbChangesDrawDepth, 8, P, 1), ROW(rtCopyDepthToColor, 4, P, 1),
        ROW(rtCopyDepthToColorMS, 4, P, 1), ROW(rtCopyColorToDepth, 4, P, 1), ROW(rtCopyColorToDepthMS, 4, P, 1), ROW(postProcess, 0, N, 1),
        ROW(rspVertexTestZ, 24, C, 2),     ROW(rspVertexTestZMS, 24, C, 2),  ROW(textureResolve, 16, P, 1),
    };
#undef ROW
    for (const PassLayout &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.pipeline.get(), nullptr);
        ASSERT_NE(row.layout.get(), nullptr);
        const FakeLayout &layout = layoutOf(row.layout);
        // The pipeline must have been created with the very layout object stored beside it, not
        // merely an equal one.
        EXPECT_EQ(pipelineOf(row.pipeline).layout, row.layout.get());
        EXPECT_EQ(layout.sets.size(), row.setCount);
        // A size of zero in the table means that the layout has no push-constant range at all, so
        // the row's stage is not compared.
        if (row.pushConstantSize == 0) {
            EXPECT_TRUE(layout.pushConstants.empty());
        } else {
            ASSERT_EQ(layout.pushConstants.size(), 1u);
            EXPECT_EQ(layout.pushConstants[0].offset, 0u);
            EXPECT_EQ(layout.pushConstants[0].size, row.pushConstantSize);
            EXPECT_EQ(layout.pushConstants[0].stageFlags, row.stage);
        }
    }

    // The video-interface sets carry the border samplers, the bicubic set the nearest clamp one.
    EXPECT_EQ(layoutOf(library.videoInterfaceNearestLayout).sets[0][1].immutableSampler, library.samplerLibrary.nearest.borderBorder.get());
    EXPECT_EQ(layoutOf(library.videoInterfaceLinearLayout).sets[0][1].immutableSampler, library.samplerLibrary.linear.borderBorder.get());
    EXPECT_EQ(layoutOf(library.bicubicScalingLayout).sets[0][2].immutableSampler, library.samplerLibrary.nearest.clampClamp.get());
}

TEST_F(ShaderLibraryTest, EachSampleCountPicksItsPrograms) {
    const struct {
        uint32_t count;
        const uint8_t *copyDepthToColor, *copyColorToDepth, *resolve;
    } rows[] = {
        {2, RtCopyDepthToColor2XPSBlobSPIRV, RtCopyColorToDepth2XPSBlobSPIRV, TextureResolveSamples2XPSBlobSPIRV},
        {4, RtCopyDepthToColor4XPSBlobSPIRV, RtCopyColorToDepth4XPSBlobSPIRV, TextureResolveSamples4XPSBlobSPIRV},
        {8, RtCopyDepthToColor8XPSBlobSPIRV, RtCopyColorToDepth8XPSBlobSPIRV, TextureResolveSamples8XPSBlobSPIRV},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.count);
        // The first argument is true here, unlike in the other tests, and the target formats
        // checked below are those of that setting.
        ShaderLibrary library(true, false);
        library.setupCommonShaders(&renderInterface, &device);
        library.setupMultisamplingShaders(&renderInterface, &device, samples(row.count));
        const FakePipeline &depthToColor = pipelineOf(library.rtCopyDepthToColorMSPipeline);
        // Programs are recognised by the address of their blob, so pointer equality is enough to
        // show that the right variant was picked.
        EXPECT_EQ(depthToColor.pixelShader.data, row.copyDepthToColor);
        EXPECT_EQ(depthToColor.sampleCount, row.count);
        EXPECT_EQ(pipelineOf(library.rtCopyColorToDepthMSPipeline).pixelShader.data, row.copyColorToDepth);
        EXPECT_EQ(pipelineOf(library.rtCopyColorToDepthMSPipeline).depthFormat, RenderFormat::D32_FLOAT);
        EXPECT_EQ(pipelineOf(library.textureResolvePipeline).pixelShader.data, row.resolve);
        // The resolve program changes with the sample count, but the pipeline itself draws to a
        // single-sample target.
        EXPECT_EQ(pipelineOf(library.textureResolvePipeline).sampleCount, 1u);
        EXPECT_EQ(pipelineOf(library.rtCopyDepthToColorPipeline).sampleCount, 1u);
        EXPECT_EQ(pipelineOf(library.fbChangesDrawColorPipeline).sampleCount, row.count);
        // HDR colour targets; the video interface draws to the swap chain's format.
        EXPECT_EQ(pipelineOf(library.textureResolvePipeline).targetFormat, RenderFormat::R16G16B16A16_UNORM);
        EXPECT_EQ(pipelineOf(library.videoInterfaceLinearPipeline).targetFormat, RenderFormat::B8G8R8A8_UNORM);
        EXPECT_EQ(pipelineOf(library.composePipeline).targetFormat, RenderFormat::R32G32B32A32_FLOAT);
        EXPECT_EQ(pipelineOf(library.textureCopyPipeline).vertexShader.data, FullScreenVSBlobSPIRV);
    }
}

TEST_F(ShaderLibraryTest, ComputePipelinesCarryTheirGroupSizes) {
    ShaderLibrary library(false, false);
    library.setupCommonShaders(&renderInterface, &device);
    // With a single sample the compute passes for multisampled depth are still made, as the last
    // two rows check.
    library.setupMultisamplingShaders(&renderInterface, &device, samples(1));
    const struct {
        const PassObject<RenderPipeline> &pipeline;
        const uint8_t *program;
        uint32_t x, y;
    } rows[] = {
        {library.textureDecodePipeline, TextureDecodeCSBlobSPIRV, 8, 8},   {library.idlePipeline, IdleCSBlobSPIRV, 1, 1},
        {library.rspProcessPipeline, RSPProcessCSBlobSPIRV, 64, 1},        {library.histogramSetPipeline, HistogramSetCSBlobSPIRV, 1, 1},
        {library.rspVertexTestZMSPipeline, RSPVertexTestZCSMSBlobSPIRV, 1, 1}, {library.fbWriteDepthMSPipeline, FbWriteDepthCSMSBlobSPIRV, 8, 8},
    };
    for (const auto &row : rows) {
        const FakePipeline &pipeline = pipelineOf(row.pipeline);
        EXPECT_EQ(pipeline.computeShader.data, row.program);
        EXPECT_EQ(pipeline.computeShader.entryPoint, "CSMain");
        EXPECT_EQ(pipeline.groupSize[0], row.x);
        EXPECT_EQ(pipeline.groupSize[1], row.y);
        EXPECT_EQ(pipeline.groupSize[2], 1u);
    }
}

TEST_F(ShaderLibraryTest, FormatsWithoutBlobsHandNoData) {
    // Metal libraries cannot be built here; an unknown format has no blobs at all.
    for (const RenderShaderFormat format : {RenderShaderFormat::METAL, RenderShaderFormat::UNKNOWN}) {
        FakeInterface otherInterface;
        // The library chooses its blobs by the format the interface reports, so changing this one
        // field is enough to reach the other cases.
        otherInterface.capabilities.shaderFormat = format;
        FakeDevice otherDevice;
        ShaderLibrary library(false, false);
        library.setupCommonShaders(&otherInterface, &otherDevice);
        library.setupMultisamplingShaders(&otherInterface, &otherDevice, samples(4));
        // Without this the loop below would pass without checking anything if no shader had been
        // created.
        ASSERT_FALSE(otherDevice.shaders.empty());
        for (const FakeShader::Source &source : otherDevice.shaders) {
            EXPECT_EQ(source.data, nullptr);
            EXPECT_EQ(source.size, 0u);
            // The shader is still requested, in the interface's own format, with null data and a
            // size of zero.
            EXPECT_EQ(source.format, format);
        }
    }
}

namespace {

// Counts the pipelines it creates; the pass whose program is throwingProgram makes it throw.
struct CountingDevice : FakeDevice {
    // Guards the set of created pipelines, since several set-up threads and readers can create
    // them at the same time.
    std::mutex countMutex;
    // A multiset, so its size is the number of creations even when a replaced pipeline's address
    // is used again for a later one. Entries stay after a pipeline is destroyed, so they may be
    // compared but not dereferenced.
    std::multiset<const RenderPipeline *> created;
    const void *throwingProgram = nullptr;

    std::unique_ptr<RenderShader> createShader(const void *data, uint64_t size, const char *entryPoint, RenderShaderFormat format) override {
        // The null check keeps a shader without data from matching the default throwingProgram,
        // which is null as well.
        if (data != nullptr && data == throwingProgram) {
            throw std::runtime_error("the back-end ran out of memory");
        }
        return FakeDevice::createShader(data, size, entryPoint, format);
    }
    // Notes the address and hands the ownership on. The pipeline is already made when the lock is
    // taken, so the lock does not force creations to run one after another.
    std::unique_ptr<RenderPipeline> counted(std::unique_ptr<RenderPipeline> pipeline) {
        std::lock_guard lock(countMutex);
        created.insert(pipeline.get());
        return pipeline;
    }
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &desc) override {
        return counted(FakeDevice::createComputePipeline(desc));
    }
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) override {
        return counted(FakeDevice::createGraphicsPipeline(desc));
    }
};

struct Pass {
    const char *name;
    const PassObject<RenderPipeline> &pipeline;
    const PassObject<RenderPipelineLayout> &layout;
};

// Lists all 35 passes in a fixed order. The tests pair two libraries' passes, and the results of
// readRacing(), by index, so the order must be the same on every call. Only references are taken,
// so building the list waits for no pass.
std::vector<Pass> everyPass(const ShaderLibrary &l) {
#define PASS(pass) Pass{#pass, l.pass##Pipeline, l.pass##Layout}
    return {PASS(bicubicScaling),     PASS(boxFilter),          PASS(compose),           PASS(idle),
            PASS(fbChangesClear),     PASS(fbReadAnyChanges),   PASS(fbReadAnyFull),     PASS(fbReinterpret),
            PASS(fbWriteColor),       PASS(fbWriteDepth),       PASS(fbWriteDepthMS),    PASS(gaussianFilterRGB3x3),
            PASS(histogramAverage),   PASS(histogramClear),     PASS(histogramSet),      PASS(luminanceHistogram),
            PASS(rspModify),          PASS(rspProcess),         PASS(rspSmoothNormal),   PASS(rspWorld),
            PASS(textureCopy),        PASS(textureDecode),      PASS(videoInterfaceNearest), PASS(videoInterfaceLinear),
            PASS(videoInterfacePixel), PASS(fbChangesDrawColor), PASS(fbChangesDrawDepth), PASS(rtCopyDepthToColor),
            PASS(rtCopyDepthToColorMS), PASS(rtCopyColorToDepth), PASS(rtCopyColorToDepthMS), PASS(postProcess),
            PASS(rspVertexTestZ),     PASS(rspVertexTestZMS),  PASS(textureResolve)};
#undef PASS
}

// Holds the making of one program's pipeline until opened.
struct HeldDevice : CountingDevice {
    // Set this before the set-up starts, because the creating threads read it without taking the
    // lock.
    const void *heldProgram = nullptr;
    std::mutex gateMutex;
    std::condition_variable gateCondition;
    // Both flags are guarded by gateMutex. The gate is not closed again once opened, so a later
    // creation of the held program goes straight through.
    bool reached = false;
    bool opened = false;

    // Waits on the flag rather than on the notification alone, so it returns at once when the held
    // pass was reached before this call.
    void waitUntilReached() {
        std::unique_lock lock(gateMutex);
        gateCondition.wait(lock, [this] { return reached; });
    }
    void open() {
        std::lock_guard lock(gateMutex);
        opened = true;
        gateCondition.notify_all();
    }
    // Lets other programs through untouched. For the held one it announces its arrival first and
    // then waits; the wait releases the mutex, which lets waitUntilReached() and open() take it.
    void pass(const RenderShader *shader) {
        if (shader == nullptr || static_cast<const FakeShader *>(shader)->source.data != heldProgram) {
            return;
        }
        std::unique_lock lock(gateMutex);
        reached = true;
        gateCondition.notify_all();
        gateCondition.wait(lock, [this] { return opened; });
    }
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &desc) override {
        // Held before the pipeline is made, so until the gate opens it neither exists nor appears
        // in the count.
        pass(desc.computeShader);
        return CountingDevice::createComputePipeline(desc);
    }
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) override {
        // Graphics passes are recognised by their pixel shader, so a vertex program set as
        // heldProgram would not be held here.
        pass(desc.pixelShader);
        return CountingDevice::createGraphicsPipeline(desc);
    }
};

// Reads every pass on a few threads at once, each starting elsewhere in the list, as the
// renderer's threads do while a background set-up runs; returns what each pass read gave.
std::vector<std::pair<const RenderPipeline *, const RenderPipelineLayout *>> readRacing(const ShaderLibrary &library) {
    const std::vector<Pass> passes = everyPass(library);
    constexpr size_t Readers = 4;
    // Sized in advance so that each reader writes to a row of its own, which needs no lock.
    std::vector<std::vector<std::pair<const RenderPipeline *, const RenderPipelineLayout *>>> seen(Readers, std::vector<std::pair<const RenderPipeline *, const RenderPipelineLayout *>>(passes.size()));
    std::vector<std::thread> readers;
    for (size_t r = 0; r < Readers; r++) {
        readers.emplace_back([&, r] {
            for (size_t k = 0; k < passes.size(); k++) {
                // With 35 passes and four readers the starting points are 0, 8, 17 and 26, and the
                // remainder wraps each reader round to cover the whole list.
                const size_t i = (k + r * passes.size() / Readers) % passes.size();
                seen[r][i] = {passes[i].pipeline.get(), passes[i].layout.get()};
            }
        });
    }
    // The rows may be compared only once every reader has finished writing.
    for (std::thread &reader : readers) reader.join();
    for (size_t r = 1; r < Readers; r++) {
        EXPECT_EQ(seen[r], seen[0]) << "two readers saw different objects for a pass";
    }
    return seen[0];
}

} // namespace

// Whatever the thread count, every pass gets exactly one pipeline of its own, made from the same
// program and state as on one thread, with its own layout; in the background too, where readers
// that race the set-up's threads see each pass only once it exists and never make one twice.
TEST_F(ShaderLibraryTest, SetupOnSeveralThreadsMakesEveryPipelineOnceAsOneThreadDoes) {
    CountingDevice serialDevice;
    // One thread gives the reference that the programs, formats and sample counts of the other
    // runs are compared with.
    ShaderLibrary serial(false, false, 1);
    serial.setupCommonShaders(&renderInterface, &serialDevice);
    serial.setupMultisamplingShaders(&renderInterface, &serialDevice, samples(4));
    const std::vector<Pass> reference = everyPass(serial);

    for (const bool background : {false, true}) {
        // Covers zero as well as 64, which is more threads than there are passes.
        for (const uint32_t threads : {0u, 2u, 6u, 64u}) {
            SCOPED_TRACE(testing::Message() << (background ? "background, " : "") << threads << " threads");
            // Declared before the library so that it outlives it, along with any set-up thread
            // still creating objects on it.
            CountingDevice device;
            ShaderLibrary library(false, false, threads);
            std::vector<std::pair<const RenderPipeline *, const RenderPipelineLayout *>> read;
            if (background) {
                library.setupInBackground(&renderInterface, &device, samples(4));
                // The readers start while the set-up may still be running; waiting for it comes
                // afterwards, so that the two really overlap.
                read = readRacing(library);
                library.waitForBackgroundSetup();
            } else {
                library.setupCommonShaders(&renderInterface, &device);
                library.setupMultisamplingShaders(&renderInterface, &device, samples(4));
            }
            const std::vector<Pass> passes = everyPass(library);
            // Together with the count of 1 for each pass below, this rules out a pipeline that was
            // made and then thrown away, for instance by a reader racing a set-up thread.
            EXPECT_EQ(device.created.size(), passes.size());
            std::set<const RenderPipelineLayout *> layouts;
            for (size_t i = 0; i < passes.size(); i++) {
                SCOPED_TRACE(passes[i].name);
                ASSERT_NE(passes[i].pipeline.get(), nullptr);
                ASSERT_NE(passes[i].layout.get(), nullptr);
                if (background) {
                    // What the racing readers saw must be the final object, not one that was
                    // replaced later.
                    EXPECT_EQ(read[i].first, passes[i].pipeline.get());
                    EXPECT_EQ(read[i].second, passes[i].layout.get());
                }
                EXPECT_EQ(device.created.count(passes[i].pipeline.get()), 1u);
                // The insertion fails when an earlier pass already had this layout.
                EXPECT_TRUE(layouts.insert(passes[i].layout.get()).second) << "a layout shared by two passes";
                const FakePipeline &made = pipelineOf(passes[i].pipeline), &expected = pipelineOf(reference[i].pipeline);
                EXPECT_EQ(made.layout, passes[i].layout.get());
                EXPECT_EQ(made.computeShader.data, expected.computeShader.data);
                EXPECT_EQ(made.vertexShader.data, expected.vertexShader.data);
                EXPECT_EQ(made.pixelShader.data, expected.pixelShader.data);
                EXPECT_EQ(made.sampleCount, expected.sampleCount);
                EXPECT_EQ(made.targetFormat, expected.targetFormat);
                EXPECT_EQ(made.depthFormat, expected.depthFormat);
                EXPECT_EQ(layoutOf(passes[i].layout).sets.size(), layoutOf(reference[i].layout).sets.size());
            }
        }
    }
}

// The set-up returns while its passes are made. A reader of a pass still in the making waits
// for that pass, not for the others: one no thread has begun is made on the reader's own thread.
TEST_F(ShaderLibraryTest, ABackgroundPassIsReadOnlyOnceItExistsAndOthersDoNotWaitForIt) {
    HeldDevice device;
    device.heldProgram = IdleCSBlobSPIRV;
    // A single set-up thread, so while it is held in the idle pass it cannot make any of the
    // others.
    ShaderLibrary library(false, false, 1);
    library.setupInBackground(&renderInterface, &device, samples(4));
    device.waitUntilReached();

    // Made here, while the set-up's one thread is held on the idle pass.
    EXPECT_NE(library.textureResolvePipeline.get(), nullptr);
    EXPECT_NE(library.videoInterfacePixelLayout.get(), nullptr);

    // Set just before the read, so the 50 milliseconds below are not spent waiting for the new
    // thread to start.
    std::atomic<bool> asking{false};
    auto idle = std::async(std::launch::async, [&] {
        asking = true;
        return library.idlePipeline.get();
    });
    while (!asking) std::this_thread::yield();
    // A timeout means that the read is still blocked. Returning null early would make the future
    // ready and fail here too.
    EXPECT_EQ(idle.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "the idle pass was read before it existed";
    // The gate has to open before idle.get(), which otherwise would wait for ever.
    device.open();
    const RenderPipeline *made = idle.get();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, library.idlePipeline.get());
    library.waitForBackgroundSetup();
    // Passes made on the reading threads count as well, so the total shows that the set-up thread
    // did not make them a second time.
    EXPECT_EQ(device.created.size(), everyPass(library).size());
}

// A later set-up of the sample-count passes first lets the background one end, then replaces
// them; the passes only for 2, 4 or 8 samples keep the background's objects.
TEST_F(ShaderLibraryTest, ASetupAfterTheBackgroundOneWaitsForItThenReplaces) {
    CountingDevice device;
    ShaderLibrary library(false, false, 3);
    library.setupInBackground(&renderInterface, &device, samples(4));
    library.setupMultisamplingShaders(&renderInterface, &device, samples(1));
    EXPECT_EQ(pipelineOf(library.fbChangesDrawColorPipeline).sampleCount, 1u);
    // Not remade for one sample, so it still has the count of the background set-up.
    EXPECT_EQ(pipelineOf(library.rtCopyDepthToColorMSPipeline).sampleCount, 4u);
    // The background makes 35 and the second set-up remakes seven, 42 in all. The other three
    // sample-count passes exist only for 2, 4 or 8 samples and are left as they were.
    EXPECT_EQ(device.created.size(), everyPass(library).size() + 7);
}

// Dropped while a pass is being made: the library waits for that one, makes no other and ends.
TEST_F(ShaderLibraryTest, ALibraryDroppedDuringItsBackgroundSetupEnds) {
    HeldDevice device;
    device.heldProgram = IdleCSBlobSPIRV;
    // Held by pointer so that the test decides when the library is destroyed, while the device
    // stays alive until after it.
    auto library = std::make_unique<ShaderLibrary>(false, false, 2);
    library->setupInBackground(&renderInterface, &device, samples(4));
    // Taken now because the list refers to members of the library, which is gone by the time the
    // count is needed.
    const size_t passCount = everyPass(*library).size();
    device.waitUntilReached();
    // Opened from another thread because reset() does not return until the held pass has ended;
    // opening the gate after it on this thread would deadlock.
    std::thread opener([&] { device.open(); });
    library.reset();
    opener.join();
    // An upper bound, since how many passes were made before the library was dropped depends on
    // timing.
    EXPECT_LE(device.created.size(), passCount);
}

// A pass whose creation throws ends the set-up with that error once the other passes are made,
// on every thread count; nothing is left running or waiting.
TEST_F(ShaderLibraryTest, APassThatThrowsIsReportedAfterTheOthersEnd) {
    for (const uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        CountingDevice device;
        // Creating the idle program's shader throws, so that pass gets no pipeline and adds
        // nothing to the count.
        device.throwingProgram = IdleCSBlobSPIRV;
        ShaderLibrary library(false, false, threads);
        EXPECT_THROW(library.setupCommonShaders(&renderInterface, &device), std::runtime_error);
        // After a set-up in the foreground the failed pass simply reads as null, whereas after one
        // in the background reading it throws.
        EXPECT_EQ(library.idlePipeline.get(), nullptr);
        EXPECT_NE(library.videoInterfacePixelPipeline.get(), nullptr) << "the last pass was still made";
        EXPECT_NE(library.bicubicScalingPipeline.get(), nullptr);
        // Ten of the 35 passes belong to the multisampling set-up, which is not called here, and
        // one failed, so 24 remain.
        EXPECT_EQ(device.created.size(), everyPass(library).size() - 10 - 1) << "all common passes but the failing one";
    }
}

// In the background the error reaches the thread that reads the pass, and the wait for the
// set-up once; the other passes are made.
TEST_F(ShaderLibraryTest, APassThatThrowsInTheBackgroundReachesItsReaderAndTheWaitOnce) {
    CountingDevice device;
    device.throwingProgram = IdleCSBlobSPIRV;
    ShaderLibrary library(false, false, 2);
    library.setupInBackground(&renderInterface, &device, samples(4));
    // The read itself throws, and may come before the set-up has ended; the error does not have to
    // be collected through the wait first.
    EXPECT_THROW(library.idlePipeline.get(), std::runtime_error);
    EXPECT_NE(library.videoInterfacePixelPipeline.get(), nullptr);
    EXPECT_THROW(library.waitForBackgroundSetup(), std::runtime_error);
    // The first wait handed the error over, so a second one returns normally. Reading the pass, by
    // contrast, throws again.
    EXPECT_NO_THROW(library.waitForBackgroundSetup());
    EXPECT_THROW(library.idlePipeline.get(), std::runtime_error) << "the pass still does not exist";
    // 34 of the 35 passes, since the failure of one does not stop the set-up from making the rest.
    EXPECT_EQ(device.created.size(), everyPass(library).size() - 1);
}
