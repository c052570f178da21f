/*
 * Turns image bytes into GPU textures: raw RGBA pixels, PNG and DDS files, and low mip caches
 * holding many textures. Each path checks or plans the layout, creates the texture, writes the
 * pixels to a mapped upload buffer, then records a barrier and one copy per mip. Nothing is
 * executed here, so the caller submits the command list and keeps the returned upload buffer alive
 * until the GPU has finished with it. Failures come back as false or null, with a reason if the
 * caller passed a string for it.
 */
#include <climits>
#include <cstring>

#include "gleam_texture_cache.hpp"
#include "gleam_texture_upload.hpp"

namespace Gleam {

namespace {

// Takes the buffer from the pool when there is one, otherwise straight from the device. The result
// may be null, which callers check before mapping.
std::unique_ptr<RenderBuffer> createUploadBuffer(RenderDevice *device, uint64_t size, RenderPool *pool, std::mutex *poolMutex) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = RenderHeapType::UPLOAD;
    desc.flags = RenderBufferFlag::NONE;
    desc.committed = false;
    if (pool != nullptr) {
        // Declared outside the condition so that a lock taken on the next line lasts until the
        // buffer has been created and the function returns.
        std::unique_lock<std::mutex> lock;
        if (poolMutex != nullptr) lock = std::unique_lock<std::mutex>(*poolMutex);
        return pool->createBuffer(desc);
    }
    return device->createBuffer(desc);
}

// Brings the 64-bit capability into 32 bits without truncation: 16384 is returned unchanged, while
// 0 or anything above UINT32_MAX gives DefaultMaxTextureSize.
uint32_t deviceTextureLimit(RenderDevice *device) {
    const uint64_t limit = device->getCapabilities().maxTextureSize;
    return limit == 0 || limit > UINT32_MAX ? DefaultMaxTextureSize : uint32_t(limit);
}

void fail(std::string *failureReason, std::string reason) {
    if (failureReason != nullptr) *failureReason = std::move(reason);
}

// Creates the texture of a plan, fills a new upload buffer from the source and records the copies.
// False with a reason, recording nothing and keeping no texture, when the device cannot create the
// texture or the buffer (out of memory).
bool uploadPlan(Texture *dst, RenderDevice *device, RenderCommandList *commandList, const TextureUploadPlan &plan, const uint8_t *source,
                std::unique_ptr<RenderBuffer> &dstUploadBuffer, RenderPool *pool, std::mutex *poolMutex, std::string *failureReason) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = plan.width;
    desc.height = plan.height;
    desc.depth = 1;
    desc.mipLevels = uint16_t(plan.mipCount);
    desc.format = plan.format;
    desc.flags = RenderTextureFlag::NONE;
    // Held locally until the upload buffer is filled, so an early return frees it and leaves dst
    // untouched.
    std::unique_ptr<RenderTexture> texture = device->createTexture(desc);
    if (texture == nullptr) {
        fail(failureReason, "the device could not create a texture of " + std::to_string(plan.width) + "x" + std::to_string(plan.height));
        return false;
    }
    dstUploadBuffer = createUploadBuffer(device, plan.bufferSize, pool, poolMutex);
    // A buffer that was not created and one that cannot be mapped both end up as null here and
    // share one failure path.
    uint8_t *mapped = dstUploadBuffer != nullptr ? static_cast<uint8_t *>(dstUploadBuffer->map()) : nullptr;
    if (mapped == nullptr) {
        dstUploadBuffer.reset();
        fail(failureReason, "the device could not create an upload buffer of " + std::to_string(plan.bufferSize) + " bytes");
        return false;
    }
    // Uses the same plan as the copies below, so the offsets and row widths written here are the
    // ones the GPU reads with.
    fillUploadBuffer(plan, source, mapped);
    dstUploadBuffer->unmap();

    dst->texture = std::move(texture);
    dst->format = plan.format;
    dst->width = plan.width;
    dst->height = plan.height;
    dst->mipmaps = plan.mipCount;
    // Counts the bytes of the upload buffer, not what the device allocates for the texture.
    dst->memorySize = plan.bufferSize;
    // The texture must be in the copy destination layout before the first copy, and it is still in
    // that layout when the function returns.
    const RenderTextureBarrier barrier = {dst->texture.get(), RenderTextureLayout::COPY_DEST};
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    // The texture has a single layer, so a mip's position in the plan is also its subresource
    // index.
    for (uint32_t j = 0; j < plan.mips.size(); j++) {
        const TextureMipUpload &mip = plan.mips[j];
        commandList->copyTextureRegion(
            RenderTextureCopyLocation::Subresource(dst->texture.get(), j),
            RenderTextureCopyLocation::PlacedFootprint(dstUploadBuffer.get(), plan.format, mip.width, mip.height, 1, mip.rowWidth, mip.bufferOffset));
    }
    return true;
}

} // namespace

// The source bytes are read only during the call, since they are copied into the upload buffer.
// The caller may free them on return, as loadTextureFromBytes does with its decoded pixels.
bool TextureCache::setRGBA32(Texture *dstTexture, RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t byteCount,
                             uint32_t width, uint32_t height, uint32_t rowPitch, std::unique_ptr<RenderBuffer> &dstUploadBuffer,
                             RenderPool *uploadResourcePool, std::mutex *uploadResourcePoolMutex, std::string *failureReason) {
    const TextureUploadPlan plan = planRGBA32Upload(width, height, rowPitch);
    return uploadPlan(dstTexture, device, commandList, plan, bytes, dstUploadBuffer, uploadResourcePool, uploadResourcePoolMutex, failureReason);
}

bool TextureCache::setDDS(Texture *dstTexture, RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t byteCount,
                          std::unique_ptr<RenderBuffer> &dstUploadBuffer, RenderPool *uploadResourcePool, std::mutex *uploadResourcePoolMutex,
                          std::string *failureReason) {
    TextureUploadPlan plan;
    // The header comes from the file, so the plan is made against the device's limit before any
    // GPU resource is created.
    if (!planDDSUpload(bytes, byteCount, deviceTextureLimit(device), plan, failureReason)) return false;
    return uploadPlan(dstTexture, device, commandList, plan, bytes, dstUploadBuffer, uploadResourcePool, uploadResourcePoolMutex, failureReason);
}

std::unique_ptr<Texture> TextureCache::loadTextureFromBytes(RenderDevice *device, RenderCommandList *commandList, const std::vector<uint8_t> &fileBytes,
                                                            std::unique_ptr<RenderBuffer> &dstUploadBuffer, RenderPool *uploadResourcePool,
                                                            std::mutex *uploadResourcePoolMutex, std::string *failureReason) {
    auto setReason = [&](const std::string &reason) {
        if (failureReason != nullptr) *failureReason = reason;
    };
    if (fileBytes.size() < 4) {
        setReason("file is too short to be an image");
        return nullptr;
    }
    uint32_t magic;
    // Copied rather than read through a cast pointer, which would break the aliasing rules. The
    // size check above guarantees the four bytes.
    std::memcpy(&magic, fileBytes.data(), 4);
    auto texture = std::make_unique<Texture>();
    if (magic == PNGMagic) {
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
        if (!decodePNG(fileBytes.data(), fileBytes.size(), deviceTextureLimit(device), pixels, width, height, failureReason)) return nullptr;
        // Decoded rows are tightly packed at four bytes per pixel, so a 256 pixel wide image has a
        // pitch of 1024.
        if (!setRGBA32(texture.get(), device, commandList, pixels.data(), pixels.size(), width, height, width * 4, dstUploadBuffer, uploadResourcePool,
                       nullptr, failureReason)) {
            return nullptr;
        }
        return texture;
    }
    if (magic == DDSMagic) {
        if (setDDS(texture.get(), device, commandList, fileBytes.data(), fileBytes.size(), dstUploadBuffer, uploadResourcePool, uploadResourcePoolMutex,
                   failureReason)) {
            return texture;
        }
        return nullptr;
    }
    setReason("neither a PNG nor a DDS file");
    return nullptr;
}

// Paths already in the destination map keep their texture. The pack loader relies on this: it goes
// from the last pack to the first, so the later pack in the list wins. The map and totalMemorySize
// change only once every texture has been created.
bool TextureCache::setLowMipCache(RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t byteCount,
                                  std::unique_ptr<RenderBuffer> &dstUploadBuffer,
                                  std::unordered_map<std::string, LowMipCacheTexture> &dstLowMipCacheTextures, uint64_t &totalMemorySize,
                                  std::string *failureReason) {
    std::vector<LowMipCacheRecord> records;
    if (!parseLowMipCache(bytes, byteCount, deviceTextureLimit(device), records, failureReason)) return false;

    // One texture per new path; a path repeated in the file keeps its later record.
    std::unordered_map<std::string, size_t> newPaths;
    for (size_t i = 0; i < records.size(); i++) {
        // With records a, b, a the map ends as a to 2 and b to 1, and the creation loop then skips
        // record 0.
        if (dstLowMipCacheTextures.find(records[i].path) == dstLowMipCacheTextures.end()) newPaths[records[i].path] = i;
    }
    if (newPaths.empty()) return true;

    // Sized for the whole file, which is copied unchanged, so that each mip's offset in the file
    // is also its offset in the buffer.
    dstUploadBuffer = createUploadBuffer(device, byteCount, nullptr, nullptr);
    void *mapped = dstUploadBuffer != nullptr ? dstUploadBuffer->map() : nullptr;
    if (mapped == nullptr) {
        dstUploadBuffer.reset();
        fail(failureReason, "the device could not create an upload buffer of " + std::to_string(byteCount) + " bytes");
        return false;
    }
    std::memcpy(mapped, bytes, byteCount);
    dstUploadBuffer->unmap();

    // Every texture is created before any enters the map: a device that cannot create one (out of
    // memory) fails the file as a whole.
    std::vector<std::pair<size_t, std::unique_ptr<Texture>>> created;
    for (size_t i = 0; i < records.size(); i++) {
        const LowMipCacheRecord &record = records[i];
        auto found = newPaths.find(record.path);
        // Skips paths that were already cached and earlier duplicates within this file.
        if (found == newPaths.end() || found->second != i) continue;
        auto texture = std::make_unique<Texture>();
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = record.width;
        desc.height = record.height;
        desc.depth = 1;
        desc.mipLevels = uint16_t(record.mips.size());
        desc.format = record.format;
        texture->texture = device->createTexture(desc);
        if (texture->texture == nullptr) {
            // No copy has been recorded yet, so the buffer can go at once. The textures made so
            // far are freed along with the created list.
            dstUploadBuffer.reset();
            fail(failureReason, "the device could not create a texture of " + std::to_string(record.width) + "x" + std::to_string(record.height) +
                                    " for \"" + record.path + "\"");
            return false;
        }
        texture->format = record.format;
        texture->width = record.width;
        texture->height = record.height;
        texture->mipmaps = uint32_t(record.mips.size());
        texture->memorySize = record.memorySize;
        created.emplace_back(i, std::move(texture));
    }

    std::vector<RenderTextureBarrier> barriers;
    // The index in each pair is the record's position in the file, not the position in this list,
    // because skipped records leave gaps.
    for (const auto &[index, texture] : created) barriers.push_back({texture->texture.get(), RenderTextureLayout::COPY_DEST});
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    for (const auto &[index, texture] : created) {
        const LowMipCacheRecord &record = records[index];
        for (uint32_t i = 0; i < record.mips.size(); i++) {
            const LowMipCacheMip &mip = record.mips[i];
            commandList->copyTextureRegion(
                RenderTextureCopyLocation::Subresource(texture->texture.get(), i),
                RenderTextureCopyLocation::PlacedFootprint(dstUploadBuffer.get(), record.format, mip.width, mip.height, 1, mip.rowWidth, mip.offset));
        }
    }
    for (auto &[index, texture] : created) {
        totalMemorySize += texture->memorySize;
        // Ownership passes to the map as a raw pointer. The path was absent when newPaths was
        // built, so no existing texture pointer is overwritten.
        dstLowMipCacheTextures[records[index].path] = LowMipCacheTexture{texture.release(), false};
    }
    return true;
}

} // namespace Gleam
