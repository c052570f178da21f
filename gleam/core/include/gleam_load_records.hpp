// What the RDP knows of a texture load: the texture image as the set-texture-image command gave
// it, and one tile descriptor.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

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

// The JSON form of the records in texture dumps: every field an unsigned number under its own key.
// Reading takes each key as a signed 32-bit integer (0 when missing) narrowed to the field's
// width; a value that is not an object, or a key that is not a number, raises the JSON library's
// type error.
void to_json(nlohmann::json &j, const LoadTile &tile);
void from_json(const nlohmann::json &j, LoadTile &tile);
void to_json(nlohmann::json &j, const LoadTexture &texture);
void from_json(const nlohmann::json &j, LoadTexture &texture);

} // namespace Gleam
