// The menus' images: uncompressed 32-bit TGA files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kilnui {

struct TgaImage {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    // B, G, R, A bytes, rows top to bottom (the file stores them bottom row first).
    std::vector<uint8_t> pixels;
    // The lines to print, each with two leading spaces: the warnings of a loaded image, or the
    // one reason an image was refused.
    std::vector<std::string> messages;
};

// Reads a file's bytes. Refused: an empty file, an identifier, a colour map, a type other than 2
// (uncompressed true colour), a non-zero origin, other than 32 bits a pixel, a zero side, or fewer
// bytes than the 18-byte header and width x height x 4 pixel bytes. Alpha bits other than 8 and a
// pixel order other than bottom-to-top, left-to-right are warnings: the pixels are read as stored.
TgaImage read_tga(std::span<const uint8_t> bytes);

// Reads a ".tga" file (the extension compared exactly): false without a line for another
// extension; otherwise `read_tga`'s lines go to standard output. Only a regular file is read (one
// line naming the file refuses anything else, or a read error), and of it only the header and the
// pixel bytes the header asks for.
bool load_tga_file(const std::string& path, TgaImage& image);

} // namespace kilnui
