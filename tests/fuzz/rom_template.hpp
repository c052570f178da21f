// The ROM image the ROM fuzz target's game expects, shared with the program that writes its
// seeds: a header word, the internal name, and bytes that follow from their offsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz_support {

inline constexpr char rom_internal_name[] = "STARWATCH";

inline std::vector<uint8_t> rom_template() {
    std::vector<uint8_t> image(0x1000);
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = static_cast<uint8_t>((i * 131) ^ (i >> 5));
    }
    const uint8_t header[] = {0x80, 0x37, 0x12, 0x40};
    std::memcpy(image.data(), header, sizeof(header));
    std::memcpy(image.data() + 0x20, rom_internal_name, sizeof(rom_internal_name) - 1);
    return image;
}

// Every 4-byte group rewritten so that byte k moves to k ^ pattern (1: 16-bit swapped, 3: 32-bit
// little-endian).
inline std::vector<uint8_t> swizzled(const std::vector<uint8_t>& image, size_t pattern) {
    std::vector<uint8_t> out(image.size());
    for (size_t i = 0; i < image.size(); i++) {
        out[(i & ~size_t{3}) | ((i & 3) ^ pattern)] = image[i];
    }
    return out;
}

} // namespace fuzz_support
