// Texture keys against libxxhash's one-shot XXH3-64 of byte strings the tests assemble, and the
// queueing of uploads once per key.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <random>

#include "gleam_texture_manager.hpp"
#include "recorder_fixture.hpp"

using namespace Gleam;

namespace {

using Bytes = std::vector<uint8_t>;

void append(Bytes &out, const uint8_t *from, size_t size) { out.insert(out.end(), from, from + size); }

// Lowest byte first whatever the host's byte order: the 16-bit value 0x1234 becomes 34 12.
template <typename T> void appendLittleEndian(Bytes &out, T value) {
    for (size_t i = 0; i < sizeof(T); i++) {
        out.push_back(uint8_t(uint64_t(value) >> (8 * i)));
    }
}

void appendTrailer(Bytes &out, uint16_t width, uint16_t height, uint32_t tlut, const LoadTile &tile) {
    appendLittleEndian<uint16_t>(out, width);
    appendLittleEndian<uint16_t>(out, height);
    appendLittleEndian<uint32_t>(out, tlut);
    appendLittleEndian<uint16_t>(out, tile.line);
    out.push_back(tile.siz);
    out.push_back(tile.fmt);
}

uint64_t oneShot(const Bytes &bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

// The C++ standard fixes the output of mt19937 for a given seed, so each test sees the same bytes
// on every platform and a failure can be repeated.
std::array<uint8_t, 4096> randomTMEM(uint32_t seed) {
    std::mt19937 random(seed);
    std::array<uint8_t, 4096> tmem;
    for (uint8_t &b : tmem) {
        b = uint8_t(random());
    }
    return tmem;
}

// Line and tmem count 8-byte TMEM words: a line of 2 is 16 bytes and a tmem of 8 is byte 64.
// Fields not named here keep their defaults.
LoadTile tileOf(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette = 0) {
    LoadTile tile;
    tile.fmt = fmt;
    tile.siz = siz;
    tile.line = line;
    tile.tmem = tmem;
    tile.palette = palette;
    return tile;
}

} // namespace

TEST(TextureKeys, ACI4TileHashesItsTexelsAndTheEntriesTheyUse) {
    std::array<uint8_t, 4096> tmem = randomTMEM(1);
    // 32x4 texels, 16 bytes a row, rows adjacent: texels use entries 1, 3 and 7 only.
    const LoadTile tile = tileOf(2, 0, 2, 8, 2);
    const uint8_t nibbles[3] = {1, 3, 7};
    // The low digit steps through 1, 3, 7 with each byte and the high digit with every third, so
    // byte 0 is 0x11, byte 1 is 0x13 and byte 3 is 0x31. All nine pairs occur within the 64 bytes.
    for (uint32_t k = 0; k < 64; k++) {
        tmem[64 + k] = uint8_t(nibbles[k % 3] | (nibbles[(k / 3) % 3] << 4));
    }
    Bytes expected;
    append(expected, tmem.data() + 64, 64);
    // Palettes begin at byte 2048, and each has 16 entries of 8 bytes, 128 in all. Palette 2 is at
    // 2304 and its entry 3 at 2328.
    const uint32_t palette = 2048 + 2 * 128;
    // Each used entry is hashed once, in ascending order and after the texels, however many texels
    // name it.
    for (uint32_t e : {1u, 3u, 7u}) {
        append(expected, tmem.data() + palette + 8 * e, 8);
    }
    appendTrailer(expected, 32, 4, 0x8000, tile);
    const uint64_t v5 = TMEMHasher::hash(tmem.data(), tile, 32, 4, 0x8000, 5);
    EXPECT_EQ(v5, oneShot(expected));

    // An entry the texels never use keeps the key in version 5 and changes it in version 4.
    const uint64_t v4 = TMEMHasher::hash(tmem.data(), tile, 32, 4, 0x8000, 4);
    // Flipping all bits of one byte changes it whatever the random value was. Entry 5 is unused
    // and entry 3, changed further down, is used.
    tmem[palette + 8 * 5] ^= 0xFF;
    EXPECT_EQ(TMEMHasher::hash(tmem.data(), tile, 32, 4, 0x8000, 5), v5);
    EXPECT_NE(TMEMHasher::hash(tmem.data(), tile, 32, 4, 0x8000, 4), v4);
    tmem[palette + 8 * 3] ^= 0xFF;
    EXPECT_NE(TMEMHasher::hash(tmem.data(), tile, 32, 4, 0x8000, 5), v5);
}

// A table of tiles with the TMEM ranges their key must cover. The expected key is the hash of
// those ranges joined in order and followed by the trailer, so the order of the ranges matters,
// but not whether adjacent bytes are listed as one range or several.
TEST(TextureKeys, RangesByVersion) {
    const std::array<uint8_t, 4096> tmem = randomTMEM(2);
    struct Range {
        uint32_t start, size;
    };
    struct Case {
        const char *name;
        LoadTile tile;
        uint16_t width, height;
        uint32_t tlut;
        uint32_t version;
        std::vector<Range> ranges;
    };
    // Rows of 32 bytes that start 64 bytes apart, so the 32 bytes after each row are left out.
    // Version 1 instead takes them in, up to the end of the last row: 32 + 64 * 31 = 2016 bytes.
    std::vector<Range> rows32;
    for (uint32_t i = 0; i < 32; i++) {
        rows32.push_back({64 + i * 64, 32});
    }
    // A palette texture of 2,300 bytes from TMEM byte 2000, its palette the upper 2 KiB.
    const std::vector<Range> palette8 = {{2048, 2048}};
    // Takes the first list by value so that the palette's range can be added behind the texels,
    // the order in which they are hashed.
    auto with = [](std::vector<Range> a, const std::vector<Range> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // In the wrapping cases 2300 bytes start at 2000. Version 2 reads 2096 to the end of TMEM and
    // the other 204 from byte 0. Version 3 keeps a palette texture in the lower 2048 bytes: 48 up
    // to the palette area, then 2000 from byte 0, where the count stops. Without a palette the
    // limit is 4096: 96 + 4000. The one-texel case reads its second row at 8 + 4 because of the
    // odd-row rule tested next. A 32-bit texture has half of each texel 2048 bytes higher, and the
    // lower half's rows all come first.
    const std::vector<Case> cases = {
        {"32x32 8-bit, line 4: one range", tileOf(4, 1, 4, 8), 32, 32, 0, 5, {{64, 1024}}},
        {"32x32 8-bit, line 8: row by row", tileOf(4, 1, 8, 8), 32, 32, 0, 2, rows32},
        {"32x32 8-bit, line 8, version 1: one range with the gaps", tileOf(4, 1, 8, 8), 32, 32, 0, 1, {{64, 32 + 64 * 31}}},
        {"1 texel of 4 bits: one byte a row", tileOf(4, 0, 1, 0), 1, 2, 0, 5, {{0, 1}, {8 + 4, 1}}},
        {"a wrap in version 2", tileOf(2, 1, 0, 250), 2300, 1, 0x8000, 2, with({{2000, 2096}, {0, 204}}, palette8)},
        {"a wrap in version 3", tileOf(2, 1, 0, 250), 2300, 1, 0x8000, 3, with({{2000, 48}, {0, 2000}}, palette8)},
        {"more than the area", tileOf(4, 1, 0, 500), 8192, 1, 0, 5, {{4000, 96}, {0, 4000}}},
        {"RGBA32: both halves", tileOf(0, 3, 2, 4), 4, 2, 0, 5, {{32, 8}, {48, 8}, {2048 + 32, 8}, {2048 + 48, 8}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes expected;
        for (const Range &r : c.ranges) {
            append(expected, tmem.data() + r.start, r.size);
        }
        appendTrailer(expected, c.width, c.height, c.tlut, c.tile);
        EXPECT_EQ(TMEMHasher::hash(tmem.data(), c.tile, c.width, c.height, c.tlut, c.version), oneShot(expected));
    }
}

TEST(TextureKeys, OddRowTailsFromVersion4) {
    const std::array<uint8_t, 4096> tmem = randomTMEM(3);
    // Row 1's bytes from its start in version 4.
    struct Tail {
        uint16_t width;
        uint32_t rowBytes;
        // Offset and byte count of each piece, counted from the start of row 1.
        std::vector<std::pair<uint32_t, uint32_t>> odd;
    };
    // 16-bit rows of 2, 4 and 6 bytes, one 8-byte TMEM word apart (line 1).
    const std::vector<Tail> tails = {{1, 2, {{4, 2}}}, {2, 4, {{4, 4}}}, {3, 6, {{0, 2}, {4, 4}}}, {5, 10, {{0, 8}, {12, 2}}}};
    // Odd rows lie in TMEM with the two 4-byte halves of each 8-byte word swapped. Whole words
    // hold the same bytes either way, but a shorter tail doesn't: from version 4 its byte i is
    // taken from i ^ 4. For 6 bytes, 0-3 are at 4-7 and 4-5 at 0-1, hashed in memory order as {0,
    // 2}, {4, 4}. For 10 bytes the first word stays whole and the last two are at 12.
    for (const Tail &t : tails) {
        SCOPED_TRACE(t.width);
        // Five texels take 10 bytes and need a line of two words. The other widths fit in one.
        const LoadTile tile = tileOf(0, 2, t.width == 5 ? 2 : 1, 16);
        const uint32_t stride = tile.line * 8;
        for (uint32_t version : {3u, 4u}) {
            Bytes expected;
            append(expected, tmem.data() + 128, t.rowBytes);
            if (version == 4) {
                for (const auto &[offset, size] : t.odd) {
                    append(expected, tmem.data() + 128 + stride + offset, size);
                }
            } else {
                append(expected, tmem.data() + 128 + stride, t.rowBytes);
            }
            appendTrailer(expected, t.width, 2, 0, tile);
            EXPECT_EQ(TMEMHasher::hash(tmem.data(), tile, t.width, 2, 0, version), oneShot(expected)) << version;
        }
    }
}

TEST(TextureKeys, ReplacementAndRawTMEMKeys) {
    Recorder r;
    constexpr uint32_t Address = 0x300000;
    // Multiplying by an odd number modulo 2^32 gives each address a different word, so a key taken
    // from a wrong start or length won't match.
    for (uint32_t a = Address; a < Address + 0x2000; a += 4) {
        r.ram.writeWord(a, a * 2654435761u);
    }
    RDP &rdp = *r.state->rdp;
    // 16-bit, 64 texels a row: rows 2-5, texels 8-39.
    rdp.setTextureImage(0, 2, 64, Address);
    rdp.setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    // Texel 8 of row 2 is 16 + 256 = 272 bytes in. The range is one run up to the end of the last
    // row, with the bytes between the rows included: three strides of 128 and a last row of 7 * 8
    // + 8 = 64 bytes, 448 in all.
    const uint32_t start = Address + 8 * 2 + 128 * 2;
    const uint32_t length = 128 * 3 + (31 >> 2) * 8 + 8;
    Bytes expected;
    append(expected, r.ram.data() + start, length);
    expected.push_back(2);
    expected.push_back(0);
    appendLittleEndian<uint16_t>(expected, 0x1234);
    appendLittleEndian<uint16_t>(expected, 0xABCD);
    uint64_t hash = 0;
    // The key is returned even when no replacement has it. Once the key is in the set, the same
    // call answers true.
    EXPECT_FALSE(rdp.loadTileReplacementCheck(7, 8 << 2, 2 << 2, 39 << 2, 5 << 2, 2, 0, 0x1234, 0xABCD, hash));
    EXPECT_EQ(hash, oneShot(expected));
    r.state->textureUploadRecorder.replacements.insert(hash);
    EXPECT_TRUE(rdp.loadTileReplacementCheck(7, 8 << 2, 2 << 2, 39 << 2, 5 << 2, 2, 0, 0x1234, 0xABCD, hash));
    hash = 7;
    // The left edge 9 is beyond the right edge 8, so there is nothing to hash and the caller's
    // value, here 7, must stay as it was.
    EXPECT_FALSE(rdp.loadTileReplacementCheck(7, 9, 0, 8, 0, 2, 0, 0, 0, hash));
    EXPECT_EQ(hash, 7u);

    // Raw TMEM: bytes, offset and size; a range past the end of TMEM is clipped. The texture holds
    // the bytes the key covers (a palette's from its first entry).
    rdp.tmem = randomTMEM(4);
    struct Case {
        uint16_t offset, size;
        uint32_t hashed;
    };
    // The last case starts at 0xF80 and asks for 0x100 bytes, but TMEM ends at 0x1000, so 0x80 are
    // hashed. The key still ends with the size asked for, not the clipped one.
    for (const Case &c : {Case{0x100, 0x80, 0x80}, Case{0, 4096, 4096}, Case{0x800 + 15 * 0x80, 0x100, 0x80}}) {
        SCOPED_TRACE(c.offset);
        Bytes raw;
        append(raw, rdp.tmem.data() + c.offset, c.hashed);
        appendLittleEndian<uint16_t>(raw, c.offset);
        appendLittleEndian<uint16_t>(raw, c.size);
        EXPECT_EQ(r.state->textureManager.uploadTMEM(r.state.get(), LoadTile{}, r.state->textureQueue, 1, c.offset, c.size, 8, 8, 0), oneShot(raw));
        const std::vector<uint8_t> &queued = r.state->textureUploadRecorder.uploads.back().bytes;
        // With both ends given for both ranges the lengths must agree as well, so surplus queued
        // bytes would fail.
        EXPECT_TRUE(std::equal(queued.begin(), queued.end(), rdp.tmem.begin() + c.offset, rdp.tmem.begin() + c.offset + c.hashed));
    }
}

TEST(TextureKeys, EachKeyIsQueuedOnce) {
    Recorder r;
    TextureManager &manager = r.state->textureManager;
    TextureUploadRecorder &queue = r.state->textureUploadRecorder;
    r.state->rdp->tmem = randomTMEM(5);
    const LoadTile tile = tileOf(0, 2, 4, 0);
    const uint64_t key = manager.uploadTexture(r.state.get(), tile, &queue, 3, 16, 16, 0);
    EXPECT_EQ(key, TMEMHasher::hash(r.state->rdp->tmem.data(), tile, 16, 16, 0, 5));
    // The queue holds its own copy of TMEM.
    const std::array<uint8_t, 4096> before = r.state->rdp->tmem;
    // Clearing TMEM after the first upload would show in the queued bytes if the queue only
    // referred to it. It also gives a new key, which makes the second entry.
    r.state->rdp->tmem.fill(0);
    EXPECT_EQ(manager.uploadTexture(r.state.get(), tile, &queue, 4, 16, 16, 0), TMEMHasher::hash(r.state->rdp->tmem.data(), tile, 16, 16, 0, 5));
    r.state->rdp->tmem = before;
    // With the old contents back the key is a known one, so this third call adds nothing and the
    // queue stays at two.
    manager.uploadTexture(r.state.get(), tile, &queue, 5, 16, 16, 0);
    ASSERT_EQ(queue.uploads.size(), 2u);
    EXPECT_EQ(queue.uploads[0].hash, key);
    EXPECT_EQ(queue.uploads[0].creationFrame, 3u);
    EXPECT_TRUE(queue.uploads[0].decodeTMEM);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), queue.uploads[0].bytes.begin(), queue.uploads[0].bytes.end()));

    // Forgetting a key lets the same texture be queued again, although its earlier entry is still
    // in the queue.
    manager.removeHashes({key});
    manager.uploadTexture(r.state.get(), tile, &queue, 6, 16, 16, 0);
    ASSERT_EQ(queue.uploads.size(), 3u);
    EXPECT_EQ(queue.uploads[2].hash, key);

    // Raw TMEM uploads: no decoding, no tile; empty slots: no bytes.
    const uint64_t raw = manager.uploadTMEM(r.state.get(), tile, &queue, 7, 0, 4096, 16, 16, 0x8000);
    // Both calls pass the same key 0x1234, so only the first is queued: three textures, one raw
    // upload and one empty slot make five.
    manager.uploadEmpty(r.state.get(), &queue, 8, 32, 32, 0x1234);
    manager.uploadEmpty(r.state.get(), &queue, 9, 32, 32, 0x1234);
    ASSERT_EQ(queue.uploads.size(), 5u);
    EXPECT_EQ(queue.uploads[3].hash, raw);
    EXPECT_FALSE(queue.uploads[3].decodeTMEM);
    // The palette mode 0x8000 passed to the raw upload is not kept, as its bytes are not decoded
    // as a tile.
    EXPECT_EQ(queue.uploads[3].tlut, 0u);
    EXPECT_EQ(queue.uploads[3].bytes.size(), 4096u);
    EXPECT_TRUE(queue.uploads[4].bytes.empty());
    EXPECT_EQ(queue.uploads[4].width, 32);
}
