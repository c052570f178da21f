/*
 * Builds low mip cache files in memory and checks what the parser makes of them. Record specs are
 * turned into bytes, a test may then damage a field or cut the buffer, and parseLowMipCache either
 * fills a list of records whose mip offsets point into that same buffer or returns false with a
 * reason. The tests pin down the exact offsets of a good file, the refusal of a whole file for one
 * bad record, and the alignment of mips for the formats that are accepted. Each test builds its
 * own bytes, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "gleam_low_mip_cache.hpp"
#include "gleam_texture_upload.hpp"
#include "pipeline_test_support.hpp"

namespace Gleam::test {
namespace {

// Records are appended back to back, so a record's start depends on the length of those before it.
// The tests rely on this when they expect the second record at byte 4096.
std::vector<uint8_t> fileOf(const std::vector<LowMipRecordSpec> &specs) {
    std::vector<uint8_t> file;
    for (const LowMipRecordSpec &spec : specs) appendLowMipRecord(file, spec);
    return file;
}

TEST(LowMipCache, ReadsMipsAt512ByteOffsets) {
    const std::vector<uint8_t> file = fileOf({bc1LowMipRecord("textures\\ui\\a12345.dds"), bc1LowMipRecord("b.dds")});
    std::vector<LowMipCacheRecord> records;
    std::string reason;
    ASSERT_TRUE(parseLowMipCache(file.data(), file.size(), 0, records, &reason)) << reason;
    ASSERT_EQ(records.size(), 2u);
    const LowMipCacheRecord &first = records[0];
    EXPECT_EQ(first.path, "textures/ui/a12345.dds");
    EXPECT_EQ(first.format, RenderFormat::BC1_UNORM);
    ASSERT_EQ(first.mips.size(), 3u);
    // The mips take 2048, 1024 and 512 bytes: 512 + 2048 = 2560, + 1024 = 3584, + 512 = 4096.
    // memorySize leaves out the 512 bytes before the first mip, 4096 - 512 = 3584.
    EXPECT_EQ(first.mips[0].offset, 512u);
    EXPECT_EQ(first.mips[1].offset, 2560u);
    EXPECT_EQ(first.mips[2].offset, 3584u);
    EXPECT_EQ(first.mips[2].offset + first.mips[2].size, 4096u);
    EXPECT_EQ(first.memorySize, 3584u);
    // rowWidth follows the stored row pitch and not the mip's width: the last mip is 16 texels
    // wide and still has rows of 128. In BC1, with 8 bytes per 4 texels, that is 256 bytes.
    for (const LowMipCacheMip &mip : first.mips) EXPECT_EQ(mip.rowWidth, 128u);
    EXPECT_EQ(first.mips[2].width, 16u);
    EXPECT_EQ(first.mips[2].height, 8u);
    // The second record starts right where the first ends.
    EXPECT_EQ(records[1].mips[0].offset, 4608u);

    // A file of zero bytes is valid and holds no records. The list still has two entries from the
    // parse above, so this also checks that the parser empties it.
    EXPECT_TRUE(parseLowMipCache(file.data(), 0, 0, records));
    EXPECT_TRUE(records.empty());
}

TEST(LowMipCache, ABadRecordFailsTheWholeFile) {
    // Puts the changed record behind a good one, so a failure must come from a record that is not
    // the first and has to name its offset.
    auto with = [](auto change) {
        LowMipRecordSpec spec = bc1LowMipRecord("b.dds");
        change(spec);
        return fileOf({bc1LowMipRecord("a.dds"), spec});
    };
    // One 8x8 mip of whole rows of the format's texels.
    auto oneMipOf = [&](uint32_t dxgiFormat, uint32_t texelBytes) {
        // Pitch and size agree with the 8x8 size, for example 64 and 512 bytes at 8 bytes a texel,
        // so the format is the only thing left to refuse.
        return with([=](LowMipRecordSpec &s) {
            s.dxgiFormat = dxgiFormat;
            s.width = s.height = 8;
            s.rowPitches = {8 * texelBytes};
            s.mipSizes = {64 * texelBytes};
        });
    };
    std::vector<uint8_t> wrongMagic = fileOf({bc1LowMipRecord("a.dds"), bc1LowMipRecord("b.dds")});
    // Byte 4096 is the first byte of the second record, as the first record fills 4096 bytes.
    wrongMagic[4096] = 'X';
    struct Row {
        const char *name;
        std::vector<uint8_t> file;
        const char *reason;
    };
    const Row rows[] = {
        {"version 4", with([](LowMipRecordSpec &s) { s.version = 4; }), "version 4"},
        {"wrong magic", wrongMagic, "magic"},
        {"format 0", with([](LowMipRecordSpec &s) { s.dxgiFormat = 0; }), "format 0"},
        {"sRGB format", with([](LowMipRecordSpec &s) { s.dxgiFormat = 29; }), "format 29"},
        // Formats the device cannot make a sampled colour texture of.
        {"R32G32_UINT", oneMipOf(17, 8), "format 17"},
        {"R32G32_SINT", oneMipOf(18, 8), "format 18"},
        {"D32_FLOAT", oneMipOf(40, 4), "format 40"},
        {"D16_UNORM", oneMipOf(55, 2), "format 55"},
        {"zero width", with([](LowMipRecordSpec &s) { s.width = 0; }), "zero size"},
        {"huge size", with([](LowMipRecordSpec &s) { s.width = 1u << 30; }), "larger"},
        {"absurd mip count", with([](LowMipRecordSpec &s) {
             // Both lists get the same length, so the count of 40 is what is wrong with the
             // record.
             s.mipSizes.assign(40, 512);
             s.rowPitches.assign(40, 256);
         }),
         "mip count"},
        {"no mips", with([](LowMipRecordSpec &s) { s.mipSizes.clear(), s.rowPitches.clear(); }), "mip count"},
        {"pitch below the row", with([](LowMipRecordSpec &s) { s.rowPitches[0] = 64; }), "rows"},
        {"rows beyond the mip", with([](LowMipRecordSpec &s) { s.mipSizes[1] = 1000; }), "rows"},
    };
    for (const Row &row : rows) {
        std::vector<LowMipCacheRecord> records;
        std::string reason;
        EXPECT_FALSE(parseLowMipCache(row.file.data(), row.file.size(), 0, records, &reason)) << row.name;
        EXPECT_NE(reason.find(row.reason), std::string::npos) << row.name << ": " << reason;
        // The reason must name the record as well as the cause: 4096 is where the changed second
        // record starts.
        EXPECT_NE(reason.find("offset 4096"), std::string::npos) << row.name << ": " << reason;
    }

    // Every cut through a file, and a huge path length, fail without reading past the end.
    const std::vector<uint8_t> file = fileOf({bc1LowMipRecord("a.dds")});
    // Starts at 1 because an empty file parses successfully. Each cut is copied into a vector of
    // its own size, so a read past the end would leave the allocation and not land in the rest of
    // the file.
    for (size_t size = 1; size < file.size(); size++) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + ptrdiff_t(size));
        std::vector<LowMipCacheRecord> records;
        EXPECT_FALSE(parseLowMipCache(cut.data(), cut.size(), 0, records)) << size;
    }
    std::vector<uint8_t> hugePath = file;
    setU32(hugePath, 24, 0xFFFFFFF0);
    std::vector<LowMipCacheRecord> records;
    EXPECT_FALSE(parseLowMipCache(hugePath.data(), hugePath.size(), 0, records));
    std::vector<uint8_t> hugeMip = file;
    // Near the top of 32 bits, where a sum kept in 32 bits would wrap: 512 + 0xFFFFFF00 gives 256,
    // which would seem to lie inside the file.
    setU32(hugeMip, 28, 0xFFFFFF00);
    EXPECT_FALSE(parseLowMipCache(hugeMip.data(), hugeMip.size(), 0, records));
}

// The copies start at the mips' offsets in the file, which must be whole texels (or blocks) of the
// record's format: a record of any format is refused or has such offsets, and the copy's rows lie
// in its mip.
TEST(LowMipCache, EveryAcceptedFormatStartsItsMipsAtWholeTexels) {
    int accepted = 0;
    for (uint32_t dxgi = 1; dxgi < 100; dxgi++) {
        const RenderFormat format = toRenderFormat(dxgi);
        const uint32_t block = isBlockCompressedFormat(format) ? 4 : 1;
        const uint32_t size = RenderFormatSize(format);
        LowMipRecordSpec written;
        written.dxgiFormat = dxgi;
        written.width = 16;
        written.height = 8;
        written.path = "a.dds";
        for (uint32_t i = 0; i < 3; i++) {
            // Sizes count blocks and never drop below one. In BC1 the mips are 4x2, 2x1 and 1x1
            // blocks of 8 bytes, so 64, 16 and 8 bytes; without the max the last mip would have no
            // rows.
            const uint32_t pitch = std::max((16u >> i) / block, 1u) * size;
            written.rowPitches.push_back(pitch);
            written.mipSizes.push_back(pitch * std::max((8u >> i) / block, 1u));
        }
        std::vector<uint8_t> file;
        appendLowMipRecord(file, written);
        appendLowMipRecord(file, written);
        std::vector<LowMipCacheRecord> records;
        // A refused format is a valid outcome. Skipping it here also keeps the modulo below to
        // formats the parser accepted.
        if (!parseLowMipCache(file.data(), file.size(), 0, records)) continue;
        accepted++;
        for (const LowMipCacheRecord &record : records) {
            for (const LowMipCacheMip &mip : record.mips) {
                EXPECT_EQ(mip.offset % size, 0u) << "DXGI format " << dxgi;
                // Height is rounded up to whole block rows, so a BC1 mip 2 texels high still
                // counts one row. The 64-bit product cannot wrap and pass by accident.
                EXPECT_LE(uint64_t(mip.rowWidth) / block * size * ((mip.height + block - 1) / block), mip.size) << "DXGI format " << dxgi;
            }
        }
    }
    // Without a lower bound the loop would also pass if the parser refused every format.
    EXPECT_GT(accepted, 40);
}

} // namespace
} // namespace Gleam::test
