// The render thread drawing recorded workloads on the Vulkan driver with the validation layer:
// a workload published on the ring ends up in its render target, and with interpolation the
// frames after the first go to the interpolation targets.
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "renderer_test_device.hpp"
#include "gleam_texture_cache.hpp"
#include "gleam_workload_buffers.hpp"
#include "gleam_workload_drawer.hpp"
#include "gleam_workload_thread.hpp"
#include "vulkan_test_support.hpp"

using namespace Gleam;

namespace {

using Rgba = std::array<uint8_t, 4>;

// The small colour image used by the tests: 32 by 24 pixels natively, drawn at twice that size, so
// 64 by 48 in the render target.
constexpr uint32_t ColorAddress = 0x100000;
constexpr uint32_t Width = 32;
constexpr uint32_t Height = 24;
constexpr uint32_t Scale = 2;
// RGBA5551.
constexpr uint16_t Red = 0xF801;
// Five bits each of red, green and blue and one of alpha: only the green bits and the alpha bit
// are set, which reads back as 0, 255, 0, 255.
constexpr uint16_t Green = 0x07C1;

// Passes everything on to the real drawer and keeps the frames the render thread asked for.
struct RecordingDrawer : WorkloadFrameDrawer {
    // Borrowed from the fixture, which sets it before the render thread starts.
    WorkloadDrawer *drawer = nullptr;
    // Guards requests, which the render thread appends to while a test waits. Tests read the
    // vector without the lock only after stopping the thread.
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<WorkloadFrameRequest> requests;

    void discardFramebuffers() override { drawer->discardFramebuffers(); }
    bool prepareWorkload(Workload &workload, uint32_t slot, const WorkloadConfiguration &configuration, bool matchFrames) override {
        return drawer->prepareWorkload(workload, slot, configuration, matchFrames);
    }
    void ensureInterpolationTargets(uint32_t count) override { drawer->ensureInterpolationTargets(count); }
    void drawFrame(Workload &workload, const WorkloadFrameRequest &request, const WorkloadConfiguration &configuration) override {
        // Drawn first and recorded afterwards, so a request in the list means that the drawer has
        // returned from that frame.
        drawer->drawFrame(workload, request, configuration);
        {
            // Held just for the append and not during the draw; the waiter is notified after the
            // release and can take the lock at once.
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        condition.notify_all();
    }

    // The count is the total since the recorder was made, not the number of further frames.
    void waitForFrames(size_t count) {
        std::unique_lock lock(mutex);
        // The predicate covers frames recorded before the wait began as well as spurious wake-ups.
        condition.wait(lock, [&] { return requests.size() >= count; });
    }
    void idleWork() override { drawer->idleWork(); }
    uint32_t sampleCount() const override { return drawer->sampleCount(); }
};

// The render thread's environment with render targets of SampleCount samples.
template <uint32_t SampleCount> struct DrawerGpuTest : ::testing::Test {
    // Shared by the tests of a suite, because creating the device and its shaders is the costly
    // part. Being static members of a template, these exist once per sample count, so the two
    // suites do not share a device.
    static inline test::RendererDevice *gpu = nullptr;
    // This pointer and the two after it are borrowed from gpu and are valid only until the suite
    // is torn down.
    static inline RenderDevice *device = nullptr;
    static inline ShaderLibrary *library = nullptr;
    static inline RasterShaderCache *shaderCache = nullptr;

    static void SetUpTestSuite() {
        test::enableValidation();
        gpu = new test::RendererDevice();
        ASSERT_TRUE(gpu->create(multisampling(), 4));
        device = gpu->device.get();
        library = gpu->library.get();
        shaderCache = gpu->shaderCache.get();
    }

    // Used both for creating the device's shared objects and for the render target manager, so
    // that pipelines and targets agree on the sample count.
    static RenderMultisampling multisampling() {
        RenderMultisampling result;
        result.sampleCount = SampleCount;
        return result;
    }

    static void TearDownTestSuite() {
        delete gpu;
        gpu = nullptr;
    }

    // The render thread records on the first worker, the texture cache on the next two, and the
    // test itself on recordWorker. The last one lets a test upload and read back without touching
    // a command list the render thread may be using.
    std::unique_ptr<RenderWorker> workloadWorker;
    std::unique_ptr<RenderWorker> directWorker;
    std::unique_ptr<RenderWorker> copyWorker;
    std::unique_ptr<RenderWorker> recordWorker;
    // The first three belong to the drawer; the fourth uploads the frames that publishFrame
    // records.
    std::array<std::unique_ptr<BufferUploader>, 4> uploaders;
    std::unique_ptr<TextureCache> textureCache;
    WorkloadQueue queue;
    SharedQueueResources shared;
    std::unique_ptr<WorkloadDrawer> drawer;
    RecordingDrawer recorder;
    WorkloadThread thread;

    void SetUp() override {
        workloadWorker = std::make_unique<RenderWorker>(device, "Workload Graphics", RenderCommandListType::DIRECT);
        directWorker = std::make_unique<RenderWorker>(device, "Texture Direct", RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<RenderWorker>(device, "Texture Copy", RenderCommandListType::COPY);
        recordWorker = std::make_unique<RenderWorker>(device, "Framebuffer Graphics", RenderCommandListType::DIRECT);
        for (auto &uploader : uploaders) uploader = std::make_unique<BufferUploader>(device);
        textureCache = std::make_unique<TextureCache>(directWorker.get(), copyWorker.get(), 1, library, false);

        // A manual resolution fixes the scale, so the expected pixel positions do not depend on a
        // window size.
        shared.userConfig.resolution = UserConfiguration::Resolution::Manual;
        shared.userConfig.resolutionMultiplier = Scale;
        shared.userConfig.idleWorkActive = true;
        shared.renderTargetManager.setMultisampling(multisampling());

        WorkloadDrawer::External ext;
        ext.device = device;
        ext.workerWorkload = workloadWorker.get();
        ext.uploaderA = uploaders[0].get();
        ext.uploaderB = uploaders[1].get();
        ext.uploaderC = uploaders[2].get();
        ext.queue = &queue;
        ext.sharedResources = &shared;
        ext.rasterShaderCache = shaderCache;
        ext.textureCache = textureCache.get();
        ext.shaderLibrary = library;
        ext.graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
        drawer = std::make_unique<WorkloadDrawer>(ext);
        // The recorder stands between the thread and the drawer, so it needs the drawer before
        // start hands it over.
        recorder.drawer = drawer.get();
    }

    // The thread goes first because it calls into the drawer, then the drawer because it uses the
    // texture cache, and then the cache because it uses the workers. Tests that have already
    // stopped the thread, never got that far or were skipped midway all end here, so stop has to
    // bear being called again.
    void TearDown() override {
        thread.stop();
        drawer.reset();
        textureCache.reset();
    }

    // Kept apart from SetUp so that a test can change the configuration before the render thread
    // runs.
    void start() {
        WorkloadThread::External ext;
        ext.queue = &queue;
        ext.sharedResources = &shared;
        ext.drawer = &recorder;
        thread.setup(ext);
    }

    // Builds a rectangle call in fill mode that covers rect with one colour; coordinates are in
    // quarter pixels.
    static GameCall fill(uint16_t color, FixedRect rect) {
        GameCall call;
        call.callDesc.otherMode.H = 3u << 20;
        // The fill colour register holds two 16-bit pixels, so the colour goes into both halves:
        // 0x07C1 becomes 0x07C107C1.
        call.callDesc.fillColor = (uint32_t(color) << 16) | color;
        call.callDesc.rect = rect;
        call.callDesc.scissorRect = FixedRect(0, 0, Width * 4, Height * 4);
        return call;
    }

    // A frame of one 16-bit pair: the whole image filled red, then a green block at
    // (8, 4)-(16, 12), recorded and uploaded as the recorder does, and published. With a RAM
    // colour, the image's RDRAM holds that colour and only the green block is drawn over it.
    uint64_t publishFrame(uint64_t id, uint32_t gameRate, uint16_t ramColor = 0, const std::function<void(Workload &)> &edit = {}) {
        // The slot at the write cursor is the test's to fill until advanceToNextWorkload hands it
        // to the render thread.
        Workload &w = queue.workloads[queue.writeCursor];
        w.begin(id);
        w.addFramebufferPair(ColorAddress, 0, 2, Width, 0);
        FramebufferPair &pair = w.fbPairs[0];
        pair.changeProjection(0, Projection::Type::Rectangle);
        std::vector<GameCall> calls = {fill(Green, FixedRect(8 * 4, 4 * 4, 16 * 4, 12 * 4))};
        // 0 stands for no RAM colour, so an image of zeros cannot be asked for.
        if (ramColor != 0) {
            const std::vector<uint16_t> ram(Width * Height, ramColor);
            // 32 * 24 pixels of two bytes, 1536 bytes, stored as the image's contents at the
            // colour address.
            w.fbStorage.store(0, ColorAddress, reinterpret_cast<const uint8_t *>(ram.data()), uint32_t(ram.size() * 2));
            // Without the red fill the calls cover only the green block, so the pair is given the
            // whole image as its extent before the merges below.
            pair.colorRect = FixedRect(0, 0, Width * 4, Height * 4);
        } else {
            // Calls are drawn in list order, so the red fill has to come before the green block or
            // it would cover it.
            calls.insert(calls.begin(), fill(Red, FixedRect(0, 0, Width * 4, Height * 4)));
        }
        for (const GameCall &call : calls) {
            pair.addGameCall(call);
            // Both rectangles grow to enclose each call, as the pair's size and written area are
            // taken from them.
            pair.drawRect.merge(call.callDesc.rect);
            pair.colorRect.merge(call.callDesc.rect);
            w.gameCallCount++;
        }
        w.fbPairCount = 1;
        w.gameRate = gameRate;
        w.workloadId = id;
        w.presentId = id;
        // Runs after the defaults, so that a test can override them, and before the upload, so
        // that draw data it adds would be included.
        if (edit) edit(w);

        // The same order as in a recorder sync: set the range ends, upload, record the copies,
        // wait, move the ranges on.
        w.updateDrawDataRanges();
        uploadDrawData(w, recordWorker.get(), uploaders[3].get());
        updateOutputBuffers(w, recordWorker.get());
        {
            RenderWorkerExecution execution(recordWorker.get());
            uploaders[3]->commandListBeforeBarriers(recordWorker.get());
            uploaders[3]->commandListCopyResources(recordWorker.get());
            uploaders[3]->commandListAfterBarriers(recordWorker.get());
            uploaders[3]->wait();
        }
        w.nextDrawDataRanges();
        // Must stay last: from here on the render thread may read the workload, so its device
        // buffers have to be filled and its fields final. The id is returned so that a caller can
        // wait for this frame in the same expression.
        queue.advanceToNextWorkload();
        return id;
    }

    // The present thread showed the image before: the pair presents the frame.
    void markShown() {
        std::lock_guard lock(shared.framebufferMutex);
        shared.framebufferManager.get(ColorAddress, 2, Width, Height)->presentChanged = true;
    }

    // Both settings change under one lock, so the render thread cannot see the manual mode with
    // the old rate.
    void setTargetRate(int32_t rate) {
        std::lock_guard lock(shared.configurationMutex);
        shared.userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
        shared.userConfig.refreshRateTarget = rate;
    }

    // Waits on the counter of finished interpolated frames. Each caller gives the number its
    // sample count leads to, as a frame drawn straight into the game's own target is not counted.
    void waitForProduced(uint32_t produced) {
        std::unique_lock lock(shared.interpolationMutex);
        shared.interpolationCondition.wait(lock, [&] { return shared.currentFrameCounts().produced >= produced; });
    }

    // Two game frames at three frames per game frame, as from 20 to 60 Hz, at rates slow enough
    // that no frame is dropped for lack of time on a software rasterizer; returns once the render
    // thread produced `produced` frames of the second and stopped. The first game frame finds no
    // image the present thread showed: drawn once.
    void runTwoGameFramesAtThreeFramesEach(uint32_t produced) {
        // A target rate of 3 against a game rate of 1 gives three frames per game frame, with a
        // whole second for them.
        setTargetRate(3);
        start();
        queue.waitForWorkloadId(publishFrame(1, 1));
        // The first frame must be finished before the image is marked as shown; marked earlier, it
        // might be interpolated as well and the number of requests would change.
        queue.waitForIdle();
        markShown();

        publishFrame(2, 1);
        waitForProduced(produced);
        queue.waitForIdle();
        // With the thread stopped, the callers can read the recorded requests and the shared
        // targets without racing it.
        thread.stop();
    }

    // Copies a colour texture into host memory as RGBA bytes, row after row without padding, so
    // texel (x, y) is at y * width + x. The size given has to be that of the texture, as the whole
    // subresource is copied.
    static std::vector<Rgba> readColor(RenderWorker *worker, RenderTexture *texture, uint32_t width, uint32_t height) {
        const uint64_t bytes = uint64_t(width) * height * 4;
        RenderBufferDesc desc;
        desc.size = bytes;
        desc.heapType = RenderHeapType::READBACK;
        std::unique_ptr<RenderBuffer> readback = device->createBuffer(desc);
        {
            RenderWorkerExecution execution(worker);
            // The copy needs the texture in this layout, and the texture is left in it afterwards.
            const RenderTextureBarrier toCopy = {texture, RenderTextureLayout::COPY_SOURCE};
            worker->commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            worker->commandList->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1, width),
                                                   RenderTextureCopyLocation::Subresource(texture));
        }
        std::vector<Rgba> texels(uint64_t(width) * height);
        // The execution scope above has closed, so the copy is complete when the buffer is mapped.
        std::memcpy(texels.data(), readback->map(), bytes);
        readback->unmap();
        return texels;
    }

    // The image at the render thread's scale: red (or the background given) with the green block.
    void expectFrame(RenderTarget *target, Rgba red = {255, 0, 0, 255}) {
        ASSERT_NE(target, nullptr);
        ASSERT_FALSE(target->isEmpty());
        // The target may be larger than the image, which is why rows are indexed by target->width
        // and not by the scaled image width.
        ASSERT_GE(target->width, Width * Scale);
        ASSERT_GE(target->height, Height * Scale);
        // Reads the resolved texture, so a multisampled target must have been resolved before this
        // is called.
        const std::vector<Rgba> pixels = readColor(recordWorker.get(), target->getResolvedTexture(), target->width, target->height);
        auto at = [&](uint32_t x, uint32_t y) { return pixels[y * target->width + x]; };
        const Rgba green = {0, 255, 0, 255};
        EXPECT_EQ(at(0, 0), red);
        EXPECT_EQ(at(Width * Scale - 1, Height * Scale - 1), red);
        EXPECT_EQ(at(8 * Scale, 4 * Scale), green);
        EXPECT_EQ(at(16 * Scale - 1, 12 * Scale - 1), green);
        EXPECT_EQ(at(16 * Scale, 12 * Scale), red);
        EXPECT_EQ(at(8 * Scale - 1, 4 * Scale), red);
    }

    // Where nothing was drawn this still returns a target, but an empty one; tests check isEmpty
    // instead of comparing with null.
    RenderTarget *gameTarget() { return shared.renderTargetManager.get(RenderTargetKey(ColorAddress, Width, 2, Framebuffer::Type::Color), true); }
};

using WorkloadDrawerGpuTest = DrawerGpuTest<1>;
using WorkloadDrawerMultisampledGpuTest = DrawerGpuTest<4>;

// The basic path from a published workload to pixels. Each stage is waited for and the thread is
// stopped before the shared state is read, so no locks are taken.
TEST_F(WorkloadDrawerGpuTest, PublishedWorkloadIsDrawnIntoItsRenderTarget) {
    start();
    queue.waitForWorkloadId(publishFrame(1, 20));
    queue.waitForIdle();
    thread.stop();

    expectFrame(gameTarget());
    const Framebuffer *framebuffer = shared.framebufferManager.find(ColorAddress);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->lastWriteType, Framebuffer::Type::Color);
    // The written area is kept in quarter pixels at the drawn scale: 32 * 4 * 2 = 256 by 24 * 4 *
    // 2 = 192.
    EXPECT_EQ(framebuffer->lastWriteRect, FixedRect(0, 0, Width * 4 * Scale, Height * 4 * Scale));
    // Without interpolation no extra targets may be allocated.
    EXPECT_TRUE(shared.interpolationTargets.empty());
}

TEST_F(WorkloadDrawerGpuTest, ImageRowsInRamAreLoadedBeforeTheDraws) {
    start();
    // 0x003F sets the five blue bits and the alpha bit. No call draws blue, so blue around the
    // green block can only have come from the stored image.
    queue.waitForWorkloadId(publishFrame(1, 20, 0x003F));
    queue.waitForIdle();
    thread.stop();

    expectFrame(gameTarget(), {0, 0, 255, 255});
    // All 24 rows must count as loaded, not just the rows that the green block touches.
    EXPECT_EQ(shared.framebufferManager.find(ColorAddress)->loadedRows, Height);
}

// Both limits are indices of the last item drawn, so 0 still lets the first one through. Three
// calls are recorded: red and green in pair 0, then green in pair 1. Only the red one may reach a
// target.
TEST_F(WorkloadDrawerGpuTest, DebuggerLimitsDrawOnlyTheFirstCallsAndPairs) {
    constexpr uint32_t OtherAddress = 0x180000;
    start();
    // The call limit counts over the workload: only the red fill of pair 0 is drawn, and pair 1,
    // beyond the pair limit, gets no target.
    queue.waitForWorkloadId(publishFrame(1, 20, 0, [&](Workload &w) {
        w.addFramebufferPair(OtherAddress, 0, 2, Width, 0);
        FramebufferPair &other = w.fbPairs[1];
        other.changeProjection(0, Projection::Type::Rectangle);
        other.addGameCall(fill(Green, FixedRect(0, 0, Width * 4, Height * 4)));
        other.drawRect = other.colorRect = FixedRect(0, 0, Width * 4, Height * 4);
        // The total has to include the added call, because the call limit counts over the whole
        // workload.
        w.gameCallCount++;
        w.debuggerRenderer.drawCallIndex = 0;
        w.debuggerRenderer.framebufferIndex = 0;
    }));
    queue.waitForIdle();
    thread.stop();

    RenderTarget *target = gameTarget();
    ASSERT_FALSE(target->isEmpty());
    const std::vector<Rgba> pixels = readColor(recordWorker.get(), target->texture.get(), target->width, target->height);
    // The first pixel of the green block is red here, since the second call lies beyond the limit.
    EXPECT_EQ(pixels[(4 * Scale) * target->width + 8 * Scale], (Rgba{255, 0, 0, 255}));
    EXPECT_TRUE(shared.renderTargetManager.get(RenderTargetKey(OtherAddress, Width, 2, Framebuffer::Type::Color), true)->isEmpty());
    // The pair beyond the limit must not register its framebuffer either, or a later search could
    // take the image for a drawn one.
    EXPECT_EQ(shared.framebufferManager.find(OtherAddress), nullptr);
}

// The depth rectangle covers only the upper 12 rows. The depth target must still have the size of
// the colour target, since both are attached to the same draw, while the recorded write area stays
// that of the depth rectangle.
TEST_F(WorkloadDrawerGpuTest, PairWithADepthImageDrawsIntoItsDepthTarget) {
    constexpr uint32_t DepthAddress = 0x200000;
    start();
    queue.waitForWorkloadId(publishFrame(1, 20, 0, [&](Workload &w) {
        FramebufferPair &pair = w.fbPairs[0];
        pair.depthAddress = DepthAddress;
        pair.depthWrite = true;
        pair.depthRect = FixedRect(0, 0, Width * 4, 12 * 4);
    }));
    queue.waitForIdle();
    thread.stop();

    expectFrame(gameTarget());
    RenderTarget *depth = shared.renderTargetManager.get(RenderTargetKey(DepthAddress, Width, 2, Framebuffer::Type::Depth), true);
    ASSERT_FALSE(depth->isEmpty());
    EXPECT_TRUE(depth->isDepth());
    EXPECT_EQ(depth->width, gameTarget()->width);
    EXPECT_EQ(depth->height, gameTarget()->height);
    const Framebuffer *framebuffer = shared.framebufferManager.find(DepthAddress);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_TRUE(framebuffer->usedAsDepth);
    EXPECT_EQ(framebuffer->lastWriteType, Framebuffer::Type::Depth);
    // Half the height of the colour area: 12 rows * 4 quarters * scale 2 = 96.
    EXPECT_EQ(framebuffer->lastWriteRect, FixedRect(0, 0, Width * 4 * Scale, 12 * 4 * Scale));
}

// A game clears its depth image by making it the colour image: the pair has no colour target and
// draws into the depth target alone, which must have the pair's size.
TEST_F(WorkloadDrawerGpuTest, PairWhoseColourImageIsTheDepthImageDrawsIntoTheDepthTarget) {
    start();
    queue.waitForWorkloadId(publishFrame(1, 20, 0, [&](Workload &w) {
        FramebufferPair &pair = w.fbPairs[0];
        // Giving both images one address is all it takes to make this pair a depth clear.
        pair.depthAddress = ColorAddress;
    }));
    queue.waitForIdle();
    thread.stop();

    RenderTarget *depth = shared.renderTargetManager.get(RenderTargetKey(ColorAddress, Width, 2, Framebuffer::Type::Depth), true);
    ASSERT_FALSE(depth->isEmpty());
    EXPECT_EQ(depth->width, Width * Scale);
    EXPECT_EQ(depth->height, Height * Scale);
    // The same address as a colour target must stay unused; the lookup differs from the one above
    // only in its type.
    EXPECT_TRUE(gameTarget()->isEmpty());
    const Framebuffer *framebuffer = shared.framebufferManager.find(ColorAddress);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_TRUE(framebuffer->usedAsDepth);
    EXPECT_EQ(framebuffer->lastWriteType, Framebuffer::Type::Depth);
}

// Two frames fill slots 0 and 1, then the second is repeated as in a paused game.
TEST_F(WorkloadDrawerGpuTest, PausedRepeatKeepsTheGameFrames) {
    start();
    publishFrame(1, 20);
    queue.waitForWorkloadId(publishFrame(2, 20));
    queue.waitForIdle();
    // Slot 1 holds the second frame. The queue is idle, so the render thread is not reading the
    // workload while the flag is set.
    queue.workloads[1].paused = 1;
    queue.repeatLastWorkload();
    // A repeat brings no new workload id to wait for, so the test counts drawn frames: two
    // published and one repeated.
    recorder.waitForFrames(3);
    queue.waitForIdle();
    thread.stop();

    // The repeated workload is drawn again as the current game frame, after the same previous one.
    EXPECT_EQ(drawer->currentGameFrame().workloadIndices, std::vector<uint32_t>{1});
    EXPECT_EQ(drawer->previousGameFrame().workloadIndices, std::vector<uint32_t>{0});
    expectFrame(gameTarget());
}

// With one sample, the first of the three frames is drawn into the game's own target and needs no
// copy, so two frames are waited for and two interpolation targets are expected.
TEST_F(WorkloadDrawerGpuTest, InterpolatedFramesGoToTheInterpolationTargets) {
    runTwoGameFramesAtThreeFramesEach(2);

    {
        std::lock_guard lock(shared.interpolationMutex);
        EXPECT_EQ(shared.currentFrameCounts().total, 3u);
        // The frame in the game's own target is part of the total but not of the produced count.
        EXPECT_EQ(shared.currentFrameCounts().produced, 2u);
    }
    // The first frame draws into the game's own target, the next two into interpolation targets.
    struct Expected {
        uint32_t targetNumber;
        float prevWeight, curWeight;
    };
    // Frame i of three covers the step from i / 3 to (i + 1) / 3 between the two game frames, so
    // each previous weight equals the current weight of the frame before, and the last frame ends
    // exactly on the new game frame.
    const Expected expected[] = {{0, 0.0f, 1.0f / 3.0f}, {1, 1.0f / 3.0f, 2.0f / 3.0f}, {2, 2.0f / 3.0f, 1.0f}};
    // One request for the first game frame, which was not interpolated, and three for the second;
    // hence the i + 1 below.
    ASSERT_EQ(recorder.requests.size(), 4u);
    EXPECT_FALSE(recorder.requests[0].interpolating);
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const WorkloadFrameRequest &request = recorder.requests[i + 1];
        EXPECT_TRUE(request.interpolating);
        EXPECT_EQ(request.targetNumber, expected[i].targetNumber);
        EXPECT_NEAR(request.prevWeight, expected[i].prevWeight, 1e-6);
        EXPECT_NEAR(request.curWeight, expected[i].curWeight, 1e-6);
    }
    ASSERT_EQ(shared.interpolationTargets.size(), 2u);
    expectFrame(gameTarget());
    for (const auto &target : shared.interpolationTargets) {
        // The trace shows the index of the target, worked out from its address within the vector.
        SCOPED_TRACE(&target - shared.interpolationTargets.data());
        expectFrame(target.get());
    }
    // An override left behind would send later draws of the game's target to an interpolation
    // target.
    EXPECT_TRUE(shared.renderTargetManager.overrides.empty());
}

} // namespace

namespace {

// With four samples, the first frame also needs a single-sample copy, so all three frames are
// produced into targets, numbered from 1 instead of 0.
TEST_F(WorkloadDrawerMultisampledGpuTest, EveryInterpolatedFrameIsResolvedIntoATarget) {
    runTwoGameFramesAtThreeFramesEach(3);

    ASSERT_EQ(recorder.requests.size(), 4u);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(recorder.requests[i + 1].targetNumber, i + 1);
    }
    ASSERT_EQ(shared.interpolationTargets.size(), 3u);
    for (const auto &target : shared.interpolationTargets) {
        SCOPED_TRACE(&target - shared.interpolationTargets.data());
        // These targets receive resolved frames, so they have one sample although the drawing uses
        // four.
        EXPECT_EQ(target->multisampling.sampleCount, 1u);
        expectFrame(target.get());
    }
    // The frame is drawn into the game's own multisampled target, never into an interpolation target.
    RenderTarget *game = gameTarget();
    // The frames are drawn here with full multisampling before each is resolved.
    EXPECT_EQ(game->multisampling.sampleCount, 4u);
    EXPECT_TRUE(shared.renderTargetManager.overrides.empty());
}

// A resolution the device cannot make the targets of (640 x 300 at 32 times gives 16384 x 9600,
// over 2 GiB at 4 samples, more than one allocation of the software driver takes) leaves the
// frames out instead of ending the program, telling so once per target; back at a resolution it
// can make, the next frame is drawn.
TEST_F(WorkloadDrawerMultisampledGpuTest, FrameTooLargeForTheDeviceIsLeftOutAndTheNextIsDrawn) {
    // At 32 times, 640 pixels would be 20480 wide, but the target is held to 16384; the 300 rows
    // give the full 9600.
    constexpr uint32_t WideWidth = 640;
    constexpr uint32_t WideHeight = 300;
    // Widens only the pair. The fills still cover the 32 by 24 corner, so expectFrame finds its
    // pixels at the usual places in the larger target.
    auto wide = [](Workload &w) {
        FramebufferPair &pair = w.fbPairs[0];
        pair.colorWidth = WideWidth;
        pair.colorRect = FixedRect(0, 0, WideWidth * 4, WideHeight * 4);
    };
    shared.userConfig.resolutionMultiplier = 32;
    // Capture begins before the thread starts, so that no message is missed.
    testing::internal::CaptureStderr();
    start();
    // Two frames with the same oversized target: the second fails as well, but must not repeat the
    // messages. Both ids have to complete, or the queue would hang on a frame that was left out.
    for (uint64_t id : {1, 2}) {
        queue.waitForWorkloadId(publishFrame(id, 20, 0, wide));
        queue.waitForIdle();
    }
    const std::string told = testing::internal::GetCapturedStderr();

    bool made = false;
    Framebuffer::Type written = Framebuffer::Type::Color;
    {
        // The render thread is still running, so its state is read under both locks and copied out
        // for the checks below.
        std::lock_guard framebufferLock(shared.framebufferMutex);
        std::lock_guard targetLock(shared.renderTargetMutex);
        made = !shared.renderTargetManager.get(RenderTargetKey(ColorAddress, WideWidth, 2, Framebuffer::Type::Color), true)->isEmpty();
        written = shared.framebufferManager.find(ColorAddress)->lastWriteType;
    }
    if (made) {
        // On a device with enough memory there is no failure to test. TearDown stops the thread
        // that is still running.
        GTEST_SKIP() << "the device makes render targets of 16384 x 9600 at 4 samples";
    }
    // The colour target and the depth target of pairs without a depth image, each once.
    EXPECT_NE(told.find("Render target 0x100000 of 16384x9600 with 4 samples could not be created"), std::string::npos) << told;
    EXPECT_NE(told.find("Render target 0x0 of 16384x9600 with 4 samples could not be created"), std::string::npos) << told;
    size_t lines = 0;
    // Counts all messages, so that a repeat or a message for a third target is noticed; a repeat
    // in the second frame would give four.
    for (size_t at = told.find("could not be created"); at != std::string::npos; at = told.find("could not be created", at + 1)) lines++;
    EXPECT_EQ(lines, 2u) << told;
    // The framebuffer is registered, but it must not claim a colour write that never took place.
    EXPECT_EQ(written, Framebuffer::Type::None);

    {
        // As the settings do when the resolution changes.
        std::lock_guard lock(shared.configurationMutex);
        shared.userConfig.resolutionMultiplier = Scale;
        // Set under the same lock as the new scale, so that the render thread drops the old
        // framebuffers together with the change.
        shared.discardFramebuffers = true;
    }
    queue.waitForWorkloadId(publishFrame(3, 20, 0, wide));
    queue.waitForIdle();
    thread.stop();

    RenderTarget *target = shared.renderTargetManager.get(RenderTargetKey(ColorAddress, WideWidth, 2, Framebuffer::Type::Color), true);
    EXPECT_EQ(target->width, WideWidth * Scale);
    EXPECT_EQ(target->height, WideHeight * Scale);
    {
        // The present thread resolves what it shows.
        RenderWorkerExecution execution(recordWorker.get());
        // This target has four samples and nothing here presents it, so the test resolves it
        // itself. The scope finishes the resolve before expectFrame reads the result.
        target->resolveTarget(recordWorker.get(), library);
    }
    expectFrame(target);
    // The write type is back to colour, so the framebuffer that was left out earlier is in normal
    // use again.
    EXPECT_EQ(shared.framebufferManager.find(ColorAddress)->lastWriteType, Framebuffer::Type::Color);
}

} // namespace
