// What the RDP knows of a texture load: the texture image as the set-texture-image command gave
// it, and one tile descriptor.
#pragma once

#include <cstdint>

namespace Gleam {

struct LoadTexture {
    uint32_t address = 0; // RDRAM byte address
    uint8_t fmt = 0;
    uint8_t siz = 0; // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint16_t width = 0; // texels per row
};

struct LoadTile {
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t line = 0; // TMEM row stride in 64-bit words
    uint16_t tmem = 0; // TMEM start in 64-bit words
    uint8_t palette = 0;
    uint8_t cms = 0;
    uint8_t cmt = 0;
    uint8_t masks = 0;
    uint8_t maskt = 0;
    uint8_t shifts = 0;
    uint8_t shiftt = 0;
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;
};

} // namespace Gleam
