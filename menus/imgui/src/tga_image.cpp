/*
 * Loads uncompressed 32-bit TGA images into memory as rows of four-byte pixels, top row first.
 * load_tga_file checks the extension, reads no more of the file than its header calls for, and
 * passes the bytes to read_tga, which validates and flips them. Problems travel as messages inside
 * the image, and load_tga_file prints them.
 */
#include "kilnui/tga_image.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "hostos/input_file.hpp"

namespace kilnui {

namespace {

// Little-endian: the bytes 0x00 0x05 give 1280. The caller must have checked that offset + 1 is
// within the bytes.
uint16_t read16(std::span<const uint8_t> bytes, size_t offset) { return uint16_t(bytes[offset] | (bytes[offset + 1] << 8)); }

constexpr size_t header_size = 18;

// A refused image has its one reason and nothing else: warnings found before it are dropped.
TgaImage refuse(TgaImage image, std::string message) {
    image.ok = false;
    image.pixels.clear();
    image.messages.assign(1, std::move(message));
    return image;
}

// The header and the pixel bytes it asks for, nothing past them: only the header when the file is
// shorter than that (which read_tga refuses just the same). Empty with a reason when the file
// cannot be read.
std::vector<uint8_t> read_needed_bytes(hostos::InputFile& file, std::string& reason) {
    std::vector<uint8_t> bytes;
    if (!file.read(header_size, bytes)) {
        reason = file.error();
        return {};
    }
    if (bytes.size() < header_size) {
        return bytes;
    }
    // Worked out in 64 bits because two 16-bit sides at four bytes a pixel can reach about 17
    // billion.
    const uint64_t pixel_bytes = uint64_t(read16(bytes, 12)) * read16(bytes, 14) * 4;
    if (file.size() >= header_size + pixel_bytes && !file.read(pixel_bytes, bytes)) {
        reason = file.error();
        return {};
    }
    return bytes;
}

} // namespace

// The first failed check decides the refusal. The descriptor checks only add a warning, and
// decoding goes on as if the order were bottom-to-top.
TgaImage read_tga(std::span<const uint8_t> bytes) {
    TgaImage image;
    if (bytes.empty()) {
        return refuse(image, "  File not found or empty");
    }
    if (bytes.size() < header_size) {
        return refuse(image, "  File shorter than its header");
    }
    if (bytes[0] != 0) {
        return refuse(image, "  Nonzero ID length not supported");
    }
    if (bytes[1] != 0) {
        return refuse(image, "  Color maps not supported");
    }
    if (bytes[2] != 2) {
        return refuse(image, "  Only uncompressed tga files supported");
    }
    if (read16(bytes, 8) != 0 || read16(bytes, 10) != 0) {
        return refuse(image, "  Nonzero origin not supported");
    }
    if (bytes[16] != 32) {
        return refuse(image, "  Only 32bpp images supported");
    }
    const uint8_t descriptor = bytes[17];
    if ((descriptor & 0x0F) != 8) {
        image.messages.push_back("  Only 8bpp alpha supported");
    }
    if ((descriptor & 0x30) != 0) {
        image.messages.push_back("  Only bottom-to-top, left-to-right pixel order supported");
    }
    image.width = read16(bytes, 12);
    image.height = read16(bytes, 14);
    if (image.width == 0 || image.height == 0) {
        return refuse(image, "  Zero width or height not supported");
    }
    const size_t row = size_t(image.width) * 4;
    // The subtraction cannot wrap, as the size was checked against the header above. A 2 x 2 image
    // needs 16 bytes after the header; extra bytes are ignored.
    if (bytes.size() - header_size < row * image.height) {
        return refuse(image, "  File shorter than its pixels");
    }
    image.pixels.resize(row * image.height);
    const uint8_t* source = bytes.data() + header_size;
    for (uint32_t y = 0; y < image.height; y++) {
        // The file's last row becomes the first: at height 3, row 0 comes from row 2. The bytes
        // within a pixel keep their order.
        std::copy_n(source + row * (image.height - 1 - y), row, image.pixels.data() + row * y);
    }
    image.ok = true;
    return image;
}

bool load_tga_file(const std::string& path, TgaImage& image) {
    // The comparison is case-sensitive, so ".TGA" is refused too; this refusal leaves an empty
    // image and prints nothing.
    if (std::filesystem::path(path).extension() != ".tga") {
        image = TgaImage();
        return false;
    }
    hostos::InputFile file(path);
    std::string reason = file.error();
    std::vector<uint8_t> bytes;
    if (file.is_open()) {
        bytes = read_needed_bytes(file, reason);
    }
    // A reason from opening or reading the file takes precedence, so that it is not reported as an
    // empty file.
    image = reason.empty() ? read_tga(bytes) : refuse(TgaImage(), "  " + reason);
    for (const std::string& message : image.messages) {
        std::printf("%s\n", message.c_str());
    }
    return image.ok;
}

} // namespace kilnui
