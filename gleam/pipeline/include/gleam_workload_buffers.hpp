// The GPU side of a workload: uploading the new part of its draw data into its buffer pairs,
// and growing the buffers that its vertex passes write.
#pragma once

#include <cstdint>

#include "gleam_buffer_uploader.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_workload.hpp"

namespace Gleam {

// Builds one upload per array that the workload uploads itself (element ranges from
// drawDataRanges, so only what was added since the last nextDrawDataRanges is copied) and
// submits them on the uploader. The caller records the uploader's copies and waits for it.
void uploadDrawData(Workload &workload, RenderWorker *worker, BufferUploader *uploader);

// Grows the vertex passes' output buffers to the workload's vertex count (and the test-Z
// buffer to its index count). A grown buffer is new: its fill mark starts at 0.
void updateOutputBuffers(Workload &workload, RenderWorker *worker);

// Replaces the buffer with one of half again the required size, rounded up to 256 bytes, when
// its capacity is below the required size. Usage is flags plus storage and unordered access.
void updateOutputBuffer(RenderWorker *worker, ComputedBuffer &computedBuffer, uint64_t requiredSize, RenderBufferFlags flags);

} // namespace Gleam
