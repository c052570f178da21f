// The load records of the RDP's texture memory.
#pragma once

#include <cstdint>

#include "gleam_load_records.hpp"

namespace Gleam {

struct LoadOperation {
    enum class Type : uint32_t {
        Tile,
        Block,
        TLUT,
    };

    Type type = Type::Tile;
    // The tile descriptor after the command stored its coordinates.
    LoadTile tile;
    // The texture image at command time.
    LoadTexture texture;
    // The command's own arguments; for a block the fourth is dxt.
    struct Command {
        uint8_t tile = 0;
        uint16_t uls = 0;
        uint16_t ult = 0;
        uint16_t lrs = 0;
        uint16_t lrt = 0;
    } command;
    uint8_t reserved[2] = {};
};

static_assert(sizeof(LoadTile) == 22);
static_assert(sizeof(LoadOperation) == 48);

} // namespace Gleam
