#include "gleam_frame_gpu_services.hpp"

#include <cstdio>

#include "gleam_buffer_uploader.hpp"
#include "gleam_raster_shader_cache.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_texture_cache.hpp"
#include "gleam_workload_buffers.hpp"

namespace Gleam {

namespace {

void addTransformUpload(std::vector<BufferUploader::Upload> &uploads, const std::vector<float4x4> &transforms, const Workload::Range &range,
                        BufferPair &pair) {
    BufferUploader::Upload &upload = uploads.emplace_back();
    upload.data = transforms.data();
    // Never past the array, whatever the range says.
    upload.end = std::min<uint64_t>(range.second, transforms.size());
    upload.begin = std::min<uint64_t>(range.first, upload.end);
    upload.stride = sizeof(float4x4);
    upload.bufferFlags = RenderBufferFlag::STORAGE;
    upload.bufferPair = &pair;
}

// Whether the uploader created every device buffer its submitted list needs.
bool uploadsCreated(const BufferUploader &uploader) {
    for (const BufferUploader::Upload &upload : uploader.uploads) {
        if (upload.valid() && (upload.bufferPair->defaultBuffer == nullptr || upload.bufferPair->uploadBuffer == nullptr)) {
            return false;
        }
    }
    return true;
}

bool outputsCreated(const Workload &w) {
    for (const ComputedBuffer &buffer : w.outputBuffers.buffers) {
        if (buffer.capacity > 0 && buffer.buffer == nullptr) {
            return false;
        }
    }
    return true;
}

} // namespace

FrameGPUServices::FrameGPUServices(const State::External &external) : ext(external) {
    if (ext.device != nullptr) {
        rspProcessor = std::make_unique<RSPProcessor>(ext.device);
        renderFramebufferManager = std::make_unique<RenderFramebufferManager>(ext.device);
    }
}

FrameGPUServices::~FrameGPUServices() {
    // Nothing submitted may outlive the frame's arrays.
    runUploads(false);
    if (textureCacheLocked && ext.textureCache != nullptr) {
        ext.textureCache->decrementLock();
    }
}

void FrameGPUServices::submitShader(const ShaderDescription &description) {
    if (ext.rasterShaderCache != nullptr) {
        ext.rasterShaderCache->submit(description);
    }
}

bool FrameGPUServices::usesHDR() const { return ext.shaderLibrary != nullptr && ext.shaderLibrary->usesHDR; }

TextureUploadQueue *FrameGPUServices::textureUploadQueue() { return ext.textureCache; }

bool FrameGPUServices::skipFrame(const std::string &reason) {
    skippedFrames++;
    if (!failureReported) {
        failureReported = true;
        std::fprintf(stderr, "The frame's GPU work was skipped: %s. Later failures are not reported.\n", reason.c_str());
    }
    return false;
}

bool FrameGPUServices::uploadDrawData(Workload &w) {
    RenderWorker *worker = ext.framebufferGraphicsWorker;
    if (worker == nullptr || ext.drawDataUploader == nullptr || ext.transformsUploader == nullptr) {
        return skipFrame("the framebuffer worker or an uploader is missing");
    }
    // An earlier frame's copies that never ran must be done with before their lists change.
    runUploads(false);

    Gleam::uploadDrawData(w, worker, ext.drawDataUploader);
    drawDataSubmitted = true;
    updateOutputBuffers(w, worker);

    thread_local std::vector<BufferUploader::Upload> uploads;
    uploads.clear();
    DrawData &d = w.drawData;
    DrawBuffers &b = w.drawBuffers;
    addTransformUpload(uploads, d.viewProjTransforms, w.drawDataRanges[Workload::RangeViewProjTransforms], b[DrawBuffers::ViewProjTransformsBuffer]);
    addTransformUpload(uploads, d.worldTransforms, w.drawDataRanges[Workload::RangeWorldTransforms], b[DrawBuffers::WorldTransformsBuffer]);
    ext.transformsUploader->submit(worker, uploads);
    transformsSubmitted = true;

    if (!uploadsCreated(*ext.drawDataUploader) || !uploadsCreated(*ext.transformsUploader) || !outputsCreated(w)) {
        runUploads(false);
        return skipFrame("a buffer for the frame's draw data could not be created");
    }
    return true;
}

bool FrameGPUServices::processRSP(Workload &w) {
    if (rspProcessor == nullptr) {
        return skipFrame("the vertex pass is missing");
    }
    RSPProcessor::ProcessParams params;
    params.worker = ext.framebufferGraphicsWorker;
    params.drawData = &w.drawData;
    params.drawBuffers = &w.drawBuffers;
    params.outputBuffers = &w.outputBuffers;
    params.prevFrameWeight = 0.0f;
    params.curFrameWeight = 1.0f;
    rspProcessor->process(params);
    return true;
}

void FrameGPUServices::waitForUberPipelines() {
    if (ext.rasterShaderCache != nullptr && ext.rasterShaderCache->getGPUShaderUber() != nullptr) {
        ext.rasterShaderCache->getGPUShaderUber()->waitForPipelineCreation();
    }
}

bool FrameGPUServices::renderFramebufferPairs(State &, Workload &, uint32_t &, uint32_t &) {
    // Pairs are not rendered into guest memory without the framebuffer renderer: the recorder
    // then makes their textures as when not rendering to RAM.
    return false;
}

bool FrameGPUServices::runUploads(bool record) {
    RenderWorker *worker = ext.framebufferGraphicsWorker;
    BufferUploader *uploaders[2] = {drawDataSubmitted ? ext.drawDataUploader : nullptr, transformsSubmitted ? ext.transformsUploader : nullptr};
    if (record && worker != nullptr && (uploaders[0] != nullptr || uploaders[1] != nullptr)) {
        worker->commandList->begin();
        for (BufferUploader *u : uploaders) {
            if (u != nullptr) u->commandListBeforeBarriers(worker);
        }
        for (BufferUploader *u : uploaders) {
            if (u != nullptr) u->commandListCopyResources(worker);
        }
        for (BufferUploader *u : uploaders) {
            if (u != nullptr) u->commandListAfterBarriers(worker);
        }
        worker->commandList->end();
        for (BufferUploader *u : uploaders) {
            if (u != nullptr) u->wait();
        }
        worker->execute();
        worker->wait();
    } else {
        for (BufferUploader *u : uploaders) {
            if (u != nullptr) u->wait();
        }
    }
    drawDataSubmitted = false;
    transformsSubmitted = false;
    return true;
}

bool FrameGPUServices::submitUploads(Workload &) {
    runUploads(true);
    if (ext.textureCache != nullptr) {
        ext.textureCache->waitForGPUUploads();
    }
    return true;
}

bool FrameGPUServices::evictTextures(uint64_t frame, std::vector<uint64_t> &evictedHashes) {
    if (ext.textureCache == nullptr) {
        evictedHashes.clear();
        return false;
    }
    return ext.textureCache->evict(frame, evictedHashes);
}

void FrameGPUServices::endRenderToRAM() {
    if (textureCacheLocked && ext.textureCache != nullptr) {
        ext.textureCache->decrementLock();
    }
    textureCacheLocked = false;
}

} // namespace Gleam
