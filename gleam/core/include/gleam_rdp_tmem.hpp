// The texture image, tile descriptors and load records of the RDP's texture memory.
#pragma once

#include <cstdint>

namespace Gleam {

// The texture image as the set-texture-image command gave it.
struct LoadTexture {
    // RDRAM byte address, already masked.
    uint32_t address = 0;
    uint8_t fmt = 0;
    uint8_t siz = 0;
    // Texels per row.
    uint16_t width = 0;
};

// One RDP tile descriptor. Coordinates are 10.2 fixed point for tiles; a block load keeps whole
// texels in uls and ult, the last texel index in lrs and the slope dxt (1.11) in lrt.
struct LoadTile {
    uint8_t fmt = 0;
    uint8_t siz = 0;
    // TMEM row stride in 64-bit words.
    uint16_t line = 0;
    // TMEM start in 64-bit words (0-511).
    uint16_t tmem = 0;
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

struct LoadOperation {
    enum class Type : uint32_t {
        Tile,
        Block,
        TLUT,
    };

    Type type = Type::Tile;
    LoadTile tile;
    LoadTexture texture;
    // Keeps the record at the 48 bytes its readers step by.
    uint8_t reserved[12] = {};
};

static_assert(sizeof(LoadTile) == 22);
static_assert(sizeof(LoadOperation) == 48);

} // namespace Gleam
