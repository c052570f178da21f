/*
 * Moves a framebuffer's pixels between guest memory, its native target and the changes drawn from
 * them. Guest memory keeps each 32-bit word in host order, while the native target works on bytes
 * in console order, so each path to or from guest memory swaps bytes within words. Reads go
 * through copyRAMToNativeAndChanges, which fills a change from the pool; writes go from a render
 * target to the native target and then through one of the copyNativeToRAM overloads. Dither counts
 * gathered along the way choose the pattern used when a render target is copied.
 */
#include "gleam_framebuffer.hpp"

#include <algorithm>
#include <cstring>

#include "gleam_framebuffer_changes.hpp"
#include "gleam_framebuffer_storage.hpp"

namespace Gleam {

namespace {

// memcpy allows a read at any alignment, which a cast pointer would not.
uint32_t loadWord(const uint8_t *p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

void storeWord(uint8_t *p, uint32_t w) { std::memcpy(p, &w, 4); }

// Moves n bytes between guest memory (host word order) from guest address first and bytes in
// console order, in either direction. Guest byte a lives at host byte a ^ 3; guest memory is
// whole words, so a ^ 3 stays inside it.
void swapGuestBytes(uint8_t *rdram, uint64_t first, uint64_t n, uint8_t *bytes, bool fromGuest) {
    // Bytes move singly until the guest address is word aligned, then as swapped words, then
    // singly again. With first 6 and n 9, bytes 6 and 7 go singly, 8 to 11 as one word, and 12 to
    // 14 singly.
    uint64_t i = 0;
    auto moveByte = [&](uint64_t k) {
        uint8_t &guest = rdram[(first + k) ^ 3];
        if (fromGuest) {
            bytes[k] = guest;
        } else {
            guest = bytes[k];
        }
    };
    for (; i < n && ((first + i) & 3) != 0; i++) {
        moveByte(i);
    }
    for (; i + 4 <= n; i += 4) {
        if (fromGuest) {
            storeWord(bytes + i, __builtin_bswap32(loadWord(rdram + first + i)));
        } else {
            storeWord(rdram + first + i, __builtin_bswap32(loadWord(bytes + i)));
        }
    }
    for (; i < n; i++) {
        moveByte(i);
    }
}

} // namespace

void Framebuffer::discardLastWrite() {
    lastWriteType = Type::None;
    lastWriteRect.reset();
}

void Framebuffer::clearChanged() {
    widthChanged = false;
    sizChanged = false;
    ramChanged = false;
}

void Framebuffer::addDitherPatterns(const std::array<uint32_t, 4> &counts) {
    for (size_t i = 0; i < 4; i++) {
        ditherPatterns[i] += counts[i];
    }
}

// The pattern counted most often wins, ties go to the lowest index, and with no counts the result
// is 0.
uint32_t Framebuffer::bestDitherPattern() const {
    uint32_t best = 0;
    for (uint32_t i = 1; i < 4; i++) {
        if (ditherPatterns[i] > ditherPatterns[best]) {
            best = i;
        }
    }
    return best;
}

uint32_t Framebuffer::copyRAMToNativeAndChanges(RenderWorker *worker, FramebufferChange &change, const uint8_t *src, uint32_t rowStart, uint32_t rowCount,
                                                uint8_t fmt, bool fullChange, const ShaderLibrary *library) {
    // src already points at the first row to read; rowStart only tells the native target where the
    // rows belong. src must start on a guest word and hold whole words: for a size of 6, image
    // bytes 4 and 5 come from src bytes 7 and 6.
    const uint32_t size = CpuNativeTarget::getNativeSize(width, rowCount, siz);
    ramBytes.resize(size);
    const uint32_t wholeBytes = size & ~3u;
    for (uint32_t i = 0; i < wholeBytes; i += 4) {
        storeWord(ramBytes.data() + i, __builtin_bswap32(loadWord(src + i)));
    }
    // The last 1 to 3 bytes lie at the start of their guest word in console order, that is at
    // the end of the word in host order.
    for (uint32_t i = wholeBytes; i < size; i++) {
        ramBytes[i] = src[wholeBytes + ((i - wholeBytes) ^ 3)];
    }
    return nativeTarget->copyFromRAM(worker, change, width, rowCount, rowStart, siz, fmt, ramBytes.data(), fullChange, library);
}

FramebufferChange *Framebuffer::readChangeFromBytes(RenderWorker *worker, FramebufferChangePool &pool, Type type, uint8_t fmt, const uint8_t *src,
                                                    uint32_t rowStart, uint32_t rowCount, const ShaderLibrary *library) {
    const FramebufferChange::Type changeType = type == Type::Depth ? FramebufferChange::Type::Depth : FramebufferChange::Type::Color;
    FramebufferChange *change = pool.use(worker, changeType, width, rowCount, false);
    // A result of 0 means no pixel changed, so the caller gets null and has nothing to apply.
    if (copyRAMToNativeAndChanges(worker, *change, src, rowStart, rowCount, fmt, true, library) == 0) {
        return nullptr;
    }
    return change;
}

FramebufferChange *Framebuffer::readChangeFromStorage(RenderWorker *worker, const FramebufferStorage &storage, FramebufferChangePool &pool, Type type,
                                                      uint8_t fmt, uint32_t pairIndex, uint32_t rowStart, uint32_t rowCount, const ShaderLibrary *library) {
    // The lookup uses the address of the first wanted row, not that of the image.
    const FramebufferStorage::Handle *handle = storage.get(pairIndex, address + imageRowBytes(width) * rowStart);
    if (handle == nullptr) {
        return nullptr;
    }
    // Never read past the bytes that were stored: rows that end inside a guest word are read
    // with the whole word.
    const uint64_t rowBytes = imageRowBytes(width);
    const uint64_t storedWords = handle->size & ~uint64_t(3);
    if (rowBytes == 0 || uint64_t(rowCount) * rowBytes > storedWords) {
        // With rows of 640 bytes and 1000 bytes stored, a request for 2 rows shrinks to 1. A row
        // size of zero gives no rows and avoids the division.
        rowCount = rowBytes == 0 ? 0 : static_cast<uint32_t>(storedWords / rowBytes);
    }
    return readChangeFromBytes(worker, pool, type, fmt, storage.getRDRAM(*handle), rowStart, rowCount, library);
}

void Framebuffer::copyRenderTargetToNative(RenderWorker *worker, RenderTarget *target, uint32_t width, uint32_t rowStart, uint32_t rowEnd, uint8_t fmt,
                                           uint32_t seed, const ShaderLibrary *library) {
    nativeTarget->copyToNative(worker, target, width, rowStart, rowEnd, siz, fmt, bestDitherPattern(), seed, library);
}

// dst is where the image starts in guest memory. The native target writes console order straight
// into it and the words are then swapped in place, so the first row must start on a word boundary.
void Framebuffer::copyNativeToRAM(uint8_t *dst, uint32_t width, uint32_t rowStart, uint32_t rowEnd) {
    if (rowEnd <= rowStart) {
        return;
    }
    const uint32_t rowBytes = (width << siz) >> 1;
    uint8_t *destination = dst + size_t(rowStart) * rowBytes;
    const uint32_t n = (rowEnd - rowStart) * rowBytes;
    const uint32_t wholeBytes = n & ~3u;
    const uint32_t tail = n - wholeBytes;
    // The guest word that holds the last 1 to 3 bytes keeps its other bytes.
    const uint32_t keptWord = tail != 0 ? loadWord(destination + wholeBytes) : 0;
    nativeTarget->copyToRAM(rowStart, rowEnd, width, siz, destination);
    for (uint32_t i = 0; i < wholeBytes; i += 4) {
        storeWord(destination + i, __builtin_bswap32(loadWord(destination + i)));
    }
    if (tail != 0) {
        uint8_t copied[3];
        std::memcpy(copied, destination + wholeBytes, tail);
        uint8_t word[4];
        std::memcpy(word, &keptWord, 4);
        for (uint32_t i = 0; i < tail; i++) {
            // With a tail of 2, the copied bytes land in word[3] and word[2]. word[0] and word[1]
            // keep what was saved before the read-back overwrote that word.
            word[i ^ 3] = copied[i];
        }
        std::memcpy(destination + wholeBytes, word, 4);
    }
}

// Finds the image through its own address, and unlike the overload taking dst it accepts an
// unaligned start and cuts the copy off at rdramSize.
void Framebuffer::copyNativeToRAM(uint8_t *rdram, uint32_t rdramSize, uint32_t width, uint32_t rowStart, uint32_t rowEnd) {
    if (rowEnd <= rowStart) {
        return;
    }
    const uint64_t rowBytes = (uint64_t(width) << siz) >> 1;
    const uint64_t first = uint64_t(address) + rowBytes * rowStart;
    if (first >= rdramSize) {
        return;
    }
    const uint64_t n = std::min<uint64_t>((rowEnd - rowStart) * rowBytes, rdramSize - first);
    // Sized for all requested rows even when n was cut short, because copyToRAM is asked for all
    // of them.
    std::vector<uint8_t> rows((rowEnd - rowStart) * rowBytes);
    // Rows the read-back does not hold keep what guest memory has.
    swapGuestBytes(rdram, first, n, rows.data(), true);
    nativeTarget->copyToRAM(rowStart, rowEnd, width, siz, rows.data());
    swapGuestBytes(rdram, first, n, rows.data(), false);
}

} // namespace Gleam
