// The texture cache's loaders of replacement images: each fills a Texture, creates its GPU
// texture and an upload buffer, lays the image out in the buffer and records the copies into an
// open command list. The caller submits the list and keeps the upload buffer alive until the
// copies have run; the textures end in the copy-destination layout.
//
// Rejected files create nothing; the optional failure reason says why, for the caller to print
// with the file's name.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "gleam_low_mip_cache.hpp"
#include "gleam_rhi.hpp"
#include "gleam_texture.hpp"

namespace Gleam {

struct TextureCache {
    // Height rows of rowPitch bytes of R8G8B8A8 texels. With a pool the upload buffer comes from
    // it, under the mutex given with it; otherwise from the device.
    static void setRGBA32(Texture *dstTexture, RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t byteCount,
                          uint32_t width, uint32_t height, uint32_t rowPitch, std::unique_ptr<RenderBuffer> &dstUploadBuffer,
                          RenderPool *uploadResourcePool = nullptr, std::mutex *uploadResourcePoolMutex = nullptr);

    // A whole DDS file: every mip of its first array slice.
    static bool setDDS(Texture *dstTexture, RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t byteCount,
                       std::unique_ptr<RenderBuffer> &dstUploadBuffer, RenderPool *uploadResourcePool = nullptr,
                       std::mutex *uploadResourcePoolMutex = nullptr, std::string *failureReason = nullptr);

    // A PNG or DDS file told apart by its first four bytes (the extension plays no part); null
    // when it is neither or does not decode.
    static std::unique_ptr<Texture> loadTextureFromBytes(RenderDevice *device, RenderCommandList *commandList, const std::vector<uint8_t> &fileBytes,
                                                         std::unique_ptr<RenderBuffer> &dstUploadBuffer, RenderPool *uploadResourcePool = nullptr,
                                                         std::mutex *uploadResourcePoolMutex = nullptr, std::string *failureReason = nullptr);

    // Creates a texture for every path of a low-mip cache file that the map lacks and adds their
    // memory sizes to totalMemorySize. A file that does not read creates and adds nothing and
    // returns false. The upload buffer receives a copy of the whole file.
    static bool setLowMipCache(RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t byteCount,
                               std::unique_ptr<RenderBuffer> &dstUploadBuffer,
                               std::unordered_map<std::string, LowMipCacheTexture> &dstLowMipCacheTextures, uint64_t &totalMemorySize,
                               std::string *failureReason = nullptr);
};

} // namespace Gleam
