/*
 * Decodes the inputs of a two-word colour combiner setting, and from them writes out each cycle's
 * formula as text and tells whether a texture tile is sampled. The field tables say where each
 * slot's raw value lies, and the mapping tables turn that value into a ColorInput or AlphaInput.
 * decodeColorInput and decodeAlphaInput join the two steps, and the text methods and usesTexture
 * build on their results. The combiner itself is only read.
 */
#include "gleam_color_combiner.hpp"

#include <cstddef>
#include <iterator>
#include <string>

namespace interop {

namespace {

using CC = ColorCombiner;

// Upper selects the combiner's L member and Lower its H member; extract makes that choice.
enum Word { Upper, Lower };

struct Field {
    Word word;
    uint32_t shift;
    uint32_t mask;
};

// Field positions, indexed by [second cycle][slot].
constexpr Field ColorFields[2][4] = {
    {{Upper, 20, 0xF}, {Lower, 28, 0xF}, {Upper, 15, 0x1F}, {Lower, 15, 0x7}},
    {{Upper, 5, 0xF}, {Lower, 24, 0xF}, {Upper, 0, 0x1F}, {Lower, 6, 0x7}},
};

// The first cycle splits its alpha fields between both words, while the second keeps all four in
// the lower one. Each is 3 bits wide, which matches the eight entries of the alpha tables.
constexpr Field AlphaFields[2][4] = {
    {{Upper, 12, 0x7}, {Lower, 12, 0x7}, {Upper, 9, 0x7}, {Lower, 9, 0x7}},
    {{Lower, 21, 0x7}, {Lower, 3, 0x7}, {Lower, 18, 0x7}, {Lower, 0, 0x7}},
};

// Raw values 6 and up of each colour slot; values 0 to 5 map to themselves.
constexpr uint32_t ColorA[] = {CC::C_ONE, CC::C_NOISE};
constexpr uint32_t ColorB[] = {CC::C_KEY_CENTER, CC::C_K4};
constexpr uint32_t ColorC[] = {CC::C_KEY_SCALE,    CC::C_COMBINED_ALPHA,  CC::C_TEXEL0_ALPHA, CC::C_TEXEL1_ALPHA, CC::C_PRIMITIVE_ALPHA,
                               CC::C_SHADE_ALPHA,  CC::C_ENV_ALPHA,       CC::C_LOD_FRACTION, CC::C_PRIM_LOD_FRAC, CC::C_K5};
constexpr uint32_t ColorD[] = {CC::C_ONE, CC::C_ZERO};

constexpr uint32_t AlphaABD[8] = {CC::A_COMBINED, CC::A_TEXEL0, CC::A_TEXEL1, CC::A_PRIMITIVE,
                                  CC::A_SHADE,    CC::A_ENVIRONMENT, CC::A_ONE, CC::A_ZERO};
// The multiplier slot differs from the other three at raw 0 and raw 6, where it selects LOD
// fractions in place of the combined alpha and one.
constexpr uint32_t AlphaC[8] = {CC::A_LOD_FRACTION, CC::A_TEXEL0, CC::A_TEXEL1, CC::A_PRIMITIVE,
                                CC::A_SHADE,        CC::A_ENVIRONMENT, CC::A_PRIM_LOD_FRAC, CC::A_ZERO};

// Relies on the first six ColorInput values being numbered like raw values 0 to 5. Larger values
// index the slot's own table after subtracting 6, and whatever lies past its end counts as C_ZERO.
// With ColorC, raw 8 gives entry 2, C_TEXEL0_ALPHA, while raw 16 gives entry 10, one past the end,
// so C_ZERO.
template <size_t N> uint32_t mapColor(uint32_t raw, const uint32_t (&high)[N]) {
    if (raw <= 5) return raw;
    return raw - 6 < N ? high[raw - 6] : CC::C_ZERO;
}

uint32_t extract(const ColorCombiner &cc, const Field &field) { return ((field.word == Upper ? cc.L : cc.H) >> field.shift) & field.mask; }

constexpr const char *ColorNames[] = {"C_COMBINED",        "C_TEXEL0",       "C_TEXEL1",       "C_PRIMITIVE",    "C_SHADE",
                                      "C_ENVIRONMENT",     "C_KEY_CENTER",   "C_KEY_SCALE",    "C_COMBINED_ALPHA", "C_TEXEL0_ALPHA",
                                      "C_TEXEL1_ALPHA",    "C_PRIMITIVE_ALPHA", "C_SHADE_ALPHA", "C_ENV_ALPHA",    "C_LOD_FRACTION",
                                      "C_PRIM_LOD_FRAC",   "C_NOISE",        "C_K4",           "C_K5",           "C_ONE",
                                      "C_ZERO"};
// Stops the build when the number of names and of ColorInput values differ, provided C_ZERO stays
// last. The order of the names is not checked.
static_assert(std::size(ColorNames) == CC::C_ZERO + 1);

// Indexed by AlphaInput.
constexpr const char *AlphaNames[] = {"A_COMBINED", "A_TEXEL0",       "A_TEXEL1",       "A_PRIMITIVE", "A_SHADE",
                                      "A_ENVIRONMENT", "A_LOD_FRACTION", "A_PRIM_LOD_FRAC", "A_ONE",      "A_ZERO"};
static_assert(std::size(AlphaNames) == CC::A_ZERO + 1);

// "(A(a) - B(b)) * C(c) + D(d)": each input of a cycle named by name(slot) and followed by its raw
// field value.
template <typename Name> std::string formulaText(const ColorCombiner &cc, const Field (&fields)[4], Name name) {
    // The name shows the decoded input and the number the undecoded field, so raw 31 in colour
    // slot 2 reads "C_ZERO(31)". The fields and name must therefore belong to the same cycle.
    auto term = [&](uint32_t slot) { return name(slot) + "(" + std::to_string(extract(cc, fields[slot])) + ")"; };
    return "(" + term(0) + " - " + term(1) + ") * " + term(2) + " + " + term(3);
}

} // namespace

std::string ColorCombiner::colorInputText(ColorInput input) {
    return input < std::size(ColorNames) ? ColorNames[input] : "C_UNKNOWN";
}

std::string ColorCombiner::cycleColorText(uint8_t cycle) const {
    const bool second = cycle != 0;
    return formulaText(*this, ColorFields[second], [&](uint32_t slot) { return colorInputText(ColorInput(decodeColorInput(slot, second))); });
}

std::string ColorCombiner::cycleAlphaText(uint8_t cycle) const {
    const bool second = cycle != 0;
    // The name lookup needs no range check, because decodeAlphaInput returns only AlphaInput
    // values and A_ZERO is the last one named.
    return formulaText(*this, AlphaFields[second], [&](uint32_t slot) { return std::string(AlphaNames[decodeAlphaInput(slot, second)]); });
}

// Slots 0 to 3 are a, b, c and d of (a - b) * c + d. A slot beyond 3 reads as zero instead of
// indexing past the field table.
uint32_t ColorCombiner::decodeColorInput(uint32_t slot, bool secondCycle) const {
    if (slot > 3) return C_ZERO;
    const uint32_t raw = extract(*this, ColorFields[secondCycle][slot]);
    switch (slot) {
    case 0:
        return mapColor(raw, ColorA);
    case 1:
        return mapColor(raw, ColorB);
    case 2:
        return mapColor(raw, ColorC);
    default:
        return mapColor(raw, ColorD);
    }
}

uint32_t ColorCombiner::decodeAlphaInput(uint32_t slot, bool secondCycle) const {
    if (slot > 3) return A_ZERO;
    const uint32_t raw = extract(*this, AlphaFields[secondCycle][slot]);
    // The 3-bit mask keeps raw within 0 to 7, so neither table can be overrun.
    return slot == 2 ? AlphaC[raw] : AlphaABD[raw];
}

// Picks by cycle type which cycles count, then scans their decoded inputs for the tile's texel.
// Copy mode uses tile 0 and fill mode no tile, whatever the combiner holds.
bool ColorCombiner::usesTexture(const OtherMode &otherMode, uint32_t tile, bool oneCycleBothTexels) const {
    // The order matters: these take the values 0 to 3 that cycleType() is compared with.
    enum CycleType { OneCycle, TwoCycle, Copy, Fill };
    const uint32_t cycleType = otherMode.cycleType();

    // Whether any input of a cycle samples the texel of a tile, in colour, colour alpha or alpha.
    auto cycleUses = [this](bool secondCycle, uint32_t texelTile) {
        const uint32_t color = texelTile == 0 ? C_TEXEL0 : C_TEXEL1;
        const uint32_t colorAlpha = texelTile == 0 ? C_TEXEL0_ALPHA : C_TEXEL1_ALPHA;
        const uint32_t alpha = texelTile == 0 ? A_TEXEL0 : A_TEXEL1;
        for (uint32_t slot = 0; slot < 4; slot++) {
            const uint32_t c = decodeColorInput(slot, secondCycle);
            if (c == color || c == colorAlpha || decodeAlphaInput(slot, secondCycle) == alpha) return true;
        }
        return false;
    };

    switch (cycleType) {
    case Copy:
        return tile == 0;
    case Fill:
        return false;
    case OneCycle:
        // One-cycle mode reads its inputs from the second cycle's fields. Without
        // oneCycleBothTexels, either texel name counts as a use of tile 0, and no other tile is
        // used.
        if (!oneCycleBothTexels) {
            return tile == 0 && (cycleUses(true, 0) || cycleUses(true, 1));
        }
        return cycleUses(true, tile);
    default:
        // The texel names swap tiles in the second cycle: tile 0 is used if the first cycle names
        // texel 0 or the second names texel 1, and tile 1 the other way round.
        return cycleUses(false, tile) || cycleUses(true, tile == 0 ? 1 : 0);
    }
}

} // namespace interop
