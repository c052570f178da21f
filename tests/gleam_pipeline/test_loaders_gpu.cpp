// The replacement loaders on the Vulkan back-end: what they upload is read back and compared.
#include <stb_image_write.h>

#include "gleam_texture_cache.hpp"
#include "gleam_texture_upload.hpp"
#include "pipeline_test_support.hpp"
#include "vulkan_test_support.hpp"

namespace Gleam::test {
namespace {

// Returns an in-memory PNG of the given pixels. The buffer must hold width * height * 4 bytes,
// because the writer is told there are four channels and a stride of width * 4.
std::vector<uint8_t> encodePNG(const std::vector<uint8_t> &pixels, int width, int height) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(
        [](void *context, void *data, int size) {
            // The writer may hand over its output in several pieces, so each piece is appended.
            // The context pointer is the address of out, passed in below.
            auto *bytes = static_cast<std::vector<uint8_t> *>(context);
            bytes->insert(bytes->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
        },
        &out, width, height, 4, pixels.data(), width * 4);
    return out;
}

// Fixture for all loader tests. load() and readBack() each begin the inherited command list, then
// submit it and wait. Neither may therefore be called while a test has the list open, and by the
// time either returns the GPU has finished with the resources it used.
class TextureLoaders : public VulkanTest {
protected:
    void TearDown() override {
        // Derived members would otherwise live until the destructor, which runs after the base
        // TearDown(), so the buffer is released here while the base class's state is still in
        // place.
        uploadBuffer.reset();
        VulkanTest::TearDown();
    }

    // Copies one mip of a loaded texture into a read-back buffer laid out with the same row width
    // as the upload, and returns its rows of rowBytes bytes, packed.
    std::vector<uint8_t> readBack(const Texture &texture, uint32_t mip, uint32_t width, uint32_t height, uint32_t rowWidth, uint32_t rowBytes,
                                  uint32_t rows) {
        // The pitch in bytes and rowWidth in texels must describe the same row. Rows of 400 bytes
        // get a pitch of 512, which is 128 texels of 4 bytes, so the PNG test passes 128 as
        // rowWidth.
        const uint64_t rowPitch = alignUp(rowBytes, TextureRowAlignment);
        auto readback = createBuffer(rowPitch * rows, RenderHeapType::READBACK);
        commandList->begin();
        const RenderTextureBarrier toSource = {texture.texture.get(), RenderTextureLayout::COPY_SOURCE};
        commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
        commandList->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), texture.format, width, height, 1, rowWidth),
                                       RenderTextureCopyLocation::Subresource(texture.texture.get(), mip));
        // The buffer may be mapped only after the wait, since until then the copy has merely been
        // recorded.
        submitAndWait();
        const uint8_t *data = static_cast<const uint8_t *>(readback->map());
        std::vector<uint8_t> packed;
        // Copies rowBytes from the start of each row and skips the padding, so the result compares
        // directly with tightly packed file data.
        for (uint32_t row = 0; row < rows; row++) packed.insert(packed.end(), data + row * rowPitch, data + row * rowPitch + rowBytes);
        readback->unmap();
        return packed;
    }

    // Runs the loader inside one submission. The list is submitted even when the loader returns
    // null, so that it is ready for the next begin().
    std::unique_ptr<Texture> load(const std::vector<uint8_t> &bytes, std::string *reason = nullptr) {
        commandList->begin();
        auto texture = TextureCache::loadTextureFromBytes(device.get(), commandList.get(), bytes, uploadBuffer, nullptr, nullptr, reason);
        submitAndWait();
        return texture;
    }

    // Filled by the loaders through a reference. It is a member because the recorded copies read
    // from it until the submission has completed. Tests that expect a refusal reset it first and
    // then check that it is still null.
    std::unique_ptr<RenderBuffer> uploadBuffer;
};

TEST_F(TextureLoaders, PNGRowsArePaddedAndReadBackUnchanged) {
    const std::vector<uint8_t> pixels = patternBytes(100 * 50 * 4, 11);
    auto texture = load(encodePNG(pixels, 100, 50));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(texture->width, 100u);
    EXPECT_EQ(texture->height, 50u);
    EXPECT_EQ(texture->mipmaps, 1u);
    // Rows of 100 * 4 = 400 bytes are padded to 512, and 50 of them make 25600.
    EXPECT_EQ(texture->memorySize, 25600u);
    EXPECT_EQ(readBack(*texture, 0, 100, 50, 128, 400, 50), pixels);
}

// Each .rgba fixture holds the expected 12x10 pixels as raw four-byte texels, so sources with
// fewer channels or a palette must come out expanded to RGBA. Rows are 48 bytes, and a row width
// of 64 texels is a 256-byte pitch.
TEST_F(TextureLoaders, PNGsDecodeAsImageMagickDecodesThem) {
    for (const char *name : {"rgba", "rgb", "palette", "grey_alpha"}) {
        auto texture = load(fixture(std::string(name) + ".png"));
        ASSERT_NE(texture, nullptr) << name;
        EXPECT_EQ(readBack(*texture, 0, 12, 10, 64, 48, 10), fixture(std::string(name) + ".rgba")) << name;
    }
}

TEST_F(TextureLoaders, DDSMipsReadBackAsInTheFile) {
    struct Row {
        const char *name;
        RenderFormat format;
    };
    for (const Row &row : {Row{"dxt1.dds", RenderFormat::BC1_UNORM}, Row{"dxt5_mips.dds", RenderFormat::BC3_UNORM}, Row{"bgra.dds", RenderFormat::B8G8R8A8_UNORM}}) {
        const std::vector<uint8_t> file = fixture(row.name);
        TextureUploadPlan plan;
        // The plan made from the same bytes says where each mip lies in the file, so the expected
        // data is cut straight from the file and the loader's texture is checked against the
        // plan's counts and sizes.
        ASSERT_TRUE(planDDSUpload(file.data(), file.size(), 0, plan)) << row.name;
        auto texture = load(file);
        ASSERT_NE(texture, nullptr) << row.name;
        EXPECT_EQ(texture->format, row.format) << row.name;
        EXPECT_EQ(texture->mipmaps, plan.mipCount) << row.name;
        EXPECT_EQ(texture->memorySize, plan.bufferSize) << row.name;
        for (uint32_t j = 0; j < plan.mipCount; j++) {
            const TextureMipUpload &mip = plan.mips[j];
            // A mip's rows lie back to back in the file, so sourceRows * rowBytes bytes cover it.
            // For block-compressed formats a row here is a row of blocks, not of texels.
            const std::vector<uint8_t> expected(file.begin() + ptrdiff_t(mip.sourceOffset),
                                                file.begin() + ptrdiff_t(mip.sourceOffset + mip.rowBytes * mip.sourceRows));
            EXPECT_EQ(readBack(*texture, j, mip.width, mip.height, mip.rowWidth, uint32_t(mip.rowBytes), mip.sourceRows), expected)
                << row.name << " mip " << j;
        }
    }
}

TEST_F(TextureLoaders, BlockCompressedSizesAndMipsOnTheDevice) {
    // 6x6 texels need 2x2 blocks of 8 bytes, hence 32 bytes of data. The texture is rounded up to
    // 8x8, and its two 16-byte block rows are each padded to 256, giving 512. The file's data
    // starts at byte 128, after the magic number and header.
    const std::vector<uint8_t> bc1 = buildDDS(6, 6, 1, "DXT1", 0, patternBytes(32, 12));
    auto small = load(bc1);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->width, 8u);
    EXPECT_EQ(small->height, 8u);
    EXPECT_EQ(small->memorySize, 512u);
    EXPECT_EQ(readBack(*small, 0, 8, 8, 128, 16, 2), std::vector<uint8_t>(bc1.begin() + 128, bc1.end()));

    uint64_t dataSize = 0;
    // Mips below 4x4 still take a whole 16-byte block, hence the max with 4. The sides in blocks
    // are 64, 32, 16, 8, 4, 2, 1, 1 and 1, so the sum is 5463 blocks or 87408 bytes.
    for (uint32_t j = 0; j < 9; j++) dataSize += uint64_t(std::max(256u >> j, 4u) / 4) * (std::max(256u >> j, 4u) / 4) * 16;
    const std::vector<uint8_t> bc3 = buildDDS(256, 256, 9, "DXT5", 0, patternBytes(dataSize, 13));
    auto large = load(bc3);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->mipmaps, 9u);
    // The last mip (1x1 texels) is one block.
    const uint64_t lastOffset = bc3.size() - 16;
    EXPECT_EQ(readBack(*large, 8, 1, 1, 64, 16, 1), std::vector<uint8_t>(bc3.begin() + ptrdiff_t(lastOffset), bc3.end()));
}

// Sides of 4k + 1 with mips upload without a validation message; every mip reads back as the
// file's blocks with zero where the block-aligned texture is wider or taller than the file's mip.
TEST_F(TextureLoaders, BlockCompressedSidesOfFourKPlusOneWithMips) {
    // 129 rounds up to 132, whose mip 1 is 66 texels or 17 blocks wide, while the file's mip 1 is
    // 129 >> 1 = 64 texels or 16 blocks. The 17th block has no source and must be zero. 1025 does
    // the same in both directions, with 129 blocks against 128.
    for (auto [width, height] : {std::pair<uint32_t, uint32_t>{129, 4}, {1025, 1025}}) {
        uint32_t mips = 0;
        const std::vector<uint8_t> file = buildBC3WithMips(width, height, mips);
        TextureUploadPlan plan;
        ASSERT_TRUE(planDDSUpload(file.data(), file.size(), 0, plan));
        auto texture = load(file);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->mipmaps, mips);
        for (uint32_t j = 0; j < mips; j++) {
            const TextureMipUpload &mip = plan.mips[j];
            std::vector<uint8_t> expected;
            for (uint32_t row = 0; row < mip.rows; row++) {
                const size_t start = expected.size();
                // Each row starts as zeros at its padded size. The file's blocks then overwrite
                // the front of it, and rows past sourceRows stay zero.
                expected.resize(start + mip.paddedRowBytes, 0);
                if (row < mip.sourceRows) {
                    const uint8_t *source = file.data() + mip.sourceOffset + row * mip.rowBytes;
                    std::copy(source, source + mip.rowBytes, expected.begin() + ptrdiff_t(start));
                }
            }
            // Only the blocks that hold the mip's texels are compared.
            const uint32_t usedBytes = (mip.width + 3) / 4 * 16;
            // Copying 66 texels writes 17 blocks, or 272 bytes, per row. Anything after that in a
            // padded row is not written by the copy and has no defined value to compare.
            std::vector<uint8_t> got = readBack(*texture, j, mip.width, mip.height, mip.rowWidth, uint32_t(mip.paddedRowBytes), mip.rows);
            for (uint32_t row = 0; row < mip.rows; row++) {
                const auto rowStart = ptrdiff_t(row * mip.paddedRowBytes);
                ASSERT_TRUE(std::equal(got.begin() + rowStart, got.begin() + rowStart + usedBytes, expected.begin() + rowStart))
                    << width << "x" << height << " mip " << j << " row " << row;
            }
        }
    }
}

TEST_F(TextureLoaders, FilesThatAreNotImagesCreateNothing) {
    const std::vector<uint8_t> dds = fixture("dxt5_mips.dds");
    std::vector<uint8_t> badHeader = dds;
    // Byte 4 is the low byte of the header's own size field, which must be 124.
    badHeader[4] = 0;
    std::vector<uint8_t> badPNG = fixture("rgba.png");
    // 60 bytes keep the PNG signature and the image header chunk but lose later data, so the file
    // is recognised as a PNG and fails only afterwards.
    badPNG.resize(60);
    struct Row {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    // The cases fail at different stages: unknown type, too short to identify, data one byte
    // short, bad header, broken stream. The last is a well-formed PNG that is refused only for its
    // width, 16385 being one more than 16384.
    const Row rows[] = {
        {"JPEG", fixture("photo.jpg")},
        {"three bytes", {0x89, 'P', 'N'}},
        {"empty", {}},
        {"truncated DDS", std::vector<uint8_t>(dds.begin(), dds.end() - 1)},
        {"bad DDS header", badHeader},
        {"truncated PNG", badPNG},
        {"PNG beyond the device limit", encodePNG(std::vector<uint8_t>(4 * 4 * 16385), 16385, 1)},
    };
    for (const Row &row : rows) {
        std::string reason;
        // Cleared for each row so that the null check below speaks for this load and not an
        // earlier one.
        uploadBuffer.reset();
        EXPECT_EQ(load(row.bytes, &reason), nullptr) << row.name;
        EXPECT_FALSE(reason.empty()) << row.name;
        EXPECT_EQ(uploadBuffer, nullptr) << row.name;
    }
}

// Damaged files that the loaders accept must still upload within their buffers (the validation
// layer stops the test otherwise); the others create nothing.
TEST_F(TextureLoaders, DamagedFilesUploadSoundlyOrNotAtAll) {
    for (const char *name : {"dxt1.dds", "dxt5_mips.dds", "bgra.dds", "rgba.png", "palette.png"}) {
        const std::vector<uint8_t> file = fixture(name);
        std::vector<std::vector<uint8_t>> inputs;
        // Prefixes of the file in steps of 5 bytes, starting with the empty one.
        for (size_t size = 0; size < file.size(); size += 5) inputs.emplace_back(file.begin(), file.begin() + ptrdiff_t(size));
        // 160 bytes cover the whole 128-byte DDS header and the first 32 bytes after it. Each byte
        // is set to all zeros, to all ones and to its value with one bit flipped; an input can
        // equal the original where the byte already had that value.
        for (size_t offset = 0; offset < std::min<size_t>(file.size(), 160); offset++) {
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(file[offset] ^ 0x10)}) {
                inputs.push_back(file);
                inputs.back()[offset] = value;
            }
        }
        int accepted = 0;
        for (const std::vector<uint8_t> &input : inputs) {
            std::string reason;
            uploadBuffer.reset();
            auto texture = load(input, &reason);
            if (texture == nullptr) {
                EXPECT_FALSE(reason.empty()) << name;
                EXPECT_EQ(uploadBuffer, nullptr) << name;
            } else {
                accepted++;
            }
        }
        // Without this, a loader that refused every input would pass the test.
        EXPECT_GT(accepted, 0) << name;
    }
}

// Files of formats the device cannot make a sampled colour texture of, or whose 12-byte texels fit
// neither the upload's row nor its mip alignment, are refused before anything reaches the device
// (the validation layer stops the test otherwise); a 1-D file of one row is uploaded as a 2-D
// texture of height 1, the kind of texture the renderer binds.
TEST_F(TextureLoaders, FilesTheDeviceCannotSampleAreRefusedAndOneRowIsTwoDimensional) {
    auto data = [](size_t size) { return patternBytes(size, uint32_t(size)); };
    const struct {
        const char *what;
        std::vector<uint8_t> file;
        const char *reason;
    } refused[] = {
        {"R32G32B32_FLOAT 1x1024", buildDDS(1, 1024, 1, nullptr, 6, data(12 * 1024)), "format 6"},
        {"R32G32B32_FLOAT 5x3 with mips", buildDDS(5, 3, 3, nullptr, 6, data(12 * (15 + 2 + 1))), "format 6"},
        {"R32G32_UINT", buildDDS(16, 16, 1, nullptr, 17, data(16 * 16 * 8)), "format 17"},
        {"R32G32_SINT", buildDDS(16, 16, 1, nullptr, 18, data(16 * 16 * 8)), "format 18"},
        {"D32_FLOAT", buildDDS(16, 16, 1, nullptr, 40, data(16 * 16 * 4)), "format 40"},
        {"D16_UNORM", buildDDS(16, 16, 1, nullptr, 55, data(16 * 16 * 2)), "format 55"},
        {"1-D texture of 16 rows", buildDDS(16, 16, 1, nullptr, 28, data(16 * 16 * 4), 0, 2), "1-D texture with a height of 16"},
    };
    for (const auto &c : refused) {
        std::string reason;
        uploadBuffer.reset();
        EXPECT_EQ(load(c.file, &reason), nullptr) << c.what;
        // Matching the text shows that the file was refused for the intended cause and not, say,
        // for a wrong data size.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        EXPECT_EQ(uploadBuffer, nullptr) << c.what;
    }

    // A low-mip cache with a record of 12-byte texels fails as a whole.
    LowMipRecordSpec rgb;
    rgb.dxgiFormat = 6;
    rgb.width = rgb.height = 8;
    rgb.rowPitches = {8 * 12};
    rgb.mipSizes = {8 * 8 * 12};
    rgb.path = "rgb.dds";
    std::vector<uint8_t> lowMips;
    appendLowMipRecord(lowMips, rgb);
    // This record is valid on its own. The empty map below thus shows that a good record is not
    // kept when another in the same file is refused.
    appendLowMipRecord(lowMips, bc1LowMipRecord("a.dds"));
    std::unordered_map<std::string, LowMipCacheTexture> textures;
    uint64_t total = 0;
    std::string reason;
    commandList->begin();
    EXPECT_FALSE(TextureCache::setLowMipCache(device.get(), commandList.get(), lowMips.data(), lowMips.size(), uploadBuffer, textures, total, &reason));
    submitAndWait();
    EXPECT_NE(reason.find("format 6"), std::string::npos) << reason;
    EXPECT_TRUE(textures.empty());
    // Has work to do only if the expectation above failed; the map holds raw pointers that the
    // test must delete.
    for (auto &[path, lowMip] : textures) delete lowMip.texture;

    // 16x1 texels with their 5 mips.
    const std::vector<uint8_t> row = buildDDS(16, 1, 5, nullptr, 28, data(4 * (16 + 8 + 4 + 2 + 1)), 0, 2);
    TextureUploadPlan plan;
    ASSERT_TRUE(planDDSUpload(row.data(), row.size(), 0, plan));
    auto texture = load(row, &reason);
    ASSERT_NE(texture, nullptr) << reason;
    EXPECT_EQ(static_cast<const VulkanTexture *>(texture->texture.get())->desc.dimension, RenderTextureDimension::TEXTURE_2D);
    EXPECT_EQ(texture->height, 1u);
    EXPECT_EQ(texture->mipmaps, 5u);
    for (uint32_t j = 0; j < 5; j++) {
        const TextureMipUpload &mip = plan.mips[j];
        const std::vector<uint8_t> expected(row.begin() + ptrdiff_t(mip.sourceOffset), row.begin() + ptrdiff_t(mip.sourceOffset + mip.rowBytes));
        EXPECT_EQ(readBack(*texture, j, mip.width, 1, mip.rowWidth, uint32_t(mip.rowBytes), 1), expected) << "mip " << j;
    }
}

TEST_F(TextureLoaders, LowMipCacheCreatesOneTexturePerNewPath) {
    std::vector<uint8_t> file;
    // The backslash is deliberate: the map is expected to hold this path with a forward slash.
    appendLowMipRecord(file, bc1LowMipRecord("textures\\a.dds"));
    LowMipRecordSpec second = bc1LowMipRecord("b.dds");
    second.fill = 0x11;
    appendLowMipRecord(file, second);
    second.fill = 0x22;
    appendLowMipRecord(file, second); // the same path again: the later record is kept

    std::unordered_map<std::string, LowMipCacheTexture> textures;
    uint64_t total = 0;
    commandList->begin();
    std::string reason;
    ASSERT_TRUE(TextureCache::setLowMipCache(device.get(), commandList.get(), file.data(), file.size(), uploadBuffer, textures, total, &reason))
        << reason;
    submitAndWait();
    ASSERT_EQ(textures.size(), 2u);
    // Each texture has three mips of 8, 4 and 2 block rows at a 256-byte pitch: 2048 + 1024 + 512
    // = 3584. The repeated path counts once.
    EXPECT_EQ(total, 2u * 3584);
    const Texture &a = *textures.at("textures/a.dds").texture;
    EXPECT_EQ(a.memorySize, 3584u);
    EXPECT_EQ(a.mipmaps, 3u);
    EXPECT_FALSE(textures.at("textures/a.dds").transitioned);
    // Mip 2 of the first record: 16x8 texels, 2 block rows of 256-byte pitch at offset 3584.
    const std::vector<uint8_t> mip2 = readBack(a, 2, 16, 8, 128, 32, 2);
    // Only the first block row is compared, since the file pads its rows to 256 bytes while
    // readBack() packs them to 32.
    EXPECT_EQ(std::vector<uint8_t>(mip2.begin(), mip2.begin() + 32), std::vector<uint8_t>(file.begin() + 3584, file.begin() + 3616));
    const std::vector<uint8_t> later = readBack(*textures.at("b.dds").texture, 0, 64, 32, 128, 128, 8);
    // 0x22 is the fill of the later record, so the earlier 0x11 was replaced.
    EXPECT_EQ(later[0], 0x22);

    // A second load adds nothing; a file with a bad record adds nothing and fails.
    commandList->begin();
    // Both paths are already in the map, so the call succeeds and leaves the map and the total
    // alone.
    EXPECT_TRUE(TextureCache::setLowMipCache(device.get(), commandList.get(), file.data(), file.size(), uploadBuffer, textures, total));
    std::vector<uint8_t> bad;
    // The valid c.dds comes before the version 4 record, so the unchanged size and total below
    // prove that it was not added either.
    appendLowMipRecord(bad, bc1LowMipRecord("c.dds"));
    LowMipRecordSpec newer = bc1LowMipRecord("d.dds");
    newer.version = 4;
    appendLowMipRecord(bad, newer);
    EXPECT_FALSE(TextureCache::setLowMipCache(device.get(), commandList.get(), bad.data(), bad.size(), uploadBuffer, textures, total, &reason));
    EXPECT_NE(reason.find("version 4"), std::string::npos) << reason;
    submitAndWait();
    EXPECT_EQ(textures.size(), 2u);
    EXPECT_EQ(total, 2u * 3584);
    // The textures are deleted only after submitAndWait(), when no recorded work can still use
    // them.
    for (auto &[path, lowMip] : textures) delete lowMip.texture;
}

} // namespace
} // namespace Gleam::test
