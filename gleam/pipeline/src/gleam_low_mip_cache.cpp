/*
 * Parses a buffer of back-to-back records, each a fixed header, a table of mip sizes, a table of
 * row pitches, a path and then the aligned mip data. Each length is checked against the bytes that
 * remain before it is used, and the first bad record ends the parse with a reason. Mip data is not
 * copied: the results hold offsets from the start of the buffer, which the caller needs to keep
 * for the later copy.
 */
#include "gleam_low_mip_cache.hpp"

#include <algorithm>

#include "gleam_texture_upload.hpp"

namespace Gleam {

namespace {

// Seven 32-bit fields: magic, version, width, height, format, mip count and path length.
constexpr uint64_t RecordHeaderSize = 28;

// Reads little-endian bytes one at a time, so neither host byte order nor alignment matters: 01 02
// 00 00 gives 513.
uint32_t readU32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool fail(std::string *failureReason, uint64_t offset, const std::string &reason) {
    if (failureReason != nullptr) *failureReason = "record at offset " + std::to_string(offset) + ": " + reason;
    return false;
}

} // namespace

// Empty input succeeds with no records. On failure, records parsed before the bad one remain in
// the list, so the return value must be checked.
bool parseLowMipCache(const uint8_t *data, size_t size, uint32_t maxTextureSize, std::vector<LowMipCacheRecord> &records,
                      std::string *failureReason) {
    records.clear();
    const uint32_t limit = maxTextureSize == 0 ? DefaultMaxTextureSize : maxTextureSize;
    uint64_t offset = 0;
    while (offset < size) {
        const uint64_t start = offset;
        if (size - offset < RecordHeaderSize) return fail(failureReason, start, "header runs past the end of the file");
        const uint8_t *h = data + offset;
        if (readU32(h) != LowMipCacheMagic) return fail(failureReason, start, "wrong magic");
        const uint32_t version = readU32(h + 4);
        if (version > LowMipCacheMaxVersion) return fail(failureReason, start, "unsupported version " + std::to_string(version));

        LowMipCacheRecord record;
        record.width = readU32(h + 8);
        record.height = readU32(h + 12);
        const uint32_t dxgiFormat = readU32(h + 16);
        const uint32_t mipCount = readU32(h + 20);
        const uint32_t pathLength = readU32(h + 24);
        record.format = toRenderFormat(dxgiFormat);
        if (record.width == 0 || record.height == 0) return fail(failureReason, start, "zero size");
        if (record.width > limit || record.height > limit) return fail(failureReason, start, "larger than the device allows");
        if (!isReplacementFormat(record.format)) return fail(failureReason, start, "unsupported DXGI format " + std::to_string(dxgiFormat));
        if (mipCount == 0 || mipCount > maxMipCount(record.width, record.height)) {
            return fail(failureReason, start, "bad mip count " + std::to_string(mipCount));
        }
        offset += RecordHeaderSize;
        const uint64_t arraysSize = uint64_t(mipCount) * 8;
        // The sum is 64-bit, so a huge path length cannot wrap it and pass the test.
        if (size - offset < arraysSize + pathLength) return fail(failureReason, start, "mip table or path runs past the end of the file");
        const uint8_t *sizes = data + offset;
        const uint8_t *pitches = sizes + uint64_t(mipCount) * 4;
        offset += arraysSize;
        record.path.assign(reinterpret_cast<const char *>(data + offset), pathLength);
        std::replace(record.path.begin(), record.path.end(), '\\', '/');
        offset += pathLength;

        const uint32_t elementSize = RenderFormatSize(record.format);
        const uint32_t blocks = isBlockCompressedFormat(record.format) ? 4 : 1;
        for (uint32_t i = 0; i < mipCount; i++) {
            LowMipCacheMip mip;
            mip.width = std::max(record.width >> i, 1u);
            mip.height = std::max(record.height >> i, 1u);
            mip.size = readU32(sizes + uint64_t(i) * 4);
            mip.rowPitch = readU32(pitches + uint64_t(i) * 4);
            offset = alignUp(offset, TextureMipAlignment);
            // Aligning can move the offset past the end, so that is tested first; otherwise the
            // unsigned subtraction would wrap to a huge remainder.
            if (offset > size || size - offset < mip.size) return fail(failureReason, start, "mip " + std::to_string(i) + " runs past the end of the file");
            mip.offset = offset;
            offset += mip.size;

            // The copy reads whole rows of rowWidth texels: they must cover the mip and lie in its bytes.
            const uint64_t rowLength = (uint64_t(mip.rowPitch) + elementSize - 1) / elementSize;
            const uint64_t blockRows = (uint64_t(mip.height) + blocks - 1) / blocks;
            const uint64_t blockColumns = (uint64_t(mip.width) + blocks - 1) / blocks;
            if (rowLength < blockColumns || rowLength * elementSize * blockRows > mip.size) {
                return fail(failureReason, start, "mip " + std::to_string(i) + " rows do not fit its bytes");
            }
            mip.rowWidth = uint32_t(rowLength * blocks);
            record.memorySize += mip.size;
            record.mips.push_back(mip);
        }
        records.push_back(std::move(record));
    }
    return true;
}

} // namespace Gleam
