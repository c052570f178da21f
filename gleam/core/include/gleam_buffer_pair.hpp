// GPU buffers that belong to a workload: the staging and device buffers of a CPU array, and the
// buffers that the vertex compute passes write.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gleam_rhi.hpp"

namespace Gleam {

// A host-visible staging buffer and the device-local buffer that shaders read, of one size.
struct BufferPair {
    std::unique_ptr<RenderBuffer> uploadBuffer;
    std::unique_ptr<RenderBuffer> defaultBuffer;
    // Typed views of defaultBuffer, one per format of the upload that last (re)created it.
    // Declared last among the owners so that they are released first.
    std::vector<std::unique_ptr<RenderBufferFormattedView>> formattedViews;
    // Bytes both buffers were created with.
    uint64_t allocatedSize = 0;
};

// A device buffer written by a compute pass. The fill mark is advanced by the pass that writes
// it, so several passes in one frame append rather than overwrite.
struct ComputedBuffer {
    std::unique_ptr<RenderBuffer> buffer;
    uint64_t capacity = 0;
    uint64_t fillMark = 0;
};

} // namespace Gleam
