// What the recorder needs of the frame pipeline's GPU services at a full sync. The pipeline
// implements it; the recorder stays free of GPU code.
//
// A full sync calls, in order: uploadDrawData, processRSP (only when the frame is rendered to
// RAM), waitForUberPipelines, then either renderFramebufferPairs (rendered to RAM) or
// submitUploads after the recorder has replayed every pair's loads, then evictTextures and, when
// the frame was rendered to RAM, endRenderToRAM. An operation that reports false could not do its
// GPU work (a device error or an object that could not be created): the recorder skips the rest
// of that frame's GPU work and hands the workload over as it is.
#pragma once

#include <cstdint>
#include <vector>

namespace Gleam {

struct FramebufferChangePool;
struct FramebufferOperation;
struct ShaderDescription;
struct State;
struct TextureUploadQueue;
struct Workload;

struct FrameServices {
    virtual ~FrameServices() = default;
    // Queues a specialized raster shader for compilation unless it was requested before.
    virtual void submitShader(const ShaderDescription &description) = 0;
    // The render targets hold HDR colour.
    virtual bool usesHDR() const = 0;

    // Where the recorder's texture uploads go; null keeps the recorder's own stand-in.
    virtual TextureUploadQueue *textureUploadQueue() { return nullptr; }
    // Submits the workload's new draw data, grows its vertex passes' outputs and submits its
    // view-projection and world transforms. The uploads are recorded and waited for later.
    virtual bool uploadDrawData(Workload &) { return true; }
    // Runs the vertex pass over the frame's new vertices on the framebuffer worker.
    virtual bool processRSP(Workload &) { return true; }
    // Returns once the uber pipelines the workload's game calls can draw with exist: the frame
    // drawn into guest memory here, and later by the render thread, uses no others.
    virtual void waitForUberPipelines(const Workload &) {}
    // Renders the workload's framebuffer pairs into guest memory, replaying each batch's loads
    // and uploading its textures through state.fullSyncFramebufferPairTiles from the cursors.
    // Holds the texture cache until endRenderToRAM.
    virtual bool renderFramebufferPairs(State &, Workload &, uint32_t &loadCursor, uint32_t &tileCursor) {
        (void)loadCursor;
        (void)tileCursor;
        return false;
    }
    // After the recorder replayed the pairs' loads: records and runs the submitted uploads on the
    // framebuffer worker and waits for the texture uploads.
    virtual bool submitUploads(Workload &) { return true; }
    // Frees the textures unused for long, except those the workload being handed over samples
    // (inUse), which its render thread has yet to draw; false when none went.
    virtual bool evictTextures(uint64_t frame, const std::vector<uint64_t> &inUse, std::vector<uint64_t> &evictedHashes) {
        (void)frame;
        (void)inUse;
        evictedHashes.clear();
        return false;
    }
    // Ends a frame rendered to RAM: releases the texture cache.
    virtual void endRenderToRAM() {}
    // Counts one more frame of the framebuffer renderer that renders pairs into guest memory.
    virtual void advanceFramebufferRenderer() {}
    // Gives the render targets of frames rendered to RAM the sample pattern of the configured
    // multisampling; the targets, render framebuffers and sample-count objects made for the
    // previous pattern are dropped.
    virtual void updateMultisampling() {}
    // The sample count of those render targets.
    virtual uint32_t sampleCount() const { return 1; }
    // Brackets the recorder's own GPU work on the framebuffer worker (uploading guest memory the
    // CPU changed): begin opens the worker's list and says whether it did; end runs it and waits.
    virtual bool beginFramebufferWork() { return false; }
    virtual void endFramebufferWork() {}
    // Inside that bracket: records the framebuffer operations on the recorder's own render
    // targets (a shown framebuffer the CPU overwrote), their changes read from the pool.
    virtual void performFramebufferOperations(State &state, const FramebufferChangePool &pool, const std::vector<FramebufferOperation> &operations) {
        (void)state;
        (void)pool;
        (void)operations;
    }
};

} // namespace Gleam
