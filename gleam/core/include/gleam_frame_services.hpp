// What the recorder needs of the frame pipeline's GPU services at a full sync. The pipeline
// implements it; the recorder stays free of GPU code.
#pragma once

namespace Gleam {

struct ShaderDescription;

struct FrameServices {
    virtual ~FrameServices() = default;
    // Queues a specialized raster shader for compilation unless it was requested before.
    virtual void submitShader(const ShaderDescription &description) = 0;
    // The render targets hold HDR colour.
    virtual bool usesHDR() const = 0;
};

} // namespace Gleam
