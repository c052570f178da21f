/*
 * Turns the bytes of DDS and PNG files into a plan of mips, with source and buffer offsets, and
 * fills an upload buffer from that plan. A DDS file goes through planDDSUpload, which decodes the
 * header, checks it and lays out each mip; the file itself is then the copy source. A PNG is
 * decoded to four-byte pixels first, and its plan comes from planRGBA32Upload. The plan has to be
 * complete before fillUploadBuffer runs, because the copy takes offsets and row counts as given
 * and checks no bounds. Failures return false and, if the caller wants it, a text.
 */
#include "gleam_texture_upload.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include <stb_image.h>

namespace Gleam {

namespace {

constexpr uint32_t DDSHeaderSize = 124;
constexpr uint32_t DDSHeaderDX10Size = 20;

// Pixel-format flags.
constexpr uint32_t DDPF_ALPHA = 0x2;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDPF_BUMPDUDV = 0x80000;

constexpr uint32_t DDSD_DEPTH = 0x800000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;
constexpr uint32_t DDS_RESOURCE_MISC_TEXTURECUBE = 0x4;

// The first character lands in the low byte, the order in which readU32 reads a code from a file:
// 'DXT1' becomes 0x31545844. The casts to uint8_t keep a negative char from spreading its sign
// bits over the other bytes.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) | (uint32_t(uint8_t(d)) << 24);
}

// Builds the value byte by byte, so the result is little-endian on any host and p needs no
// alignment. The caller must have checked that four bytes are there.
uint32_t readU32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A null failureReason means the caller does not want the text; the return value still reports the
// failure.
void fail(std::string *failureReason, std::string reason) {
    if (failureReason != nullptr) *failureReason = std::move(reason);
}

// Returns a DXGI format number, or 0 when the code has no entry. DXT2 and DXT4 share the block
// layout of DXT3 and DXT5 and differ in premultiplied alpha, a distinction the result does not
// keep.
uint32_t dxgiFromFourCC(uint32_t code) {
    switch (code) {
    case fourCC('D', 'X', 'T', '1'): return 71; // BC1_UNORM
    case fourCC('D', 'X', 'T', '2'):
    case fourCC('D', 'X', 'T', '3'): return 74; // BC2_UNORM
    case fourCC('D', 'X', 'T', '4'):
    case fourCC('D', 'X', 'T', '5'): return 77; // BC3_UNORM
    case fourCC('A', 'T', 'I', '1'):
    case fourCC('B', 'C', '4', 'U'): return 80; // BC4_UNORM
    case fourCC('B', 'C', '4', 'S'): return 81;
    case fourCC('A', 'T', 'I', '2'):
    case fourCC('B', 'C', '5', 'U'): return 83; // BC5_UNORM
    case fourCC('B', 'C', '5', 'S'): return 84;
    // Direct3D 9 format numbers written in place of a FourCC.
    case 36: return 11;  // A16B16G16R16 → R16G16B16A16_UNORM
    case 110: return 13; // Q16W16V16U16 → R16G16B16A16_SNORM
    case 111: return 54; // R16F
    case 112: return 34; // G16R16F
    case 113: return 10; // A16B16G16R16F
    case 114: return 41; // R32F
    case 115: return 16; // G32R32F
    case 116: return 2;  // A32B32G32R32F
    default: return 0;
    }
}

// One legacy uncompressed layout: the pixel-format flag it needs, its bits per pixel, the four
// channel masks and the DXGI number it stands for.
struct MaskFormat {
    uint32_t flag, bits, r, g, b, a, dxgi;
};

// The flag is part of the match, not just the masks: 32 bits with masks 0x0000ffff and 0xffff0000
// is format 35 under DDPF_RGB but the signed 37 under DDPF_BUMPDUDV.
constexpr MaskFormat MaskFormats[] = {
    {DDPF_RGB, 32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000, 28}, // R8G8B8A8_UNORM
    {DDPF_RGB, 32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0x00000000, 28},
    {DDPF_RGB, 32, 0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000, 87}, // B8G8R8A8_UNORM
    {DDPF_RGB, 32, 0x00ff0000, 0x0000ff00, 0x000000ff, 0x00000000, 88}, // B8G8R8X8_UNORM
    {DDPF_RGB, 32, 0x3ff00000, 0x000ffc00, 0x000003ff, 0xc0000000, 24}, // R10G10B10A2_UNORM
    {DDPF_RGB, 32, 0x0000ffff, 0xffff0000, 0x00000000, 0x00000000, 35}, // R16G16_UNORM
    {DDPF_RGB, 32, 0xffffffff, 0x00000000, 0x00000000, 0x00000000, 41}, // R32_FLOAT
    {DDPF_RGB, 16, 0x7c00, 0x03e0, 0x001f, 0x8000, 86},                 // B5G5R5A1_UNORM
    {DDPF_RGB, 16, 0xf800, 0x07e0, 0x001f, 0x0000, 85},                 // B5G6R5_UNORM
    {DDPF_RGB, 16, 0x0f00, 0x00f0, 0x000f, 0xf000, 115},                // B4G4R4A4_UNORM
    {DDPF_LUMINANCE, 8, 0xff, 0, 0, 0, 61},                             // R8_UNORM
    {DDPF_LUMINANCE, 16, 0xffff, 0, 0, 0, 56},                          // R16_UNORM
    {DDPF_LUMINANCE, 16, 0x00ff, 0, 0, 0xff00, 49},                     // R8G8_UNORM
    {DDPF_ALPHA, 8, 0, 0, 0, 0xff, 65},                                 // A8_UNORM
    {DDPF_BUMPDUDV, 16, 0x00ff, 0xff00, 0, 0, 51},                      // R8G8_SNORM
    {DDPF_BUMPDUDV, 32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000, 31}, // R8G8B8A8_SNORM
    {DDPF_BUMPDUDV, 32, 0x0000ffff, 0xffff0000, 0, 0, 37},              // R16G16_SNORM
};

// Bit count and masks must match exactly, while the flag only has to be among those set. With
// flags 0x41, 32 bits and the masks of B8G8R8A8, the extra bit 0x1 is ignored and the result is
// 87. No match gives 0.
uint32_t dxgiFromMasks(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    for (const MaskFormat &m : MaskFormats) {
        if ((flags & m.flag) && bits == m.bits && r == m.r && g == m.g && b == m.b && a == m.a) return m.dxgi;
    }
    return 0;
}

// Rounds up, so a partly filled block counts as a whole one: 5 texels in blocks of 4 need 2. b
// must not be 0.
uint64_t divideUp(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

} // namespace

// The range test comes first so that a number outside the format table does not reach the size
// lookup. Block-compressed formats must also have an element size of at least 8 bytes.
bool isUploadableFormat(RenderFormat format) {
    if (format == RenderFormat::UNKNOWN || static_cast<uint32_t>(format) >= detail::RenderFormatCount) return false;
    return !isBlockCompressedFormat(format) || RenderFormatSize(format) >= 8;
}

// Narrower than isUploadableFormat. The row alignment must be a whole number of elements, because
// planDDSUpload gives the padded row length in elements as well as in bytes; a 12-byte element
// does not divide 256, for example.
bool isReplacementFormat(RenderFormat format) {
    if (!isUploadableFormat(format)) return false;
    switch (format) {
    case RenderFormat::R32G32_UINT:
    case RenderFormat::R32G32_SINT:
    case RenderFormat::D32_FLOAT:
    case RenderFormat::D16_UNORM:
        return false;
    default:
        return TextureRowAlignment % RenderFormatSize(format) == 0;
    }
}

// Counts the halvings of the longer side down to 1: 256x64 gives 9 (256, 128, ... 1). A size of
// 0x0 gives 0, and 32 is the most a 32-bit side can give.
uint32_t maxMipCount(uint32_t width, uint32_t height) {
    uint32_t side = std::max(width, height);
    uint32_t count = 0;
    while (side > 0) {
        count++;
        side >>= 1;
    }
    return count;
}

// Reads the header only and does not compare the file's length with its pixel data; planDDSUpload
// does that. A true result does not mean that the format can be uploaded, so callers check the
// format themselves.
bool decodeDDSHeader(const uint8_t *data, size_t size, DDSDescriptor &descriptor, std::string *failureReason) {
    if (size < 4 || readU32(data) != DDSMagic) {
        fail(failureReason, "not a DDS file");
        return false;
    }
    if (size < 4 + DDSHeaderSize) {
        fail(failureReason, "DDS header is cut short");
        return false;
    }
    // Offsets below count from the byte after the 4-byte magic number.
    const uint8_t *h = data + 4;
    if (readU32(h) != DDSHeaderSize) {
        fail(failureReason, "DDS header has a wrong size field");
        return false;
    }
    const uint32_t flags = readU32(h + 4);
    // Clears whatever an earlier decode left. Failures above this line leave the caller's
    // descriptor as it was; those below leave it partly filled.
    descriptor = DDSDescriptor();
    descriptor.height = readU32(h + 8);
    descriptor.width = readU32(h + 12);
    const uint32_t depth = readU32(h + 20);
    const uint32_t mipCount = readU32(h + 24);
    const uint32_t pixelFlags = readU32(h + 76);
    const uint32_t code = readU32(h + 80);
    const uint32_t caps2 = readU32(h + 108);
    // A count of 0 means that the file holds just the base image.
    descriptor.numMips = mipCount == 0 ? 1 : mipCount;
    descriptor.headerSize = 4 + DDSHeaderSize;

    // The code DX10 announces a second header of 20 bytes, which names the DXGI format directly.
    // Pixel data then starts at byte 148 instead of 128.
    if ((pixelFlags & DDPF_FOURCC) && code == fourCC('D', 'X', '1', '0')) {
        if (size < 4 + DDSHeaderSize + DDSHeaderDX10Size) {
            fail(failureReason, "DDS DX10 header is cut short");
            return false;
        }
        const uint8_t *x = h + DDSHeaderSize;
        descriptor.format = readU32(x);
        const uint32_t dimension = readU32(x + 4);
        const uint32_t misc = readU32(x + 8);
        descriptor.arraySize = readU32(x + 12);
        descriptor.headerSize += DDSHeaderDX10Size;
        switch (dimension) {
        case 2: descriptor.type = DDSTextureType::TEXTURE_1D; break;
        case 3: descriptor.type = (misc & DDS_RESOURCE_MISC_TEXTURECUBE) ? DDSTextureType::CUBEMAP : DDSTextureType::TEXTURE_2D; break;
        case 4: descriptor.type = DDSTextureType::TEXTURE_3D; break;
        default:
            fail(failureReason, "DDS DX10 header has an unknown resource dimension " + std::to_string(dimension));
            return false;
        }
        if (descriptor.type == DDSTextureType::TEXTURE_3D) descriptor.depth = depth;
        if (descriptor.arraySize == 0) {
            fail(failureReason, "DDS DX10 header has an array size of 0");
            return false;
        }
    } else {
        if (pixelFlags & DDPF_FOURCC) {
            descriptor.format = dxgiFromFourCC(code);
        } else {
            descriptor.format = dxgiFromMasks(pixelFlags, readU32(h + 84), readU32(h + 88), readU32(h + 92), readU32(h + 96), readU32(h + 100));
        }
        // Without the second header, the kind of texture has to be worked out from the caps and
        // flags. A depth field alone makes a volume only when it is above 1, so a flat image that
        // states a depth of 1 stays flat.
        if (caps2 & DDSCAPS2_CUBEMAP) {
            descriptor.type = DDSTextureType::CUBEMAP;
        } else if ((caps2 & DDSCAPS2_VOLUME) || ((flags & DDSD_DEPTH) && depth > 1)) {
            descriptor.type = DDSTextureType::TEXTURE_3D;
            descriptor.depth = depth;
        }
    }

    const RenderFormat format = toRenderFormat(descriptor.format);
    if (isBlockCompressedFormat(format)) {
        descriptor.blockWidth = 4;
        descriptor.blockHeight = 4;
    }
    // A size of 0 marks a format that cannot be uploaded. For block-compressed formats the figure
    // is per 4x4 block, so an 8-byte block gives 64.
    descriptor.bitsPerPixelOrBlock = isUploadableFormat(format) ? RenderFormatSize(format) * 8 : 0;
    return true;
}

// Plans one mip of four-byte pixels. rowPitch is the source's bytes per row and is copied whole;
// with a row alignment of 256, a pitch of 400 pads to 512 bytes, which is a rowWidth of 128
// pixels.
TextureUploadPlan planRGBA32Upload(uint32_t width, uint32_t height, uint32_t rowPitch) {
    TextureUploadPlan plan;
    plan.format = RenderFormat::R8G8B8A8_UNORM;
    plan.width = width;
    plan.height = height;
    plan.mipCount = 1;
    TextureMipUpload mip;
    mip.width = width;
    mip.height = height;
    mip.rowBytes = rowPitch;
    mip.paddedRowBytes = alignUp(rowPitch, TextureRowAlignment);
    mip.rows = height;
    mip.sourceRows = height;
    mip.rowWidth = uint32_t(mip.paddedRowBytes / 4);
    plan.bufferSize = mip.paddedRowBytes * height;
    plan.mips.push_back(mip);
    return plan;
}

// The checks run before plan is touched. If the file then proves too short for one of its mips,
// plan is left with the mips before it and must not be used.
bool planDDSUpload(const uint8_t *data, size_t size, uint32_t maxTextureSize, TextureUploadPlan &plan, std::string *failureReason) {
    DDSDescriptor dds;
    if (!decodeDDSHeader(data, size, dds, failureReason)) return false;
    if (dds.type == DDSTextureType::CUBEMAP) {
        fail(failureReason, "cube maps are not supported");
        return false;
    }
    if (dds.type == DDSTextureType::TEXTURE_3D) {
        fail(failureReason, "volume textures are not supported");
        return false;
    }
    const RenderFormat format = toRenderFormat(dds.format);
    if (!isReplacementFormat(format)) {
        fail(failureReason, "DXGI format " + std::to_string(dds.format) + " is not supported");
        return false;
    }
    if (dds.width == 0 || dds.height == 0) {
        fail(failureReason, "image has a zero size");
        return false;
    }
    if (dds.type == DDSTextureType::TEXTURE_1D && dds.height != 1) {
        fail(failureReason, "1-D texture with a height of " + std::to_string(dds.height));
        return false;
    }
    const uint32_t limit = maxTextureSize == 0 ? DefaultMaxTextureSize : maxTextureSize;
    if (dds.width > limit || dds.height > limit) {
        fail(failureReason, "image of " + std::to_string(dds.width) + "x" + std::to_string(dds.height) + " is larger than the device allows (" +
                                std::to_string(limit) + ")");
        return false;
    }
    // Besides refusing impossible chains, this keeps the shifts by j below 32, since maxMipCount
    // returns at most 32.
    if (dds.numMips > maxMipCount(dds.width, dds.height)) {
        fail(failureReason, std::to_string(dds.numMips) + " mips are more than a " + std::to_string(dds.width) + "x" + std::to_string(dds.height) +
                                " image can have");
        return false;
    }

    const uint32_t bw = dds.blockWidth, bh = dds.blockHeight;
    const uint32_t elementSize = RenderFormatSize(format);
    const uint64_t bits = dds.bitsPerPixelOrBlock;
    plan = TextureUploadPlan();
    plan.format = format;
    // The base size is rounded up to whole blocks: a 129-texel side with 4-texel blocks becomes
    // 132. Formats without blocks keep their size.
    plan.width = uint32_t(alignUp(dds.width, bw));
    plan.height = uint32_t(alignUp(dds.height, bh));
    plan.mipCount = dds.numMips;

    uint64_t sourceBits = 0;
    uint64_t bufferEnd = 0;
    for (uint32_t j = 0; j < dds.numMips; j++) {
        // The file's own mip (129 texels halve to 64) and the texture's (the block-aligned 132
        // halves to 66) differ when a side is not a multiple of the block: the source side is
        // planned from the file, the buffer covers the texture's mip, and what the file lacks is zero.
        const uint64_t mipWidth = std::max(dds.width >> j, 1u);
        const uint64_t mipHeight = std::max(dds.height >> j, 1u);
        TextureMipUpload mip;
        mip.width = std::max(plan.width >> j, 1u);
        mip.height = std::max(plan.height >> j, 1u);
        const uint64_t sourceBlocksWide = divideUp(mipWidth, bw);
        // With the 129-texel side, mip 1 has 16 blocks in the file and 17 in the texture. At 8
        // bytes a block, 128 bytes are copied into a row that must hold 136 before padding. The
        // larger count is taken so that a copied row cannot spill into the next one.
        const uint64_t blocksWide = std::max(divideUp(mip.width, bw), sourceBlocksWide);
        mip.rowBytes = (sourceBlocksWide * bits + 7) >> 3;
        mip.paddedRowBytes = alignUp((blocksWide * bits + 7) >> 3, TextureRowAlignment);
        mip.rows = uint32_t(std::max<uint64_t>(divideUp(mip.height, bh), 1));
        mip.sourceRows = uint32_t(std::min<uint64_t>(divideUp(mipHeight, bh), mip.rows));
        // sourceBits is the total of the mips before this one, which lie in the file without
        // padding. Each element is a whole number of bytes, so the shift loses nothing.
        mip.sourceOffset = dds.headerSize + (sourceBits >> 3);
        mip.bufferOffset = j == 0 ? 0 : alignUp(bufferEnd, TextureMipAlignment);
        // Row length in texels, not blocks: a padded row of 256 bytes with 8-byte blocks is 32
        // blocks, or 128 texels.
        mip.rowWidth = uint32_t(bw * (mip.paddedRowBytes / elementSize));
        bufferEnd = mip.bufferOffset + mip.paddedRowBytes * mip.rows;
        sourceBits += divideUp(mipWidth, bw) * divideUp(mipHeight, bh) * bits;
        if (mip.sourceOffset + mip.rowBytes * mip.sourceRows > size) {
            fail(failureReason, "file of " + std::to_string(size) + " bytes is shorter than its mip chain (" +
                                    std::to_string(dds.headerSize + ((sourceBits + 7) >> 3)) + " bytes)");
            return false;
        }
        plan.mips.push_back(mip);
    }
    plan.bufferSize = bufferEnd;
    return true;
}

bool decodePNG(const uint8_t *data, size_t size, uint32_t maxTextureSize, std::vector<uint8_t> &pixels, uint32_t &width, uint32_t &height,
               std::string *failureReason) {
    // stb_image takes the length as an int, so a larger size would not survive the casts below.
    if (size > size_t(INT_MAX)) {
        fail(failureReason, "PNG file is too large");
        return false;
    }
    // The decoder also reads other image formats, some of them past their buffer: only a PNG
    // reaches it.
    static constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < sizeof(Signature) || std::memcmp(data, Signature, sizeof(Signature)) != 0) {
        fail(failureReason, "not a PNG file (its signature is missing)");
        return false;
    }
    // Every chunk's data must lie in the file: the decoder sizes its buffers by the chunk lengths
    // before it reads them.
    for (size_t offset = 8; offset + 8 <= size;) {
        const uint32_t length = (uint32_t(data[offset]) << 24) | (uint32_t(data[offset + 1]) << 16) | (uint32_t(data[offset + 2]) << 8) | data[offset + 3];
        // The loop condition keeps offset + 8 within size, so the subtraction cannot wrap. In a
        // 100-byte file, a chunk at offset 33 has room for 59 bytes of data, and a length of 60 is
        // refused.
        if (length > size - offset - 8) {
            fail(failureReason, "PNG chunk at offset " + std::to_string(offset) + " runs past the end of the file");
            return false;
        }
        if (std::memcmp(data + offset + 4, "IEND", 4) == 0) break;
        // A chunk is 4 bytes of length, 4 of type, its data and 4 of checksum, hence 12 on top of
        // the length.
        offset += 12 + uint64_t(length);
    }
    int w = 0, h = 0, channels = 0;
    // Reads the dimensions alone, so an image above the limit is turned away before memory for its
    // pixels is requested.
    if (!stbi_info_from_memory(data, int(size), &w, &h, &channels)) {
        fail(failureReason, std::string("PNG does not decode: ") + stbi_failure_reason());
        return false;
    }
    const uint32_t limit = maxTextureSize == 0 ? DefaultMaxTextureSize : maxTextureSize;
    if (w <= 0 || h <= 0 || uint32_t(w) > limit || uint32_t(h) > limit) {
        fail(failureReason, "image of " + std::to_string(w) + "x" + std::to_string(h) + " is larger than the device allows (" + std::to_string(limit) + ")");
        return false;
    }
    // The last argument asks for four channels whatever the file has; channels receives the file's
    // own count and is not used. The buffer belongs to stb_image and has to be released on both
    // paths below.
    stbi_uc *decoded = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
    if (decoded == nullptr) {
        fail(failureReason, std::string("PNG does not decode: ") + stbi_failure_reason());
        return false;
    }
    width = uint32_t(w);
    height = uint32_t(h);
    // A small file can hold the largest image the device allows: without the memory for its
    // pixels, the file is refused and the program goes on.
    try {
        // The product starts as size_t because 32 bits would overflow for large images.
        pixels.assign(decoded, decoded + size_t(width) * height * 4);
    } catch (const std::bad_alloc &) {
        stbi_image_free(decoded);
        fail(failureReason, "not enough memory for an image of " + std::to_string(w) + "x" + std::to_string(h));
        return false;
    }
    stbi_image_free(decoded);
    return true;
}

// buffer must hold plan.bufferSize bytes. source is the start of the data the offsets were counted
// from, which for a DDS plan is the whole file with its header.
void fillUploadBuffer(const TextureUploadPlan &plan, const uint8_t *source, uint8_t *buffer) {
    // Row padding, gaps between mips and blocks the source lacks are not written below, so they
    // keep this zero.
    std::memset(buffer, 0, plan.bufferSize);
    for (const TextureMipUpload &mip : plan.mips) {
        const uint8_t *src = source + mip.sourceOffset;
        uint8_t *dst = buffer + mip.bufferOffset;
        // Rows that need no padding lie back to back on both sides and go over in one copy;
        // otherwise source and destination advance by different strides.
        if (mip.rowBytes == mip.paddedRowBytes) {
            std::memcpy(dst, src, mip.rowBytes * mip.sourceRows);
        } else {
            for (uint32_t row = 0; row < mip.sourceRows; row++) {
                std::memcpy(dst + row * mip.paddedRowBytes, src + row * mip.rowBytes, mip.rowBytes);
            }
        }
    }
}

} // namespace Gleam
