/*
 * Turns the RSP's and RDP's current settings into recorded draw calls and hands finished frames to
 * the workload and present queues. Triangles gather in one draw call until a setting changes:
 * checkDrawState flushes the call into the current framebuffer pair, then loadDrawState copies in
 * what changed. submitFramebufferPair closes a pair and tells the framebuffer manager which guest
 * memory it wrote. fullSync ends the frame: it settles tiles, shaders, textures and lights in that
 * order, publishes the workload and starts the next. updateScreen decides whether a video
 * interface update yields a new present. The draw call, the change flags and the pending
 * framebuffer operations are shared by these steps, so their order matters.
 */
#include "gleam_state.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <xxhash.h>

#include "gleam_call_shading.hpp"
#include "gleam_common.hpp"
#include "gleam_interpreter.hpp"
#include "hostos/output_file.hpp"

namespace Gleam {

namespace {

// Scale for a tile's 4-bit shift: 0 to 10 divide by a power of two, 11 to 15 multiply. Shift 3
// gives 1/8, 11 gives 32 and 15 gives 2. Callers mask the index with 15.
constexpr float ShiftScaleMap[16] = {1.0f,      0.5f,        0.25f,        0.125f, 0.0625f, 0.03125f, 0.015625f, 0.0078125f,
                                     0.00390625f, 0.001953125f, 0.0009765625f, 32.0f,  16.0f,   8.0f,     4.0f,      2.0f};

// Clamps a rectangle edge at zero before the unsigned conversion, so -4 gives 0 rows and not a
// huge count. The right edges go through it too.
uint32_t rowsFromBottom(int32_t bottom) { return bottom > 0 ? uint32_t(bottom) : 0; }

} // namespace

// The RSP and RDP must exist before reset(), which calls into both. They are given this pointer
// while the object is still under construction.
State::State(uint8_t *rdram, uint32_t *miIntrReg, void (*checkInterrupts)()) : rdram(rdram), miIntrReg(miIntrReg), checkInterrupts(checkInterrupts) {
    rsp = std::make_unique<RSP>(this);
    rdp = std::make_unique<RDP>(this);
    reset();
}

State::~State() = default;

// Takes the external services and picks where texture uploads go: the GPU's queue if there is one,
// else the state's own recorder. ext is stored first because the later steps read it.
void State::setup(const External &external) {
    ext = external;
    TextureUploadQueue *gpuQueue = ext.frameServices != nullptr ? ext.frameServices->textureUploadQueue() : nullptr;
    textureQueue = gpuQueue != nullptr ? gpuQueue : &textureUploadRecorder;
    rdp->setGBI();
    if (ext.frameServices != nullptr) {
        ext.frameServices->updateMultisampling();
    }
    updateRenderFlagSampleCount();
}

void State::updateMultisampling() {
    if (ext.frameServices != nullptr) {
        ext.frameServices->updateMultisampling();
    }
    updateRenderFlagSampleCount();
}

// Stores the sample count as its base-2 logarithm, the form the shader flags take: 1 gives 0, 4
// gives 2, 8 gives 3. Without frame services the count is 1.
void State::updateRenderFlagSampleCount() {
    const uint32_t samples = ext.frameServices != nullptr ? ext.frameServices->sampleCount() : 1;
    switch (samples) {
    case 1:
        renderFlagSampleCount = 0;
        break;
    case 2:
        renderFlagSampleCount = 1;
        break;
    case 4:
        renderFlagSampleCount = 2;
        break;
    case 8:
        renderFlagSampleCount = 3;
        break;
    // Any other count keeps the value set before.
    default:
        break;
    }
}

void State::advanceFramebufferRenderer() {
    if (ext.frameServices != nullptr) {
        ext.frameServices->advanceFramebufferRenderer();
    }
}

// Puts the counters and both processors back to their start. resetDrawCall comes last and marks
// all attributes changed, so the next loadDrawState reads the freshly reset RSP and RDP in full.
void State::reset() {
    displayListAddress = 0;
    displayListCounter = 0;
    frameCounter = 0;
    // Makes the next checkRDRAM compare guest memory with the framebuffers instead of returning at
    // once.
    checkRDRAMPending = true;
    lastScreenHash = 0;
    viUnchangedCount = 0;
    lastWorkloadCursor = 0;
    lightsEnabled = false;
    spriteCommand = 0;
    rsp->reset();
    rdp->reset();
    resetDrawCall();
}

void State::resetDrawCall() {
    DrawCall &c = drawCall;
    // Minimum above maximum stands for an empty matrix range; flush restores the same pair of
    // values after each recorded call.
    c.minWorldMatrix = 0xFFFF;
    c.maxWorldMatrix = 0;
    c.triangleCount = 0;
    c.rect.reset();
    c.scissorRect.reset();
    c.rectDsdx = 0;
    c.rectDtdy = 0;
    c.rectLeftOrigin = c.rectRightOrigin = DrawCall::NoOrigin;
    c.scissorLeftOrigin = c.scissorRightOrigin = DrawCall::NoOrigin;
    c.scissorMode = 0;
    c.colorCombiner = {};
    c.otherMode = {};
    c.primColor = {};
    c.envColor = {};
    c.fogColor = {};
    c.blendColor = {};
    c.primLODFraction = c.primLODMin = 0.0f;
    c.primDepthZ = c.primDepthDz = 0.0f;
    c.fillColor = 0;
    c.tileIndex = c.tileCount = 0;
    c.loadIndex = c.loadCount = 0;
    c.textureOn = c.textureTile = c.textureLevels = 0;
    c.geometryMode = 0;
    c.objRenderMode = 0;
    c.cullBothMask = 0;
    c.shadingSmoothMask = 0;
    c.noNearClipping = 0;
    c.vertexTestZ = 0;
    c.extendedRDPFlags = 0;
    c.drawStatus = 0;
    // The fields above are placeholders, so all of them must be reloaded before a draw is
    // recorded.
    drawStatus = DrawStatus(DrawStatus::AllChanged);
}

// Looks the workload up by the write cursor on each call. A reference taken before
// advanceToNextWorkload goes on naming the old workload, which fullSync relies on.
Workload &State::workload() const { return ext.workloadQueue->workloads[ext.workloadQueue->writeCursor]; }

// Tells whether count commands starting at cmd lie within guest memory. The pointer is compared
// with the base before subtracting, so the offset cannot wrap below zero. A pointer exactly at the
// end passes with a count of 0.
bool State::commandsInRDRAM(const DisplayList *cmd, uint64_t count) const {
    const uintptr_t base = reinterpret_cast<uintptr_t>(rdram);
    const uintptr_t p = reinterpret_cast<uintptr_t>(cmd);
    return p >= base && p - base <= RDRAMSize && count * sizeof(DisplayList) <= RDRAMSize - (p - base);
}

// Must run before loadDrawState: the batched triangles belong to the old settings, which drawCall
// still holds. The flags stay set here, and true tells the caller that a reload is due even if no
// triangle was waiting.
bool State::checkDrawState() {
    if (drawStatus.isChanged()) {
        flush();
        return true;
    }
    return false;
}

// Copies the attributes flagged as changed from the RSP and RDP into the draw call, records its
// tiles and loads, then clears the flags. Triangles batched earlier must have been flushed, or
// they would take on the new settings.
void State::loadDrawState() {
    Workload &w = workload();
    DrawData &data = w.drawData;
    DrawCall &c = drawCall;
    const DrawStatus status = drawStatus;
    bool reloadTiles = status.isChanged(DrawAttribute::Texture);
    if (status.isChanged(DrawAttribute::Combine)) {
        const uint64_t combine = rdp->combine();
        c.colorCombiner = {uint32_t(combine), uint32_t(combine >> 32)};
    }
    // The other mode decides the tile count and the palette bits kept with each tile, so any
    // change to it records the tiles again.
    if (status.isChanged(DrawAttribute::OtherMode)) {
        c.otherMode = rdp->otherMode;
        reloadTiles = true;
    }
    if (status.isChanged(DrawAttribute::GeometryMode)) {
        c.geometryMode = rsp->geometryMode();
    }
    if (status.isChanged(DrawAttribute::PrimColor)) {
        // The current value is the top of the stack, so the stack needs at least one entry here.
        // The LOD values share the primitive colour's stack size and move with it.
        c.primColor = rdp->primColorStack[rdp->primColorStackSize - 1];
        c.primLODFraction = rdp->primLODStack[rdp->primColorStackSize - 1].x;
        c.primLODMin = rdp->primLODStack[rdp->primColorStackSize - 1].y;
    }
    if (status.isChanged(DrawAttribute::PrimDepth)) {
        c.primDepthZ = rdp->primDepthStack[rdp->primDepthStackSize - 1].x;
        c.primDepthDz = rdp->primDepthStack[rdp->primDepthStackSize - 1].y;
    }
    if (status.isChanged(DrawAttribute::EnvColor)) {
        c.envColor = rdp->envColorStack[rdp->envColorStackSize - 1];
    }
    if (status.isChanged(DrawAttribute::FogColor)) {
        c.fogColor = rdp->fogColorStack[rdp->fogColorStackSize - 1];
    }
    if (status.isChanged(DrawAttribute::FillColor)) {
        c.fillColor = rdp->fillColorStack[rdp->fillColorStackSize - 1];
    }
    if (status.isChanged(DrawAttribute::BlendColor)) {
        c.blendColor = rdp->blendColorStack[rdp->blendColorStackSize - 1];
    }
    if (status.isChanged(DrawAttribute::Convert)) {
        std::copy(std::begin(rdp->convertK), std::end(rdp->convertK), std::begin(c.convertK));
    }
    if (status.isChanged(DrawAttribute::Key)) {
        c.keyCenter = rdp->keyCenter;
        c.keyScale = rdp->keyScale;
    }
    if (status.isChanged(DrawAttribute::Scissor)) {
        c.scissorRect = rdp->scissor();
        c.scissorMode = rdp->scissorMode();
        c.scissorLeftOrigin = rdp->scissorLeftOrigin;
        c.scissorRightOrigin = rdp->scissorRightOrigin;
    }

    // How many tiles the call samples follows from the combiner as well: a combiner change alone
    // records the tiles again only when it changes that count (the tiles themselves are as before).
    uint32_t count;
    if ((c.otherMode.H & (1u << 16)) != 0) {
        count = c.textureLevels;
    } else if (c.colorCombiner.usesTexture(c.otherMode, 1, false)) {
        count = 2;
    } else if (c.colorCombiner.usesTexture(c.otherMode, 0, false)) {
        count = 1;
    } else {
        count = 0;
    }
    reloadTiles = reloadTiles || count != c.tileCount;
    if (reloadTiles) {
        // New tiles are appended and never overwrite old ones, since calls already recorded still
        // point at theirs. Both arrays grow together, so one index serves both.
        c.tileIndex = uint32_t(data.rdpTiles.size());
        c.tileCount = count;
        data.rdpTiles.resize(size_t(c.tileIndex) + count, interop::RDPTile{});
        data.callTiles.resize(size_t(c.tileIndex) + count, DrawCallTile{});
        const bool copyWithGPU = ext.emulatorConfig != nullptr && ext.emulatorConfig->framebufferCopyWithGPU;
        for (uint32_t i = 0; i < count; i++) {
            // Tile numbers wrap at eight: starting at 6 with three tiles gives 6, 7 and 0.
            const uint32_t t = (c.textureTile + i) & 7;
            const LoadTile &tile = rdp->tiles[t];
            DrawCallTile &callTile = data.callTiles[c.tileIndex + i];
            interop::RDPTile &rdpTile = data.rdpTiles[c.tileIndex + i];
            // A tile with no line length has no rows to read. It keeps its slot so that the
            // indices stay aligned, and later passes skip it by the valid flag.
            if (tile.line == 0) {
                callTile.valid = false;
                continue;
            }
            callTile.valid = true;
            callTile.loadTile = tile;
            // The two palette mode bits stay in place, so any nonzero value means that texels are
            // looked up in a palette.
            callTile.tlut = c.otherMode.H & 0xC000;
            callTile.sampledRect.reset();
            if (tile.siz == 3) {
                callTile.lineWidth = uint16_t(tile.line << (tile.fmt == 0 ? 2 : 1));
            } else {
                callTile.lineWidth = uint16_t(tile.line << (4 - tile.siz));
            }
            // Texels an axis can reach: the smaller of the clamp size and the mask size.
            // Coordinates are in quarter texels, so ul 0 and lr 124 give (124 + 4) / 4 = 32, and
            // mask 5 also gives 32. A zero mask implies clamping, reversed coordinates still give
            // 1, and the result is capped at 0xFFFF.
            auto sampleExtent = [](uint8_t cm, uint8_t mask, uint16_t lr, uint16_t ul) -> uint16_t {
                uint32_t clampSize = 0xFFFF;
                if ((cm & 2) != 0 || mask == 0) {
                    clampSize = uint32_t(std::max(1, (int32_t(lr) - int32_t(ul) + 4) / 4));
                }
                const uint32_t maskSize = mask != 0 ? (1u << std::min<uint32_t>(mask, 16)) : 0xFFFF;
                return uint16_t(std::min({clampSize, maskSize, 0xFFFFu}));
            };
            callTile.sampleWidth = sampleExtent(tile.cms, tile.masks, tile.lrs, tile.uls);
            callTile.sampleHeight = sampleExtent(tile.cmt, tile.maskt, tile.lrt, tile.ult);
            // For 32-bit RGBA the measure is one half of TMEM: each half holds 2 bytes of a texel,
            // which is why the size shift below stops at 2.
            const uint64_t limit = (tile.siz == 3 && tile.fmt == 0) ? 2048 : 4096;
            const uint64_t bytes = (uint64_t(callTile.sampleHeight) * 8 - 8) * tile.line + ((uint64_t(callTile.sampleWidth) << std::min<uint8_t>(tile.siz, 2)) >> 1);
            callTile.tmemOverflow = bytes > limit;

            const FramebufferManager::TileCopyResult copy = framebufferManager.checkTileCopyTMEM(tile.tmem, callTile.lineWidth, tile.siz, tile.fmt, 0);
            // A copy id of 0 means that no framebuffer copy matches the tile. From here tmemHash
            // has two meanings: a copy id while tileCopyUsed is set, otherwise a texture hash,
            // with 0 for not yet known.
            if (copyWithGPU && copy.tileCopyId != 0) {
                callTile.tileCopyUsed = true;
                callTile.tmemHash = copy.tileCopyId;
                callTile.copyWidth = uint16_t(copy.width);
                callTile.copyHeight = uint16_t(copy.height);
                callTile.copySiz = copy.siz;
                callTile.copyFmt = copy.fmt;
                // With a palette active the copied texels are indices, so the copy must be
                // converted even when its format already matches the tile's.
                callTile.reinterpret = copy.reinterpret || callTile.tlut != 0;
            } else {
                // A tile given a replacement key (a background drawn whole) takes its texture by
                // that key; any other gets its TMEM hash with the texture uploads.
                callTile.tmemHash = rdp->tileReplacementHashes[t];
            }
            // Recorded whether or not the copy is used, since the overlap also matters when the
            // tile is read from TMEM.
            callTile.readsFramebufferRAM = copy.drawnOverlap;

            // An axis without a mask has no period to wrap at, so it is marked as clamped, the
            // same rule sampleExtent follows.
            uint32_t cms = tile.masks == 0 ? (tile.cms | 2u) : tile.cms;
            uint32_t cmt = tile.maskt == 0 ? (tile.cmt | 2u) : tile.cmt;
            float uls = tile.uls, ult = tile.ult, lrs = tile.lrs, lrt = tile.lrt;
            // With texturing off the tile's extent collapses onto its upper left corner and both
            // axes clamp.
            if (c.textureOn == 0) {
                lrs = uls;
                lrt = ult;
                cms |= 2;
                cmt |= 2;
            }
            rdpTile.fmt = tile.fmt;
            rdpTile.siz = tile.siz;
            // Line length and TMEM address are counted in 8-byte words; the shift by 3 makes them
            // bytes.
            rdpTile.stride = uint32_t(tile.line) << 3;
            rdpTile.address = uint32_t(tile.tmem) << 3;
            rdpTile.palette = tile.palette;
            // The mask becomes a size in texels: 5 gives 32, and 0 stays 0 for no mask. The cap at
            // 31 keeps the shift defined.
            rdpTile.masks = tile.masks != 0 ? (1u << std::min<uint32_t>(tile.masks, 31)) : 0;
            rdpTile.maskt = tile.maskt != 0 ? (1u << std::min<uint32_t>(tile.maskt, 31)) : 0;
            rdpTile.shifts = ShiftScaleMap[tile.shifts & 15];
            rdpTile.shiftt = ShiftScaleMap[tile.shiftt & 15];
            rdpTile.uls = uls;
            rdpTile.ult = ult;
            rdpTile.lrs = lrs;
            rdpTile.lrt = lrt;
            rdpTile.cms = cms;
            rdpTile.cmt = cmt;
            // Tells whether plain sampler addressing can express an axis. Clamp together with a
            // mask works when the clamped extent is exactly one period: mask 5 with ul 0 and lr
            // 124 gives 32 texels and fits, while lr 252 gives 64 and does not.
            auto fits = [](uint8_t mask, uint8_t cm, uint16_t lr, uint16_t ul) {
                return mask == 0 || (cm & 2) == 0 || ((int32_t(lr) + 4) >> 2) - (int32_t(ul) >> 2) == (int32_t(1) << std::min<uint32_t>(mask, 30));
            };
            const bool native = fits(tile.masks, tile.cms, tile.lrs, tile.uls) && fits(tile.maskt, tile.cmt, tile.lrt, tile.ult) &&
                                !(callTile.tileCopyUsed && callTile.reinterpret);
            // 0 means no native sampler; 1 to 9 encode the two address modes, with mirror plus
            // clamp counted as clamp. Clamp on S and mirror on T give 1 + 3 * 2 + 1 = 8.
            rdpTile.nativeSampler = native ? 1 + 3 * std::min<uint32_t>(cms & 3, 2) + std::min<uint32_t>(cmt & 3, 2) : 0;
        }
    }

    // The loads since the previous load of the draw state.
    const uint32_t n = uint32_t(data.loadOperations.size());
    // The count adds up over several reloads until flush clears it, and the index is derived back
    // from the end. With 10 loads seen before and 13 now, the call gets count 3 at index 10; a
    // further reload at 15 makes it count 5, still at index 10.
    c.loadCount += n - w.lastLoadOperationCount;
    c.loadIndex = n - c.loadCount;
    w.lastLoadOperationCount = n;

    if (status.isChanged(DrawAttribute::Lights)) {
        lightsEnabled = rsp->lightCount > 0;
    }
    if (status.isChanged(DrawAttribute::ObjRenderMode)) {
        c.objRenderMode = rsp->objRenderMode;
    }
    if (status.isChanged(DrawAttribute::Extended)) {
        c.vertexTestZ = rsp->vertexTestZState;
        c.vertexTestZIndex = rsp->vertexTestZIndex;
    }
    if (status.isChanged(DrawAttribute::ExtendedRDP)) {
        c.extendedRDPFlags = rdp->extendedFlags;
    }
    drawStatus.reset();
}

// Closes the batched triangles as one game call of the current pair. Settings stay in drawCall for
// the next batch; the per-call ranges and counts at the end are cleared. Without triangles nothing
// is recorded.
void State::flush() {
    DrawCall &c = drawCall;
    if (c.triangleCount == 0) {
        return;
    }
    Workload &w = workload();
    FramebufferPair &pair = w.fbPairs[w.currentFramebufferPairIndex()];
    if (pair.projectionCount == 0) {
        // Every draw opens a projection first; a call without one has nowhere to go.
        c.triangleCount = 0;
        return;
    }
    // These three are not covered by the change flags, so they are read from the RSP when the call
    // is recorded.
    c.cullBothMask = rsp->cullBothMask;
    c.shadingSmoothMask = rsp->shadingSmoothMask;
    c.noNearClipping = rsp->noNearClipping;
    // Holds the changes still waiting to be loaded, which is to say those that ended this batch,
    // since the last loadDrawState cleared the earlier ones.
    c.drawStatus = drawStatus.changed;
    c.callIndex = w.gameCallCount++;
    GameCall call;
    call.callDesc = c;
    pair.addGameCall(call);

    // Relies on addGameCall having run: the last call of the last projection is then this one. The
    // first call under a sprite command fixes the start position, and later ones extend the count.
    if (spriteCommand != 0) {
        if (spriteCallCount == 0) {
            spriteFirstPair = w.fbPairCount > 0 ? w.fbPairCount - 1 : 0;
            spriteFirstProjection = pair.projectionCount - 1;
            spriteFirstCall = pair.projections[pair.projectionCount - 1].gameCallCount - 1;
        }
        spriteCallCount++;
    }

    if (lightsEnabled) {
        // Only the directional lights the table holds, then the ambient light after them.
        const uint32_t count = rsp->usedLightCount();
        // Needs both the geometry mode bit and a GBI that defines point lighting, because the bit
        // alone can be set under one that does not.
        const bool pointLighting = (rsp->geometryMode() & RSP::GeometryPointLighting) != 0 && rsp->gbi != nullptr && rsp->gbi->pointLighting != 0;
        LightManager &lights = pair.projections[pair.projectionCount - 1].lightManager;
        for (uint32_t i = 0; i < count; i++) {
            lights.processLight(this, uint8_t(i), pointLighting);
        }
        lights.processAmbientLight(this, uint8_t(count));
    }

    // The value 1 opens a depth-tested stretch and 2 closes it. A call carrying either adds
    // nothing; a call between them adds three indices per triangle, so 10 triangles add 30.
    if (c.vertexTestZ == 2) {
        vertexTestZActive = false;
    } else if (c.vertexTestZ == 1) {
        vertexTestZActive = true;
    } else if (vertexTestZActive) {
        w.testZIndexCount += 3 * c.triangleCount;
    }

    // The tile index and count are left alone on purpose: a following call with unchanged state
    // shares the tiles already recorded.
    c.rectDsdx = 0;
    c.rectDtdy = 0;
    c.loadIndex = 0;
    c.loadCount = 0;
    c.minWorldMatrix = 0xFFFF;
    c.maxWorldMatrix = 0;
    c.triangleCount = 0;
}

// Ends the current pair: attaches the pending operations, looks up its framebuffers and records
// the memory its drawing covers. The draw call should be flushed first, as fullSync does. A pair
// already submitted is left untouched.
void State::submitFramebufferPair(FramebufferPair::FlushReason reason) {
    Workload &w = workload();
    if (w.fbPairSubmitted >= w.fbPairCount) {
        return;
    }
    const uint32_t pairIndex = w.currentFramebufferPairIndex();
    FramebufferPair &pair = w.fbPairs[pairIndex];
    pair.flushReason = reason;
    flushFramebufferOperations(pair);

    if (!pair.colorRect.isEmpty()) {
        // Rows kept so that the image's bytes stay inside guest memory.
        const uint32_t rowBytes = (uint32_t(pair.colorWidth) << pair.colorSiz) >> 1;
        uint32_t height = rowsFromBottom(pair.colorRect.bottom(true));
        if (rowBytes != 0) {
            // A 16-bit image 320 wide has rows of 640 bytes. If 240 rows are drawn but 64000 bytes
            // remain before the end of memory, 100 rows are kept.
            height = std::min<uint32_t>(height, rdramBytesFrom(pair.colorAddress, uint64_t(height) * rowBytes) / rowBytes);
        }
        uint32_t rowWidth = pair.colorWidth;
        // With a single row the write ends at the last drawn column. With more rows the full width
        // is counted, since the rows follow one another in memory.
        if (height < 2) {
            rowWidth = std::min<uint32_t>(rowsFromBottom(pair.colorRect.right(true)), pair.colorWidth);
        }
        Framebuffer *color = framebufferManager.get(pair.colorAddress, pair.colorSiz, pair.colorWidth, height);
        // The change flags are copied to the pair before clearChanged wipes them, so a change is
        // reported to the pair that first sees it.
        pair.colorChanged = color->widthChanged || color->sizChanged || color->ramChanged;
        color->clearChanged();
        color->addDitherPatterns(pair.ditherPatterns);

        Framebuffer *depth = nullptr;
        uint32_t depthRowWidth = 0;
        if (pair.depthRead || pair.depthWrite) {
            // An empty depth rectangle leaves the width at 0, and the depth buffer is then not
            // recorded as written further down.
            if (!pair.depthRect.isNull()) {
                depthRowWidth = height < 2 ? std::min<uint32_t>(rowsFromBottom(pair.depthRect.right(true)), pair.colorWidth) : pair.colorWidth;
            }
            // The depth image shares the colour image's width and height and uses 16-bit texels.
            depth = framebufferManager.get(pair.depthAddress, 2, pair.colorWidth, height);
            pair.depthChanged = depth->widthChanged || depth->sizChanged || depth->ramChanged;
            depth->clearChanged();
            if (pairIndex > 0) {
                FramebufferPair &previous = w.fbPairs[pairIndex - 1];
                // Games clear depth by filling it as a 16-bit colour image. If the pair just
                // before did nothing but fill this address, it is marked as a depth clear.
                if (previous.fillRectOnly && previous.colorAddress == pair.depthAddress && previous.colorSiz == 2) {
                    previous.depthClearFlag = true;
                }
            }
        }
        if (pair.colorChanged || pair.depthChanged) {
            pair.anyChanged = true;
        }

        // Colour and depth get the same timestamp because one pair wrote them.
        const uint64_t timestamp = framebufferManager.nextWriteTimestamp();
        // Records a draw over the first rows of a framebuffer. Drawn bytes replace changes made by
        // the CPU: with 1000 changed bytes and 640 written, 360 are left. modifiedBytes only grows
        // here, and updateScreen later hashes that many bytes. The manager is then told which
        // range changed.
        auto written = [&](Framebuffer *fb, uint32_t width, uint8_t fmt) {
            const uint32_t bytes = rdramBytesFrom(fb->address, uint64_t(fb->height) * fb->imageRowBytes(width));
            fb->ramChangedBytes = fb->ramChangedBytes > bytes ? fb->ramChangedBytes - bytes : 0;
            fb->modifiedBytes = std::max(fb->modifiedBytes, bytes);
            fb->lastWriteFmt = fmt;
            fb->lastWriteTimestamp = timestamp;
            framebufferManager.changeRAM(fb, fb->address, fb->address + bytes);
        };
        written(color, rowWidth, pair.colorFmt);
        if (depth != nullptr && pair.depthWrite && depthRowWidth != 0) {
            written(depth, depthRowWidth, DepthFormat);
        }
    }

    pair.displayListAddress = displayListAddress;
    pair.displayListCounter = displayListCounter;
    // The pair is closed, so both images count as changed again even if their addresses stay the
    // same.
    rdp->colorImageChanged = true;
    rdp->depthImageChanged = true;
    w.fbPairSubmitted++;
}

// Moves the waiting operations and discards to the pair in the order they were made. Clearing the
// lists keeps them from being attached to a second pair.
void State::flushFramebufferOperations(FramebufferPair &pair) {
    pair.startOperations.insert(pair.startOperations.end(), pendingOperations.begin(), pendingOperations.end());
    pair.discards.insert(pair.discards.end(), pendingDiscards.begin(), pendingDiscards.end());
    pendingOperations.clear();
    pendingDiscards.clear();
}

// Compares guest memory with the known framebuffers and uploads what the CPU changed. It does so
// once per request; reset and a finished render to RAM set the request. The operations it makes
// wait until a pair is submitted or fullSync attaches them.
void State::checkRDRAM() {
    if (!checkRDRAMPending) {
        return;
    }
    Workload &w = workload();
    framebufferManager.storeRAM(w.fbStorage, rdram, w.currentFramebufferPairIndex());
    framebufferManager.checkRAM(rdram, changedFramebuffers, true);
    if (!changedFramebuffers.empty()) {
        // The uploads record GPU work: one execution of the framebuffer worker holds them.
        const bool onWorker = ext.frameServices != nullptr && ext.frameServices->beginFramebufferWork();
        framebufferManager.uploadRAM(ext.framebufferGraphicsWorker, changedFramebuffers.data(), changedFramebuffers.size(), w.fbChangePool, rdram, true,
                                     pendingOperations, pendingDiscards, ext.shaderLibrary);
        // The end call is made only if the begin call succeeded.
        if (onWorker) {
            ext.frameServices->endFramebufferWork();
        }
    }
    framebufferManager.performDiscards(pendingDiscards);
    checkRDRAMPending = false;
}

// Raises the display processor bit, 0x20, in the interrupt register before calling back, so the
// callback already finds it set. OR leaves the other pending interrupts in place.
void State::dpInterrupt() {
    *miIntrReg |= 0x20;
    if (checkInterrupts != nullptr) {
        checkInterrupts();
    }
}

// Does the same with the signal processor bit, 0x01.
void State::spInterrupt() {
    *miIntrReg |= 0x01;
    if (checkInterrupts != nullptr) {
        checkInterrupts();
    }
}

// Nested display lists push where to resume. At the limit the address is dropped silently, which
// bounds the stack against endless nesting.
void State::pushReturnAddress(DisplayList *dl) {
    if (returnAddressStack.size() < ReturnStackLimit) {
        returnAddressStack.push_back(dl);
    }
}

// Null means that no caller is left, so the result must be checked before use.
DisplayList *State::popReturnAddress() {
    if (returnAddressStack.empty()) {
        return nullptr;
    }
    DisplayList *dl = returnAddressStack.back();
    returnAddressStack.pop_back();
    return dl;
}

// Needs an interpreter to be set. An opcode of 0 means that the extension is off, which is what
// disableExtendedGBI and fullSync write.
void State::enableExtendedGBI(uint8_t opCode) { ext.interpreter->extendedOpCode = opCode; }

void State::disableExtendedGBI() { ext.interpreter->extendedOpCode = 0; }

// Returns the extended settings to their defaults. 0xFFFF and 255 mean not set: fullSync then
// takes the rate from the VI history, and rendersToRAM falls back on the configuration. Since
// fullSync calls this, the settings last for one frame.
void State::clearExtended() {
    extendedRefreshRate = 0xFFFF;
    extendedRenderToRAM = 255;
    vertexTestZActive = false;
    ditherNoiseStrength = 1.0f;
    extendedRDRAM = false;
    rsp->clearExtended();
    rdp->clearExtended();
}

// Repeating the active command continues it. For a new one the flush comes before the assignment,
// so triangles batched earlier are not counted under it.
void State::startSpriteCommand(uint64_t command) {
    if (command == spriteCommand) {
        return;
    }
    flush();
    spriteCallCount = 0;
    spriteCommand = command;
}

// The flush runs while the command is still set, so its last triangles are counted. A command that
// drew nothing leaves no record.
void State::endSpriteCommand() {
    if (spriteCommand == 0) {
        return;
    }
    flush();
    if (spriteCallCount > 0) {
        workload().s2dCommands.push_back({spriteFirstPair, spriteFirstProjection, spriteFirstCall, spriteCallCount, spriteCommand});
    }
    spriteCommand = 0;
}

// Finishes the frame. The order is fixed by dependencies: tiles are settled before the shader
// flags read them, the per-call parameters exist before the upload, textures are made before
// eviction, and the workload is complete before it is handed over. Only then are the early present
// and the next workload dealt with.
void State::fullSync() {
    flush();
    submitFramebufferPair(FramebufferPair::FlushReason::ProcessDisplayListsEnd);

    Workload &w = workload();
    // Operations can be left over when no pair was open to take them. They join the last pair, or
    // a pair made for them from the current images if the frame has none.
    if (hasFramebufferOperationsPending()) {
        if (w.fbPairCount == 0) {
            w.addFramebufferPair(rdp->colorImage.address, rdp->colorImage.fmt, rdp->colorImage.siz, rdp->colorImage.width, rdp->depthImageAddress);
        }
        flushFramebufferOperations(w.fbPairs[w.fbPairCount - 1]);
    }
    w.ditherNoiseStrength = ditherNoiseStrength;
    // Runs before setupGameCallShaders because it may drop a tile copy or correct a tile's size,
    // and the shader flags are computed from those tiles.
    checkCallTiles(w);
    setupGameCallShaders(w);

    // The GPU side: uploads, the vertex pass, the pairs' textures (or the pairs themselves,
    // rendered into guest memory) and the texture cache's eviction.
    const bool renderToRAM = rendersToRAM();
    FrameServices *gpu = ext.frameServices;
    DrawData &data = w.drawData;
    data.gpuTiles.resize(data.callTiles.size());
    // Must follow the steps that append per-call data, so that the ranges cover it, and must come
    // before the upload that uses them.
    w.updateDrawDataRanges();
    bool gpuWorks = gpu != nullptr && gpu->uploadDrawData(w);
    if (gpuWorks && renderToRAM) {
        gpuWorks = gpu->processRSP(w);
    }
    // The start positions are taken before nextDrawDataRanges moves the ranges on.
    uint32_t loadCursor = uint32_t(w.drawDataRanges[Workload::RangeLoadOperations].first);
    uint32_t tileCursor = uint32_t(w.drawDataRanges[Workload::RangeCallTiles].first);
    w.nextDrawDataRanges();
    if (gpu != nullptr) {
        gpu->waitForUberPipelines(w);
    }
    bool renderedToRAM = false;
    if (gpuWorks && renderToRAM) {
        renderedToRAM = gpu->renderFramebufferPairs(*this, w, loadCursor, tileCursor);
    }
    // Without the GPU pass (not rendering to RAM, no GPU, or GPU work that failed) the pairs'
    // textures are still made: the render thread samples them.
    for (uint32_t i = 0; i < w.fbPairCount; i++) {
        // Both cursors carry on from pair to pair, so no load is replayed twice and no tile gets a
        // second texture.
        fullSyncFramebufferPairTiles(w, w.fbPairs[i], loadCursor, tileCursor);
    }
    // Loads after the frame's last call belong to no call: TMEM keeps them for the next frame's.
    if (loadCursor < data.loadOperations.size()) {
        rdp->replayLoadOperations(&data.loadOperations[loadCursor], uint32_t(data.loadOperations.size() - loadCursor));
        loadCursor = uint32_t(data.loadOperations.size());
    }
    if (gpu != nullptr && !renderedToRAM) {
        gpu->submitUploads(w);
    }
    if (gpu != nullptr) {
        // The render thread marks the textures it draws as used only after this: those of the
        // workload handed over are kept here.
        static thread_local std::vector<uint64_t> texturesInUse;
        texturesInUse.clear();
        for (const DrawCallTile &t : data.callTiles) {
            // Tile copies are left out because their tmemHash is a copy id, which could be
            // mistaken for a texture's hash.
            if (t.valid && !t.tileCopyUsed && t.tmemHash != 0) {
                texturesInUse.push_back(t.tmemHash);
            }
        }
        for (uint32_t i = 0; i < w.fbPairCount; i++) {
            for (const std::vector<FramebufferOperation> *operations : {&w.fbPairs[i].startOperations, &w.fbPairs[i].endOperations}) {
                for (const FramebufferOperation &op : *operations) {
                    // Palettes made for a reinterpretation are referenced by the operation alone,
                    // so the walk over the tiles would miss them.
                    if (op.type == FramebufferOperation::Type::ReinterpretTile && op.paletteHash != 0) {
                        texturesInUse.push_back(op.paletteHash);
                    }
                }
            }
        }
        static thread_local std::vector<uint64_t> evictedHashes;
        if (gpu->evictTextures(frameCounter, texturesInUse, evictedHashes)) {
            // The manager forgets the evicted hashes, so a later use uploads the texture again
            // instead of counting on one that is gone.
            textureManager.removeHashes(evictedHashes);
        }
    }
    if (gpuWorks && renderToRAM) {
        gpu->endRenderToRAM();
        // The begun GPU work is ended either way, but memory is hashed and checked again only if
        // the pairs were really rendered into it.
        if (renderedToRAM) {
            framebufferManager.hashTracking(rdram);
            advanceFramebufferRenderer();
            checkRDRAMPending = true;
        }
    }

    w.gameRate = extendedRefreshRate != 0xFFFF ? extendedRefreshRate : viHistory.logicalRateFromFactors();

    displayListTimer.end();
    displayListTimer.log();
    screenUpdateTimer.log();
    screenUpdateTimer.reset();
    // Saved before the queue advances, while the cursor still names this frame.
    lastWorkloadCursor = uint32_t(ext.workloadQueue->writeCursor);
    // The developer window shows this frame's per-call records: they are filled first. What its
    // editors change takes effect from the next frame.
    setupShadingParameters(w);
    if (ext.userConfig != nullptr && ext.userConfig->developerMode) {
        inspect();
    }

    // The identifiers are set before the handover, since other threads may read the workload from
    // then on. updateScreen waits on this counter when the frame is paused.
    workloadCounter++;
    w.workloadId = workloadCounter;
    w.presentId = presentCounter;
    w.paused = 0;
    w.debuggerRenderer = debuggerInspector.renderer;
    w.debuggerCamera = debuggerInspector.camera;
    // From here workload() returns the next slot while w still names the frame handed over. The
    // early present below reads the pairs of the latter.
    ext.workloadQueue->advanceToNextWorkload();

    displayListTimer.reset();
    displayListTimer.start();

    // Present early: the newest pair per colour image that a recent VI shows.
    const bool presentEarly = ext.presentQueue != nullptr && !ext.presentQueue->showRAM.load() && ext.enhancementConfig != nullptr &&
                              ext.enhancementConfig->presentationMode == EnhancementConfiguration::PresentationMode::PresentEarly;
    if (presentEarly && w.fbPairCount > 0) {
        static thread_local std::vector<uint32_t> colorImageAddressSet;
        colorImageAddressSet.clear();
        bool presented = false;
        // Goes from the newest pair to the oldest and stops after one present.
        for (uint32_t i = w.fbPairCount; i > 0 && !presented; i--) {
            const FramebufferPair &pair = w.fbPairs[i - 1];
            if (std::find(colorImageAddressSet.begin(), colorImageAddressSet.end(), pair.colorAddress) != colorImageAddressSet.end()) {
                continue;
            }
            // The address is noted before the pair is judged, so an older pair of the same image
            // is skipped even if the newest one is no candidate.
            colorImageAddressSet.push_back(pair.colorAddress);
            if (!pair.earlyPresentCandidate()) {
                continue;
            }
            for (const VIHistory::Entry &entry : viHistory.entries) {
                const VI &vi = entry.vi;
                // Address, width and texel size must all agree with a recent VI, which tells a
                // displayed image from an off-screen one.
                if (vi.fbAddress() == pair.colorAddress && vi.fbSize().width == pair.colorWidth && vi.fbSiz() == pair.colorSiz) {
                    updateScreen(vi, true);
                    presented = true;
                    break;
                }
            }
        }
    }

    // Prepares the new slot with the finished frame's number; the counter moves on afterwards.
    workload().begin(frameCounter);
    frameCounter++;
    // The draw call's tiles were recorded in the workload just handed over: the next draw records
    // them in the new one, even when no draw state changes before it.
    updateDrawStatusAttribute(DrawAttribute::Texture);
    framebufferManager.clearUsedTileCopies();
    framebufferManager.resetTracking();
    if (ext.interpreter != nullptr) {
        // The extended opcode has to be enabled again in each frame.
        ext.interpreter->extendedOpCode = 0;
    }
    clearExtended();
    // The RSP's record indices pointed into the workload just handed over.
    rsp->invalidateRecords();
}

// A display list can force either answer. The value 255 means that it did not, and the
// configuration decides, with false if there is none.
bool State::rendersToRAM() const {
    if (extendedRenderToRAM != 255) {
        return extendedRenderToRAM != 0;
    }
    return ext.emulatorConfig != nullptr && ext.emulatorConfig->framebufferRenderToRAM;
}

// Rebuilds TMEM step by step and makes each call's textures from it. Before a call's tiles are
// handled, the loads up to that call are replayed, so a tile sees the memory the call saw.
// Handling the tiles earlier or later would read another call's texels.
void State::fullSyncFramebufferPairTiles(Workload &w, FramebufferPair &pair, uint32_t &loadCursor, uint32_t &tileCursor) {
    DrawData &data = w.drawData;
    const uint64_t loadCount = data.loadOperations.size();
    const uint64_t tileCount = data.callTiles.size();
    // Textures are stamped with the frame that recorded them, the clock eviction runs on.
    const uint64_t creationFrame = w.sequence;
    const bool fixULS = ext.enhancementConfig != nullptr && ext.enhancementConfig->framebufferReinterpretationFixULS;
    for (uint32_t j = 0; j < pair.projectionCount; j++) {
        const Projection &projection = pair.projections[j];
        for (uint32_t k = 0; k < projection.gameCallCount; k++) {
            const DrawCall &call = projection.gameCalls[k].callDesc;
            // Indices come from the recording: they never reach past the arrays.
            const uint64_t loadEnd = std::min<uint64_t>(uint64_t(call.loadIndex) + call.loadCount, loadCount);
            while (loadCursor < loadEnd) {
                rdp->replayLoadOperations(&data.loadOperations[loadCursor], 1);
                loadCursor++;
            }
            const uint64_t tileEnd = std::min<uint64_t>(uint64_t(call.tileIndex) + call.tileCount, tileCount);
            while (tileCursor < tileEnd) {
                DrawCallTile &t = data.callTiles[tileCursor];
                if (t.valid && !t.tileCopyUsed) {
                    // A hash already present here is a replacement key, so the texture is entered
                    // under that key with its size and no hash is computed from TMEM.
                    if (t.tmemHash != 0) {
                        textureManager.uploadEmpty(this, textureQueue, creationFrame, t.sampleWidth, t.sampleHeight, t.tmemHash);
                    } else if (t.tmemOverflow) {
                        t.tmemHash = textureManager.uploadTMEM(this, t.loadTile, textureQueue, creationFrame, 0, 4096, t.sampleWidth, t.sampleHeight, t.tlut);
                    } else {
                        t.tmemHash = textureManager.uploadTexture(this, t.loadTile, textureQueue, creationFrame, t.sampleWidth, t.sampleHeight, t.tlut);
                    }
                } else if (t.valid && t.reinterpret) {
                    const LoadTile &lt = t.loadTile;
                    const ReinterpretParams params = computeReinterpretParams(t.copySiz, lt.siz, call.rectDsdx, lt.uls, fixULS);
                    uint64_t paletteHash = 0;
                    if (t.tlut != 0) {
                        // A 4-bit tile's palette is its own 16 entries; uploadTMEM clips a range
                        // that would run past TMEM.
                        const bool ci4 = lt.siz == 0;
                        // Palettes lie in the upper half of TMEM, 0x80 bytes for each group of 16
                        // entries. Palette 3 starts at 0x980. Palette 15 starts at 0xF80, where
                        // 0x80 bytes remain before the end.
                        const uint16_t offset = uint16_t(ci4 ? 0x800 + (lt.palette & 15) * 0x80 : 0x800);
                        paletteHash = textureManager.uploadTMEM(this, LoadTile{}, textureQueue, creationFrame, offset, ci4 ? 0x100 : 0x800, 0, 0, 0);
                    }
                    const uint64_t id = framebufferManager.findTileCopyId(t.copyWidth, t.copyHeight);
                    // The conversion is queued among the pair's start operations, so its result
                    // exists before the pair's draws. It must be built before tmemHash is
                    // replaced, since that field still names the source copy; afterwards the tile
                    // points at the result.
                    pair.startOperations.push_back(framebufferManager.makeTileReintepretation(t.tmemHash, t.copySiz, t.copyFmt, id, lt.siz, lt.fmt,
                                                                                                params.scaleS, true, params.sOffset, params.sMask,
                                                                                                paletteHash, t.tlut, uint8_t(lt.palette & 15)));
                    t.tmemHash = id;
                }
                tileCursor++;
            }
        }
    }
}

// Revisits the recorded tiles once the area each call samples is known. It drops framebuffer
// copies that are too small and measures overflow again for very large extents. The messages are
// for developer mode; the corrections happen in either mode.
void State::checkCallTiles(Workload &w) {
    const bool developer = ext.userConfig != nullptr && ext.userConfig->developerMode;
    std::vector<DrawCallTile> &tiles = w.drawData.callTiles;
    for (size_t i = 0; i < tiles.size(); i++) {
        DrawCallTile &t = tiles[i];
        if (!t.valid) {
            continue;
        }
        const LoadTile &lt = t.loadTile;
        const bool clampS = (lt.cms & 2) != 0 || lt.masks == 0;
        const bool clampT = (lt.cmt & 2) != 0 || lt.maskt == 0;
        auto warn = [&](const char *text) {
            CommandWarning warning = CommandWarning::format("%s", text);
            warning.indexType = CommandWarning::IndexType::TextureTile;
            warning.textureTile.index = uint32_t(i);
            w.commandWarnings.push_back(std::move(warning));
        };
        if (developer && clampS && lt.lrs < lt.uls) {
            warn(("Texture tile #" + std::to_string(i) +
                  ": The tile uses horizontal clamp, but the left coordinate is a higher value than the right coordinate. Only one column of pixels can be used.")
                     .c_str());
        }
        if (developer && clampT && lt.lrt < lt.ult) {
            warn(("Texture tile #" + std::to_string(i) +
                  ": The tile uses vertical clamp, but the top coordinate is a higher value than the bottom coordinate. Only one row of pixels can be used.")
                     .c_str());
        }
        // The rest concerns tiles from a copy and tiles too big for TMEM; others keep what
        // loadDrawState found.
        if (!t.tileCopyUsed && !t.tmemOverflow) {
            continue;
        }

        // The extent the call can sample, per axis.
        auto needed = [&](bool clamp, uint8_t mask, uint8_t shift, int32_t minimum, int32_t maximum, bool null, uint16_t ul, uint16_t lr) -> int64_t {
            int64_t low = INT32_MIN;
            int64_t high = INT32_MAX;
            if (!null) {
                // The shift scales the coordinates before the tile's origin is taken off: shift 1
                // turns 0 to 64 into 0 to 32. Rounding outwards at the upper end keeps a partly
                // covered texel.
                const float scale = ShiftScaleMap[shift & 15];
                low = int64_t(std::trunc(scale * float(minimum))) - ul / 4;
                high = int64_t(std::ceil(scale * float(maximum))) - ul / 4;
            }
            if (clamp) {
                high = std::min<int64_t>(high, (int64_t(lr) - int64_t(ul) + 3) >> 2);
                low = std::max<int64_t>(low, 0);
            }
            if (mask != 0) {
                const int64_t size = int64_t(1) << std::min<uint32_t>(mask, 30);
                // The end of the range is enough when it starts inside the tile and stays within
                // one period. Otherwise sampling can wrap, and any texel of the period may be
                // read.
                if (!(low >= 0 && size >= high)) {
                    return size;
                }
            }
            return high;
        };
        const bool null = t.sampledRect.isNull();
        const int64_t needW = needed(clampS, lt.masks, lt.shifts, t.sampledRect.ulx, t.sampledRect.lrx, null, lt.uls, lt.lrs);
        const int64_t needH = needed(clampT, lt.maskt, lt.shiftt, t.sampledRect.uly, t.sampledRect.lry, null, lt.ult, lt.lrt);
        if (t.tileCopyUsed) {
            // A copy that covers the needed area replaces TMEM, so TMEM overflow no longer matters
            // for it. If it is too small on either axis, the tile falls back.
            if (int64_t(t.copyWidth) >= needW && int64_t(t.copyHeight) >= needH) {
                t.tmemOverflow = false;
            } else {
                // The tile samples TMEM instead: its hash is no longer the copy's id.
                t.tileCopyUsed = false;
                t.tmemHash = 0;
            }
        }
        // Tiles that just lost their copy arrive here too, with the overflow flag still as
        // recorded.
        if (t.tmemOverflow) {
            // Such extents come from a large mask or clamp range, not from what is drawn. With
            // mask 15 the width starts at 32768; if the call samples 0 to 64, it becomes 64 and
            // the tile may fit after all.
            if (t.sampleWidth > 4096 || t.sampleHeight > 4096) {
                // A tile samples one texel at least, however far outside it the call samples.
                t.sampleWidth = uint16_t(std::clamp<int64_t>(needW, 1, 0xFFFF));
                t.sampleHeight = uint16_t(std::clamp<int64_t>(needH, 1, 0xFFFF));
                const uint64_t limit = (lt.siz == 3 && lt.fmt == 0) ? 2048 : 4096;
                const uint64_t rows = t.sampleHeight > 0 ? uint64_t(t.sampleHeight) * 8 - 8 : 0;
                // The same measure as in loadDrawState, repeated with the reduced size.
                const uint64_t bytes = rows * lt.line + ((uint64_t(t.sampleWidth) << std::min<uint8_t>(lt.siz, 2)) >> 1);
                t.tmemOverflow = bytes > limit;
            }
            if (developer && t.tmemOverflow) {
                warn(("Texture tile #" + std::to_string(i) +
                      ": The tile can sample more bytes than what TMEM can hold due to using a big mask or big clamp coordinates. Unable to provide a fast path "
                      "for texture sampling.")
                         .c_str());
            }
        }
    }
}

// Adds commands to the interpreter's account when they are walked outside its own loop; without an
// interpreter nothing is charged.
void State::chargeWalk(uint64_t commands) {
    if (ext.interpreter != nullptr) {
        ext.interpreter->chargeCommands(commands);
    }
}

// Gives each recorded call its vertex start, its shader description and its parameter blocks. One
// RDPParams and one RenderParams entry are appended per call, whatever its type, so both arrays
// stay parallel in walking order.
void State::setupGameCallShaders(Workload &w) {
    DrawData &data = w.drawData;
    ShaderFlagsConfig config;
    if (ext.userConfig != nullptr) {
        config.threePointFiltering = ext.userConfig->threePointFiltering;
        config.upscale2D = ext.userConfig->upscale2D;
    }
    config.scaleLOD = ext.enhancementConfig != nullptr && ext.enhancementConfig->texturesScaleLOD;
    config.usesHDR = ext.frameServices != nullptr && ext.frameServices->usesHDR();
    config.sampleCount = renderFlagSampleCount;
    const bool developer = ext.userConfig != nullptr && ext.userConfig->developerMode;
    uint64_t faceIndex = w.drawDataRanges[Workload::RangeFaceIndices].first;
    // Raw positions have four components per vertex, so a range starting at component 48 starts at
    // vertex 12.
    uint64_t rawVertex = w.drawDataRanges[Workload::RangeTriPositions].first / 4;
    for (uint32_t p = 0; p < w.fbPairCount; p++) {
        FramebufferPair &pair = w.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection &projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.gameCallCount; k++) {
                GameCall &call = projection.gameCalls[k];
                const DrawCall &c = call.callDesc;
                // A starting value: a matching material can change it later in
                // setupShadingParameters.
                call.interpolationEnabled = true;
                call.highlightColor = 0;
                // Calls in viewport projections draw through face indices, the others use raw
                // vertices. Each kind has its own running position, which moves by three per
                // triangle, so 10 triangles advance it by 30.
                if (projection.usesViewport()) {
                    call.faceIndexStart = uint32_t(faceIndex);
                    faceIndex += 3ull * c.triangleCount;
                } else {
                    call.rawVertexStart = uint32_t(rawVertex);
                    rawVertex += 3ull * c.triangleCount;
                }
                // A call whose tiles fall outside the arrays samples none.
                const bool tilesValid = uint64_t(c.tileIndex) + c.tileCount <= data.rdpTiles.size() && uint64_t(c.tileIndex) + c.tileCount <= data.callTiles.size();
                const interop::RDPTile *tiles = tilesValid && c.tileCount > 0 ? &data.rdpTiles[c.tileIndex] : nullptr;
                const DrawCallTile *callTiles = tilesValid && c.tileCount > 0 ? &data.callTiles[c.tileIndex] : nullptr;
                const ShaderFlagsResult result = computeShaderFlags(c, projection.type, tiles, callTiles, config);
                if (developer && !result.blender.fastPath && result.blender.approximation == 0) {
                    CommandWarning warning = CommandWarning::format(
                        "Unable to provide a fast rendering path for blender with non-standard behavior. The render mode might not be intentional.");
                    warning.indexType = CommandWarning::IndexType::GameCall;
                    warning.gameCall.fbPairIndex = p;
                    warning.gameCall.projectionIndex = j;
                    warning.gameCall.callIndex = k;
                    w.commandWarnings.push_back(std::move(warning));
                }
                // The call depends on guest memory that drawing overlaps, so the pair counts as
                // changed even if its own images are not.
                if (result.readsFramebufferRAM) {
                    pair.anyChanged = true;
                }
                call.shaderDescription = {c.colorCombiner.L, c.colorCombiner.H, c.otherMode.L, c.otherMode.H, result.flags};
                // Cycle type 3 is the RDP's fill mode, which writes the fill colour without
                // running the combiner, so no shader is requested.
                if (c.otherMode.cycleType() != 3 && ext.frameServices != nullptr) {
                    ext.frameServices->submitShader(call.shaderDescription);
                }
                interop::RDPParams params = {};
                params.primColor = {c.primColor.x, c.primColor.y, c.primColor.z, c.primColor.w};
                params.primLOD = {c.primLODFraction, c.primLODMin};
                params.primDepth = {c.primDepthZ, c.primDepthDz};
                params.envColor = {c.envColor.x, c.envColor.y, c.envColor.z, c.envColor.w};
                params.fogColor = {c.fogColor.x, c.fogColor.y, c.fogColor.z, c.fogColor.w};
                params.blendColor = {c.blendColor.x, c.blendColor.y, c.blendColor.z, c.blendColor.w};
                params.keyCenter = {c.keyCenter.x, c.keyCenter.y, c.keyCenter.z};
                params.keyScale = {c.keyScale.x, c.keyScale.y, c.keyScale.z};
                std::copy(std::begin(c.convertK), std::end(c.convertK), std::begin(params.convertK));
                data.rdpParams.push_back(params);
                const ShaderDescription &d = call.shaderDescription;
                data.renderParams.push_back({d.ccL, d.ccH, d.omL, d.omH, d.flags});
            }
        }
    }
}

// Collects the frame's point lights and the extra shading parameters of each call. Lights of
// enabled presets go in as they stand; lights attached to a material are placed at the object
// drawn with it. fullSync calls this after the tiles have their hashes and before the workload is
// handed over.
void State::setupShadingParameters(Workload &w) {
    DrawData &data = w.drawData;
    for (const auto &[name, preset] : lightsLibrary.presetMap) {
        if (!preset.enabled) {
            continue;
        }
        for (const auto &[lightName, light] : preset.lights) {
            if (light.enabled) {
                w.pointLights.push_back(light.pointLight);
            }
        }
    }
    const float diffuseMix = rspLightDiffuseMixEnabled ? rspLightDiffuseMix : 0.0f;
    for (uint32_t p = 0; p < w.fbPairCount; p++) {
        FramebufferPair &pair = w.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection &projection = pair.projections[j];
            if (projection.gameCallCount == 0) {
                continue;
            }
            for (uint32_t k = 0; k < projection.gameCallCount; k++) {
                GameCall &call = projection.gameCalls[k];
                DrawCall &c = call.callDesc;
                c.extraParams = defaultExtraParams(c.otherMode, diffuseMix);
                const DrawCallKey key = DrawCallKey::fromDrawCall(c, data, ext.textureCache);
                const std::vector<uint32_t> &materials = drawCallLibrary.findMaterialsInCache(key, materialLibrary);
                // Materials are applied in list order, so where two set the same attribute the
                // later one wins. The same holds for the interpolation switch.
                for (uint32_t index : materials) {
                    if (index >= drawCallLibrary.materialCache.size()) {
                        continue;
                    }
                    const PresetMaterial &m = drawCallLibrary.materialCache[index];
                    applyExtraParams(c.extraParams, m.extraParams, m.extraParams.enabledAttributes);
                    call.interpolationEnabled = m.interpolationEnabled;
                    auto lightPreset = lightsLibrary.presetMap.find(m.lightPresetName);
                    if (lightPreset == lightsLibrary.presetMap.end()) {
                        continue;
                    }
                    float3 origin;
                    if (c.maxWorldMatrix < data.worldTransforms.size()) {
                        // Row 3 of the transform is its translation, here of the highest matrix
                        // the call uses. An index past the array is not read.
                        const float4 &row = data.worldTransforms[c.maxWorldMatrix][3];
                        origin = {row.x, row.y, row.z};
                    }
                    for (const auto &[lightName, light] : lightPreset->second.lights) {
                        if (!light.enabled) {
                            continue;
                        }
                        // A copy is adjusted, so the library's light stays as it was for other
                        // calls.
                        interop::PointLight l = light.pointLight;
                        // Blends the factor between 1 and the given colour by t. A component of
                        // 0.2 at strength 0.5 gives 1 + (0.2 - 1) * 0.5 = 0.6.
                        auto tint = [](interop::float3 &color, const float4 &by, float t) {
                            color.x *= 1.0f + (by.x - 1.0f) * t;
                            color.y *= 1.0f + (by.y - 1.0f) * t;
                            color.z *= 1.0f + (by.z - 1.0f) * t;
                        };
                        if (m.lightPrimColorTint > 0.0f) {
                            tint(l.diffuseColor, c.primColor, m.lightPrimColorTint);
                            tint(l.specularColor, c.primColor, m.lightPrimColorTint);
                        }
                        l.attenuationRadius *= m.lightScale;
                        if (m.lightPrimAlphaAttenuation > 0.0f) {
                            // The same blend applied to the radius: alpha 0.5 at full strength
                            // halves it, and alpha 1 leaves it alone.
                            l.attenuationRadius *= 1.0f + (c.primColor.w - 1.0f) * m.lightPrimAlphaAttenuation;
                        }
                        if (m.lightEnvColorTint > 0.0f) {
                            tint(l.diffuseColor, c.envColor, m.lightEnvColorTint);
                            tint(l.specularColor, c.envColor, m.lightEnvColorTint);
                        }
                        if (m.lightEnvAlphaAttenuation > 0.0f) {
                            l.attenuationRadius *= 1.0f + (c.envColor.w - 1.0f) * m.lightEnvAlphaAttenuation;
                        }
                        // The light's offset is scaled and added to the object's position. The
                        // object's rotation is not applied to it.
                        l.position = {origin.x + light.pointLight.position.x * m.lightScale, origin.y + light.pointLight.position.y * m.lightScale,
                                      origin.z + light.pointLight.position.z * m.lightScale};
                        w.pointLights.push_back(l);
                    }
                }
                // Appended once per call after its materials, which keeps this array parallel with
                // the calls.
                data.extraParams.push_back(c.extraParams);
            }
            // The estimate uses the lights that flush gathered for this projection.
            if (projection.type == Projection::Type::Perspective && estimateSunLight) {
                projection.addPointLight(projection.lightManager.estimatedSunLight(sunLightIntensity, sunLightDistance));
            }
        }
    }
}

// Called by fullSync for an early present, and otherwise for a VI update. Updates record the VI
// history and then publish a present if the VI, the framebuffer or the displayed memory changed.
// In early mode they stop after the history, because fullSync does the presenting.
void State::updateScreen(const VI &vi, bool fromEarlyPresent) {
    PresentQueue *queue = ext.presentQueue;
    if (queue == nullptr) {
        return;
    }
    // Showing RAM turns early presenting off. The flag is read once so that the whole call follows
    // the same answer.
    const bool developerToggle = queue->showRAM.load();
    if (!fromEarlyPresent && debuggerInspector.paused && ext.workloadQueue != nullptr) {
        // The paused frame keeps being drawn: the last workload and present again, once both
        // threads are done with them. The developer window marks calls of that workload, so it
        // looks at it only then.
        ext.workloadQueue->waitForWorkloadId(workloadCounter);
        queue->waitForPresentId(presentCounter);
        ext.workloadQueue->waitForIdle();
        queue->waitForIdle();
        if (ext.userConfig != nullptr && ext.userConfig->developerMode) {
            inspect();
        }
        Workload &last = ext.workloadQueue->workloads[ext.workloadQueue->previousWriteCursor()];
        // The repeated frame gets new identifiers, so the next wait covers this repetition and not
        // the earlier one. The workload's comes first because the present refers to it.
        workloadCounter++;
        last.workloadId = workloadCounter;
        last.presentId = presentCounter;
        last.paused = 1;
        last.debuggerRenderer = debuggerInspector.renderer;
        last.debuggerCamera = debuggerInspector.camera;
        Present &lastPresent = queue->presents[queue->previousWriteCursor()];
        presentCounter++;
        lastPresent.presentId = presentCounter;
        lastPresent.workloadId = workloadCounter;
        lastPresent.paused = true;
        ext.workloadQueue->repeatLastWorkload();
        queue->repeatLastPresent();
        // inspect may have ended the pause in the meantime; the update then goes on as a normal
        // one.
        if (debuggerInspector.paused) {
            return;
        }
    }

    Present &present = queue->presents[queue->writeCursor];
    // The slot is reused, so what an earlier present left in it must go.
    present.fbOperations.clear();
    present.ramCopy.clear();
    const bool earlyMode = !developerToggle && ext.enhancementConfig != nullptr &&
                           ext.enhancementConfig->presentationMode == EnhancementConfiguration::PresentationMode::PresentEarly;
    const uint32_t address = vi.fbAddress();
    const VI::Size size = vi.fbSize();
    const uint32_t siz = vi.fbSiz();
    const bool visible = vi.visible();
    bool viChanged = false;
    // Early presents are kept out of this bookkeeping, as they would be counted as screen updates
    // and distort the measured rate.
    if (!fromEarlyPresent) {
        viChanged = vi != lastVI;
        lastVI = vi;
        if (visible && viChanged) {
            viChangedTimer.end();
            viChangedTimer.log();
            viChangedTimer.reset();
            viChangedTimer.start();
            viHistory.pushVI(vi, size.width);
            // The factor is how many VIs the last picture stayed up. One repeat after its first VI
            // gives 1 + 1 = 2, half the VI rate.
            viHistory.pushFactor(viUnchangedCount + 1);
            viUnchangedCount = 0;
        } else if (visible) {
            viUnchangedCount++;
        }
        if (earlyMode) {
            return;
        }
    }

    screenUpdateTimer.start();
    bool fbChanged = false;
    bool ramChanged = false;
    if (visible) {
        Framebuffer *fb = framebufferManager.find(address);
        // A framebuffer at the same address with another width or texel size does not hold the
        // picture this VI shows.
        if (fb != nullptr && fb->width == size.width && fb->siz == siz) {
            const uint32_t bytes = rdramBytesFrom(fb->address, fb->modifiedBytes);
            const uint64_t hash = XXH3_64bits(rdram + fb->address, bytes);
            // A differing hash means that memory was written after the framebuffer's contents were
            // last matched with it.
            if (hash != fb->ramHash) {
                static thread_local std::vector<uint32_t> fbDiscards;
                // The upload and the operations it yields run in one execution of the framebuffer
                // worker, so that this side's render targets hold the CPU's picture too; the
                // present thread performs the same operations on its own targets later.
                const bool onWorker = ext.frameServices != nullptr && ext.frameServices->beginFramebufferWork();
                {
                    // The change pool is shared with the present thread, so the lock covers both
                    // the upload and the operations run from it.
                    std::lock_guard lock(queue->changePoolMutex);
                    framebufferManager.uploadRAM(ext.framebufferGraphicsWorker, &fb, 1, queue->changePool, rdram, false, present.fbOperations, fbDiscards,
                                                 ext.shaderLibrary);
                    if (onWorker) {
                        ext.frameServices->performFramebufferOperations(*this, queue->changePool, present.fbOperations);
                    }
                }
                if (onWorker) {
                    ext.frameServices->endFramebufferWork();
                }
                fbDiscards.clear();
                // The new hash is accepted only when the upload really produced a write. Otherwise
                // the operations are dropped and the old hash stays, so the next update tries
                // again.
                if (!present.fbOperations.empty() && present.fbOperations[0].type == FramebufferOperation::Type::WriteChanges) {
                    fb->ramHash = hash;
                    fbChanged = true;
                } else {
                    present.fbOperations.clear();
                }
            }
        }
        // Copies the displayed memory for 16 and 32-bit images. At 320 by 240 with 16 bits this is
        // 76800 << 1 = 153600 bytes.
        if (siz >= 2) {
            // Only the bytes inside guest memory are copied.
            const uint64_t wanted = (uint64_t(size.width) * size.height) << (siz - 1);
            const uint32_t n = rdramBytesFrom(address, wanted);
            // With no bytes available the base pointer is used, which gives an empty range without
            // forming a pointer outside guest memory.
            present.ramCopy.assign(rdram + (n > 0 ? address : 0), rdram + (n > 0 ? address : 0) + n);
            const uint64_t hash = XXH3_64bits(present.ramCopy.data(), present.ramCopy.size());
            ramChanged = hash != lastScreenHash;
            lastScreenHash = hash;
        }
    }

    const bool publish = fromEarlyPresent || viChanged || fbChanged;
    if (publish || ramChanged) {
        // The slot is filled in completely before the queue advances past it.
        present.vi = vi;
        presentCounter++;
        present.presentId = presentCounter;
        present.workloadId = workloadCounter;
        present.paused = false;
        queue->advanceToNextPresent();
        // Memory alone changed here, with the VI the same. This VI was already added to the count
        // above, so the factor takes the count without adding 1.
        if (!publish) {
            viHistory.pushFactor(viUnchangedCount);
            viUnchangedCount = 0;
        }
    }
    screenUpdateTimer.end();
}

// Runs the developer window's callback if one is set. The callback receives this state and may
// change it, so callers read the pause flag again afterwards.
void State::inspect() {
    if (ext.inspect) {
        ext.inspect(*this);
    }
}

// Writes the first RDRAMDumpSize bytes of guest memory to the path. A failure is reported on
// stderr and returned as false.
bool State::dumpRDRAM(const std::string &path) const {
    const std::string error = hostos::write_whole_file(path, rdram, RDRAMDumpSize);
    if (!error.empty()) {
        std::fprintf(stderr, "Unable to write the RDRAM dump to %s: %s.\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

} // namespace Gleam
