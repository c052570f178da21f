// The JSON form of draw-call keys and masks (the "key" and "mask" of a draw-call preset's entry).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "gleam_presets.hpp"

namespace Gleam {

// Writes the current form: "tmemHashes" (eight unsigned numbers), "combineL", "combineH",
// "otherModeL", "otherModeH", "geometryMode".
void to_json(nlohmann::json &j, const DrawCallKey &key);
// Reads the current form and the older ones: "textureHashes" sets all eight hashes to all ones,
// "combine" holds both combiner words in one 64-bit number (the low word is combineL). A shorter
// "tmemHashes" is padded with zeros; absent words are 0. Throws PresetFormatError on a value of the
// wrong type or range.
void from_json(const nlohmann::json &j, DrawCallKey &key);

void to_json(nlohmann::json &j, const DrawCallMask &mask);
// Absent words are 0.
void from_json(const nlohmann::json &j, DrawCallMask &mask);

} // namespace Gleam
