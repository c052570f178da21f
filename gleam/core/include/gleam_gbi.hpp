// Display-list commands and the command tables of the microcode kinds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace Gleam {

struct State;

// One 8-byte command as it lies in guest memory: w0 (its top byte the opcode), then w1. Guest
// words are stored in host order, so a command is read in place.
struct DisplayList {
    uint32_t w0 = 0;
    uint32_t w1 = 0;

    // Bits pos to pos + bits - 1 of w0 (bits 1 to 28).
    uint32_t p0(uint32_t pos, uint32_t bits) const { return (w0 >> pos) & ((1u << bits) - 1); }
    uint32_t p1(uint32_t pos, uint32_t bits) const { return (w1 >> pos) & ((1u << bits) - 1); }
};

static_assert(sizeof(DisplayList) == 8);

// A handler receives the interpreter's cursor and may move it: onto the last command it read,
// onto the command before a branch target, or to null to end the list.
using GBIFunction = void (*)(State *state, DisplayList **cursor);
using GBIResetFunction = void (*)(State *state);

// The microcode kind; also the index of its table in the manager.
enum class GBIUCode : uint32_t {
    None = 0,
    RDP = 1,
    F3D = 2,
    F3DBRASSEL = 3,
    F3DNX = 4,
    F3DWAVE = 5,
    F3DEX = 6,
    F3DEX2 = 7,
    F3DZEX2 = 8,
    S2DEX = 9,
    S2DEX2 = 10,
    L3DEX2 = 11,
    Count = 12,
};

struct GBIFlags {
    uint8_t LX = 0;
    uint8_t NoN = 0;
    uint8_t Rej = 0;
    uint8_t H = 0;
};

// The generic constant names whose values differ between microcodes.
enum class F3DENUM : uint32_t {
    MTX_MODELVIEW = 0,
    MTX_PROJECTION = 1,
    MTX_MUL = 2,
    MTX_LOAD = 3,
    MTX_NOPUSH = 4,
    MTX_PUSH = 5,
    TEXTURE_ENABLE = 6,
    SHADING_SMOOTH = 7,
    CULL_FRONT = 8,
    CULL_BACK = 9,
    CULL_BOTH = 10,
};

struct GBIInfo;
struct GBISegment;

struct GBI {
    // 0 = not filled yet.
    GBIUCode ucode = GBIUCode::None;
    GBIResetFunction resetFromTask = nullptr;
    GBIResetFunction resetFromLoad = nullptr;
    // Indexed by the 8-bit opcode; a null slot ignores the opcode.
    std::array<GBIFunction, 256> functions = {};
    std::unordered_map<F3DENUM, uint32_t> constants;
    GBIFlags flags;
    uint8_t pointLighting = 0;

    GBI() { constants.max_load_factor(1.0f); }
};

// Owns one table per microcode kind and fills each on first use.
struct GBIManager {
    std::array<GBI, size_t(GBIUCode::Count)> gbis;
    // The record recognised last; null before the first recognition.
    const GBIInfo *recognised = nullptr;

    GBIManager();
    // The table of the microcode whose segments lie at these guest addresses, or null when the
    // database does not know it (the messages go to standard error).
    GBI *getGBIForUCode(uint8_t *rdram, uint32_t textAddress, uint32_t dataAddress);
    // The table for raw RDP command streams.
    GBI *getGBIForRDP();
    // The table of a kind, filled on first use; null for kinds without handlers. Kind None holds
    // only the RDP commands, without an end-of-list handler.
    GBI *getGBIForKind(GBIUCode kind);
    // Prints what the data segment tells about an unknown microcode: its name and sizes.
    static void deduceGBIInformation(const uint8_t *rdram, uint32_t textAddress, uint32_t dataAddress);
    // The handler of the extended command set.
    GBIFunction getExtendedFunction() const;

    // Adds an index entry in size order, beside the shipped ones.
    static void addSegmentForTesting(bool text, const GBISegment &segment);
    // Leaves only the shipped entries.
    static void restoreSegmentsForTesting();
};

} // namespace Gleam
