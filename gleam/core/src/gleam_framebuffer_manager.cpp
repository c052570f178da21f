/*
 * Tracks the framebuffers a game draws to, by start address, along with what TMEM holds of them,
 * so that texture loads can be served from GPU copies. get registers an image; the hash methods
 * then detect CPU writes to its memory, and uploadRAM turns those into operations or discards.
 * Loads are recorded as TMEM regions, newest first, which checkTileCopyTMEM searches to match a
 * texture lookup to a tile copy. makeFramebufferTile and findTileCopyId supply the pixel rectangle
 * and the copy's id. Periods advanced by clearUsedTileCopies decide when a copy may be claimed
 * again.
 */
#include "gleam_framebuffer_manager.hpp"

#include <algorithm>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "gleam_common.hpp"
#include "gleam_framebuffer_operations.hpp"

namespace Gleam {

namespace {

uint32_t roundUp32(uint32_t v) { return (v + 31) & ~31u; }

// Covers the bytes written so far, not the whole image. The address is capped at RDRAMSize so that
// the pointer stays within or just at the end of guest memory.
uint64_t hashWritten(const uint8_t *rdram, const Framebuffer &fb) {
    return XXH3_64bits(rdram + std::min(fb.address, RDRAMSize), rdramBytesFrom(fb.address, fb.modifiedBytes));
}

// TMEM holds 512 64-bit words.
constexpr uint32_t TMEMWords = 512;

// Discards the words [start, end) from the regions. What is left of a region past the end of TMEM
// (a load that ran past it is not split) is dropped: no lookup reaches it.
void discardRangeTMEM(FramebufferManager::RegionList &regions, uint32_t start, uint32_t end) {
    // A region inside the range is erased, one that sticks out on one side is trimmed, and one
    // that sticks out on both is split. Discarding [20, 40) from [0, 100) leaves [0, 20) and [40,
    // 100).
    for (auto it = regions.begin(); it != regions.end();) {
        FramebufferManager::RegionTMEM &region = *it;
        if (region.tmemStart < end && region.tmemEnd > start) {
            if (region.tmemStart >= start && region.tmemEnd <= end) {
                it = regions.erase(it);
                continue;
            }
            // What remains no longer matches the full tile, so the tile is cleared and lookups
            // cannot return its copy. The region itself stays, because its drawnOverlap flag still
            // counts.
            region.tile = {};
            if (region.tmemStart < start && region.tmemEnd <= end) {
                region.tmemEnd = start;
            } else if (region.tmemStart <= start && region.tmemEnd > end) {
                if (end < TMEMWords) {
                    // Copied before the region is trimmed, so that it keeps the old end. It joins
                    // at the back and the loop meets it again, but it starts at the range's end
                    // and so is left alone.
                    FramebufferManager::RegionTMEM rest = region;
                    rest.tmemStart = end;
                    regions.push_back(rest);
                }
                region.tmemEnd = start;
            } else {
                region.tmemStart = end;
            }
            // A region that began exactly at the range's start is empty after the split and goes
            // away here.
            if (region.tmemStart == region.tmemEnd || region.tmemStart >= TMEMWords) {
                it = regions.erase(it);
                continue;
            }
        }
        ++it;
    }
}

} // namespace

FramebufferManager::FramebufferManager() {
    framebuffers.max_load_factor(1.0f);
    tileCopies.max_load_factor(1.0f);
}

FramebufferManager::~FramebufferManager() {
    // Written out so that teardown does not depend on the order of the members: the
    // reinterpretation sets go, last one first, before the palette texture and the tile copies.
    changePool.changes.clear();
    regionsTMEM.clear();
    while (!reinterpretSets.empty()) {
        reinterpretSets.pop_back();
    }
    dummyPaletteTexture.reset();
    tileCopies.clear();
    framebuffers.clear();
}

// Finds or creates the image at this address and brings its size up to date. With the same width
// and siz the height only grows, so 240 rows followed by 200 stay 240; a change of either starts
// again at the given height with no rows loaded.
Framebuffer *FramebufferManager::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    auto [entry, inserted] = framebuffers.try_emplace(address);
    Framebuffer &fb = entry->second;
    if (inserted && nativeTargetFactory != nullptr) {
        fb.nativeTarget = nativeTargetFactory->create();
    }
    // Compared before the new values are stored below. Both flags are rewritten on each call, so
    // they describe only the latest one.
    fb.widthChanged = width != fb.width;
    fb.sizChanged = siz != fb.siz;
    if (!fb.widthChanged && !fb.sizChanged) {
        fb.maxHeight = std::max(fb.maxHeight, height);
    } else {
        fb.maxHeight = height;
        fb.loadedRows = 0;
    }
    fb.address = address;
    fb.siz = siz;
    fb.width = width;
    fb.height = fb.maxHeight;
    // Computed in 64 bits and capped, so an image near the top of the address range cannot wrap to
    // a small end address.
    fb.addressEnd = static_cast<uint32_t>(std::min<uint64_t>(address + uint64_t(fb.height) * fb.imageRowBytes(width), UINT32_MAX));
    return &fb;
}

// Matches the exact start address only; an address inside an image finds nothing.
Framebuffer *FramebufferManager::find(uint32_t address) const {
    auto it = framebuffers.find(address);
    return it == framebuffers.end() ? nullptr : const_cast<Framebuffer *>(&it->second);
}

// Any overlap with [start, end) is enough; the image need not contain the whole range. Among
// several, the latest write wins, and for equal timestamps the one visited last.
Framebuffer *FramebufferManager::findMostRecentContaining(uint32_t start, uint32_t end) {
    Framebuffer *best = nullptr;
    for (auto &[address, fb] : framebuffers) {
        if (fb.overlaps(start, end) && (best == nullptr || fb.lastWriteTimestamp >= best->lastWriteTimestamp)) {
            best = &fb;
        }
    }
    return best;
}

// Flags the other images that share memory with a write. The written image is left out, as its own
// contents are what was written; a null pointer leaves none out.
void FramebufferManager::changeRAM(Framebuffer *written, uint32_t start, uint32_t end) {
    for (auto &[address, fb] : framebuffers) {
        if (&fb != written && fb.overlaps(start, end)) {
            fb.ramChanged = true;
        }
    }
}

// With maxHeight at zero, the next get for an image measures its height afresh, and until then
// hashTracking passes it over. Dither counts start again too.
void FramebufferManager::resetTracking() {
    for (auto &[address, fb] : framebuffers) {
        fb.maxHeight = 0;
        fb.ditherPatterns = {};
    }
}

// Records the state that checkRAM later compares with. Images not requested since resetTracking,
// or without written bytes, keep their old hash.
void FramebufferManager::hashTracking(const uint8_t *rdram) {
    for (auto &[address, fb] : framebuffers) {
        if (fb.maxHeight != 0 && fb.modifiedBytes != 0) {
            fb.ramHash = hashWritten(rdram, fb);
        }
    }
}

// Lists the images whose memory no longer matches the recorded hash. With updateHashes a given
// change is reported once; without it, it is reported again on the next call. The pointers lead
// into the framebuffer map, so they end when performDiscards erases their image.
void FramebufferManager::checkRAM(const uint8_t *rdram, std::vector<Framebuffer *> &changed, bool updateHashes) {
    changed.clear();
    for (auto &[address, fb] : framebuffers) {
        const uint64_t hash = hashWritten(rdram, fb);
        if (hash != fb.ramHash) {
            changed.push_back(&fb);
            if (updateHashes) {
                fb.ramHash = hash;
            }
        }
    }
}

void FramebufferManager::storeRAM(FramebufferStorage &storage, const uint8_t *rdram, uint32_t pairIndex) {
    for (auto &[address, fb] : framebuffers) {
        // Whole guest words: the last bytes of an image that ends inside a word lie at the end of
        // that word in host order.
        const uint64_t wholeWords = (uint64_t(fb.modifiedBytes) + 3) & ~uint64_t(3);
        storage.store(pairIndex, fb.address, rdram + std::min(fb.address, RDRAMSize), rdramBytesFrom(fb.address, wholeWords));
    }
}

// Compares each listed image with guest memory and decides between patching it and dropping it.
// operations is cleared first, but discards is only appended to. Images to drop are listed by
// address, not erased, because list still points at them; performDiscards erases them afterwards.
void FramebufferManager::uploadRAM(RenderWorker *worker, Framebuffer **list, uint64_t count, FramebufferChangePool &pool, const uint8_t *rdram,
                                   bool allowDiscards, std::vector<FramebufferOperation> &operations, std::vector<uint32_t> &discards,
                                   const ShaderLibrary *library) {
    operations.clear();
    for (uint64_t i = 0; i < count; i++) {
        Framebuffer &fb = *list[i];
        const FramebufferChange::Type type = fb.lastWriteFmt == DepthFormat ? FramebufferChange::Type::Depth : FramebufferChange::Type::Color;
        // Every row the GPU ever wrote: the RAM check hashes all of them, and rows below the last
        // frame's height stay loaded in the render target, so a CPU write there must reach it too.
        // Only rows that lie inside guest memory are read.
        const uint64_t rowBytes = fb.imageRowBytes(fb.width);
        uint32_t rows = fb.height;
        if (rowBytes != 0) {
            // Rounds up to whole rows: with 640-byte rows, 153600 written bytes make 240 rows even
            // if the current height is 200.
            const uint64_t written = (uint64_t(fb.modifiedBytes) + rowBytes - 1) / rowBytes;
            rows = static_cast<uint32_t>(std::max<uint64_t>(rows, written));
            rows = static_cast<uint32_t>(std::min<uint64_t>(rows, rdramBytesFrom(fb.address, uint64_t(rows) * rowBytes) / rowBytes));
            // No render target holds more rows than the largest texture. An image drawn wide and
            // then set narrow at the same address keeps the bytes it wrote, which would otherwise
            // make a change of tens of thousands of rows.
            rows = std::min(rows, MaxTextureDimension);
        }
        FramebufferChange *change = pool.use(worker, type, fb.width, rows, false);
        const uint32_t changed = fb.copyRAMToNativeAndChanges(worker, *change, rdram + std::min(fb.address, RDRAMSize), 0, rows, fb.lastWriteFmt, false, library);
        // Turns changed pixels into bytes: siz 2 doubles the count and siz 0 halves it. The sum
        // builds up over calls.
        fb.ramChangedBytes += (changed << fb.siz) >> 1;
        // Once a quarter of the written bytes has changed, the image is dropped instead of
        // patched: for 153600 bytes, from 38400 on. An image with no written bytes meets the test
        // at once.
        if (allowDiscards && fb.ramChangedBytes >= fb.modifiedBytes / 4) {
            discards.push_back(fb.address);
        } else {
            FramebufferOperation operation;
            operation.type = FramebufferOperation::Type::WriteChanges;
            operation.address = fb.address;
            // The operation carries the change's id, so the change must stay in use in the pool
            // until the operation has run.
            operation.changeId = change->id;
            operations.push_back(operation);
        }
    }
}

// Pointers to the erased images become invalid. Addresses without an image are ignored.
void FramebufferManager::performDiscards(const std::vector<uint32_t> &addresses) {
    for (uint32_t address : addresses) {
        framebuffers.erase(address);
    }
}

// Records that a load put data from address into TMEM. Older regions on the same words are not
// removed here; that is the job of discardRegionsTMEM. Only the tile's address is filled in, and
// the iterators in inserted let the caller complete each region.
void FramebufferManager::insertRegionsTMEM(uint32_t address, uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, bool splitHalves, bool drawnOverlap,
                                           std::vector<RegionList::iterator> *inserted) {
    if (inserted != nullptr) {
        inserted->clear();
    }
    // An empty range holds no TMEM word a lookup could find, and no discard would ever reach it.
    if (tmemWords == 0) {
        return;
    }
    const uint32_t bases[2] = {0, 256};
    for (uint32_t b = 0; b < (splitHalves ? 2u : 1u); b++) {
        RegionTMEM region;
        // A split load at word 300 with mask 255 gives regions starting at 44 and at 300.
        region.tmemStart = bases[b] + (tmemStart & tmemMask);
        region.tmemEnd = region.tmemStart + tmemWords;
        region.tile.address = address;
        region.drawnOverlap = drawnOverlap;
        // Added at the front so that checkTileCopyTMEM meets the newest load first.
        regionsTMEM.push_front(region);
        if (inserted != nullptr) {
            inserted->push_back(regionsTMEM.begin());
        }
    }
}

void FramebufferManager::discardRegionsTMEM(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, bool splitHalves) {
    const uint32_t start = tmemStart & tmemMask;
    // Takes tmemMask to be one less than a power of two, so that the area is the words 0 to
    // tmemMask.
    const uint32_t limit = tmemMask + 1;
    uint32_t end = start + tmemWords;
    // A range that runs past the end of its area goes on at the area's start.
    uint32_t wrappedEnd = 0;
    if (end > limit) {
        // Start 250 with 10 words and mask 255 clears [250, 256) and then [0, 4). The cap at start
        // keeps a load longer than the area from clearing the same words twice.
        wrappedEnd = std::min(tmemWords - (limit - start), start);
        end = limit;
    }
    // A split load writes the same words in both halves.
    for (uint32_t base : {0u, 256u}) {
        if (base != 0 && !splitHalves) {
            break;
        }
        discardRangeTMEM(regionsTMEM, base + start, base + end);
        if (wrappedEnd != 0) {
            discardRangeTMEM(regionsTMEM, base, base + wrappedEnd);
        }
    }
}

// Looks for a tile copy that can stand in for the texture at this TMEM address. The newest region
// that covers the address and has a non-empty tile decides: if its layout does not fit, no older
// region is tried. drawnOverlap is gathered from the regions passed on the way and is returned
// even when no copy fits.
FramebufferManager::TileCopyResult FramebufferManager::checkTileCopyTMEM(uint32_t tmemAddress, uint32_t lineWidth, uint8_t siz, uint8_t fmt, uint16_t) {
    TileCopyResult result;
    const bool rgba32 = siz == 3 && fmt == 0;
    // These textures are split over both halves, so the lookup uses the lower half and the twin
    // check below confirms the upper one.
    if (rgba32) {
        tmemAddress %= 256;
    }
    for (const RegionTMEM &region : regionsTMEM) {
        if (tmemAddress < region.tmemStart || tmemAddress >= region.tmemEnd) {
            continue;
        }
        result.drawnOverlap = result.drawnOverlap || region.drawnOverlap;
        const FramebufferTile &tile = region.tile;
        if (tile.bottom <= tile.top || tile.right <= tile.left) {
            continue;
        }
        uint32_t width = tile.right - tile.left;
        const uint32_t height = tile.bottom - tile.top;
        bool reinterpret;
        if (siz == 2 && tile.siz == 2) {
            // Depth and format 0 count as the same at this size, so reading one as the other needs
            // no reinterpretation.
            auto normal = [](uint8_t f) { return f == DepthFormat ? uint8_t(0) : f; };
            reinterpret = normal(tile.fmt) != normal(fmt);
        } else if (tile.siz == 1) {
            reinterpret = true;
        } else {
            reinterpret = tile.fmt != fmt;
        }
        TileCopyResult empty;
        empty.drawnOverlap = result.drawnOverlap;
        // Same line width and pixel size: the tile's width is used as it is.
        if (tile.lineWidth == lineWidth && tile.siz == siz) {
        } else if (tile.lineWidth < lineWidth && tile.siz > siz) {
            // Smaller pixels are read from larger ones. A tile of siz 2 with 32 pixels per line
            // fits a siz 1 lookup of 64, and its width doubles. Any other line width would shear
            // the image, so it is refused.
            const uint32_t shift = tile.siz - siz;
            if ((tile.lineWidth << shift) != lineWidth) {
                return empty;
            }
            width <<= shift;
            reinterpret = true;
        } else if (tile.lineWidth > lineWidth && tile.siz < siz) {
            // The reverse case: a siz 1 tile with 64 pixels per line fits a siz 2 lookup of 32,
            // and its width halves.
            const uint32_t shift = siz - tile.siz;
            if ((lineWidth << shift) != tile.lineWidth) {
                return empty;
            }
            width >>= shift;
            reinterpret = true;
        } else {
            return empty;
        }
        if (rgba32) {
            // Both halves must still hold the same copy, exactly 256 words apart. If a later load
            // replaced or trimmed either, the copy no longer matches what TMEM holds.
            const bool twin = std::any_of(regionsTMEM.begin(), regionsTMEM.end(), [&](const RegionTMEM &other) {
                return other.tileCopyId == region.tileCopyId && other.tmemStart == region.tmemStart + 256 && other.tmemEnd == region.tmemEnd + 256;
            });
            if (!twin) {
                return empty;
            }
        }
        result.tileCopyId = region.tileCopyId;
        // siz and fmt are those of the copy, while width is counted in pixels of the size asked
        // for.
        result.siz = tile.siz;
        result.fmt = tile.fmt;
        result.width = width;
        result.height = height;
        result.lineWidth = lineWidth;
        result.reinterpret = reinterpret;
        return result;
    }
    return result;
}

// Maps the byte range [start, end) to a pixel rectangle of the image and returns false if it does
// not fit, leaving tile untouched. lineWidth and rows fix the rectangle's size when non-zero;
// otherwise it is derived from the range.
bool FramebufferManager::makeFramebufferTile(Framebuffer *image, uint32_t start, uint32_t end, uint32_t lineWidth, uint32_t rows, FramebufferTile &tile,
                                             bool) {
    const uint32_t rowBytes = image->imageRowBytes(image->width);
    // An image without row bytes (a 4-bit image one pixel wide) maps no range onto pixels.
    if (rowBytes == 0) {
        return false;
    }
    if (start < image->address) {
        // Skips whole rows so that the column is kept. With 640-byte rows, an image at 6400 and a
        // start of 6000, start moves to 6640, which is byte 240 of the second row.
        const uint64_t moved = start + uint64_t(image->address - start + rowBytes - 1) / rowBytes * rowBytes;
        if (moved > UINT32_MAX) {
            return false;
        }
        start = static_cast<uint32_t>(moved);
    }
    if (end <= start || start >= image->addressEnd) {
        return false;
    }
    // One past the last row the range touches, with a partly covered row counted as a full one.
    const uint32_t lastRow = (std::min(image->addressEnd, end) - image->address + rowBytes - 1) / rowBytes;
    const uint32_t bytesPerPixel = (1u << image->siz) >> 1;
    const bool fourBit = image->siz == 0;
    const uint32_t offset = start - image->address;
    // bytesPerPixel is 0 for a 4-bit image, so that case is tested first to avoid a modulo by
    // zero.
    if (fourBit ? offset != 0 : offset % bytesPerPixel != 0) {
        return false;
    }
    auto pixels = [&](uint32_t bytes) {
        const uint32_t p = bytesPerPixel == 0 ? 0 : bytes / bytesPerPixel;
        return fourBit ? p * 2 : p;
    };
    const uint32_t top = offset / rowBytes;
    const uint32_t left = pixels(offset % rowBytes);
    uint32_t right = lineWidth != 0 ? left + lineWidth : left + pixels(rowBytes - offset % rowBytes);
    uint32_t bottom;
    if (rows != 0) {
        bottom = top + rows;
    } else {
        const uint32_t span = end - start;
        // A range that starts inside a row and is longer than one row does not form a rectangle.
        if (offset % rowBytes != 0 && span > rowBytes) {
            return false;
        }
        // A range shorter than a row still makes one row; 6400 bytes of 640-byte rows make 10.
        bottom = top + (span < rowBytes ? 1 : span / rowBytes);
    }
    right = std::min(right, image->width);
    bottom = std::min({bottom, image->height, lastRow});
    if (bottom <= top || right <= left) {
        return false;
    }
    tile.address = image->address;
    tile.siz = image->siz;
    tile.fmt = image->lastWriteFmt;
    tile.left = left;
    tile.top = top;
    tile.right = right;
    tile.bottom = bottom;
    // Keeps the requested line width even when right was clipped to the image, because
    // checkTileCopyTMEM compares it with the lookup's line width.
    tile.lineWidth = lineWidth != 0 ? lineWidth : right - left;
    tile.ditherPattern = image->bestDitherPattern();
    return true;
}

// Finds a copy not yet claimed in this period, or makes a new one. Texture sizes compare in
// multiples of 32, so a 128 by 64 texture last used for 100 by 50 also serves 120 by 60. Claiming
// marks the copy with the current period, so two calls in one period give different ids.
uint64_t FramebufferManager::findTileCopyId(uint32_t width, uint32_t height) {
    auto claim = [&](uint64_t id, TileCopy &copy) {
        copy.width = width;
        copy.height = height;
        copy.usePeriod = tileCopyPeriod;
        return id;
    };
    // A copy this manager never made a texture for (its frames were not rendered to RAM) is
    // claimed by the size it was last claimed with, when no copy with a texture of the size is
    // free: otherwise every such frame would make new ids, and the frame pipeline a new texture
    // for each.
    std::pair<const uint64_t, TileCopy> *unsized = nullptr;
    for (auto &entry : tileCopies) {
        auto &[id, copy] = entry;
        if (copy.usePeriod == tileCopyPeriod) {
            continue;
        }
        if (copy.textureWidth != 0 || copy.textureHeight != 0) {
            if (copy.textureWidth == roundUp32(width) && copy.textureHeight == roundUp32(height)) {
                return claim(id, copy);
            }
        } else if (unsized == nullptr && roundUp32(copy.width) == roundUp32(width) && roundUp32(copy.height) == roundUp32(height)) {
            unsized = &entry;
        }
    }
    if (unsized != nullptr) {
        return claim(unsized->first, unsized->second);
    }
    // One above the highest id in use: ids 1, 2 and 5 lead to 6, and an empty map starts at 1.
    uint64_t id = 1;
    for (auto &[existing, copy] : tileCopies) {
        id = std::max(id, existing + 1);
    }
    TileCopy &copy = tileCopies[id];
    copy.id = id;
    copy.width = width;
    copy.height = height;
    copy.usePeriod = tileCopyPeriod;
    return id;
}

// Only describes the copy; nothing is copied until the operation is carried out.
FramebufferOperation FramebufferManager::makeTileCopyTMEM(uint64_t tileCopyId, const FramebufferTile &tile) {
    FramebufferOperation operation;
    operation.type = FramebufferOperation::Type::CopyTile;
    operation.address = tile.address;
    operation.tileCopyId = tileCopyId;
    operation.tile = tile;
    return operation;
}

FramebufferOperation FramebufferManager::makeTileReintepretation(uint64_t sourceId, uint8_t sourceSiz, uint8_t sourceFmt, uint64_t destinationId,
                                                                 uint8_t destinationSiz, uint8_t destinationFmt, bool scaleS, bool scaleT,
                                                                 const uint32_t sOffset[2], const uint32_t sMask[2], uint64_t paletteHash,
                                                                 uint32_t paletteMode, uint8_t tilePalette) {
    FramebufferOperation operation;
    operation.type = FramebufferOperation::Type::ReinterpretTile;
    operation.sourceId = sourceId;
    operation.sourceSiz = sourceSiz;
    operation.sourceFmt = sourceFmt;
    operation.destinationId = destinationId;
    operation.destinationSiz = destinationSiz;
    operation.destinationFmt = destinationFmt;
    operation.scaleS = scaleS;
    operation.scaleT = scaleT;
    // The arrays are copied by value, so the caller's need not outlive the call, but both must
    // have two elements.
    operation.sOffset[0] = sOffset[0];
    operation.sOffset[1] = sOffset[1];
    operation.sMask[0] = sMask[0];
    operation.sMask[1] = sMask[1];
    operation.paletteHash = paletteHash;
    operation.paletteMode = paletteMode;
    operation.tilePalette = tilePalette;
    return operation;
}

// Advancing the period frees all tile copies at once without touching them, as findTileCopyId only
// skips those marked with the current one. The manager's own changes become free too, so a change
// taken earlier may be handed out again.
void FramebufferManager::clearUsedTileCopies() {
    changePool.reset();
    tileCopyPeriod++;
}

} // namespace Gleam
