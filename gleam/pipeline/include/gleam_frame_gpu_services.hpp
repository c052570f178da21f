// The frame pipeline's side of the recorder's full sync: uploading a closed workload's draw data
// and transforms, the vertex pass, running the uploads and waiting for the texture cache, and
// evicting textures. It also owns the GPU objects the recorder renders framebuffer pairs into
// guest memory with.
//
// Everything runs on the recorder's thread, on the framebuffer worker; all work recorded for a
// frame has executed before the call that recorded it returns. A frame whose GPU work cannot be
// done (a device error, an object that could not be created) is reported once and skipped: the
// recorder then hands the workload over without it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gleam_frame_services.hpp"
#include "gleam_framebuffer_operations_gpu.hpp"
#include "gleam_framebuffer_renderer.hpp"
#include "gleam_native_target_gpu.hpp"
#include "gleam_render_target.hpp"
#include "gleam_render_target_manager.hpp"
#include "gleam_rsp_processor.hpp"
#include "gleam_state.hpp"

namespace Gleam {

struct FrameGPUServices : FrameServices {
    State::External ext;
    std::unique_ptr<RSPProcessor> rspProcessor;
    RenderTargetManager renderTargetManager;
    std::unique_ptr<RenderFramebufferManager> renderFramebufferManager;
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    // Shared by the pairs without a depth image; made on first use.
    std::unique_ptr<RenderTarget> dummyDepthTarget;
    // Gives the recorder's images their GPU form.
    GpuNativeTargetFactory nativeTargetFactory;
    // Frames whose GPU work was skipped, and whether the failure was reported.
    uint64_t skippedFrames = 0;
    bool failureReported = false;

    // Takes the device, the framebuffer worker, the uploaders, the shader library and the caches
    // from ext; the RSP processor and the render framebuffer manager are created here.
    explicit FrameGPUServices(const State::External &ext);
    ~FrameGPUServices() override;
    FrameGPUServices(const FrameGPUServices &) = delete;
    FrameGPUServices &operator=(const FrameGPUServices &) = delete;

    void submitShader(const ShaderDescription &description) override;
    bool usesHDR() const override;
    TextureUploadQueue *textureUploadQueue() override;
    bool uploadDrawData(Workload &w) override;
    bool processRSP(Workload &w) override;
    void waitForUberPipelines(const Workload &w) override;
    bool renderFramebufferPairs(State &state, Workload &w, uint32_t &loadCursor, uint32_t &tileCursor) override;
    bool submitUploads(Workload &w) override;
    bool evictTextures(uint64_t frame, const std::vector<uint64_t> &inUse, std::vector<uint64_t> &evictedHashes) override;
    void endRenderToRAM() override;
    void advanceFramebufferRenderer() override;
    void updateMultisampling() override;
    uint32_t sampleCount() const override;
    bool beginFramebufferWork() override;
    void endFramebufferWork() override;
    void performFramebufferOperations(State &state, const FramebufferChangePool &pool, const std::vector<FramebufferOperation> &operations) override;

    // Reports the first failure (later ones only count) and returns false.
    bool skipFrame(const std::string &reason);

private:
    // One pair's images, rows and targets while rendering a frame into guest memory.
    struct PairTargets {
        bool skipped = true;
        Framebuffer *colorFramebuffer = nullptr;
        Framebuffer *depthFramebuffer = nullptr;
        uint32_t height = 0;
        uint32_t colorCopyWidth = 0;
        uint32_t colorRowStart = 0;
        uint32_t colorRowEnd = 0;
        uint32_t depthCopyWidth = 0;
        uint32_t depthRowStart = 0;
        uint32_t depthRowEnd = 0;
        RenderTarget *colorTarget = nullptr;
        RenderTarget *depthTarget = nullptr;
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
    };

    // The state of one frame rendered into guest memory.
    struct RenderToRAM {
        State *state = nullptr;
        Workload *w = nullptr;
        std::vector<PairTargets> pairs;
        uint32_t renderedPairs = 0;
        uint32_t uploadedTiles = 0;
        uint32_t *tileCursor = nullptr;
        bool firstBatchDone = false;
        uint32_t framebufferIndex = 0;
    };

    RenderTargetSet resizedTargets;
    std::vector<std::pair<RenderTarget *, RenderTarget *>> colorDepthPairs;
    std::vector<BufferUploader::Upload> tileUploads;

    void pairGeometry(RenderToRAM &frame, uint32_t index);
    void resizeStep(bool resizePairs);
    void beginBatch(RenderToRAM &frame);
    bool renderBatch(RenderToRAM &frame, uint32_t end);
    // Draws what guest memory holds of the image into its target, unless the target holds it.
    bool loadTarget(RenderToRAM &frame, uint32_t pairIndex, Framebuffer *framebuffer, RenderTarget *target, bool changed, Framebuffer::Type type,
                    uint8_t fmt);
    void useGpuNativeTarget(Framebuffer *framebuffer);

    // The uploaders submitted in this frame and not yet waited for.
    bool drawDataSubmitted = false;
    bool transformsSubmitted = false;
    bool textureCacheLocked = false;
    // Records and runs the submitted uploads' copies; waits for their threads either way.
    bool runUploads(bool record);
};

} // namespace Gleam
