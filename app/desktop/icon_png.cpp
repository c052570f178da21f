// Writes the program's icon as a PNG file: icon_png <size> <output.png>. The image data is stored
// in uncompressed deflate blocks (the icon is small), with its CRC-32 and Adler-32 sums.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "vale/icon.hpp"

namespace {

// Works bit by bit, lowest bit first. Inverting on entry undoes the inversion on exit, so a
// previous result can be passed as crc to continue a sum over more data.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++) {
            // The subtraction yields all ones when the low bit is set and 0 otherwise, so the
            // polynomial is applied only for a set bit.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Appends the highest byte first, as PNG fields and the Adler-32 sum require: 256 becomes 0, 0, 1,
// 0.
void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// The length field counts the data alone, while the CRC covers the type and the data. type must
// point to at least four characters.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, crc32(typed.data(), typed.size()));
}

// A zlib stream of stored blocks.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out = {0x78, 0x01};
    size_t at = 0;
    // The body runs once even for empty input, since a deflate stream needs a final block.
    do {
        // A stored block's length field has 16 bits. 70000 bytes become a block of 65535 and a
        // final one of 4465.
        const size_t length = std::min<size_t>(raw.size() - at, 65535);
        const bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0);
        // Low byte first, unlike put32, followed by the same length with its bits inverted, as
        // deflate prescribes.
        out.push_back(static_cast<uint8_t>(length));
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(~length));
        out.push_back(static_cast<uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + at, raw.begin() + at + length);
        at += length;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(out, (b << 16) | a);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number makes atoi return 0 and is refused here. A usage error exits with
    // 2, a failed write with 1.
    if (argc != 3 || std::atoi(argv[1]) <= 0 || std::atoi(argv[1]) > 1024) {
        std::fprintf(stderr, "usage: icon_png <size 1-1024> <output.png>\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    const std::vector<uint8_t> pixels = vale::draw_icon(size);
    std::vector<uint8_t> raw;
    // Each row gets a leading filter byte, so raw ends up with size * (4 * size + 1) bytes: 1040
    // for size 16. The pixel buffer must hold size * size * 4 bytes.
    for (int y = 0; y < size; y++) {
        raw.push_back(0); // no filter
        raw.insert(raw.end(), pixels.begin() + static_cast<size_t>(y) * size * 4,
                   pixels.begin() + static_cast<size_t>(y + 1) * size * 4);
    }
    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(size));
    put32(header, static_cast<uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, no interlace

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib_stored(raw));
    chunk(png, "IEND", {});

    const std::string output = argv[2];
    const std::string temporary = output + ".temp";
    {
        // The inner scope closes the stream before the rename moves the file to its final name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        if (!out) {
            std::fprintf(stderr, "icon_png: cannot write \"%s\"\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "icon_png: cannot write \"%s\"\n", output.c_str());
        return 1;
    }
    return 0;
}
