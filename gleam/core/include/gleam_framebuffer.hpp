// One emulated colour or depth image at an RDRAM address, and the deferred GPU operations on
// such images.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gleam_math.hpp"
#include "gleam_native_target.hpp"

namespace Gleam {

struct FramebufferChange;
struct RenderTarget;
struct RenderWorker;
struct ShaderLibrary;
struct FramebufferChangePool;
struct FramebufferStorage;

// The fmt of an image last used as a depth buffer.
constexpr uint8_t DepthFormat = 5;

struct Framebuffer {
    // The kind of the last GPU write.
    enum class Type : uint32_t {
        None = 0,
        Color = 1,
        Depth = 2,
    };

    uint32_t address = 0;
    // address + height × row bytes.
    uint32_t addressEnd = 0;
    uint8_t siz = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // Largest height seen since the last tracking reset.
    uint32_t maxHeight = 0;
    // Rows, from the top, whose RDRAM contents are already drawn into the render target.
    uint32_t loadedRows = 0;
    // The CPU form until the manager's factory gives the image another.
    std::unique_ptr<NativeTargetBase> nativeTarget = std::make_unique<CpuNativeTarget>();
    // The RDRAM rows last uploaded, in console byte order.
    std::vector<uint8_t> ramBytes;
    FixedRect lastWriteRect;
    uint8_t lastWriteFmt = 0;
    Type lastWriteType = Type::None;
    // 0 = never written.
    uint64_t lastWriteTimestamp = 0;
    // Bytes the CPU changed since the GPU last wrote the image.
    uint32_t ramChangedBytes = 0;
    // Largest number of bytes, from address on, any GPU write covered.
    uint32_t modifiedBytes = 0;
    uint64_t ramHash = 0;
    std::array<uint32_t, 4> ditherPatterns = {};
    bool widthChanged = false;
    bool sizChanged = false;
    bool ramChanged = false;
    bool presentChanged = false;
    bool usedAsDepth = false;

    uint32_t imageRowBytes(uint32_t width) const { return (width << siz) >> 1; }
    bool contains(uint32_t start, uint32_t end) const { return start >= address && end <= addressEnd; }
    // Half-open ranges.
    bool overlaps(uint32_t start, uint32_t end) const { return address < end && addressEnd > start; }
    void discardLastWrite();
    bool isLastWriteDifferent(Type type) const { return lastWriteType != Type::None && lastWriteType != type; }
    void clearChanged();
    void addDitherPatterns(const std::array<uint32_t, 4> &counts);
    // The most used pattern; the lowest index on equal counts.
    uint32_t bestDitherPattern() const;

    // Uploads rowCount rows from src (guest memory, host word order) into the change and returns
    // the number of changed pixels.
    uint32_t copyRAMToNativeAndChanges(RenderWorker *worker, FramebufferChange &change, const uint8_t *src, uint32_t rowStart, uint32_t rowCount, uint8_t fmt,
                                       bool fullChange, const ShaderLibrary *library);
    FramebufferChange *readChangeFromBytes(RenderWorker *worker, FramebufferChangePool &pool, Type type, uint8_t fmt, const uint8_t *src, uint32_t rowStart,
                                           uint32_t rowCount, const ShaderLibrary *library);
    FramebufferChange *readChangeFromStorage(RenderWorker *worker, const FramebufferStorage &storage, FramebufferChangePool &pool, Type type, uint8_t fmt,
                                             uint32_t pairIndex, uint32_t rowStart, uint32_t rowCount, const ShaderLibrary *library);
    void copyRenderTargetToNative(RenderWorker *worker, RenderTarget *target, uint32_t width, uint32_t rowStart, uint32_t rowEnd, uint8_t fmt, uint32_t seed,
                                  const ShaderLibrary *library);
    // Writes rows [rowStart, rowEnd) read back from the GPU into guest memory at dst (the
    // image's first byte, host word order). Bytes outside the rows keep their values.
    void copyNativeToRAM(uint8_t *dst, uint32_t width, uint32_t rowStart, uint32_t rowEnd);
    // The same into guest memory of rdramSize bytes (host word order), from the image's address;
    // bytes past the end of guest memory are neither read nor written.
    void copyNativeToRAM(uint8_t *rdram, uint32_t rdramSize, uint32_t width, uint32_t rowStart, uint32_t rowEnd);
};

// A rectangle of an emulated image, in native pixels; right and bottom are exclusive.
struct FramebufferTile {
    uint32_t address = 0;
    uint8_t siz = 0;
    // The image's lastWriteFmt.
    uint8_t fmt = 0;
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    // Texels per TMEM line.
    uint32_t lineWidth = 0;
    uint32_t ditherPattern = 0;
};

static_assert(sizeof(FramebufferTile) == 32);

// A GPU operation on emulated images, deferred until the pair it belongs to is drawn.
struct FramebufferOperation {
    enum class Type : uint32_t {
        None = 0,
        WriteChanges = 1,
        CopyTile = 2,
        ReinterpretTile = 3,
    };

    Type type = Type::None;
    // WriteChanges and CopyTile: the image.
    uint32_t address = 0;
    // WriteChanges: a change in the pool given to the operation.
    uint64_t changeId = 0;
    // CopyTile.
    uint64_t tileCopyId = 0;
    FramebufferTile tile;
    // ReinterpretTile.
    uint64_t sourceId = 0;
    uint8_t sourceSiz = 0;
    uint8_t sourceFmt = 0;
    uint64_t destinationId = 0;
    uint8_t destinationSiz = 0;
    uint8_t destinationFmt = 0;
    bool scaleS = false;
    bool scaleT = false;
    uint32_t sOffset[2] = {};
    uint32_t sMask[2] = {};
    uint64_t paletteHash = 0;
    uint32_t paletteMode = 0;
    // The tile's palette number, which a 4-bit CI texel without a palette reads as part of its
    // value.
    uint8_t tilePalette = 0;
};

} // namespace Gleam
