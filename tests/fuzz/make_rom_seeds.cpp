// Writes seed inputs for the ROM fuzz target: the expected image in each byte order as a pick,
// and as a stored copy.
//   fuzz_make_rom_seeds <output directory>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rom_template.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_rom_seeds <output directory>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> image = fuzz_support::rom_template();
    const struct {
        const char* name;
        uint8_t path; // 0: picked, 1: stored
        size_t pattern;
    } seeds[] = {{"pick_big_endian", 0, 0}, {"pick_byte_swapped", 0, 1}, {"pick_little_endian", 0, 3},
                 {"stored", 1, 0}};
    for (const auto& seed : seeds) {
        std::vector<uint8_t> bytes{seed.path};
        const std::vector<uint8_t> body = fuzz_support::swizzled(image, seed.pattern);
        bytes.insert(bytes.end(), body.begin(), body.end());
        std::ofstream out(dir / seed.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            return 1;
        }
    }
    return 0;
}
