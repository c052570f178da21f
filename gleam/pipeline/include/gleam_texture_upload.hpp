// How replacement images are laid out in an upload buffer before the GPU copies them into a
// texture, as pure functions of the file bytes: every size and offset here is checked against
// the bytes given, so the loaders never read outside a file, whatever the file claims.
//
// Layout rules: each row occupies its byte length rounded up to 256; each mip after the first
// starts at the end of the one before rounded up to 512; the row width given to the copy is the
// padded row divided by the format's element size times its block width. Only formats whose
// element size divides 256 are planned, so the copy's rows are the buffer's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gleam_rhi_format.hpp"
#include "gleam_rhi_types.hpp"

namespace Gleam {

inline constexpr uint32_t TextureRowAlignment = 256;
inline constexpr uint32_t TextureMipAlignment = 512;
// Largest side accepted when the device reports no limit.
inline constexpr uint32_t DefaultMaxTextureSize = 16384;

inline constexpr uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// RenderFormats 53 to 73 are compressed in 4x4 blocks.
constexpr bool isBlockCompressedFormat(RenderFormat format) {
    const uint32_t value = static_cast<uint32_t>(format);
    return value >= static_cast<uint32_t>(RenderFormat::BC1_TYPELESS) && value <= static_cast<uint32_t>(RenderFormat::BC7_UNORM_SRGB);
}

// Whether the loaders can size data in this format: a known format whose element size is its
// real one (the typeless BC5, BC6H and BC7 formats report 1 byte per block).
bool isUploadableFormat(RenderFormat format);

// Whether a replacement texture can be made in this format: an uploadable format that the device
// creates and samples as a colour image, with elements whose size divides the row alignment, so
// that padded rows are whole elements and every mip offset starts on one. The depth formats
// (D32_FLOAT, D16_UNORM) and R32G32_UINT and R32G32_SINT, which have no image format on the
// device, are left out, and so are the 12-byte R32G32B32 formats, which devices need not sample.
bool isReplacementFormat(RenderFormat format);

// Number of mips a chain of this size can have.
uint32_t maxMipCount(uint32_t width, uint32_t height);

// The header of a DDS file, reduced to what the loaders need.
enum class DDSTextureType : uint32_t { TEXTURE_1D = 1, TEXTURE_2D = 2, TEXTURE_3D = 3, CUBEMAP = 4 };

struct DDSDescriptor {
    uint32_t format = 0; // DXGI format number
    DDSTextureType type = DDSTextureType::TEXTURE_2D;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t numMips = 1;
    uint32_t arraySize = 1;
    uint32_t bitsPerPixelOrBlock = 0;
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    uint32_t headerSize = 0;
};

inline constexpr uint32_t DDSMagic = 0x20534444; // "DDS "
inline constexpr uint32_t PNGMagic = 0x474E5089; // "\x89PNG"

// Reads the header ("DDS ", 124 bytes, the DX10 extension when the FourCC says so). The format is
// the DXGI number of the FourCC, of the DX10 extension or of the RGB masks; 0 when none fits.
// No mip count means one mip. False with a reason when the header is cut short or malformed.
bool decodeDDSHeader(const uint8_t *data, size_t size, DDSDescriptor &descriptor, std::string *failureReason = nullptr);

struct TextureMipUpload {
    // Size of the mip in texels as copied (of the block-aligned image).
    uint32_t width = 0;
    uint32_t height = 0;
    // Bytes of one row (of texels or of 4x4 blocks) in the source, and of one row in the buffer,
    // padded, covering the mip's width (which may exceed the source row: the rest is zero).
    uint64_t rowBytes = 0;
    uint64_t paddedRowBytes = 0;
    // Rows the buffer holds for the mip, and how many of them the source provides.
    uint32_t rows = 0;
    uint32_t sourceRows = 0;
    uint64_t sourceOffset = 0;
    uint64_t bufferOffset = 0;
    // Row width of the copy's placed footprint, in texels.
    uint32_t rowWidth = 0;
};

// The upload of a 2-D texture.
struct TextureUploadPlan {
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipCount = 0;
    uint64_t bufferSize = 0;
    std::vector<TextureMipUpload> mips;
};

// The upload of height rows of rowPitch bytes of R8G8B8A8 texels.
TextureUploadPlan planRGBA32Upload(uint32_t width, uint32_t height, uint32_t rowPitch);

// The upload of a whole DDS file: the first array slice and first depth slice of every mip. A 1-D
// texture of one row is planned as a 2-D texture of height 1 (its mips are laid out alike).
// Rejected with a reason: an undecodable header, zero sizes, more mips than the size allows,
// formats that are not replacement formats, cube maps, volumes and 1-D textures of more than one
// row, a side above maxTextureSize (0 means DefaultMaxTextureSize) and a file shorter than its
// mip chain.
bool planDDSUpload(const uint8_t *data, size_t size, uint32_t maxTextureSize, TextureUploadPlan &plan, std::string *failureReason = nullptr);

// Decodes a PNG file into rows of width x 4 bytes of R8G8B8A8 texels. Rejected with a reason: a
// file without the PNG signature (whatever else it is), a file that does not decode, or a side above maxTextureSize (0 means DefaultMaxTextureSize),
// which is checked before the image is decoded.
bool decodePNG(const uint8_t *data, size_t size, uint32_t maxTextureSize, std::vector<uint8_t> &pixels, uint32_t &width, uint32_t &height,
               std::string *failureReason = nullptr);

// Writes the source rows of every mip into the buffer as the plan lays them out. The buffer holds
// plan.bufferSize bytes; rows the source does not provide are zero.
void fillUploadBuffer(const TextureUploadPlan &plan, const uint8_t *source, uint8_t *buffer);

} // namespace Gleam
