// The uber shader's creation threads and the raster shader cache's compilation threads on a
// device in host memory that records when pipelines are created and can hold or fail them
// (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "fake_render_device.hpp"
#include "gleam_raster_shader_cache.hpp"
#include "gleam_raster_shader_uber.hpp"

using namespace Gleam;

namespace {

// Lies outside the uber indices 0 to 7, so it also serves as the setting for "hold none" and
// "throw in none".
constexpr uint32_t NotUber = 0xFFFFFFFF;

// Sorts each pipeline by its description into uber, specialized or neither. Uber pipelines leave
// events, specialized ones are counted and stop at the gate, and the dither-noise ones pass
// through without a trace. Settings such as heldUber are read without a lock by the creating
// threads, so tests set them before the uber shader is constructed.
struct RecordingDevice : test::FakeDevice {
    // One event is written on entry and one when creation ends, even if it failed or threw. Eight
    // uber pipelines therefore leave 16 events.
    struct Event {
        uint32_t index;
        bool started;
    };

    // Kept apart from the gate's mutex, so events can be recorded and read while other creations
    // wait at the gate.
    std::mutex eventMutex;
    std::vector<Event> events;
    // Specialized pipelines (front-face culling marks the failing ones).
    std::atomic<int> specializedStarted{0};
    // Counts creations that have ended, including those that returned null, so it can be compared
    // with specializedStarted.
    std::atomic<int> specializedCreated{0};
    std::mutex gateMutex;
    std::condition_variable gateCondition;
    // Read and written under gateMutex. It starts open, so tests that don't use the gate are not
    // held up.
    bool gateOpen = true;
    // Uber pipeline 0 fails in the back-end.
    bool failUberZero = false;
    // This uber pipeline waits for the gate; this one makes the back-end throw.
    uint32_t heldUber = NotUber;
    uint32_t throwingUber = NotUber;

    // The uber pipelines have depth clamping, alpha blending and no culling; their index comes
    // from the depth and alpha-accumulation switches. Dither-noise pipelines have no depth clamp
    // and blend with factor one.
    static uint32_t uberIndex(const RenderGraphicsPipelineDesc &desc) {
        const RenderBlendDesc &blend = desc.renderTargetBlend[0];
        // A specialized pipeline is ruled out by its depth clipping, a dither-noise one by its
        // blend factor. Descriptions with specialization constants are ruled out too.
        if (desc.depthClipEnabled || blend.srcBlend != RenderBlend::SRC1_ALPHA || desc.specConstantsCount != 0) return NotUber;
        const bool zCmp = desc.depthFunction == RenderComparisonFunction::LESS;
        // Rebuilds the index from the pipeline state: compare adds 1, depth write 2 and
        // accumulating alpha 4. LESS with no write and a destination factor of ONE gives 5.
        return RasterShaderUber::pipelineStateIndex(zCmp, desc.depthWriteEnabled, blend.dstBlendAlpha == RenderBlend::ONE);
    }

    void record(uint32_t index, bool started) {
        std::lock_guard lock(eventMutex);
        events.push_back({index, started});
    }

    void closeGate() {
        std::lock_guard lock(gateMutex);
        gateOpen = false;
    }

    // The flag changes under the mutex so that a thread between testing it and going to sleep
    // cannot miss the wake-up. The notification follows after the lock is released, so woken
    // threads don't run straight into it.
    void openGate() {
        {
            std::lock_guard lock(gateMutex);
            gateOpen = true;
        }
        gateCondition.notify_all();
    }

    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) override {
        const uint32_t index = uberIndex(desc);
        // Depth clipping is required as well, since the dither-noise pipelines are not uber
        // pipelines either and would otherwise spoil the exact counts the tests expect.
        const bool specialized = index == NotUber && desc.depthClipEnabled;
        if (index != NotUber) {
            // Recorded before the gate, so a test can see that a held pipeline has begun while it
            // is still waiting.
            record(index, true);
            if (index == 0) {
                // Give the other threads every chance to overtake pipeline 0 if they could.
                for (int i = 0; i < 2000; i++) std::this_thread::yield();
            }
        }
        if (specialized) {
            specializedStarted++;
        }
        if (specialized || (index != NotUber && index == heldUber)) {
            std::unique_lock lock(gateMutex);
            // The predicate guards against spurious wake-ups and lets the thread straight through
            // when the gate is already open.
            gateCondition.wait(lock, [this] { return gateOpen; });
        }
        if (index != NotUber && index == throwingUber) {
            // The end is recorded before throwing because the normal path below is skipped.
            // Without it the start would have no partner and the check for paired events would
            // fail.
            record(index, false);
            throw std::runtime_error("the back-end ran out of memory");
        }
        std::unique_ptr<RenderPipeline> pipeline;
        // A back-end failure is a null pipeline, here for a specialized one with front-face
        // culling or for uber pipeline 0 on request. The end event and the counter still follow.
        if (!(specialized && desc.cullMode == RenderCullMode::FRONT) && !(index == 0 && failUberZero)) {
            pipeline = FakeDevice::createGraphicsPipeline(desc);
        }
        if (index != NotUber) record(index, false);
        if (specialized) specializedCreated++;
        return pipeline;
    }

    // Returns a copy taken under the lock and leaves the recorded events in place, so it can be
    // called repeatedly while threads are still adding to them.
    std::vector<Event> takeEvents() {
        std::lock_guard lock(eventMutex);
        return events;
    }
};

// Yields until the condition holds and has no time limit, so use it only for states the other
// threads are sure to reach. The predicate runs unlocked and must read atomics or take its own
// lock.
template <typename Predicate> void spinUntil(Predicate predicate) {
    while (!predicate()) std::this_thread::yield();
}

// The number goes into ccL and makes descriptions distinct. Bit 4 of omL is depth compare, so the
// specialized pipelines test with LESS.
ShaderDescription descriptionNumber(uint32_t n, uint32_t flags = 0) {
    ShaderDescription desc;
    desc.ccL = n;
    desc.omL = 1u << 4;
    desc.flags = flags;
    return desc;
}

TEST(RasterShaderUberTest, WorkListsAndStateIndex) {
    using Lists = std::vector<std::vector<uint32_t>>;
    EXPECT_EQ(RasterShaderUber::pipelineLists(1), (Lists{{0, 1, 2, 3, 4, 5, 6, 7}}));
    // Pipelines are dealt out in turn: thread t gets t, t + 3 and t + 6 as long as these are below
    // 8. Pipeline 0 therefore leads the first list.
    EXPECT_EQ(RasterShaderUber::pipelineLists(3), (Lists{{0, 3, 6}, {1, 4, 7}, {2, 5}}));
    // No more than eight lists are made, so surplus threads don't get empty ones.
    EXPECT_EQ(RasterShaderUber::pipelineLists(20), (Lists{{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}}));
    // A count of 0 would divide by zero: it counts as one thread.
    EXPECT_EQ(RasterShaderUber::pipelineLists(0), RasterShaderUber::pipelineLists(1));
    EXPECT_EQ(RasterShaderUber::pipelineStateIndex(true, false, true), 5u);
    EXPECT_EQ(RasterShaderUber::pipelineStateIndex(false, true, false), 2u);
}

TEST(RasterShaderUberTest, PipelineZeroExistsBeforeAnyOtherStarts) {
    for (uint32_t threads : {0u, 1u, 3u, 8u}) {
        RecordingDevice device;
        ShaderLibrary library(false, false);
        RasterShaderUber uber(&device, RenderShaderFormat::SPIRV, RenderMultisampling(), &library, threads);
        uber.waitForPipelineCreation();
        const std::vector<RecordingDevice::Event> events = device.takeEvents();
        // Only the eight uber pipelines leave events, with a start and an end each. The three
        // dither-noise pipelines checked below are not among the 16.
        ASSERT_EQ(events.size(), 16u) << threads;
        EXPECT_EQ(events[0].index, 0u);
        EXPECT_TRUE(events[0].started);
        EXPECT_EQ(events[1].index, 0u) << "another pipeline started before pipeline 0 existed, threads " << threads;
        EXPECT_FALSE(events[1].started);
        for (uint32_t i = 0; i < RasterShaderUber::PipelineCount; i++) {
            // The bits of i are the same switches that make up the index: 1 for compare, 2 for
            // update, 4 for coverage. Nonzero results convert to true, so i = 6 asks for (false,
            // true, true).
            const auto *pipeline = static_cast<const test::FakePipeline *>(uber.getPipeline(i & 1, i & 2, i & 4));
            ASSERT_NE(pipeline, nullptr);
            EXPECT_EQ(pipeline->pixelShader.data, rasterProgramBlob(RasterProgram::PSDynamic, RenderShaderFormat::SPIRV).data);
        }
        EXPECT_NE(uber.postBlendDitherNoiseAddPipeline, nullptr);
        EXPECT_NE(uber.postBlendDitherNoiseSubPipeline, nullptr);
        EXPECT_NE(uber.postBlendDitherNoiseSubNegativePipeline, nullptr);
        // The shader object is needed only to build the pipelines and must be gone once creation
        // has finished.
        EXPECT_EQ(uber.vertexShader, nullptr);
        // A second wait returns at once.
        uber.waitForPipelineCreation();
        EXPECT_TRUE(uber.pipelinesCreated);
    }
}

TEST(RasterShaderUberTest, AFailedPipelineZeroDoesNotHoldTheOthers) {
    RecordingDevice device;
    device.failUberZero = true;
    ShaderLibrary library(false, false);
    // Three threads give the lists {0, 3, 6}, {1, 4, 7} and {2, 5}. The last two wait for pipeline
    // 0, so its failure has to release them just as success would.
    RasterShaderUber uber(&device, RenderShaderFormat::SPIRV, RenderMultisampling(), &library, 3);
    uber.waitForPipelineCreation();
    EXPECT_EQ(uber.getPipeline(false, false, false), nullptr);
    for (uint32_t i = 1; i < RasterShaderUber::PipelineCount; i++) EXPECT_NE(uber.getPipeline(i & 1, i & 2, i & 4), nullptr) << i;
}

TEST(RasterShaderUberTest, AWaitForSomePipelinesLeavesTheOthersInTheMaking) {
    RecordingDevice device;
    // With eight threads each has a single pipeline, so holding number 7 blocks no other. The gate
    // is closed before construction because the threads start there.
    device.heldUber = 7;
    device.closeGate();
    ShaderLibrary library(false, false);
    RasterShaderUber uber(&device, RenderShaderFormat::SPIRV, RenderMultisampling(), &library, 8);
    // The mask has one bit per pipeline index. Pipelines 0, 3 and 6 are asked for, and the call
    // must return although 7 is stuck at the gate.
    uber.waitForPipelines((1u << 0) | (1u << 3) | (1u << 6));
    EXPECT_NE(uber.getPipeline(false, false, false), nullptr);
    // Compare and update make index 3, update and coverage index 6, the same pipelines as in the
    // mask.
    EXPECT_NE(uber.getPipeline(true, true, false), nullptr);
    EXPECT_NE(uber.getPipeline(false, true, true), nullptr);
    EXPECT_FALSE(uber.pipelinesCreated);

    // Two threads wait for the held pipeline, one of them for all eight, while a third opens the gate.
    std::thread single([&] { uber.waitForPipelines(1u << 7); });
    std::thread all([&] { uber.waitForPipelineCreation(); });
    // Whether the two threads are already waiting at this point is left to chance. Both orders
    // must work, so the test doesn't synchronize on it.
    device.openGate();
    single.join();
    all.join();
    EXPECT_TRUE(uber.pipelinesCreated);
    for (uint32_t i = 0; i < RasterShaderUber::PipelineCount; i++) EXPECT_NE(uber.getPipeline(i & 1, i & 2, i & 4), nullptr) << i;
    EXPECT_EQ(device.takeEvents().size(), 16u) << "each pipeline created once";
    // Once all exist a wait for any returns at once.
    uber.waitForPipelines(RasterShaderUber::AllPipelines);
}

TEST(RasterShaderUberTest, ABackEndThatThrowsLeavesThatPipelineNullAndHoldsNoOne) {
    // Pipeline 0 is the one other threads wait for, while 5 ends the list {2, 5}. The exception
    // must stay inside the creating thread in both places, since one that leaves a thread's
    // function ends the process.
    for (const uint32_t throwing : {0u, 5u}) {
        RecordingDevice device;
        device.throwingUber = throwing;
        ShaderLibrary library(false, false);
        RasterShaderUber uber(&device, RenderShaderFormat::SPIRV, RenderMultisampling(), &library, 3);
        // Waits for the throwing pipeline itself first: it has to count as finished although it
        // never exists.
        uber.waitForPipelines(1u << throwing);
        uber.waitForPipelineCreation();
        for (uint32_t i = 0; i < RasterShaderUber::PipelineCount; i++) {
            // Comparing the two conditions checks both directions at once: the throwing pipeline
            // is null and the other seven are not.
            EXPECT_EQ(uber.getPipeline(i & 1, i & 2, i & 4) == nullptr, i == throwing) << throwing << " " << i;
        }
    }
}

TEST(RasterShaderUberTest, LayoutAndMultisampledProgram) {
    RecordingDevice device;
    ShaderLibrary library(true, false);
    RenderMultisampling multisampling;
    multisampling.sampleCount = 4;
    RasterShaderUber uber(&device, RenderShaderFormat::SPIRV, multisampling, &library, 2);
    uber.waitForPipelineCreation();
    const auto *layout = static_cast<const test::FakeLayout *>(uber.pipelineLayout.get());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->pushConstants.size(), 1u);
    EXPECT_EQ(layout->pushConstants[0].size, 12u);
    EXPECT_EQ(layout->pushConstants[0].stageFlags, RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL);
    ASSERT_EQ(layout->sets.size(), 4u);
    // Sets 1 and 2 each hold a single range of 8192 descriptors.
    for (uint32_t set : {1u, 2u}) {
        ASSERT_EQ(layout->sets[set].size(), 1u);
        EXPECT_EQ(layout->sets[set][0].count, 8192u);
    }
    EXPECT_EQ(layout->sets[3].size(), 3u);
    const auto *pipeline = static_cast<const test::FakePipeline *>(uber.getPipeline(false, false, false));
    // Four samples select the multisampled variant of the dynamic pixel program; the tests above
    // with one sample expect PSDynamic.
    EXPECT_EQ(pipeline->pixelShader.data, rasterProgramBlob(RasterProgram::PSDynamicMS, RenderShaderFormat::SPIRV).data);
    EXPECT_EQ(pipeline->sampleCount, 4u);
    EXPECT_EQ(pipeline->targetFormat, RenderFormat::R16G16B16A16_UNORM);
}

TEST(RasterShaderUberTest, UnknownFormatCreatesNothing) {
    RecordingDevice device;
    ShaderLibrary library(false, false);
    RasterShaderUber uber(&device, RenderShaderFormat::UNKNOWN, RenderMultisampling(), &library, 4);
    // Must return even though no thread will ever produce a pipeline for this format.
    uber.waitForPipelineCreation();
    EXPECT_EQ(uber.getPipeline(false, false, false), nullptr);
    EXPECT_EQ(uber.pipelineLayout, nullptr);
    EXPECT_TRUE(device.takeEvents().empty());
}

// Every pipeline begun is finished before the uber shader goes (events come in pairs).
void expectEveryStartedPipelineFinished(const std::vector<RecordingDevice::Event> &events) {
    for (uint32_t i = 0; i < RasterShaderUber::PipelineCount; i++) {
        const auto count = [&](bool started) {
            return std::count_if(events.begin(), events.end(), [&](const RecordingDevice::Event &e) { return e.index == i && e.started == started; });
        };
        // A start count of zero is allowed, because a stop or an early destruction can come before
        // a pipeline's turn. Two starts would mean that two threads made the same one.
        EXPECT_LE(count(true), 1) << i;
        EXPECT_EQ(count(true), count(false)) << i;
    }
}

TEST(RasterShaderUberTest, DestructionWaitsForRunningThreads) {
    RecordingDevice device;
    ShaderLibrary library(false, false);
    { RasterShaderUber uber(&device, RenderShaderFormat::SPIRV, RenderMultisampling(), &library, 8); }
    // How many pipelines were begun depends on timing, so only the pairing is checked. An unpaired
    // start would mean that a thread was still inside the device after the destructor returned.
    expectEveryStartedPipelineFinished(device.takeEvents());
}

// A quit while the pipelines are made (minutes on a software device on a loaded machine) waits
// only for those in the making: stopped while its thread makes pipeline 1, the uber shader makes no
// other, whether one thread or three make them; a wait for any returns.
TEST(RasterShaderUberTest, StoppedItMakesNoPipelineAfterThoseInTheMaking) {
    for (const uint32_t threads : {1u, 3u}) {
        RecordingDevice device;
        device.heldUber = 1;
        device.closeGate();
        ShaderLibrary library(false, false);
        {
            RasterShaderUber uber(&device, RenderShaderFormat::SPIRV, RenderMultisampling(), &library, threads);
            // Once pipeline 1 has started, pipeline 0 is finished, and the thread that makes 1 is
            // held at the gate.
            spinUntil([&] {
                const std::vector<RecordingDevice::Event> events = device.takeEvents();
                return std::any_of(events.begin(), events.end(), [](const RecordingDevice::Event &e) { return e.index == 1 && e.started; });
            });
            // The stop has to come before the gate opens; otherwise the released thread could go
            // on to its next pipeline before it sees the request.
            uber.stop();
            // Must return while the gate is still closed: after a stop, a wait cannot insist on
            // pipelines that will not be made.
            uber.waitForPipelines(RasterShaderUber::AllPipelines);
            // Opened before the block ends, since the destructor waits for the held thread and
            // would otherwise block for good.
            device.openGate();
        }
        const std::vector<RecordingDevice::Event> events = device.takeEvents();
        // With three threads at most pipelines 0, 1, 2, 3, 5 and 6 may have begun, which makes 12
        // events. With one thread only 0 and 1 have, which makes 4.
        expectEveryStartedPipelineFinished(events);
        // One thread: pipelines 0 and 1 only. Three: the held thread's later pipelines (4 and 7) never.
        EXPECT_LE(events.size(), 12u) << threads;
        if (threads == 1) {
            EXPECT_EQ(events.size(), 4u);
        }
        for (const RecordingDevice::Event &e : events) {
            EXPECT_TRUE(e.index != 4 && e.index != 7) << "pipeline " << e.index << " begun after the stop";
        }
    }
}

TEST(RasterShaderCacheTest, ThreadCounts) {
    struct Case {
        uint32_t hardware, compilation, uber;
    };
    // The expected values are half the hardware threads for compilation and two fewer than the
    // hardware threads for the uber shader, neither below one. For 8 that gives 4 and 6. The cases
    // 1 and 2 guard the subtraction, which would reach zero or wrap around in unsigned arithmetic.
    for (const Case &c : {Case{1, 1, 1}, Case{2, 1, 1}, Case{8, 4, 6}, Case{16, 8, 14}}) {
        EXPECT_EQ(RasterShaderCache::compilationThreadCountFor(c.hardware), c.compilation) << c.hardware;
        EXPECT_EQ(RasterShaderCache::uberThreadCountFor(c.hardware), c.uber) << c.hardware;
    }
}

// The device and library are members and the cache is a local of the test body, so the cache and
// its threads are gone before the objects they use.
struct RasterShaderCacheFixture : ::testing::Test {
    RecordingDevice device;
    ShaderLibrary library{false, false};

    std::unique_ptr<RasterShaderCache> makeCache(uint32_t threads) {
        auto cache = std::make_unique<RasterShaderCache>(threads, 1);
        cache->setup(&device, RenderShaderFormat::SPIRV, &library, RenderMultisampling());
        // Finishes the uber pipelines first, so that closing the gate and counting afterwards
        // concern specialized pipelines only.
        cache->getGPUShaderUber()->waitForPipelineCreation();
        return cache;
    }

    static size_t queued(RasterShaderCache &cache) {
        // Takes the cache's own queue mutex, because the compilation threads remove entries at the
        // same time.
        std::lock_guard lock(cache.descriptionQueueMutex);
        return cache.descriptionQueue.size();
    }
};

TEST_F(RasterShaderCacheFixture, DuplicatesQueueOnceUntilDestroyAll) {
    std::unique_ptr<RasterShaderCache> cache = makeCache(1);
    device.closeGate();
    const ShaderDescription first = descriptionNumber(1);
    const ShaderDescription second = descriptionNumber(2);
    cache->submit(first);
    // Waits until the only thread has taken the first description off the queue and stands at the
    // gate. Without this the queue size checked below could be 2.
    spinUntil([&] { return device.specializedStarted == 1; });
    cache->submit(second);
    cache->submit(second);
    cache->submit(first);
    // Only the second description is queued, and once. Its repeat is refused, and so is the first
    // one, although it has left the queue and is not compiled yet.
    EXPECT_EQ(queued(*cache), 1u);
    // Not compiled yet: null.
    EXPECT_EQ(cache->getGPUShader(first), nullptr);
    device.openGate();
    spinUntil([&] { return cache->shaderCount() == 2; });
    cache->waitForAll();
    RasterShader *shader = cache->getGPUShader(first);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(cache->getGPUShader(first), shader);
    EXPECT_EQ(shader->desc.ccL, 1u);
    // Four submissions led to two pipelines.
    EXPECT_EQ(device.specializedCreated, 2);

    cache->destroyAll();
    EXPECT_EQ(cache->shaderCount(), 0u);
    EXPECT_EQ(cache->getGPUShader(first), nullptr);
    // destroyAll also forgets which descriptions were submitted, so the same one is accepted again
    // and compiled anew, raising the count to 3.
    cache->submit(first);
    spinUntil([&] { return cache->shaderCount() == 1; });
    cache->waitForAll();
    EXPECT_EQ(device.specializedCreated, 3);
}

TEST_F(RasterShaderCacheFixture, WaitForAllFinishesWhatIsInFlightAndDropsTheRest) {
    std::unique_ptr<RasterShaderCache> cache = makeCache(1);
    // Idle: returns at once.
    cache->waitForAll();
    device.closeGate();
    for (uint32_t n = 0; n < 10; n++) cache->submit(descriptionNumber(n));
    // Now one description is being compiled and nine are still queued.
    spinUntil([&] { return device.specializedStarted == 1; });
    // waitForAll blocks until the held compilation ends, so it needs its own thread while this one
    // opens the gate.
    std::thread waiter([&] { cache->waitForAll(); });
    // An empty queue shows that the waiter has dropped the nine. Opening the gate earlier would
    // let the compilation thread pick up another one.
    spinUntil([&] { return queued(*cache) == 0; });
    device.openGate();
    waiter.join();
    EXPECT_EQ(cache->shaderCount(), 1u);
    EXPECT_EQ(device.specializedStarted, 1);
    // The dropped descriptions stay accepted until destroyAll.
    cache->submit(descriptionNumber(5));
    // Number 5 was dropped without being compiled but still counts as submitted, so it isn't
    // queued again.
    EXPECT_EQ(queued(*cache), 0u);
    cache->destroyAll();
}

TEST_F(RasterShaderCacheFixture, FailedPipelineIsNeverHandedOutAndReportedOnce) {
    std::unique_ptr<RasterShaderCache> cache = makeCache(2);
    // The culling flag becomes front-face culling in the pipeline, which the device answers with
    // null.
    const ShaderDescription failing = descriptionNumber(7, RasterShader::FlagCulling);
    const ShaderDescription working = descriptionNumber(8);
    testing::internal::CaptureStderr();
    for (int round = 0; round < 3; round++) {
        cache->submit(failing);
        cache->submit(working);
    }
    // The failed shader is counted too, so 2 means both have been dealt with. The repeated rounds
    // add nothing.
    spinUntil([&] { return cache->shaderCount() == 2; });
    cache->waitForAll();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cache->getGPUShader(failing), nullptr);
    EXPECT_NE(cache->getGPUShader(working), nullptr);
    // This is the uber pipeline for depth compare alone, the state descriptionNumber() sets up, so
    // draws of the failed shader have something to fall back on.
    EXPECT_NE(cache->getGPUShaderUber()->getPipeline(true, false, false), nullptr);
    const std::string line = "has no pipeline; its draws use the uber shader.\n";
    const size_t at = errors.find(line);
    ASSERT_NE(at, std::string::npos) << errors;
    // Searching again from one past the first hit shows that the message appears once despite
    // three submissions.
    EXPECT_EQ(errors.find(line, at + 1), std::string::npos) << errors;
}

TEST_F(RasterShaderCacheFixture, ManyThreadsManySubmitters) {
    std::unique_ptr<RasterShaderCache> cache = makeCache(4);
    std::vector<std::thread> submitters;
    for (uint32_t t = 0; t < 3; t++) {
        submitters.emplace_back([&] {
            for (uint32_t n = 0; n < 40; n++) {
                cache->submit(descriptionNumber(n));
                // Looks up shaders while the compilation threads are adding them. The result may
                // be null at this point and is ignored; what counts is the concurrent access.
                cache->getGPUShader(descriptionNumber(n));
            }
        });
    }
    for (std::thread &thread : submitters) thread.join();
    spinUntil([&] { return cache->shaderCount() == 40; });
    cache->waitForAll();
    // Three submitters send the same 40 descriptions, 120 in all. Exactly 40 pipelines means that
    // no duplicate got past the check under contention.
    EXPECT_EQ(device.specializedCreated, 40);
    cache->destroyAll();
    EXPECT_EQ(cache->shaderCount(), 0u);
}

TEST(RasterShaderCacheTest, DestructionStopsIdleThreadsAndPendingWork) {
    RecordingDevice device;
    ShaderLibrary library(false, false);
    // Repeats the round so that destruction meets the threads at different moments: not yet
    // started, idle, or with the description still queued or being compiled.
    for (int i = 0; i < 20; i++) {
        RasterShaderCache cache(3, 2);
        cache.setup(&device, RenderShaderFormat::SPIRV, &library, RenderMultisampling());
        cache.submit(descriptionNumber(uint32_t(i)));
    }
    // A cache that was never set up has threads but no device, and it must be destroyed without
    // hanging as well.
    RasterShaderCache unused(2, 1);
}

TEST(RasterShaderCacheTest, DestructionCompilesNothingStillQueued) {
    // Two compilations held in the back-end and eight more queued when the cache goes: the
    // threads finish the two and end without starting any of the rest.
    RecordingDevice device;
    ShaderLibrary library(false, false);
    // Held by pointer so that another thread can run the destructor while this one watches.
    auto cache = std::make_unique<RasterShaderCache>(2, 1);
    cache->setup(&device, RenderShaderFormat::SPIRV, &library, RenderMultisampling());
    cache->getGPUShaderUber()->waitForPipelineCreation();
    device.closeGate();
    for (uint32_t n = 0; n < 10; n++) cache->submit(descriptionNumber(n));
    spinUntil([&] { return device.specializedStarted == 2; });
    // Fetched before the destroyer starts, because cache itself must not be touched from here once
    // reset() may be running. The pointed-to object stays alive while its thread is held at the
    // gate, since the destructor has to join it first.
    std::atomic<CompilationThread *> first{cache->compilationThreads.front().get()};
    // The destructor blocks until the held compilations end, so it can't run on the thread that
    // opens the gate.
    std::thread destroyer([&] { cache.reset(); });
    // The first thread is being stopped and joined while the second one still runs.
    spinUntil([&] { return !first.load()->threadRunning; });
    device.openGate();
    destroyer.join();
    // Both counters stay at 2: the compilations in flight were completed and none of the eight
    // queued ones was begun, not even by the second thread, which was released while the first was
    // being joined.
    EXPECT_EQ(device.specializedStarted, 2);
    EXPECT_EQ(device.specializedCreated, 2);
}

} // namespace
