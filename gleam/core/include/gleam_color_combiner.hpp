// The colour combiner of one draw call and the decoding of its inputs.
#pragma once

#include <cstdint>
#include <string>

#include "gleam_interop.hpp"

namespace interop {

// The two words of the set-combine command in command order: L is the first word (the one that
// holds the opcode), H the second.
struct ColorCombiner {
    enum ColorInput : uint32_t {
        C_COMBINED,
        C_TEXEL0,
        C_TEXEL1,
        C_PRIMITIVE,
        C_SHADE,
        C_ENVIRONMENT,
        C_KEY_CENTER,
        C_KEY_SCALE,
        C_COMBINED_ALPHA,
        C_TEXEL0_ALPHA,
        C_TEXEL1_ALPHA,
        C_PRIMITIVE_ALPHA,
        C_SHADE_ALPHA,
        C_ENV_ALPHA,
        C_LOD_FRACTION,
        C_PRIM_LOD_FRAC,
        C_NOISE,
        C_K4,
        C_K5,
        C_ONE,
        C_ZERO,
    };

    enum AlphaInput : uint32_t {
        A_COMBINED,
        A_TEXEL0,
        A_TEXEL1,
        A_PRIMITIVE,
        A_SHADE,
        A_ENVIRONMENT,
        A_LOD_FRACTION,
        A_PRIM_LOD_FRAC,
        A_ONE,
        A_ZERO,
    };

    uint32_t L;
    uint32_t H;

    // Slot 0 to 3 stands for the A, B, C and D inputs of (A - B) * C + D.
    uint32_t decodeColorInput(uint32_t slot, bool secondCycle) const;
    uint32_t decodeAlphaInput(uint32_t slot, bool secondCycle) const;
    // The name of a colour input ("C_TEXEL0"); "C_UNKNOWN" for a value outside the enumeration.
    static std::string colorInputText(ColorInput input);
    // The colour or alpha formula of a cycle (0: the first, any other value: the second), each
    // input named and followed by its raw field value: "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) +
    // C_ZERO(7)". Nothing is simplified away.
    std::string cycleColorText(uint8_t cycle) const;
    std::string cycleAlphaText(uint8_t cycle) const;
    // Whether texture tile 0 or 1 is sampled with this combiner and other mode.
    bool usesTexture(const OtherMode &otherMode, uint32_t tile, bool oneCycleBothTexels) const;
};

} // namespace interop
