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
    // Keeps the record at the 48 bytes its readers step by.
    uint8_t reserved[12] = {};
};

static_assert(sizeof(LoadTile) == 22);
static_assert(sizeof(LoadOperation) == 48);

} // namespace Gleam
