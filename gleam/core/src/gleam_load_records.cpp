/*
 * Converts LoadTile and LoadTexture to JSON objects and back, one key per field. The library
 * reaches these overloads through argument-dependent lookup, so their names and signatures must
 * stay as they are. Both directions must use the same keys, since a misspelt one reads back as
 * zero without an error.
 */
#include "gleam_load_records.hpp"

namespace Gleam {

namespace {

// A missing key yields 0, while a value that is not a number throws. Values above INT32_MAX turn
// negative in int32_t, and the cast restores them when the field is an unsigned 32-bit one.
template <typename T>
void readField(const nlohmann::json &j, const char *key, T &field) {
    field = static_cast<T>(j.value(key, int32_t(0)));
}

} // namespace

void to_json(nlohmann::json &j, const LoadTile &tile) {
    j = nlohmann::json::object();
    j["fmt"] = tile.fmt;
    j["siz"] = tile.siz;
    j["line"] = tile.line;
    j["tmem"] = tile.tmem;
    j["palette"] = tile.palette;
    j["cms"] = tile.cms;
    j["cmt"] = tile.cmt;
    j["masks"] = tile.masks;
    j["maskt"] = tile.maskt;
    j["shifts"] = tile.shifts;
    j["shiftt"] = tile.shiftt;
    j["uls"] = tile.uls;
    j["ult"] = tile.ult;
    j["lrs"] = tile.lrs;
    j["lrt"] = tile.lrt;
}

void from_json(const nlohmann::json &j, LoadTile &tile) {
    readField(j, "fmt", tile.fmt);
    readField(j, "siz", tile.siz);
    readField(j, "line", tile.line);
    readField(j, "tmem", tile.tmem);
    readField(j, "palette", tile.palette);
    readField(j, "cms", tile.cms);
    readField(j, "cmt", tile.cmt);
    readField(j, "masks", tile.masks);
    readField(j, "maskt", tile.maskt);
    readField(j, "shifts", tile.shifts);
    readField(j, "shiftt", tile.shiftt);
    readField(j, "uls", tile.uls);
    readField(j, "ult", tile.ult);
    readField(j, "lrs", tile.lrs);
    readField(j, "lrt", tile.lrt);
}

void to_json(nlohmann::json &j, const LoadTexture &texture) {
    j = nlohmann::json::object();
    j["address"] = texture.address;
    j["fmt"] = texture.fmt;
    j["siz"] = texture.siz;
    j["width"] = texture.width;
}

void from_json(const nlohmann::json &j, LoadTexture &texture) {
    readField(j, "address", texture.address);
    readField(j, "fmt", texture.fmt);
    readField(j, "siz", texture.siz);
    readField(j, "width", texture.width);
}

} // namespace Gleam
