// make_rom: puts a 0x1000-byte ROM header with an internal name in front of a flat image.
//
//   make_rom <image.bin> <output.z64> <internal name>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <image.bin> <output.z64> <internal name>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<char> rom(0x1000 + image.size(), 0);
    const unsigned char magic[] = {0x80, 0x37, 0x12, 0x40};
    std::memcpy(rom.data(), magic, sizeof magic);
    std::memset(rom.data() + 0x20, ' ', 20);
    std::memcpy(rom.data() + 0x20, argv[3], std::min<size_t>(std::strlen(argv[3]), 20));
    std::copy(image.begin(), image.end(), rom.begin() + 0x1000);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(rom.data(), static_cast<std::streamsize>(rom.size()));
    if (!in.good() && !in.eof()) {
        return 1;
    }
    return out ? 0 : 1;
}
