// The JSON form of a material preset's extra shading parameters ("description" of its entry).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "gleam_interop.hpp"

namespace interop {

// All nineteen keys; floats as their exact doubles, unsigned values as unsigned numbers.
void to_json(nlohmann::json &j, const ExtraParams &params);
// Each key with its value when absent (specular colour white, specular exponent and the two alpha
// multipliers 1, the rest 0); the field that presets do not carry is left as it was.
// "enabledAttributes" is read as an integer of either sign and kept in its low 32 bits. Throws
// Gleam::PresetFormatError on a value of the wrong type or range.
void from_json(const nlohmann::json &j, ExtraParams &params);

} // namespace interop
