// The JSON form of the load records in texture dumps: every field an unsigned number under its
// own key. Reading takes each key as a signed 32-bit integer (0 when missing) narrowed to the
// field's width; a value that is not an object, or a key that is not a number, raises the JSON
// library's type error.
#pragma once

#include <nlohmann/json.hpp>

#include "gleam_load_records.hpp"

namespace Gleam {

void to_json(nlohmann::json &j, const LoadTile &tile);
void from_json(const nlohmann::json &j, LoadTile &tile);
void to_json(nlohmann::json &j, const LoadTexture &texture);
void from_json(const nlohmann::json &j, LoadTexture &texture);

} // namespace Gleam
