// The low-mip cache of a texture pack ("gleam-low-mip-cache.bin"): small versions of the pack's
// textures, read as a sequence of records until the end of the file. Every record field is a
// little-endian u32:
//   "LOMC", version (0-3), width, height, DXGI format, mip count n, path length p,
//   n mip sizes, n row pitches, p bytes of path (backslashes read as slashes),
//   then per mip: padding to the next multiple of 512 of the file offset, then its bytes.
// The next record follows the last mip's bytes directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gleam_rhi_format.hpp"

namespace Gleam {

struct Texture;

inline constexpr uint32_t LowMipCacheMagic = 0x434D4F4C; // "LOMC"
inline constexpr uint32_t LowMipCacheMaxVersion = 3;

struct LowMipCacheMip {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t size = 0;
    uint32_t rowPitch = 0;
    // Offset of the mip's bytes in the file.
    uint64_t offset = 0;
    // Row width of the copy, in texels.
    uint32_t rowWidth = 0;
};

struct LowMipCacheRecord {
    std::string path;
    uint32_t width = 0;
    uint32_t height = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    std::vector<LowMipCacheMip> mips;
    // Bytes of all mips: the texture's memory size.
    uint64_t memorySize = 0;
};

// A small texture of a low-mip cache, owned by the replacement map; transitioned once the upload
// thread has moved it to the shader-read layout.
struct LowMipCacheTexture {
    Texture *texture = nullptr;
    bool transitioned = false;
};

// Reads every record of a file. Fails as a whole, with a reason, on a wrong magic, a version above
// 3, a record or mip running past the end of the file, a mip count of 0 or more than the size
// allows, zero sizes, a format that is not a replacement format (whose elements would not start
// at the mips' 512-byte offsets, or which the device cannot sample), a side above maxTextureSize
// (0 means the default limit), or a mip whose rows (row pitch times block rows) do not fit its
// bytes.
bool parseLowMipCache(const uint8_t *data, size_t size, uint32_t maxTextureSize, std::vector<LowMipCacheRecord> &records,
                      std::string *failureReason = nullptr);

} // namespace Gleam
