// Keeps one record per emulated image the game has drawn to and answers which image covers an
// RDRAM range, whether the CPU changed what the GPU drew, and which TMEM words hold pixels of an
// image, so that textures read from them can come from a GPU copy.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "gleam_framebuffer.hpp"
#include "gleam_framebuffer_changes.hpp"
#include "gleam_framebuffer_storage.hpp"

namespace Gleam {

class RenderFramebuffer;

struct FramebufferManager {
    struct RegionTMEM {
        // A half-open range of 64-bit TMEM words; 256 starts the upper half.
        uint32_t tmemStart = 0;
        uint32_t tmemEnd = 0;
        // At insertion only its address is set.
        FramebufferTile tile;
        uint64_t tileCopyId = 0;
        // The load overlapped the part of the image drawn since the last tracking reset.
        bool drawnOverlap = false;
        uint8_t reserved[3] = {};
        uint32_t reservedWord = 0;
    };

    struct TileCopy {
        uint64_t id = 0;
        std::unique_ptr<RenderTexture> texture;
        // The texture as the only colour attachment; released before it.
        std::unique_ptr<RenderFramebuffer> framebuffer;
        // Allocated size, multiples of 32.
        uint32_t textureWidth = 0;
        uint32_t textureHeight = 0;
        uint32_t address = 0;
        uint32_t left = 0;
        uint32_t top = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t unused = 0;
        // The tileCopyPeriod that last claimed it.
        uint64_t usePeriod = 0;
        bool scaleS = true;
        bool scaleT = true;
        uint32_t sOffset[2] = {};
        uint32_t sMask[2] = {0xFFFFFFFF, 0xFFFFFFFF};
        uint32_t origin[2] = {};
        uint32_t ditherPattern = 0;
        float texelScale = 1.0f;
        bool colorTargetResized = false;
        bool depthTargetResized = false;
        bool skip = false;
    };

    struct TileCopyResult {
        // 0 = no copy.
        uint64_t tileCopyId = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t lineWidth = 0;
        uint8_t siz = 0;
        uint8_t fmt = 0;
        bool reinterpret = false;
        bool drawnOverlap = false;
    };

    using RegionList = std::list<RegionTMEM>;

    std::unordered_map<uint32_t, Framebuffer> framebuffers;
    std::unordered_map<uint64_t, TileCopy> tileCopies;
    std::unique_ptr<RenderTexture> dummyPaletteTexture;
    std::vector<std::unique_ptr<ReinterpretDescriptorSet>> reinterpretSets;
    uint32_t reinterpretSetCount = 0;
    // Newest first.
    RegionList regionsTMEM;
    FramebufferChangePool changePool;
    uint64_t tileCopyPeriod = 0;
    uint64_t writeTimestamp = 0;
    // Not owned; makes the native side of new records (the CPU form without one).
    NativeTargetFactory *nativeTargetFactory = nullptr;

    FramebufferManager();
    ~FramebufferManager();

    // Finds or creates the record; its height is the largest seen until the width or the pixel
    // size changes.
    Framebuffer *get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height);
    Framebuffer *find(uint32_t address) const;
    // The overlapping record written last, or null.
    Framebuffer *findMostRecentContaining(uint32_t start, uint32_t end);
    // Flags every other record that overlaps the range as changed in RAM.
    void changeRAM(Framebuffer *written, uint32_t start, uint32_t end);
    uint64_t nextWriteTimestamp() { return ++writeTimestamp; }
    void resetTracking();
    void hashTracking(const uint8_t *rdram);
    // Lists the records whose written bytes in RDRAM no longer hash as recorded.
    void checkRAM(const uint8_t *rdram, std::vector<Framebuffer *> &changed, bool updateHashes);
    void storeRAM(FramebufferStorage &storage, const uint8_t *rdram, uint32_t pairIndex);
    // Uploads the listed records' RDRAM into changes: a record the CPU rewrote for at least a
    // quarter of what the GPU drew is discarded (with allowDiscards), the others get an operation
    // that draws the change over the image.
    void uploadRAM(RenderWorker *worker, Framebuffer **list, uint64_t count, FramebufferChangePool &pool, const uint8_t *rdram, bool allowDiscards,
                   std::vector<FramebufferOperation> &operations, std::vector<uint32_t> &discards, const ShaderLibrary *library);
    void performDiscards(const std::vector<uint32_t> &addresses);

    void insertRegionsTMEM(uint32_t address, uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, bool splitHalves, bool drawnOverlap,
                           std::vector<RegionList::iterator> *inserted);
    // With splitHalves (a 32-bit RGBA load, tmemMask 255) the same words of the upper half go too.
    void discardRegionsTMEM(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, bool splitHalves = false);
    TileCopyResult checkTileCopyTMEM(uint32_t tmemAddress, uint32_t lineWidth, uint8_t siz, uint8_t fmt, uint16_t unused);
    bool makeFramebufferTile(Framebuffer *image, uint32_t start, uint32_t end, uint32_t lineWidth, uint32_t rows, FramebufferTile &tile, bool unused);
    uint64_t findTileCopyId(uint32_t width, uint32_t height);
    FramebufferOperation makeTileCopyTMEM(uint64_t tileCopyId, const FramebufferTile &tile);
    FramebufferOperation makeTileReintepretation(uint64_t sourceId, uint8_t sourceSiz, uint8_t sourceFmt, uint64_t destinationId, uint8_t destinationSiz,
                                                 uint8_t destinationFmt, bool scaleS, bool scaleT, const uint32_t sOffset[2], const uint32_t sMask[2],
                                                 uint64_t paletteHash, uint32_t paletteMode, uint8_t tilePalette = 0);
    void clearUsedTileCopies();
};

} // namespace Gleam
