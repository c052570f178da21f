// What the render thread draws for each workload: the two game frames it matches, the search for
// the framebuffer that presents the frame, the interpolation targets, and per frame the
// interpolation processors, the vertex passes, the render targets of every framebuffer pair and
// the framebuffer renderer's recording into them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "gleam_buffer_uploader.hpp"
#include "gleam_game_frame.hpp"
#include "gleam_interpolation_processors.hpp"
#include "gleam_native_target_gpu.hpp"
#include "gleam_render_target_manager.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_rsp_processor.hpp"
#include "gleam_shared_queue_resources.hpp"
#include "gleam_user_configuration.hpp"
#include "gleam_workload.hpp"
#include "gleam_workload_thread.hpp"

namespace Gleam {

struct FramebufferRenderer;
struct RasterShaderCache;
struct ShaderLibrary;
struct TextureCache;

// The framebuffer among a workload's pairs that shows the frame on screen: the newest pair, from
// the last, that may present early and whose colour image the present thread showed before.
struct PresentTargetSearch {
    RenderTargetKey presentKey;
    // -1: none.
    int32_t presentPairIndex = -1;
};

// Fills the shared list of early-present candidates (newest pair first, one per colour image)
// and returns the presenting pair. Called under the shared framebuffer mutex.
PresentTargetSearch findPresentTarget(const Workload &workload, const FramebufferManager &framebufferManager, std::vector<uint32_t> &candidates,
                                      std::unordered_set<uint32_t> &candidateSet);

// The native and scaled sizes a framebuffer pair is drawn at.
struct PairTargetSize {
    // A pair that drew nothing is skipped.
    bool skipped = true;
    uint32_t nativeWidth = 0;
    uint32_t nativeHeight = 0;
    float2 resolutionScale = {1.0f, 1.0f};
    uint32_t downsampleMultiplier = 1;
    uint32_t scaledWidth = 0;
    uint32_t scaledHeight = 0;
    uint32_t misalignX = 0;
};

// Tall game framebuffers (360 rows or more) at a vertical scale of 2 or more are drawn at half
// the scale and half the downsampling.
PairTargetSize computePairTargetSize(const FramebufferPair &pair, float2 resolutionScale, uint32_t downsampleMultiplier);

class WorkloadDrawer final : public WorkloadFrameDrawer {
public:
    struct External {
        RenderDevice *device = nullptr;
        // The "Workload Graphics" worker.
        RenderWorker *workerWorkload = nullptr;
        // Extra parameters, vertex deltas and GPU tiles, in that order.
        BufferUploader *uploaderA = nullptr;
        BufferUploader *uploaderB = nullptr;
        BufferUploader *uploaderC = nullptr;
        WorkloadQueue *queue = nullptr;
        SharedQueueResources *sharedResources = nullptr;
        RasterShaderCache *rasterShaderCache = nullptr;
        TextureCache *textureCache = nullptr;
        const ShaderLibrary *shaderLibrary = nullptr;
        UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI(4);
    };

    // The render targets one framebuffer pair draws into this frame.
    struct PairTargets {
        PairTargetSize size;
        Framebuffer *colorFramebuffer = nullptr;
        Framebuffer *depthFramebuffer = nullptr;
        RenderTarget *colorTarget = nullptr;
        RenderTarget *depthTarget = nullptr;
        // targetNumber when the colour target is this frame's interpolation target.
        uint32_t discriminator = 0;
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
        // Set by the draw pass when the pair's framebuffer storage could be drawn into.
        bool drawn = false;
    };

    // Frame matching per matched workload, for the developer window's plots; written by the render
    // thread only.
    ProfilingTimer matchingTimer{120};

    explicit WorkloadDrawer(const External &external);
    ~WorkloadDrawer() override;
    WorkloadDrawer(const WorkloadDrawer &) = delete;
    WorkloadDrawer &operator=(const WorkloadDrawer &) = delete;

    void discardFramebuffers() override;
    bool prepareWorkload(Workload &workload, uint32_t slot, const WorkloadConfiguration &configuration, bool matchFrames) override;
    void ensureInterpolationTargets(uint32_t count) override;
    void drawFrame(Workload &workload, const WorkloadFrameRequest &request, const WorkloadConfiguration &configuration) override;
    void idleWork() override;
    uint32_t sampleCount() const override;

    // Drops what depends on the sample count; called while the render thread is idle.
    void updateMultisampling();

    const PresentTargetSearch &presentTarget() const { return present; }
    const GameFrame &currentGameFrame() const { return gameFrames[curGameFrameIndex]; }
    const GameFrame &previousGameFrame() const { return gameFrames[prevGameFrameIndex]; }

    // Developer switches: shaders shown as uber shaders; every call drawn with the uber shader.
    std::atomic<uint8_t> viewUbershaders = 0;
    std::atomic<uint8_t> ubershadersOnly = 0;

private:
    void resolvePairTargets(const Workload &workload, uint32_t pairIndex, const WorkloadConfiguration &configuration, RenderTarget *interpolationTarget,
                            uint32_t targetNumber, PairTargets &targets);
    void threadRenderFrame(const WorkloadFrameRequest &request, const WorkloadConfiguration &configuration, RenderTarget *interpolationTarget);
    void renderWorkload(uint32_t slot, bool firstWorkload, const WorkloadFrameRequest &request, const WorkloadConfiguration &configuration,
                        RenderTarget *interpolationTarget, bool interpolated, std::unique_lock<std::mutex> &framebufferLock);
    void loadTarget(RenderWorker *worker, Workload &workload, uint32_t pairIndex, Framebuffer *framebuffer, RenderTarget *target, bool clears,
                    Framebuffer::Type type, uint8_t fmt, bool &loadedChanges);

    External ext;
    std::unique_ptr<RSPProcessor> rspProcessor;
    std::unique_ptr<VertexProcessor> vertexProcessor;
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    std::unique_ptr<RenderFramebufferManager> framebufferManager;
    ProjectionProcessor projectionProcessor;
    TransformProcessor transformProcessor;
    TileProcessor tileProcessor;
    // Depth target of pairs without a depth image.
    std::unique_ptr<RenderTarget> dummyTarget;
    FramebufferChangePool fbChangePool;
    GpuNativeTargetFactory nativeTargetFactory;
    GameFrame gameFrames[2];
    uint32_t prevGameFrameIndex = 1;
    uint32_t curGameFrameIndex = 0;
    PresentTargetSearch present;
    bool deltasUploaded = false;
    bool tilesMoved = false;

    // Scratch lists of one frame, kept for their capacity.
    std::vector<PairTargets> pairTargets;
    std::unordered_set<RenderTarget *> resizedTargets;
    std::vector<std::pair<RenderTarget *, RenderTarget *>> depthPairs;
    std::vector<BufferUploader *> uploaderList;
    std::vector<BufferUploader *> processorUploaders;
    std::vector<BufferUploader::Upload> tileUploads;
    std::vector<RenderTextureBarrier> textureBarriers;
};

} // namespace Gleam
