/*
 * Checks how DDS, raw RGBA32 and PNG data is turned into texture data. A DDS file goes through
 * planDDSUpload, which either fills a TextureUploadPlan or gives a reason; raw pixels get their
 * plan from planRGBA32Upload. The plan must exist first, because its bufferSize sizes the buffer
 * that fillUploadBuffer then fills row by row from the source bytes. The layout checks rest on
 * rows padded to 256 bytes and mips starting at multiples of 512. PNG data takes a separate path
 * through decodePNG, which yields plain RGBA pixels with no such padding, and is finally tried in
 * child processes with limited address space.
 */
#include <gtest/gtest.h>

#include "gleam_texture_upload.hpp"
#include "pipeline_test_support.hpp"

namespace Gleam::test {
namespace {

// A row of 100 texels is 400 bytes and is padded to 512, so 50 rows take 25600 bytes. rowWidth is
// that padded row counted in texels, 512 / 4 = 128, not the image's width.
TEST(TextureUpload, RGBA32RowsArePaddedTo256Bytes) {
    const TextureUploadPlan wide = planRGBA32Upload(100, 50, 400);
    EXPECT_EQ(wide.mips[0].paddedRowBytes, 512u);
    EXPECT_EQ(wide.bufferSize, 25600u);
    EXPECT_EQ(wide.mips[0].rowWidth, 128u);

    // Rows already aligned are copied in one piece.
    const TextureUploadPlan aligned = planRGBA32Upload(64, 64, 256);
    // 64 texels of 4 bytes are exactly 256, so no padding is added: 64 * 256 = 16384.
    EXPECT_EQ(aligned.bufferSize, 16384u);
    EXPECT_EQ(aligned.mips[0].rowBytes, aligned.mips[0].paddedRowBytes);

    std::vector<uint8_t> pixels = patternBytes(400 * 50, 1);
    // The 0xEE fill makes untouched bytes visible: a zero found after a row's 400 bytes must have
    // been written by fillUploadBuffer.
    std::vector<uint8_t> buffer(wide.bufferSize, 0xEE);
    fillUploadBuffer(wide, pixels.data(), buffer.data());
    for (uint32_t row = 0; row < 50; row++) {
        ASSERT_EQ(std::memcmp(buffer.data() + row * 512, pixels.data() + row * 400, 400), 0) << "row " << row;
        EXPECT_EQ(buffer[row * 512 + 400], 0) << "padding of row " << row;
    }
}

TEST(TextureUpload, BlockCompressedSizesAlignToWholeBlocks) {
    // 6x6 BC1: 2x2 blocks of 8 bytes.
    const std::vector<uint8_t> bc1 = buildDDS(6, 6, 1, "DXT1", 0, patternBytes(32, 2));
    // The 6x6 image is planned as 8x8, the next whole number of 4x4 blocks. Two blocks of 8 bytes
    // make a 16-byte row, padded to 256, and two such rows make 512. In texels the padded row
    // holds 256 / 8 = 32 blocks of 4, hence a rowWidth of 128.
    TextureUploadPlan plan;
    std::string reason;
    ASSERT_TRUE(planDDSUpload(bc1.data(), bc1.size(), 0, plan, &reason)) << reason;
    EXPECT_EQ(plan.format, RenderFormat::BC1_UNORM);
    EXPECT_EQ(plan.width, 8u);
    EXPECT_EQ(plan.height, 8u);
    EXPECT_EQ(plan.mips[0].rowBytes, 16u);
    EXPECT_EQ(plan.mips[0].paddedRowBytes, 256u);
    EXPECT_EQ(plan.mips[0].rows, 2u);
    EXPECT_EQ(plan.bufferSize, 512u);
    EXPECT_EQ(plan.mips[0].rowWidth, 128u);

    std::vector<uint8_t> buffer(plan.bufferSize);
    fillUploadBuffer(plan, bc1.data(), buffer.data());
    // The block data starts after the 128-byte header, so the second block row lies at 128 + 16 =
    // 144 in the file but at 256 in the buffer.
    EXPECT_EQ(std::memcmp(buffer.data(), bc1.data() + 128, 16), 0);
    EXPECT_EQ(std::memcmp(buffer.data() + 256, bc1.data() + 144, 16), 0);
}

TEST(TextureUpload, MipChainsStartAt512ByteBoundaries) {
    // 256x256 BC3, 9 mips: 64x64 blocks of 16 bytes down to one block.
    uint64_t dataSize = 0;
    for (uint32_t j = 0; j < 9; j++) {
        // A mip smaller than a block still takes a whole one, so the 2x2 and 1x1 mips count as one
        // block each, like the 4x4 mip.
        const uint64_t blocks = std::max(256u >> j, 4u) / 4;
        dataSize += blocks * blocks * 16;
    }
    const std::vector<uint8_t> bc3 = buildDDS(256, 256, 9, "DXT5", 0, patternBytes(dataSize, 3));
    TextureUploadPlan plan;
    ASSERT_TRUE(planDDSUpload(bc3.data(), bc3.size(), 0, plan));
    ASSERT_EQ(plan.mips.size(), 9u);
    // The two offsets run separately because the file packs its mips tightly while the buffer pads
    // them. Mip 0 has 64 rows of 1024 bytes, so mip 1 starts at 65536 in the buffer and at 128 +
    // 65536 in the file.
    uint64_t expectedOffset = 0, sourceOffset = 128;
    for (uint32_t j = 0; j < 9; j++) {
        const TextureMipUpload &mip = plan.mips[j];
        const uint64_t blocks = std::max(256u >> j, 4u) / 4;
        EXPECT_EQ(mip.bufferOffset, expectedOffset) << "mip " << j;
        EXPECT_EQ(mip.bufferOffset % 512, 0u) << "mip " << j;
        EXPECT_EQ(mip.width, std::max(256u >> j, 1u)) << "mip " << j;
        EXPECT_EQ(mip.rows, blocks) << "mip " << j;
        EXPECT_EQ(mip.rowBytes, blocks * 16) << "mip " << j;
        EXPECT_EQ(mip.sourceOffset, sourceOffset) << "mip " << j;
        sourceOffset += blocks * blocks * 16;
        // The rounding shows on the small mips: mip 6 starts at 89600 and has one 256-byte row
        // ending at 89856, so mip 7 starts at 90112.
        expectedOffset = alignUp(mip.bufferOffset + mip.paddedRowBytes * mip.rows, 512);
    }
    // The end of the buffer is not rounded up to 512: it stops right after the single 256-byte row
    // of the last mip.
    EXPECT_EQ(plan.bufferSize, plan.mips[8].bufferOffset + 256);
}

TEST(TextureUpload, DecodesTheHeadersImageMagickWrites) {
    struct Row {
        const char *file;
        uint32_t dxgi;
        uint32_t width, height, mips;
    };
    // These are files read from disk rather than ones built by buildDDS, so header decoding is
    // also checked against another writer's output. A 16x16 image has its full chain at 5 mips:
    // 16, 8, 4, 2, 1.
    const Row rows[] = {
        {"dxt1.dds", 71, 8, 8, 1},
        {"dxt5_mips.dds", 77, 16, 16, 5},
        {"bgra.dds", 87, 6, 5, 1},
    };
    for (const Row &row : rows) {
        const std::vector<uint8_t> bytes = fixture(row.file);
        DDSDescriptor dds;
        ASSERT_TRUE(decodeDDSHeader(bytes.data(), bytes.size(), dds)) << row.file;
        EXPECT_EQ(dds.format, row.dxgi) << row.file;
        EXPECT_EQ(dds.width, row.width) << row.file;
        EXPECT_EQ(dds.height, row.height) << row.file;
        EXPECT_EQ(dds.numMips, row.mips) << row.file;
        EXPECT_EQ(dds.headerSize, 128u) << row.file;
        TextureUploadPlan plan;
        std::string reason;
        EXPECT_TRUE(planDDSUpload(bytes.data(), bytes.size(), 0, plan, &reason)) << row.file << ": " << reason;
        // Every shorter file is rejected.
        for (size_t size = 0; size < bytes.size(); size++) {
            // The sizes run from 0 up to one byte short of the whole file, so cuts inside the
            // header and inside the texel data are both covered.
            ASSERT_FALSE(planDDSUpload(bytes.data(), size, 0, plan, &reason)) << row.file << " cut to " << size;
            EXPECT_FALSE(reason.empty());
        }
    }
}

// Each row of the table carries one defect, and part of the expected reason is matched as well, so
// a file refused for some other cause fails the test.
TEST(TextureUpload, RejectsFilesItCannotUploadSoundly) {
    // 4096 bytes are more than the small images that use them need, so those files are not refused
    // merely for being short.
    const std::vector<uint8_t> blocks = patternBytes(4096, 4);
    struct Row {
        const char *name;
        std::vector<uint8_t> file;
        uint32_t limit;
        const char *reason;
    };
    // An otherwise valid 8x8 file whose header size field, at byte 4 after the magic number, is
    // overwritten; the DDS format fixes that field at 124.
    std::vector<uint8_t> wrongSize = buildDDS(8, 8, 1, "DXT1", 0, blocks);
    setU32(wrongSize, 4, 100);
    // A limit of 0 still leaves a bound, since the row with huge sizes is expected to be refused
    // as larger; the row with limit 32 tests a caller's own limit against a width of 64. For the
    // short chain, 64x64 BC1 needs 16 * 16 * 8 = 2048 bytes and gets 2047. An 8x8 image has at
    // most 4 mips, so 5 is one too many.
    const Row rows[] = {
        {"zero width", buildDDS(0, 8, 1, "DXT1", 0, blocks), 0, "zero size"},
        {"zero height", buildDDS(8, 0, 1, "DXT1", 0, blocks), 0, "zero size"},
        {"more mips than the size allows", buildDDS(8, 8, 5, "DXT1", 0, blocks), 0, "mips"},
        {"sRGB R8G8B8A8 has no render format", buildDDS(4, 4, 1, nullptr, 29, blocks), 0, "format 29"},
        {"B8G8R8X8 has no render format", buildDDS(4, 4, 1, nullptr, 88, blocks), 0, "format 88"},
        {"typeless BC7 has no element size", buildDDS(4, 4, 1, nullptr, 97, blocks), 0, "format 97"},
        {"unknown FourCC", buildDDS(4, 4, 1, "ABCD", 0, blocks), 0, "format 0"},
        {"cube map", buildDDS(4, 4, 1, "DXT1", 0, blocks, 0xFE00), 0, "cube"},
        {"DX10 cube map", buildDDS(4, 4, 1, nullptr, 71, blocks, 0, 3, 4), 0, "cube"},
        {"volume", buildDDS(4, 4, 1, "DXT1", 0, blocks, 0x200000), 0, "volume"},
        {"unknown DX10 dimension", buildDDS(4, 4, 1, nullptr, 71, blocks, 0, 7), 0, "dimension"},
        {"beyond the device limit", buildDDS(64, 8, 1, "DXT1", 0, blocks), 32, "larger"},
        {"huge sizes", buildDDS(0xFFFFFFFF, 0xFFFFFFFF, 32, "DXT1", 0, blocks), 0, "larger"},
        {"header size field", wrongSize, 0, "size field"},
        {"short chain", buildDDS(64, 64, 1, "DXT1", 0, patternBytes(2047, 5)), 0, "shorter"},
        // Formats the device cannot make a sampled colour texture of, or whose 12-byte texels fit
        // neither the 256-byte rows nor the 512-byte mip offsets.
        {"R32G32B32_FLOAT", buildDDS(1, 1024, 1, nullptr, 6, patternBytes(12 * 1024, 4)), 0, "format 6"},
        {"R32G32B32_UINT", buildDDS(4, 4, 1, nullptr, 7, blocks), 0, "format 7"},
        {"R32G32_UINT", buildDDS(4, 4, 1, nullptr, 17, blocks), 0, "format 17"},
        {"R32G32_SINT", buildDDS(4, 4, 1, nullptr, 18, blocks), 0, "format 18"},
        {"D32_FLOAT", buildDDS(4, 4, 1, nullptr, 40, blocks), 0, "format 40"},
        {"D16_UNORM", buildDDS(4, 4, 1, nullptr, 55, blocks), 0, "format 55"},
        {"1-D texture of more than one row", buildDDS(16, 16, 1, nullptr, 28, blocks, 0, 2), 0, "1-D texture with a height of 16"},
    };
    for (const Row &row : rows) {
        TextureUploadPlan plan;
        std::string reason;
        EXPECT_FALSE(planDDSUpload(row.file.data(), row.file.size(), row.limit, plan, &reason)) << row.name;
        EXPECT_NE(reason.find(row.reason), std::string::npos) << row.name << ": " << reason;
    }
}

// Sides of 4k + 1 with mips: the file's mips (129 -> 64) are narrower than the block-aligned
// texture's (132 -> 66). Every copy must read whole rows that cover its mip and lie in the buffer.
TEST(TextureUpload, EveryMipCopyCoversItsMipInsideTheBuffer) {
    // The pairs put the odd side in the width, in the height and in both; 6x6 is a small unaligned
    // case and 256x256 one that needs no alignment.
    const std::pair<uint32_t, uint32_t> sizes[] = {{129, 4}, {4, 129}, {1025, 1025}, {5, 130}, {4, 17}, {6, 6}, {256, 256}};
    for (auto [width, height] : sizes) {
        // buildBC3WithMips sets this to the number of mips it wrote, which the plan must match.
        uint32_t mips = 0;
        const std::vector<uint8_t> file = buildBC3WithMips(width, height, mips);
        TextureUploadPlan plan;
        std::string reason;
        ASSERT_TRUE(planDDSUpload(file.data(), file.size(), 0, plan, &reason)) << width << "x" << height << ": " << reason;
        ASSERT_EQ(plan.mips.size(), mips);
        for (uint32_t j = 0; j < mips; j++) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " mip " + std::to_string(j));
            const TextureMipUpload &mip = plan.mips[j];
            // Mip sizes are halved from the plan's aligned size, not from the file's, so 129
            // becomes 132 and mip 1 is 66 texels wide.
            EXPECT_EQ(mip.width, std::max(plan.width >> j, 1u));
            EXPECT_EQ(mip.height, std::max(plan.height >> j, 1u));
            // The file's row keeps its own size: mip 1 of a width of 129 is 64 texels, so 16
            // blocks or 256 bytes.
            EXPECT_EQ(mip.rowBytes, uint64_t(std::max(width >> j, 1u) + 3) / 4 * 16) << "the file's own row";
            EXPECT_GE(mip.rowWidth, mip.width);
            // The padding has to start from the texture's width. For a width of 129, mip 1 needs
            // 17 blocks or 272 bytes to cover 66 texels, so padding the file's 256-byte row alone
            // would leave it one block short.
            EXPECT_GE(mip.paddedRowBytes, uint64_t(mip.width + 3) / 4 * 16);
            EXPECT_LE(mip.rowBytes, mip.paddedRowBytes);
            EXPECT_GE(uint64_t(mip.rows) * 4, mip.height);
            // The same gap exists between rows: with a height of 129, mip 1 has 17 block rows in
            // the texture and 16 in the file, and reading 17 would run into the next mip's data.
            EXPECT_LE(mip.sourceRows, mip.rows);
            EXPECT_LE(mip.sourceOffset + mip.rowBytes * mip.sourceRows, file.size());
            EXPECT_LE(mip.bufferOffset + mip.paddedRowBytes * mip.rows, plan.bufferSize);
        }
        std::vector<uint8_t> buffer(plan.bufferSize, 0xEE);
        // The contents are not compared here; the call runs the real copies over vectors of
        // exactly the sizes checked above.
        fillUploadBuffer(plan, file.data(), buffer.data());
    }
}

// Whatever the format, the copies of an accepted file read the buffer as it is laid out: every mip
// starts at a whole texel (or block), the copy's rows of rowWidth texels are the buffer's padded
// rows (no row is sheared), and the last row ends inside the buffer.
TEST(TextureUpload, EveryAcceptedFormatCopiesWholeTexelsAlongTheBufferRows) {
    // Counts accepted combinations of format and size, so that the test cannot pass by having
    // every file refused.
    int accepted = 0;
    for (uint32_t dxgi = 1; dxgi < 100; dxgi++) {
        const RenderFormat format = toRenderFormat(dxgi);
        // Sizes are counted in elements: a 4x4 block for compressed formats, a single texel for
        // the others, with size being the bytes of one element.
        const uint32_t block = isBlockCompressedFormat(format) ? 4 : 1;
        const uint32_t size = RenderFormatSize(format);
        for (auto [width, height] : {std::pair<uint32_t, uint32_t>{1, 1024}, {3, 7}, {129, 5}}) {
            const uint32_t mips = maxMipCount(width, height);
            uint64_t dataSize = 0;
            for (uint32_t j = 0; j < mips; j++) {
                // Both sides are rounded up to whole elements. With blocks of 4, a 3x7 mip takes 1
                // x 2 blocks.
                dataSize += uint64_t(std::max(width >> j, 1u) + block - 1) / block * ((std::max(height >> j, 1u) + block - 1) / block) * size;
            }
            const std::vector<uint8_t> file = buildDDS(width, height, mips, nullptr, dxgi, patternBytes(dataSize, dxgi));
            TextureUploadPlan plan;
            // Refusal is a valid outcome here, so the loop needs no list of supported formats;
            // only accepted files are held to the layout rules.
            if (!planDDSUpload(file.data(), file.size(), 0, plan)) continue;
            accepted++;
            for (uint32_t j = 0; j < mips; j++) {
                SCOPED_TRACE("DXGI format " + std::to_string(dxgi) + ", " + std::to_string(width) + "x" + std::to_string(height) + " mip " +
                             std::to_string(j));
                const TextureMipUpload &mip = plan.mips[j];
                // An offset at a multiple of 512 satisfies this for element sizes that divide 512,
                // but not for 12-byte texels.
                EXPECT_EQ(mip.bufferOffset % size, 0u);
                EXPECT_EQ(mip.rowWidth % block, 0u);
                // Converts rowWidth back to bytes. Three texels of 4 bytes pad to 256 bytes, a
                // rowWidth of 64, and 64 * 4 gives 256 again; any remainder would shift each row
                // further from its place in the buffer.
                const uint64_t copyRowBytes = uint64_t(mip.rowWidth) / block * size;
                EXPECT_EQ(copyRowBytes, mip.paddedRowBytes);
                // The last row counts only the elements the mip covers, not its padding, as that
                // is all the copy reads from it.
                const uint64_t lastRowEnd = mip.bufferOffset + (mip.rows - 1) * copyRowBytes + uint64_t(mip.width + block - 1) / block * size;
                EXPECT_LE(lastRowEnd, plan.bufferSize);
            }
        }
    }
    // Three sizes are tried per format, so more than 100 acceptances take at least 34 different
    // formats.
    EXPECT_GT(accepted, 100);
}

TEST(TextureUpload, RowsBelowTheFilesBlockRowsStayZero) {
    // A 4x17 BC1 image is aligned to 4x20: mip 2 holds two block rows in the buffer but the file
    // provides one for its 1x4 texels.
    uint64_t dataSize = 0;
    // The block rows are 5, 2 and 1 for heights 17, 8 and 4, which makes 64 bytes in all.
    for (uint32_t j = 0; j < 3; j++) dataSize += ((std::max(4u >> j, 1u) + 3) / 4) * ((std::max(17u >> j, 1u) + 3) / 4) * 8;
    const std::vector<uint8_t> file = buildDDS(4, 17, 3, "DXT1", 0, std::vector<uint8_t>(dataSize, 0xAB));
    TextureUploadPlan plan;
    ASSERT_TRUE(planDDSUpload(file.data(), file.size(), 0, plan));
    // The aligned height of 20 gives mip 2 a height of 5, which needs two block rows; the file's
    // own height of 17 gives 4, which needs one.
    EXPECT_EQ(plan.mips[2].rows, 2u);
    EXPECT_EQ(plan.mips[2].sourceRows, 1u);
    std::vector<uint8_t> buffer(plan.bufferSize, 0xEE);
    fillUploadBuffer(plan, file.data(), buffer.data());
    EXPECT_EQ(buffer[plan.mips[2].bufferOffset], 0xAB);
    // The second padded row must be zero: 0xEE would mean it was never written, 0xAB that file
    // data was copied into it.
    EXPECT_EQ(buffer[plan.mips[2].bufferOffset + 256], 0);
}

} // namespace
} // namespace Gleam::test

namespace Gleam::test {
namespace {

TEST(TextureUpload, PNGsDecodeToRGBARowsOrAreRejected) {
    for (const char *name : {"rgba", "rgb", "palette", "grey_alpha"}) {
        const std::vector<uint8_t> file = fixture(std::string(name) + ".png");
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
        std::string reason;
        ASSERT_TRUE(decodePNG(file.data(), file.size(), 0, pixels, width, height, &reason)) << name << ": " << reason;
        EXPECT_EQ(width, 12u);
        EXPECT_EQ(height, 10u);
        // The vectors are compared whole, so a wrong pixel count fails as well as a wrong value.
        EXPECT_EQ(pixels, fixture(std::string(name) + ".rgba")) << name;
        // The images are 12 wide and 10 high, so a limit of 11 is exceeded by the width alone.
        EXPECT_FALSE(decodePNG(file.data(), file.size(), 11, pixels, width, height, &reason)) << name;
        EXPECT_NE(reason.find("larger"), std::string::npos) << reason;
    }

    // A chunk claiming more bytes than the file holds is refused before anything is sized by it.
    std::vector<uint8_t> file = fixture("rgba.png");
    // 8 bytes of signature, then the header chunk: 12 bytes for its length, type and checksum, and
    // 13 of data. Offset 33 is therefore the length field of the next chunk.
    const size_t chunk = 8 + 12 + 13; // the chunk after the header chunk
    setU32(file, chunk, 0x0000003B); // read big-endian: 0x3B000000
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    std::string reason;
    EXPECT_FALSE(decodePNG(file.data(), file.size(), 0, pixels, width, height, &reason));
    EXPECT_NE(reason.find("runs past the end"), std::string::npos) << reason;
    const std::vector<uint8_t> jpeg = fixture("photo.jpg");
    EXPECT_FALSE(decodePNG(jpeg.data(), jpeg.size(), 0, pixels, width, height, &reason));
    EXPECT_FALSE(reason.empty());
}

// Only PNG files reach the decoder: the other formats it knows are refused by their missing
// signature, the 16-bit PNM whose samples run past the file included.
TEST(TextureUpload, OtherImageFormatsAreNotDecodedAsPNG) {
    // Appends filler bytes to a text header. Three of them complete the single texel of the 8-bit
    // PNM, while the 4x4 16-bit one would need 32 and gets 1.
    auto bytes = [](std::string text, size_t extra) {
        std::vector<uint8_t> out(text.begin(), text.end());
        out.resize(out.size() + extra, 0x7F);
        return out;
    };
    std::vector<uint8_t> tga(18 + 4, 0);
    tga[2] = 2;   // uncompressed true colour
    tga[12] = 1;  // 1x1
    tga[14] = 1;
    tga[16] = 32; // bits per texel
    std::vector<uint8_t> bmp = bytes("BM", 52);
    bmp[10] = 54;   // pixel data offset
    bmp[14] = 40;   // header size
    bmp[18] = 1;    // 1x1
    bmp[22] = 1;
    bmp[26] = 1;    // planes
    bmp[28] = 24;   // bits per texel
    bmp[30] = 0;
    const struct {
        const char *what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"8-bit PNM", bytes("P6\n1 1\n255\n", 3)},
        {"16-bit PNM short of its samples", bytes("P5\n4 4\n65535\n", 1)},
        {"TGA", tga},
        {"BMP", bmp},
        {"signature cut short", std::vector<uint8_t>{0x89, 'P', 'N', 'G'}},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
        std::string reason;
        EXPECT_FALSE(decodePNG(c.file.data(), c.file.size(), 0, pixels, width, height, &reason)) << c.what;
        // The whole message is compared, not a part of it, so each case must have been stopped at
        // the signature and not by a later check.
        EXPECT_EQ(reason, "not a PNG file (its signature is missing)") << c.what;
    }
}

} // namespace
} // namespace Gleam::test

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>

#include "sanitizers.hpp"

namespace Gleam::test {
namespace {

// A PNG of side x side black RGB texels: a few kilobytes for any side.
std::vector<uint8_t> blackPNG(uint32_t side) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&png](const char *type, const std::vector<uint8_t> &data) {
        const uint32_t length = uint32_t(data.size());
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(length >> shift));
        // Taken after the length is written, because a PNG chunk's checksum covers its type and
        // data but not its length.
        const size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        const uint32_t crc = uint32_t(crc32(0, png.data() + start, uInt(png.size() - start)));
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(crc >> shift));
    };
    std::vector<uint8_t> header;
    for (uint32_t value : {side, side}) {
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(uint8_t(value >> shift));
    }
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    // Each row has one leading filter byte, 0 for no filter, followed by 3 bytes per texel. For a
    // side of 2048 that is 2048 * 6145 = 12584960 zero bytes, which compress to very little.
    const std::vector<uint8_t> rows(size_t(side) * (side * 3 + 1), 0);
    // packedSize goes in as the capacity and comes back from compress2 as the bytes used, so the
    // vector must be trimmed to it before it becomes a chunk.
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::vector<uint8_t> packed(packedSize);
    // An EXPECT is needed here, since gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(compress2(packed.data(), &packedSize, rows.data(), uLong(rows.size()), 9), Z_OK);
    packed.resize(packedSize);
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

// The address space the process holds, in bytes.
uint64_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    // The first number in statm is the total virtual size in pages, the same quantity that
    // RLIMIT_AS restricts.
    statm >> pages;
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

// A small file can hold an image far larger than the memory at hand: whatever memory is left, the
// decode gives the pixels or refuses the file with a reason; it never ends the program. Each limit
// is tried in a child process, from a little more than the image's size to several times it.
TEST(TextureUpload, APNGLargerThanTheMemoryLeftIsRefused) {
#ifdef SV_TEST_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#else
    // The decoded RGBA image takes 2048 * 2048 * 4 bytes, or 16 MiB.
    constexpr uint32_t Side = 2048;
    constexpr uint64_t Pixels = uint64_t(Side) * Side;
    const std::vector<uint8_t> file = blackPNG(Side);
    int decoded = 0, refused = 0;
    for (uint64_t quarters = 4; quarters <= 48; quarters++) {
        // Emptied before the fork so the child does not inherit buffered output that could be
        // printed twice.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            // Measured in the child, on top of what it already holds. The room left runs from 4
            // MiB at 4 quarters, below the 16 MiB result, to 48 MiB at 48; the limit dies with the
            // child and never touches the test process.
            const uint64_t limit = addressSpaceInUse() + quarters * Pixels / 4;
            const rlimit space{limit, limit};
            setrlimit(RLIMIT_AS, &space);
            // 0: decoded; 1: refused with a reason; 3: a wrong result; 4: an exception escaped.
            try {
                std::vector<uint8_t> pixels;
                uint32_t width = 0, height = 0;
                std::string reason;
                const bool ok = decodePNG(file.data(), file.size(), 0, pixels, width, height, &reason);
                // _exit ends the child at once, without running exit handlers or the rest of the
                // test program a second time.
                _exit(ok ? (width == Side && pixels.size() == Pixels * 4 ? 0 : 3) : (reason.empty() ? 3 : 1));
            } catch (...) {
                _exit(4);
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child killed by a signal, as by an abort on a failed allocation, did not exit normally
        // and is caught here before its status code is read.
        ASSERT_TRUE(WIFEXITED(status)) << "the decode ended the process with a limit of " << quarters << "/4 of the pixels";
        ASSERT_NE(WEXITSTATUS(status), 4) << "an exception escaped the decode with a limit of " << quarters << "/4 of the pixels";
        ASSERT_NE(WEXITSTATUS(status), 3) << quarters << "/4";
        (WEXITSTATUS(status) == 0 ? decoded : refused)++;
    }
    // Both outcomes must occur, otherwise the range of limits did not cross the point where memory
    // becomes sufficient.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
#endif
}

} // namespace
} // namespace Gleam::test
