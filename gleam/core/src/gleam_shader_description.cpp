/*
 * Hashes a shader description over its raw bytes, so any padding would count as well, and prints
 * its five words as assignments to a RenderParams variable in shader source.
 */
#include "gleam_game_call.hpp"

#include <xxhash.h>

namespace Gleam {

uint64_t ShaderDescription::hash() const { return XXH3_64bits(this, sizeof(ShaderDescription)); }

std::string ShaderDescription::toShader() const {
    std::string text = "RenderParams rp;";
    text += "rp.omL = " + std::to_string(omL) + "U;";
    text += "rp.omH = " + std::to_string(omH) + "U;";
    text += "rp.ccL = " + std::to_string(ccL) + "U;";
    text += "rp.ccH = " + std::to_string(ccH) + "U;";
    text += "rp.flags = " + std::to_string(flags) + ";";
    return text;
}

} // namespace Gleam
