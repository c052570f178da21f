// The JSON form of presets shared by every preset type: the format error that a library file
// with a value of the wrong type or range raises, and the float vectors.
//
// Floats are written as the exact double of the 32-bit value (0.03f is 0.029999999329447746), so
// they read back bit for bit. A vector is an array of plain numbers; a reader takes its leading
// elements and ignores the rest.
#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "gleam_interop.hpp"
#include "gleam_preset_base.hpp"
#include "gleam_vector_math.hpp"

namespace Gleam {

// A value of a library document that does not fit its field. `where` names it from the document's
// top ("presets[2].description.specularExponent"; empty for the top itself), `why` says what is
// wrong with it ("is not a number").
class PresetFormatError : public std::runtime_error {
public:
    PresetFormatError(std::string where, std::string why);

    const std::string &where() const { return where_; }
    const std::string &why() const { return why_; }

private:
    std::string where_;
    std::string why_;
};

void to_json(nlohmann::json &j, const float3 &v);

// The text of a library file holding the document: four spaces per level, one member or element
// per line, keys in byte order, non-ASCII text as it is, numbers as Python's json module writes
// them (the shortest text that reads back the same), and a final line break.
std::string presetDocumentText(const nlohmann::json &j);

} // namespace Gleam

namespace interop {

void to_json(nlohmann::json &j, const float3 &v);
void to_json(nlohmann::json &j, const float4 &v);
// Throw Gleam::PresetFormatError for anything but an array of at least three (four) numbers within
// the range of a float.
void from_json(const nlohmann::json &j, float3 &v);
void from_json(const nlohmann::json &j, Gleam::float3 &v);
void from_json(const nlohmann::json &j, float4 &v);

} // namespace interop
