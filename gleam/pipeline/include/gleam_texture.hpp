// One GPU texture of the texture cache: a TMEM upload, a replacement loaded from a texture pack
// or a small texture of a pack's low-mip cache. Whoever holds the record owns its GPU objects.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gleam_rhi.hpp"

namespace Gleam {

struct Texture {
    // Frame at which a TMEM upload was queued; 0 for replacement and low-mip textures.
    uint64_t creationFrame = 0;
    // The image shaders sample; absent for a TMEM upload that was not decoded.
    std::unique_ptr<RenderTexture> texture;
    // The raw TMEM bytes of a TMEM upload, one byte per texel (R8_UINT).
    std::unique_ptr<RenderTexture> tmem;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipmaps = 0;
    // Bytes of image data uploaded for replacement and low-mip textures; what the replacement pool counts.
    uint64_t memorySize = 0;
    // A copy of the TMEM bytes, kept in developer mode only.
    std::vector<uint8_t> bytesTMEM;
};

} // namespace Gleam
