// The renderer's fixed samplers: one set with linear and one with nearest filtering, ten
// samplers each, named by their U and V addressing.
#pragma once

#include <memory>

#include "gleam_rhi.hpp"

namespace Gleam {

struct SamplerSet {
    std::unique_ptr<RenderSampler> wrapWrap;
    std::unique_ptr<RenderSampler> wrapMirror;
    std::unique_ptr<RenderSampler> wrapClamp;
    std::unique_ptr<RenderSampler> mirrorWrap;
    std::unique_ptr<RenderSampler> mirrorMirror;
    std::unique_ptr<RenderSampler> mirrorClamp;
    std::unique_ptr<RenderSampler> clampWrap;
    std::unique_ptr<RenderSampler> clampMirror;
    std::unique_ptr<RenderSampler> clampClamp;
    std::unique_ptr<RenderSampler> borderBorder;

    // The nine samplers the raster programs bind, in member order (borderBorder is not one).
    const RenderSampler *rasterSampler(uint32_t index) const;
};

struct SamplerLibrary {
    SamplerSet linear;
    SamplerSet nearest;
};

// Creates the ten samplers of a set; anisotropy is used by the linear set only.
void createSamplerSet(RenderDevice *device, SamplerSet &set, RenderFilter filter, bool anisotropyEnabled);

} // namespace Gleam
