// TMEM loads: the commands' bookkeeping, the copy steps that replay them into the RDP's texture
// memory in the console's layout, and the two checks of the 2D background commands.
#include <xxhash.h>

#include <algorithm>
#include <bitset>
#include <numeric>

#include "gleam_common.hpp"
#include "gleam_rdp.hpp"
#include "gleam_state.hpp"
#include "gleam_texture_manager.hpp"

namespace Gleam {

namespace {

// RDRAM row length of the texture image in bytes.
uint32_t strideOf(const LoadTexture &texture) { return (uint32_t(texture.width) << (texture.siz & 3)) >> 1; }

// 32-bit RGBA keeps R, G in the lower half of TMEM and B, A in the upper one.
bool isSplit(const LoadTile &tile) { return tile.fmt == 0 && tile.siz == 3; }

// The RDRAM address of the first texel of a tile or TLUT load.
uint32_t tileStartOf(const LoadTile &tile, const LoadTexture &texture) {
    // uls and ult carry two fraction bits, so >> 2 gives whole texels, and the shift by siz
    // followed by >> 1 turns texels into bytes. With siz 2, uls 8 is texel 2 at byte (2 << 2) >> 1
    // = 4; with siz 0 an odd texel rounds down to the byte it shares.
    return texture.address + (((uint32_t(tile.uls) >> 2) << (texture.siz & 3)) >> 1) + strideOf(texture) * (uint32_t(tile.ult) >> 2);
}

// Texel rows of a tile or TLUT load; 0 when lrt lies above ult.
uint32_t rowCount(uint16_t ult, uint16_t lrt) { return std::max(int32_t(lrt >> 2) - int32_t(ult >> 2) + 1, 0); }

// 64-bit words per row of a load tile; 0 when lrs lies left of uls.
uint32_t wordCount(const LoadTile &tile) {
    // Both ends are inclusive, hence the + 1 after the shift. For siz 2, uls 0 and lrs 124 lie 31
    // texels apart, and 31 >> 2 = 7 makes 8 words. The signed difference lets a reversed range
    // show up as negative.
    const int32_t texels = int32_t(tile.lrs >> 2) - int32_t(tile.uls >> 2);
    return texels < 0 ? 0 : (uint32_t(texels) >> (4 - (tile.siz & 3))) + 1;
}

// Guest bytes in guest order; nothing past guest memory is read.
struct GuestBytes {
    const uint8_t *rdram;
    // Guest memory is kept as 32-bit words in host order, so ^ 3 finds a guest byte within its
    // word: guest byte 0 sits at index 3.
    uint8_t operator[](uint32_t address) const { return address < RDRAMSize ? rdram[address ^ 3] : 0; }
};

// Writes the 8 bytes of a source word at dst: in place, or split into the two halves.
void writeWord(std::array<uint8_t, 4096> &tmem, uint32_t dst, uint32_t swap, const uint8_t b[8], bool split) {
    // A split source word is two 32-bit texels: bytes 0, 1, 4, 5 are their R, G and bytes 2, 3, 6,
    // 7 their B, A. It fills only 4 bytes at dst in the lower half and the same 4 offsets in the
    // upper half.
    if (split) {
        static constexpr uint8_t Low[4] = {0, 1, 4, 5};
        static constexpr uint8_t High[4] = {2, 3, 6, 7};
        for (uint32_t k = 0; k < 4; k++) {
            const uint32_t at = (dst + k) ^ swap;
            tmem[at & 0x7FF] = b[Low[k]];
            tmem[(at & 0x7FF) | 0x800] = b[High[k]];
        }
    } else {
        for (uint32_t k = 0; k < 8; k++) {
            // swap is 0 or 4 and exchanges the two 32-bit halves of the word: with dst 8 and swap
            // 4, byte 0 lands at 12 and byte 4 at 8.
            tmem[((dst + k) ^ swap) & 0xFFF] = b[k];
        }
    }
}

// The RDP's load coordinates are 12-bit fields; wider values (the 2D backgrounds compute theirs)
// are clamped to what a command could hold.
uint16_t coordinate(uint16_t value) { return std::min<uint16_t>(value, 0xFFF); }

// Replays rows of words into TMEM from the last write to the first, each TMEM unit (8 bytes, or
// 4 bytes in each half when split) written once, by the write that would have come last. The
// result equals writing every row in order; the work stays within a few times TMEM's size
// however large the load: within a row the destination comes back after 512 words, and rows a
// period apart (the row step's order, with the swap's 2) write the same units.
// write(row, word, dst, swap) copies one word.
template <typename Write>
void replayRowsLastFirst(uint32_t rows, uint32_t words, uint32_t firstDst, uint32_t rowStep, bool split, Write &&write) {
    const uint32_t areaMask = split ? 0x7FF : 0xFFF;
    const uint32_t area = areaMask + 1;
    const uint32_t step = split ? 4 : 8;
    rowStep &= areaMask;
    // Row destinations repeat after this many rows: a step of 64 bytes in an area of 4096 gives
    // 4096 / 64 = 64.
    const uint32_t order = rowStep == 0 ? 1 : area / std::gcd(rowStep, area);
    // The area is a power of two, so order is 1 or even and only 1 grows here, to 2: rows at the
    // same place still differ by the swap of odd rows.
    const uint32_t period = std::lcm(order, 2u);
    const uint32_t firstRow = rows > period ? rows - period : 0;
    const uint32_t firstWord = words > 512 ? words - 512 : 0;
    std::bitset<512> written;
    // Runs from rows - 1 down to firstRow and stops early once all 512 units are claimed, since
    // every write left would have been overwritten.
    for (uint32_t r = rows; r-- > firstRow && !written.all();) {
        const uint32_t rowDst = (firstDst + r * rowStep) & areaMask;
        const uint32_t swap = (r & 1) << 2;
        for (uint32_t w = words; w-- > firstWord;) {
            const uint32_t dst = (rowDst + w * step) & areaMask;
            // When split, a unit is 4 bytes and the swap picks which of two neighbours is written,
            // so it has to enter the index: dst 0 with swap 4 is unit 1. Unsplit, the swap stays
            // within the 8 bytes and does not matter.
            const uint32_t unit = split ? ((dst ^ swap) >> 2) & 511 : dst >> 3;
            if (written[unit]) {
                continue;
            }
            written[unit] = true;
            write(r, w, dst, swap);
        }
    }
}

bool developerMode(const State *state) { return state->ext.userConfig != nullptr && state->ext.userConfig->developerMode; }

bool copyWithGPU(const State *state) { return state->ext.emulatorConfig != nullptr && state->ext.emulatorConfig->framebufferCopyWithGPU; }

// The index is the number of loads recorded so far, which is the one the current load will get. A
// warning must therefore be raised before recordLoadOperation appends that load.
void warn(State *state, const CommandWarning &prototype) {
    Workload &w = state->workload();
    CommandWarning warning = prototype;
    warning.indexType = CommandWarning::IndexType::LoadOperation;
    warning.loadOperation.index = uint32_t(w.drawData.loadOperations.size());
    w.commandWarnings.push_back(std::move(warning));
}

} // namespace

// Stores the clamped coordinates in the tile descriptor and does the framebuffer bookkeeping at
// once, but leaves TMEM alone: the texels are copied when replayLoadOperations runs the recorded
// operation.
void RDP::loadTile(uint8_t tileIndex, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    uls = coordinate(uls);
    ult = coordinate(ult);
    lrs = coordinate(lrs);
    lrt = coordinate(lrt);
    LoadTile &tile = tiles[tileIndex & 7];
    tile.uls = uls;
    tile.ult = ult;
    tile.lrs = lrs;
    tile.lrt = lrt;
    // The descriptor already holds the new coordinates here, so a rejected load still changes the
    // tile.
    if (uls > lrs) {
        return;
    }
    warnLoadSizeMismatch("loadTile", tileIndex);
    loadTileOperation(tile, texture, true);
    recordLoadOperation(LoadOperation::Type::Tile, tileIndex, uls, ult, lrs, lrt);
}

void RDP::loadBlock(uint8_t tileIndex, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt) {
    uls = coordinate(uls);
    ult = coordinate(ult);
    lrs = coordinate(lrs);
    dxt = coordinate(dxt);
    LoadTile &tile = tiles[tileIndex & 7];
    tile.uls = uls;
    tile.ult = ult;
    tile.lrs = lrs;
    // The block's dxt travels in the descriptor's lrt field, and loadBlockOperation reads it back
    // from there.
    tile.lrt = dxt;
    if (lrs < uls || lrs >= 2048) {
        return;
    }
    warnLoadSizeMismatch("loadBlock", tileIndex);
    loadBlockOperation(tile, texture, true);
    recordLoadOperation(LoadOperation::Type::Block, tileIndex, uls, ult, lrs, dxt);
}

// Unlike the other two loads this one has no early return: an empty range makes loadTLUTOperation
// do nothing, but the operation is still recorded.
void RDP::loadTLUT(uint8_t tileIndex, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    uls = coordinate(uls);
    ult = coordinate(ult);
    lrs = coordinate(lrs);
    lrt = coordinate(lrt);
    LoadTile &tile = tiles[tileIndex & 7];
    tile.uls = uls;
    tile.ult = ult;
    tile.lrs = lrs;
    tile.lrt = lrt;
    const uint32_t number = uint32_t(state->workload().drawData.loadOperations.size());
    if (developerMode(state)) {
        if (texture.siz != 2) {
            warn(state, CommandWarning::format("Load Operation #%u: RDP::loadTLUT called with incorrect texture image siz %u. Loading TLUTs that don't use "
                                               "16-bit formats might not work correctly.",
                                               number, texture.siz));
        }
        if (tile.siz != 0) {
            warn(state, CommandWarning::format("Load Operation #%u: RDP::loadTLUT called with incorrect tile descriptor #%u with siz %u. Loading TLUTs that "
                                               "don't use 4-bit formats as their tile size might not work correctly.",
                                               number, tileIndex & 7u, tile.siz));
        }
    }
    loadTLUTOperation(tile, texture, true);
    recordLoadOperation(LoadOperation::Type::TLUT, tileIndex, uls, ult, lrs, lrt);
}

// Keeps copies of the descriptor and the texture image, so commands that change them afterwards do
// not alter the replay. The caller must have stored the command's coordinates in the tile first.
void RDP::recordLoadOperation(LoadOperation::Type type, uint8_t tileIndex, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t last) {
    LoadOperation op;
    op.type = type;
    op.tile = tiles[tileIndex & 7];
    op.texture = texture;
    op.command = {uint8_t(tileIndex & 7), uls, ult, lrs, last};
    state->workload().drawData.loadOperations.push_back(op);
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::warnLoadSizeMismatch(const char *command, uint8_t tileIndex) {
    const LoadTile &tile = tiles[tileIndex & 7];
    if (developerMode(state) && tile.siz != texture.siz) {
        const uint32_t number = uint32_t(state->workload().drawData.loadOperations.size());
        warn(state, CommandWarning::format("Load Operation #%u: RDP::%s called with texture image siz %u and tile descriptor #%u with siz %u. Pixel "
                                           "size mismatch might not work correctly.",
                                           number, command, texture.siz, tileIndex & 7u, tile.siz));
    }
}

// Serves two passes. With bookkeepingOnly it compares the source range with images and
// framebuffers and updates the TMEM regions; without it, it copies RDRAM into tmem. Both passes
// share the same start, stride and word count.
void RDP::loadTileOperation(const LoadTile &tile, const LoadTexture &texture, bool bookkeepingOnly) {
    const uint32_t rows = rowCount(tile.ult, tile.lrt);
    const uint32_t words = wordCount(tile);
    if (rows == 0 || words == 0) {
        return;
    }
    const bool split = isSplit(tile);
    const uint32_t stride = strideOf(texture);
    const uint32_t start = tileStartOf(tile, texture);
    if (bookkeepingOnly) {
        const uint32_t mask = split ? 255 : 511;
        // The end is exclusive and stops after the last row's words, not after a full stride. 32
        // rows of 8 words with a stride of 64 give 31 * 64 + 64 = 2048 bytes.
        const uint32_t end = start + (rows - 1) * stride + words * 8;
        checkImageOverlap(start, end);
        const uint32_t tmemWords = ((words << (split ? 2 : 3)) + uint32_t(tile.line) * 8 * (rows - 1)) >> 3;
        // Old regions go before checkFramebufferOverlap enters new ones for the same words; in the
        // other order the new ones would be discarded too.
        state->framebufferManager.discardRegionsTMEM(tile.tmem, tmemWords, mask, split);
        checkFramebufferOverlap(tile.tmem, tmemWords, mask, start, end, uint32_t(tile.line) << (4 - (tile.siz & 3) + (split ? 1 : 0)), rows, split, true);
        return;
    }

    const GuestBytes guest{state->rdram};
    const uint32_t areaMask = split ? 0x7FF : 0xFFF;
    // The start is folded into the area: for a split tile with tmem 256, 2048 & 0x7F8 is 0, and
    // the upper half is reached only through writeWord.
    replayRowsLastFirst(rows, words, (uint32_t(tile.tmem) * 8) & (areaMask & ~7u), uint32_t(tile.line) * 8, split,
                        [&](uint32_t r, uint32_t w, uint32_t dst, uint32_t swap) {
                            const uint32_t src = start + r * stride + w * 8;
                            uint8_t b[8];
                            for (uint32_t k = 0; k < 8; k++) {
                                b[k] = guest[src + k];
                            }
                            writeWord(tmem, dst, swap, b, split);
                        });
}

void RDP::loadBlockOperation(const LoadTile &tile, const LoadTexture &texture, bool bookkeepingOnly) {
    if (tile.lrs < tile.uls) {
        return;
    }
    const bool split = isSplit(tile);
    const uint32_t stride = strideOf(texture);
    const uint32_t start = texture.address + ((uint32_t(tile.uls) << (texture.siz & 3)) >> 1) + stride * tile.ult;
    // Block coordinates are whole texels, without the two fraction bits of the tile loads. With
    // siz 2, uls 0 and lrs 1023 make (1023 >> 2) + 1 = 256 words. The check at the top keeps the
    // unsigned difference from wrapping.
    const uint32_t words = ((uint32_t(tile.lrs) - tile.uls) >> (4 - (tile.siz & 3))) + 1;
    if (bookkeepingOnly) {
        const uint32_t mask = split ? 255 : 511;
        const uint32_t end = start + words * 8;
        checkImageOverlap(start, end);
        const uint32_t tmemWords = (words << (split ? 2 : 3)) >> 3;
        state->framebufferManager.discardRegionsTMEM(tile.tmem, tmemWords, mask, split);
        // Line width and row count are 0 because a block is one run of words without rows of its
        // own.
        checkFramebufferOverlap(tile.tmem, tmemWords, mask, start, end, 0, 0, split, true);
        return;
    }

    const GuestBytes guest{state->rdram};
    const uint32_t areaMask = split ? 0x7FF : 0xFFF;
    const uint32_t step = split ? 4 : 8;
    const uint32_t dxt = tile.lrt;
    const uint32_t lineBytes = uint32_t(tile.line) * 8;
    uint32_t dst = (uint32_t(tile.tmem) * 8) & (areaMask & ~7u);
    uint32_t src = start;
    uint32_t swap = 0;
    // The slope counter has 11 fraction bits. With dxt 256 it reaches 2048 after 8 words, so every
    // eighth word ends a line; with dxt 0 no line ends and the words follow each other unswapped.
    uint32_t t = 0;
    uint8_t b[8];
    for (uint32_t w = 0; w < words; w++) {
        for (uint32_t k = 0; k < 8; k++) {
            b[k] = guest[src + k];
        }
        writeWord(tmem, dst, swap, b, split);
        t += dxt;
        // Every line the slope passes moves on by the tile's line and toggles the swap.
        const uint32_t passed = t >> 11;
        t &= 0x7FF;
        dst += passed * lineBytes;
        swap ^= (passed & 1) << 2;
        dst = (dst + step) & areaMask;
        src += 8;
    }
}

void RDP::loadTLUTOperation(const LoadTile &tile, const LoadTexture &texture, bool bookkeepingOnly) {
    const uint32_t rows = rowCount(tile.ult, tile.lrt);
    const int32_t entrySpan = int32_t(tile.lrs >> 2) - int32_t(tile.uls >> 2) + 1;
    const uint32_t entries = uint32_t(std::max(entrySpan, 0));
    if (rows == 0 || entries == 0) {
        return;
    }
    const bool split = isSplit(tile);
    const uint32_t stride = strideOf(texture);
    const uint32_t start = tileStartOf(tile, texture);
    if (bookkeepingOnly) {
        const uint32_t mask = split ? 255 : 511;
        // Eight bytes per entry for the RDRAM end, two for the TMEM words, as the console counts.
        const uint32_t end = start + (rows - 1) * stride + entries * 8;
        checkImageOverlap(start, end);
        const uint32_t tmemWords = ((entries << (split ? 0 : 1)) + uint32_t(tile.line) * 32 * (rows - 1)) >> 3;
        FramebufferManager &manager = state->framebufferManager;
        manager.discardRegionsTMEM(tile.tmem, tmemWords, mask, split);
        Framebuffer *fb = manager.findMostRecentContaining(start, end);
        if (fb != nullptr && copyWithGPU(state)) {
            const bool drawnOverlap = fb->address < end && uint64_t(fb->address) + uint64_t(fb->maxHeight) * fb->imageRowBytes(fb->width) > start;
            // Palettes get regions without a tile copy, hence the null list. The count is capped
            // at 512 words, the whole of TMEM.
            manager.insertRegionsTMEM(fb->address, tile.tmem, std::min<uint32_t>(tmemWords, 512), mask, split, drawnOverlap, nullptr);
        }
        return;
    }

    const GuestBytes guest{state->rdram};
    const uint32_t areaMask = split ? 0x7FF : 0xFFF;
    // Each 16-bit entry takes a whole unit, as a word does in a tile load, so the entry count goes
    // in as the word count. Rows lie line * 32 bytes apart, as in the bookkeeping above.
    replayRowsLastFirst(rows, entries, (uint32_t(tile.tmem) * 8) & (areaMask & ~7u), uint32_t(tile.line) * 32, split,
                        [&](uint32_t r, uint32_t e, uint32_t dst, uint32_t swap) {
                            const uint32_t src = start + r * stride + e * 2;
                            const uint8_t e0 = guest[src], e1 = guest[src + 1];
                            // Unsplit, the entry is repeated four times to fill its 64-bit word;
                            // split, two copies go to the same offset in each half.
                            const uint8_t b[8] = {e0, e1, e0, e1, e0, e1, e0, e1};
                            if (split) {
                                for (uint32_t k = 0; k < 4; k++) {
                                    const uint32_t at = ((dst + k) ^ swap) & 0x7FF;
                                    tmem[at] = b[k];
                                    tmem[at | 0x800] = b[k];
                                }
                            } else {
                                writeWord(tmem, dst, swap, b, false);
                            }
                        });
}

// Runs the operations in the given order, as later loads may overwrite earlier ones, and with the
// recorded descriptors rather than the current registers.
void RDP::replayLoadOperations(const LoadOperation *operations, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        const LoadOperation &op = operations[i];
        // Keyed by the TMEM word a load starts at, so a later load with the same start replaces
        // the earlier entry.
        tmemLoads[op.tile.tmem & 511] = op;
        switch (op.type) {
        case LoadOperation::Type::Tile:
            loadTileOperation(op.tile, op.texture, false);
            break;
        case LoadOperation::Type::Block:
            loadBlockOperation(op.tile, op.texture, false);
            break;
        case LoadOperation::Type::TLUT:
            loadTLUTOperation(op.tile, op.texture, false);
            break;
        }
    }
}

// Ties a load to the most recent framebuffer that holds its source. If the manager can make a tile
// of it, the new regions receive the tile and a copy is queued; otherwise they are entered without
// one. Without such a framebuffer, or with GPU copies off, nothing is entered.
void RDP::checkFramebufferOverlap(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, uint32_t addressStart, uint32_t addressEnd,
                                  uint32_t lineWidth, uint32_t rowCount, bool split, bool makeTileCopy) {
    FramebufferManager &manager = state->framebufferManager;
    Framebuffer *fb = manager.findMostRecentContaining(addressStart, addressEnd);
    if (fb == nullptr || !copyWithGPU(state)) {
        return;
    }
    FramebufferTile tile;
    const bool tileMade = makeTileCopy && manager.makeFramebufferTile(fb, addressStart, addressEnd, lineWidth, rowCount, tile, split);
    const bool drawnOverlap = fb->address < addressEnd && uint64_t(fb->address) + uint64_t(fb->maxHeight) * fb->imageRowBytes(fb->width) > addressStart;
    if (!tileMade) {
        manager.insertRegionsTMEM(fb->address, tmemStart, std::min<uint32_t>(tmemWords, 512), tmemMask, split, drawnOverlap, nullptr);
        return;
    }
    // The list is a reused member; left unemptied, regions of an earlier load would receive this
    // tile.
    overlapRegions.clear();
    manager.insertRegionsTMEM(fb->address, tmemStart, std::min<uint32_t>(tmemWords, 512), tmemMask, split, drawnOverlap, &overlapRegions);
    const uint64_t id = manager.findTileCopyId(tile.right - tile.left, tile.bottom - tile.top);
    for (FramebufferManager::RegionList::iterator region : overlapRegions) {
        region->tile = tile;
        region->tileCopyId = id;
    }
    state->pendingOperations.push_back(manager.makeTileCopyTMEM(id, tile));
}

// Tells whether a tile load with these coordinates could be served by a framebuffer tile, without
// recording a load or changing the descriptor.
bool RDP::loadTileCopyCheck(uint8_t tileIndex, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    uls = coordinate(uls);
    ult = coordinate(ult);
    lrs = coordinate(lrs);
    lrt = coordinate(lrt);
    if (uls > lrs || !copyWithGPU(state)) {
        return false;
    }
    const LoadTile &tile = tiles[tileIndex & 7];
    const int32_t rowsMinusOne = int32_t(lrt >> 2) - int32_t(ult >> 2);
    if (rowsMinusOne < 0) {
        return false;
    }
    const bool split = isSplit(tile);
    LoadTile coordinates = tile;
    coordinates.uls = uls;
    coordinates.ult = ult;
    const uint32_t start = tileStartOf(coordinates, texture);
    const uint32_t wordsMinusOne = (uint32_t(lrs >> 2) - uint32_t(uls >> 2)) >> (4 - (tile.siz & 3));
    const uint32_t last = start + strideOf(texture) * uint32_t(rowsMinusOne) + wordsMinusOne * 8;
    const uint32_t end = last + 8;
    checkImageOverlap(start, end);
    Framebuffer *fb = state->framebufferManager.findMostRecentContaining(start, end);
    if (fb == nullptr) {
        return false;
    }
    FramebufferTile scratch;
    // Only success counts, the tile itself is dropped. The width must follow the same rule as in
    // loadTileOperation, or the answer would not fit the later load.
    return state->framebufferManager.makeFramebufferTile(fb, start, end, uint32_t(tile.line) << ((split ? 5 : 4) - (tile.siz & 3)), uint32_t(rowsMinusOne) + 1,
                                                         scratch, split);
}

// Hashes the RDRAM span of the load together with the four key values and looks for a replacement
// under that hash. The hash is written even if none is found, but stays untouched when uls > lrs.
bool RDP::loadTileReplacementCheck(uint8_t tileIndex, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t keyByte0, uint8_t keyByte1,
                                   uint16_t keyHalf0, uint16_t keyHalf1, uint64_t &hash) {
    // The key covers what the load would read, with the coordinates its command can hold.
    uls = coordinate(uls);
    ult = coordinate(ult);
    lrs = coordinate(lrs);
    lrt = coordinate(lrt);
    if (uls > lrs) {
        return false;
    }
    const LoadTile &tile = tiles[tileIndex & 7];
    LoadTile coordinates = tile;
    coordinates.uls = uls;
    coordinates.ult = ult;
    const uint32_t start = tileStartOf(coordinates, texture);
    // Rows above the first one count as none: the key then covers the first row's words.
    const int64_t rowsMinusOne = std::max<int64_t>(int64_t(lrt >> 2) - int64_t(ult >> 2), 0);
    // Counted in 64 bits so that the product cannot wrap. A stride of 64, 32 rows and 8 words give
    // 64 * 31 + 7 * 8 + 8 = 2048.
    const uint64_t length = uint64_t(strideOf(texture)) * uint64_t(rowsMinusOne) + uint64_t((uint32_t(lrs >> 2) - uint32_t(uls >> 2)) >> (4 - (tile.siz & 3))) * 8 + 8;
    XXH3_state_t *hasher = XXH3_createState();
    XXH3_64bits_reset(hasher);
    // The bytes are hashed as they are stored on the host, not in guest order, so a hash only
    // matches one built over the same layout.
    XXH3_64bits_update(hasher, state->rdram + std::min<uint32_t>(start, RDRAMSize), rdramBytesFrom(start, length));
    const uint8_t bytes[2] = {keyByte0, keyByte1};
    const uint8_t halves[4] = {uint8_t(keyHalf0), uint8_t(keyHalf0 >> 8), uint8_t(keyHalf1), uint8_t(keyHalf1 >> 8)};
    XXH3_64bits_update(hasher, bytes, sizeof(bytes));
    XXH3_64bits_update(hasher, halves, sizeof(halves));
    hash = XXH3_64bits_digest(hasher);
    XXH3_freeState(hasher);
    return state->textureQueue != nullptr && state->textureQueue->hasReplacement(hash);
}

} // namespace Gleam
