// The emulated RDP as display-list commands see it: texture memory and tiles, images, modes,
// colours, scissor and their stacks. Setters store values and mark draw attributes in the
// State; rectangles and raw triangles append geometry to the current workload.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "gleam_draw_call.hpp"
#include "gleam_framebuffer_manager.hpp"
#include "gleam_gbi.hpp"
#include "gleam_rdp_tmem.hpp"

namespace Gleam {

struct ExtendedAlignment {
    // 0x800 and above: no origin.
    uint16_t leftOrigin = 0x800;
    uint16_t rightOrigin = 0x800;
    int32_t leftOffset = 0;
    int32_t topOffset = 0;
    int32_t rightOffset = 0;
    int32_t bottomOffset = 0;
    int32_t leftBound = INT32_MIN;
    int32_t topBound = INT32_MIN;
    int32_t rightBound = INT32_MAX;
    int32_t bottomBound = INT32_MAX;
};

struct RDP {
    static constexpr int32_t StackSize = 16;

    enum class CrashReason : uint32_t {
        None,
    };

    struct ColorImage {
        uint32_t address = 0;
        uint8_t fmt = 0;
        uint8_t siz = 0;
        uint16_t width = 0;
    };

    std::array<uint8_t, 4096> tmem = {};
    LoadTexture texture;
    std::array<LoadTile, 8> tiles = {};
    std::array<uint64_t, 8> tileReplacementHashes = {};
    ColorImage colorImage;
    bool colorImageChanged = false;
    uint32_t depthImageAddress = 0;
    bool depthImageChanged = false;
    ExtendedAlignment rectAlign;
    ExtendedAlignment scissorAlign;
    uint16_t scissorLeftOrigin = 0x800;
    uint16_t scissorRightOrigin = 0x800;
    // Bit 0 upscale 2D forced, bits 1-2 true-bilinear mode, bit 3 scale LOD forced.
    uint8_t extendedFlags = 0;
    std::vector<LoadOperation> tmemLoads;
    GBI *gbi = nullptr;
    std::array<uint8_t, 256> commandWordLengths = {};
    State *state = nullptr;
    interop::OtherMode otherMode = {};
    std::array<uint64_t, StackSize> combineStack = {};
    std::array<float4, StackSize> envColorStack = {};
    std::array<float4, StackSize> primColorStack = {};
    std::array<float2, StackSize> primLODStack = {};
    std::array<float2, StackSize> primDepthStack = {};
    std::array<float4, StackSize> blendColorStack = {};
    std::array<float4, StackSize> fogColorStack = {};
    std::array<uint32_t, StackSize> fillColorStack = {};
    std::array<FixedRect, StackSize> scissorStack = {};
    std::array<uint8_t, StackSize> scissorModeStack = {};
    // The extended origins of the scissors below the top, saved when the top was pushed over them.
    std::array<uint16_t, StackSize> scissorLeftOriginStack = {};
    std::array<uint16_t, StackSize> scissorRightOriginStack = {};
    int32_t combineStackSize = 1;
    int32_t envColorStackSize = 1;
    int32_t primColorStackSize = 1;
    int32_t primDepthStackSize = 1;
    int32_t blendColorStackSize = 1;
    int32_t fogColorStackSize = 1;
    int32_t fillColorStackSize = 1;
    int32_t scissorStackSize = 1;
    int32_t convertK[6] = {};
    float3 keyCenter;
    float3 keyScale;
    // A raw command cut between two streams: the bytes held and the bytes still missing.
    uint32_t partialCommandBytes = 0;
    uint32_t pendingCommandBytes = 0;
    std::array<uint32_t, 64> partialCommand = {};
    // Scratch of the raw-triangle decoder.
    std::vector<float> triPosScratch;
    std::vector<float> triColorScratch;
    std::vector<float> triTcScratch;
    bool crashed = false;
    CrashReason crashReason = CrashReason::None;
    std::vector<FramebufferManager::RegionList::iterator> overlapRegions;

    explicit RDP(State *state);
    void reset();
    void clearExtended();
    void setGBI();
    void crash(CrashReason reason);
    uint32_t maskAddress(uint32_t address) const;
    int32_t movedFromOrigin(int32_t x, uint16_t origin) const;

    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks,
                 uint8_t shiftt, uint8_t shifts);
    void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void setTileReplacementHash(uint8_t tile, uint64_t hash);

    // TMEM loads. The commands store the coordinates in the tile and record the load in the
    // workload; TMEM itself is written only when the recorded loads are replayed.
    void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt);
    void loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // Records a load command with the tile and texture image it was given.
    void recordLoadOperation(LoadOperation::Type type, uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t last);
    // The developer warning of a load whose tile and texture image pixel sizes differ.
    void warnLoadSizeMismatch(const char *command, uint8_t tile);
    // With bookkeepingOnly the framebuffer tracking learns of the load; otherwise the texels are
    // copied into tmem.
    void loadTileOperation(const LoadTile &tile, const LoadTexture &texture, bool bookkeepingOnly);
    void loadBlockOperation(const LoadTile &tile, const LoadTexture &texture, bool bookkeepingOnly);
    void loadTLUTOperation(const LoadTile &tile, const LoadTexture &texture, bool bookkeepingOnly);
    // Replays recorded loads in order into tmem, each first stored in tmemLoads at its tile's
    // TMEM word.
    void replayLoadOperations(const LoadOperation *operations, uint32_t count);
    // Registers TMEM words [tmemStart, tmemStart + tmemWords) as holding pixels of the most
    // recent framebuffer overlapping RDRAM [addressStart, addressEnd).
    void checkFramebufferOverlap(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, uint32_t addressStart, uint32_t addressEnd, uint32_t lineWidth,
                                 uint32_t rowCount, bool split, bool makeTileCopy);
    // Whether a load tile with these coordinates could be sampled from a framebuffer copy.
    bool loadTileCopyCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // The replacement key of the RDRAM a load tile would read, and whether a replacement exists.
    bool loadTileReplacementCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t keyByte0, uint8_t keyByte1,
                                  uint16_t keyHalf0, uint16_t keyHalf1, uint64_t &hash);
    void clearTileReplacementHash(uint8_t tile);
    void setOtherMode(uint32_t high, uint32_t low);
    void setCombine(uint64_t combine);
    void setEnvColor(uint32_t color);
    void setBlendColor(uint32_t color);
    void setFogColor(uint32_t color);
    void setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t color);
    void setFillColor(uint32_t color);
    void setPrimDepth(uint16_t z, uint16_t dz);
    void setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5);
    void setKeyR(uint32_t centerR, uint32_t scaleR, uint32_t widthR);
    void setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t widthG, uint32_t centerB, uint32_t scaleB, uint32_t widthB);
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment &align);
    void setRectAlign(const ExtendedAlignment &align) { rectAlign = align; }
    void setScissorAlign(const ExtendedAlignment &align) { scissorAlign = align; }
    void forceUpscale2D(bool force);
    void forceTrueBilerp(uint8_t mode);
    void forceScaleLOD(bool force);

    void pushCombine();
    void popCombine();
    void pushEnvColor();
    void popEnvColor();
    void pushPrimColor();
    void popPrimColor();
    void pushBlendColor();
    void popBlendColor();
    void pushFogColor();
    void popFogColor();
    void pushFillColor();
    void popFillColor();
    void pushScissor();
    void popScissor();

    // Closes the pair when the colour or depth image changed since it was opened. False when there
    // is no pair to draw into (no colour image was ever set): the draw is dropped.
    bool checkFramebufferPair();
    // Closes the pair when a load reads RDRAM it has drawn.
    void checkImageOverlap(uint32_t addressStart, uint32_t addressEnd);
    // Whether the draw call still open has drawn with depth updates.
    bool openCallWritesDepth() const;

    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment &align);
    void drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy, bool flip);
    void drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy, bool flip,
                     const ExtendedAlignment &align);
    void drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy, bool flip);
    void drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy, bool flip,
                  const ExtendedAlignment &align);
    // Positions and colours hold 12 floats per triangle, texture coordinates 6.
    void drawTris(uint32_t triangleCount, const float *positions, const float *texcoords, const float *colors, uint8_t tile, uint8_t levelsMinusOne);
    void updateCallTexcoords(float s, float t);

    const FixedRect &scissor() const { return scissorStack[scissorStackSize - 1]; }
    uint8_t scissorMode() const { return scissorModeStack[scissorStackSize - 1]; }
    uint64_t combine() const { return combineStack[combineStackSize - 1]; }

private:
    bool openFramebufferPair();
    void widenSampledRects(float s, float t);
    // A copy-mode rectangle's texels: widens the sampled rectangles by the texels its fours read
    // (S and T at each four's first pixel, texels along S after it) and grows clamped tiles'
    // textures to what it reads past their edges. st gives S and T at a pixel's upper-left corner.
    void widenCopyTexels(const FixedRect &rect, int32_t startX, bool flip, const std::function<std::array<float, 2>(int64_t, int64_t)> &st);
};

} // namespace Gleam
