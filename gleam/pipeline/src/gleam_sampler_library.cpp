/*
 * Creates the samplers for one filter in each pairing of wrap, mirror and clamp, plus one with a
 * border on both axes, and finds the first nine by number.
 */
#include "gleam_sampler_library.hpp"

namespace Gleam {

const RenderSampler *SamplerSet::rasterSampler(uint32_t index) const {
    // The order makes the index 3 * u + v, with wrap 0, mirror 1 and clamp 2: index 5 is mirror on
    // u and clamp on v. The border sampler has no index, and 9 or more gives null.
    const std::unique_ptr<RenderSampler> *samplers[] = {&wrapWrap,  &wrapMirror, &wrapClamp,   &mirrorWrap, &mirrorMirror,
                                                        &mirrorClamp, &clampWrap, &clampMirror, &clampClamp};
    return index < std::size(samplers) ? samplers[index]->get() : nullptr;
}

void createSamplerSet(RenderDevice *device, SamplerSet &set, RenderFilter filter, bool anisotropyEnabled) {
    using Mode = RenderTextureAddressMode;
    auto make = [&](Mode u, Mode v) {
        RenderSamplerDesc desc;
        desc.minFilter = filter;
        desc.magFilter = filter;
        // Blending between mip levels stays linear even when the filter passed in is nearest.
        desc.mipmapMode = RenderMipmapMode::LINEAR;
        desc.addressU = u;
        desc.addressV = v;
        desc.addressW = Mode::CLAMP;
        desc.mipLODBias = -0.25f;
        desc.maxAnisotropy = 16;
        desc.anisotropyEnabled = anisotropyEnabled;
        desc.comparisonFunc = RenderComparisonFunction::LESS_EQUAL;
        desc.comparisonEnabled = false;
        desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
        desc.minLOD = 0.0f;
        // The largest finite float, so the mip level has no upper limit.
        desc.maxLOD = 3.402823466e+38f;
        return device->createSampler(desc);
    };
    set.wrapWrap = make(Mode::WRAP, Mode::WRAP);
    set.wrapMirror = make(Mode::WRAP, Mode::MIRROR);
    set.wrapClamp = make(Mode::WRAP, Mode::CLAMP);
    set.mirrorWrap = make(Mode::MIRROR, Mode::WRAP);
    set.mirrorMirror = make(Mode::MIRROR, Mode::MIRROR);
    set.mirrorClamp = make(Mode::MIRROR, Mode::CLAMP);
    set.clampWrap = make(Mode::CLAMP, Mode::WRAP);
    set.clampMirror = make(Mode::CLAMP, Mode::MIRROR);
    set.clampClamp = make(Mode::CLAMP, Mode::CLAMP);
    set.borderBorder = make(Mode::BORDER, Mode::BORDER);
}

} // namespace Gleam
