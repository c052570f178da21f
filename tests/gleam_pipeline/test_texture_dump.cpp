/*
 * Checks the JSON conversion of tile and texture load records in both directions, including how
 * reading treats missing keys, unknown keys, oversized numbers and wrong types.
 */
#include <gtest/gtest.h>

#include "gleam_texture_dump.hpp"

namespace Gleam::test {
namespace {

using json = nlohmann::json;

TEST(TextureDump, RecordsRoundTripThroughJSON) {
    LoadTile tile;
    tile.fmt = 2;
    tile.siz = 1;
    tile.line = 300;
    tile.tmem = 256;
    tile.palette = 7;
    tile.cms = 1;
    tile.cmt = 2;
    tile.masks = 5;
    tile.maskt = 6;
    tile.shifts = 10;
    tile.shiftt = 11;
    tile.uls = 4;
    tile.ult = 8;
    tile.lrs = 1020;
    tile.lrt = 65535;
    const json tileJSON = tile;
    EXPECT_EQ(tileJSON.size(), 15u);
    EXPECT_EQ(tileJSON["lrt"], 65535);
    const LoadTile tileBack = tileJSON.get<LoadTile>();
    // Comparing the JSON forms covers all 15 written fields at once.
    EXPECT_EQ(json(tileBack), tileJSON);

    const LoadTexture texture = {0x80123456, 3, 2, 320};
    const json textureJSON = texture;
    EXPECT_EQ(textureJSON.size(), 4u);
    EXPECT_EQ(textureJSON.dump(), R"({"address":2148676694,"fmt":3,"siz":2,"width":320})");
}

TEST(TextureDump, ReadingNarrowsToTheFieldWidth) {
    const LoadTile zeros = json::object().get<LoadTile>();
    EXPECT_EQ(json(zeros), json(LoadTile()));
    // Values wrap to the field's width: 70000 - 65536 = 4464 in 16 bits, and 257 - 256 = 1 in 8
    // bits below. The unknown key is ignored.
    EXPECT_EQ(json::parse(R"({"line": 70000, "fmt": 257, "extra": "x"})").get<LoadTile>().line, 4464);
    EXPECT_EQ(json::parse(R"({"fmt": 257})").get<LoadTile>().fmt, 1);
    EXPECT_EQ(json::parse(R"({"address": -1})").get<LoadTexture>().address, 0xFFFFFFFFu);
    // Wrong types throw instead of falling back to defaults as missing keys do.
    EXPECT_THROW(json::array().get<LoadTile>(), json::type_error);
    EXPECT_THROW(json::parse(R"({"width": "wide"})").get<LoadTexture>(), json::type_error);
}

} // namespace
} // namespace Gleam::test
