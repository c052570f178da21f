// The vector unit against a scalar model written from the instruction formulas: every
// instruction, random operands, every element selector, and the clamping corners.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "rsp/vector_unit.hpp"

using kiln::rsp::RSP;

namespace {

// ---- The scalar model: elements by index, the accumulator as whole numbers ------------------

struct Model {
    std::array<int64_t, 8> acc{}; // 48-bit two's complement, kept sign-extended
    // One flag per lane. RSP holds the same flags as element masks, so load_model and expect_state
    // translate true to 0xFFFF and false to 0.
    std::array<bool, 8> vco_c{}, vco_ne{}, vcc_cmp{}, vcc_clip{}, vce{};
};

using Elements = std::array<uint16_t, 8>;

// Element k of the selected operand is element pattern[e][k] of vt.
constexpr int pattern[16][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 2, 2, 4, 4, 6, 6}, {1, 1, 3, 3, 5, 5, 7, 7},
    {0, 0, 0, 0, 4, 4, 4, 4}, {1, 1, 1, 1, 5, 5, 5, 5}, {2, 2, 2, 2, 6, 6, 6, 6}, {3, 3, 3, 3, 7, 7, 7, 7},
    {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3, 3, 3},
    {4, 4, 4, 4, 4, 4, 4, 4}, {5, 5, 5, 5, 5, 5, 5, 5}, {6, 6, 6, 6, 6, 6, 6, 6}, {7, 7, 7, 7, 7, 7, 7, 7},
};

// Shifting left as unsigned drops bits 48 and up, and the arithmetic shift back copies bit 47 over
// them. 0x7FFFFFFFFFFF + 2 = 0x800000000001 therefore comes back negative, as a 48-bit register
// would hold it.
int64_t wrap48(int64_t x) {
    return static_cast<int64_t>(static_cast<uint64_t>(x) << 16) >> 16;
}

// Saturates to the signed 16-bit range: 40000 gives 32767 and -40000 gives -32768, while values
// inside the range pass through.
int64_t clamp(int64_t x) {
    return x < -32768 ? -32768 : (x > 32767 ? 32767 : x);
}

// Keeps the low 16 bits without saturating, so -1 becomes 0xFFFF. Callers that need saturation
// apply clamp first.
uint16_t bits(int64_t x) {
    return static_cast<uint16_t>(x);
}

// One model instruction: given s, t (signed), u, v (unsigned) and the lane's state, returns vd's
// element and updates the lane.
using ModelOp = std::function<uint16_t(int32_t s, int32_t t, uint32_t u, uint32_t v, Model& m, int k)>;

// Pairs the vector method with its scalar formula, so that one loop can run both on the same
// operands. The name appears only in failure messages.
struct Instruction {
    const char* name;
    void (RSP::*op)(RSP::r128&, const RSP::r128&, const RSP::r128&, int);
    ModelOp model;
};

// Replaces bits 0 to 15 of the lane's accumulator and leaves the upper 32 as they were. The value
// goes through bits before the OR; a negative value would otherwise set the upper slices too. The
// returned element is not clamped, which is why vadd and vsub ignore it and clamp for themselves.
uint16_t low_slice_result(Model& m, int k, int64_t value) {
    m.acc[k] = wrap48((m.acc[k] & ~int64_t{0xFFFF}) | bits(value));
    return bits(value);
}

// Both table-driven tests loop over this array, so a new entry is covered by them at once. Each
// test draws all its operands from one generator, so inserting an entry also changes the random
// operands of the entries after it.
const Instruction instructions[] = {
    {"vmulf", &RSP::vmulf,
     [](int32_t s, int32_t t, uint32_t, uint32_t, Model& m, int k) {
         // The 0x8000 rounds the result taken from bit 16 up. The largest case, -32768 x -32768,
         // gives 0x80008000, which is far inside 48 bits, so no wrap48 is needed here; its upper
         // part 0x8000 is 32768 and clamps to 32767.
         m.acc[k] = 2 * int64_t{s} * t + 0x8000;
         return bits(clamp(m.acc[k] >> 16));
     }},
    {"vmacf", &RSP::vmacf,
     [](int32_t s, int32_t t, uint32_t, uint32_t, Model& m, int k) {
         // No rounding constant is added when accumulating. The sum wraps at 48 bits before the
         // clamp, so a sum that passes the positive limit clamps to the negative end.
         m.acc[k] = wrap48(m.acc[k] + 2 * int64_t{s} * t);
         return bits(clamp(m.acc[k] >> 16));
     }},
    {"vmudl", &RSP::vmudl,
     [](int32_t, int32_t, uint32_t u, uint32_t v, Model& m, int k) {
         // Only the upper half of the unsigned product is kept, and it lands in the low slice:
         // 0xFFFF x 0xFFFF = 0xFFFE0001 leaves 0xFFFE. The middle and high slices become zero.
         m.acc[k] = (int64_t{u} * v) >> 16;
         return bits(m.acc[k]);
     }},
    {"vmudm", &RSP::vmudm,
     [](int32_t s, int32_t, uint32_t, uint32_t v, Model& m, int k) {
         // Signed vs times unsigned vt. No clamp is needed, because the product shifted by 16 fits
         // a signed element: -32768 x 65535 gives -32768 after the shift.
         m.acc[k] = int64_t{s} * v;
         return bits(m.acc[k] >> 16);
     }},
    {"vmudn", &RSP::vmudn,
     [](int32_t, int32_t t, uint32_t u, uint32_t, Model& m, int k) {
         // The mirror of vmudm: vs is unsigned and vt signed. The result is the low slice, while
         // the sign of the product shows only in the slices above it.
         m.acc[k] = int64_t{u} * t;
         return bits(m.acc[k]);
     }},
    {"vmudh", &RSP::vmudh,
     [](int32_t s, int32_t t, uint32_t, uint32_t, Model& m, int k) {
         // The product sits one slice up and leaves the low slice zero. Even -32768 x -32768 x
         // 65536 = 2^46 fits, so nothing wraps.
         m.acc[k] = int64_t{s} * t * 65536;
         return bits(clamp(int64_t{s} * t));
     }},
    {"vmadm", &RSP::vmadm,
     [](int32_t s, int32_t, uint32_t, uint32_t v, Model& m, int k) {
         // Same product as vmudm, but the running sum can leave the 16-bit range after the shift,
         // so this result is clamped.
         m.acc[k] = wrap48(m.acc[k] + int64_t{s} * v);
         return bits(clamp(m.acc[k] >> 16));
     }},
    {"vmadn", &RSP::vmadn,
     [](int32_t, int32_t t, uint32_t u, uint32_t, Model& m, int k) -> uint16_t {
         m.acc[k] = wrap48(m.acc[k] + int64_t{u} * t);
         const int64_t high = m.acc[k] >> 16;
         // The low slice is a valid result only while the accumulator above bit 16 fits a signed
         // element. Outside that range the result saturates as an unsigned value, to 0 below and
         // 0xFFFF above; the accumulator itself keeps the full sum.
         if (high < -32768) {
             return 0x0000;
         }
         if (high > 32767) {
             return 0xFFFF;
         }
         return bits(m.acc[k]);
     }},
    {"vmadh", &RSP::vmadh,
     [](int32_t s, int32_t t, uint32_t, uint32_t, Model& m, int k) {
         m.acc[k] = wrap48(m.acc[k] + int64_t{s} * t * 65536);
         return bits(clamp(m.acc[k] >> 16));
     }},
    {"vadd", &RSP::vadd,
     [](int32_t s, int32_t t, uint32_t, uint32_t, Model& m, int k) {
         // The carry must be read before the next line clears it. The accumulator takes the
         // unclamped sum and vd the clamped one: 32767 + 1 leaves 0x8000 in the low slice and
         // 0x7FFF in vd.
         const int64_t sum = int64_t{s} + t + (m.vco_c[k] ? 1 : 0);
         m.vco_c[k] = m.vco_ne[k] = false;
         low_slice_result(m, k, sum);
         return bits(clamp(sum));
     }},
    {"vsub", &RSP::vsub,
     [](int32_t s, int32_t t, uint32_t, uint32_t, Model& m, int k) {
         // The flag acts as a borrow here. -32768 - 1 leaves 0x7FFF in the low slice and 0x8000 in
         // vd.
         const int64_t difference = int64_t{s} - t - (m.vco_c[k] ? 1 : 0);
         m.vco_c[k] = m.vco_ne[k] = false;
         low_slice_result(m, k, difference);
         return bits(clamp(difference));
     }},
    {"vaddc", &RSP::vaddc,
     [](int32_t, int32_t, uint32_t u, uint32_t v, Model& m, int k) {
         // Ignores the incoming carry and writes a new one, which a following vadd consumes.
         // 0xFFFF + 1 sets the carry and gives 0.
         m.vco_c[k] = u + v > 0xFFFF;
         m.vco_ne[k] = false;
         return low_slice_result(m, k, u + v);
     }},
    {"vand", &RSP::vand,
     [](int32_t, int32_t, uint32_t u, uint32_t v, Model& m, int k) { return low_slice_result(m, k, u & v); }},
    {"vxor", &RSP::vxor,
     [](int32_t, int32_t, uint32_t u, uint32_t v, Model& m, int k) { return low_slice_result(m, k, u ^ v); }},
    {"vge", &RSP::vge,
     [](int32_t s, int32_t t, uint32_t, uint32_t, Model& m, int k) {
         // Equal operands count as greater-or-equal unless both flags are set. The selected value
         // is the same either way, so in that case only vcc_cmp shows the difference.
         const bool compare = s > t || (s == t && !(m.vco_c[k] && m.vco_ne[k]));
         m.vcc_cmp[k] = compare;
         m.vcc_clip[k] = false;
         m.vco_c[k] = m.vco_ne[k] = false;
         return low_slice_result(m, k, compare ? s : t);
     }},
    {"vcl", &RSP::vcl,
     [](int32_t s, int32_t t, uint32_t u, uint32_t v, Model& m, int k) {
         // Both flags are copied first because the lane's state is cleared before the final
         // selection uses c.
         const bool c = m.vco_c[k];
         const bool n = m.vco_ne[k];
         // With c set, u is compared against the negated operand: v = 1 becomes 0xFFFF, and 0x8000
         // stays 0x8000.
         const uint32_t t2 = c ? (static_cast<uint32_t>(-t) & 0xFFFF) : v;
         const uint32_t d = (u - t2) & 0xFFFF;
         const bool nc = u + v <= 0xFFFF;
         // With c set, d is (u + v) modulo 65536. For u = 1 and v = 0xFFFF, d is 0 but the sum
         // overflows, so nc is false: the test passes with vce set and fails without it.
         const bool le_eq = m.vce[k] ? (d == 0 || nc) : (d == 0 && nc);
         const bool ge_eq = v <= u;
         // A flag is computed anew only in one state: le when c is set and n clear, ge when both
         // are clear. In the other states the earlier VCC value is kept and still decides the
         // selection below.
         const bool le = (c && !n) ? le_eq : m.vcc_cmp[k];
         const bool ge = (c || n) ? m.vcc_clip[k] : ge_eq;
         m.vcc_cmp[k] = le;
         m.vcc_clip[k] = ge;
         m.vco_c[k] = m.vco_ne[k] = m.vce[k] = false;
         return low_slice_result(m, k, (c ? le : ge) ? t2 : u);
     }},
};

// ---- Moving state between the record and the model -------------------------------------------

Elements elements_of(const RSP::r128& r) {
    Elements e{};
    for (int k = 0; k < 8; k++) {
        e[k] = r.element(k);
    }
    return e;
}

RSP::r128 register_of(const Elements& e) {
    RSP::r128 r{};
    for (int k = 0; k < 8; k++) {
        r.set_element(k, e[k]);
    }
    return r;
}

// A set flag is an all-ones element, the form in which expect_state reads it back.
RSP::r128 flag_register(const std::array<bool, 8>& flags) {
    RSP::r128 r{};
    for (int k = 0; k < 8; k++) {
        r.set_element(k, flags[k] ? 0xFFFF : 0);
    }
    return r;
}

// Puts the record into exactly the state the model starts from. The unsigned copy makes the shifts
// logical, and the casts drop the sign copies above bit 47, so the high slice is bits 32 to 47.
void load_model(RSP& rsp, const Model& m) {
    for (int k = 0; k < 8; k++) {
        const auto raw = static_cast<uint64_t>(m.acc[k]);
        rsp.acch.set_element(k, static_cast<uint16_t>(raw >> 32));
        rsp.accm.set_element(k, static_cast<uint16_t>(raw >> 16));
        rsp.accl.set_element(k, static_cast<uint16_t>(raw));
    }
    rsp.vco_c = flag_register(m.vco_c);
    rsp.vco_ne = flag_register(m.vco_ne);
    rsp.vcc_cmp = flag_register(m.vcc_cmp);
    rsp.vcc_clip = flag_register(m.vcc_clip);
    rsp.vce = flag_register(m.vce);
}

// Uses EXPECT throughout, so one wrong instruction reports each differing slice and flag of all
// eight lanes. Stopping is left to the caller.
void expect_state(const RSP& rsp, const Model& m, const std::string& where) {
    for (int k = 0; k < 8; k++) {
        const auto raw = static_cast<uint64_t>(m.acc[k]);
        EXPECT_EQ(rsp.acch.element(k), static_cast<uint16_t>(raw >> 32)) << where << " acc high, element " << k;
        EXPECT_EQ(rsp.accm.element(k), static_cast<uint16_t>(raw >> 16)) << where << " acc middle, element " << k;
        EXPECT_EQ(rsp.accl.element(k), static_cast<uint16_t>(raw)) << where << " acc low, element " << k;
        EXPECT_EQ(rsp.vco_c.element(k), m.vco_c[k] ? 0xFFFF : 0) << where << " VCO carry, element " << k;
        EXPECT_EQ(rsp.vco_ne.element(k), m.vco_ne[k] ? 0xFFFF : 0) << where << " VCO ne, element " << k;
        EXPECT_EQ(rsp.vcc_cmp.element(k), m.vcc_cmp[k] ? 0xFFFF : 0) << where << " VCC compare, element " << k;
        EXPECT_EQ(rsp.vcc_clip.element(k), m.vcc_clip[k] ? 0xFFFF : 0) << where << " VCC clip, element " << k;
        EXPECT_EQ(rsp.vce.element(k), m.vce[k] ? 0xFFFF : 0) << where << " VCE, element " << k;
    }
}

// Operand values that reach the clamping corners more often than uniform ones.
uint16_t random_operand(std::mt19937& rng) {
    static constexpr uint16_t corners[] = {0x0000, 0x0001, 0xFFFF, 0x7FFF, 0x8000, 0x8001, 0x7FFE, 0x4000, 0xC000};
    // One call in four takes a corner value and spends a second draw on choosing it.
    if (rng() % 4 == 0) {
        return corners[rng() % std::size(corners)];
    }
    return static_cast<uint16_t>(rng());
}

// The high slice comes from random_operand, so 0x7FFF and 0x8000 turn up often and bring
// accumulating instructions near the 48-bit limits. The flags are drawn independently, which
// covers combinations such as ne without carry.
Model random_model(std::mt19937& rng) {
    Model m;
    for (int k = 0; k < 8; k++) {
        const uint64_t raw = (uint64_t{random_operand(rng)} << 32) | (uint64_t{static_cast<uint16_t>(rng())} << 16) |
                             static_cast<uint16_t>(rng());
        m.acc[k] = wrap48(static_cast<int64_t>(raw));
        m.vco_c[k] = rng() & 1;
        m.vco_ne[k] = rng() & 1;
        m.vcc_cmp[k] = rng() & 1;
        m.vcc_clip[k] = rng() & 1;
        m.vce[k] = rng() & 1;
    }
    return m;
}

TEST(VectorUnit, EveryInstructionMatchesTheScalarModelForEverySelector) {
    // The fixed seed makes a failing operand set come back on the next run.
    std::mt19937 rng(20240611);
    for (const Instruction& instruction : instructions) {
        for (int round = 0; round < 200; round++) {
            for (int e = 0; e < 16; e++) {
                Elements vs{}, vt{};
                for (int k = 0; k < 8; k++) {
                    vs[k] = random_operand(rng);
                    vt[k] = random_operand(rng);
                }
                // The model is loaded into the record before either side executes; from here on
                // each updates its own copy of the state.
                Model model = random_model(rng);
                RSP rsp{};
                load_model(rsp, model);
                rsp.vr[1] = register_of(vs);
                rsp.vr[2] = register_of(vt);
                (rsp.*instruction.op)(rsp.vr[3], rsp.vr[1], rsp.vr[2], e);

                Elements expected{};
                for (int k = 0; k < 8; k++) {
                    const uint16_t a = vs[k];
                    // The selector applies to vt alone; vs is always read lane by lane.
                    const uint16_t b = vt[pattern[e][k]];
                    // Each operand is passed twice, sign-extended and zero-extended, so that a
                    // formula can mix signed and unsigned factors.
                    expected[k] = instruction.model(static_cast<int16_t>(a), static_cast<int16_t>(b), a, b, model, k);
                }
                const std::string where = std::string(instruction.name) + " e=" + std::to_string(e);
                ASSERT_EQ(elements_of(rsp.vr[3]), expected) << where;
                expect_state(rsp, model, where);
                // expect_state records failures without returning. Stopping here limits the output
                // to the first bad operand set instead of up to 3200 per instruction.
                ASSERT_FALSE(testing::Test::HasFailure()) << where;
            }
        }
    }
}

// Runs each instruction once into a separate register and once over its own vt. Selector 5 reads
// elements 1 and 5 for four lanes each, so an implementation that wrote lanes in place would
// change element 1 before lanes 2 and 3 had read it.
TEST(VectorUnit, DestinationMayBeASource) {
    std::mt19937 rng(7);
    for (const Instruction& instruction : instructions) {
        RSP a{}, b{};
        for (int k = 0; k < 8; k++) {
            a.vr[1].set_element(k, random_operand(rng));
            a.vr[2].set_element(k, random_operand(rng));
        }
        // Copied after the operands are set, so both runs start from the same registers and the
        // same zeroed state.
        b = a;
        (a.*instruction.op)(a.vr[3], a.vr[1], a.vr[2], 5);
        (b.*instruction.op)(b.vr[2], b.vr[1], b.vr[2], 5);
        EXPECT_EQ(elements_of(a.vr[3]), elements_of(b.vr[2])) << instruction.name;
    }
}

TEST(VectorUnit, MultiplyCorners) {
    RSP rsp{};
    const auto broadcast = [](uint16_t x) { return register_of({x, x, x, x, x, x, x, x}); };
    // Only -32768 x -32768 clamps in VMULF.
    rsp.vmulf(rsp.vr[0], broadcast(0x8000), broadcast(0x8000), 0);
    EXPECT_EQ(rsp.vr[0].element(0), 0x7FFF);
    rsp.vmulf(rsp.vr[0], broadcast(0x8000), broadcast(0x8001), 0);
    // Reaches 0x7FFF without clamping: 2 x 32768 x 32767 + 0x8000 = 0x7FFF8000, whose upper half
    // is 0x7FFF.
    EXPECT_EQ(rsp.vr[0].element(0), 0x7FFF);
    rsp.vmulf(rsp.vr[0], broadcast(0x7FFF), broadcast(0x7FFF), 0);
    EXPECT_EQ(rsp.vr[0].element(0), 0x7FFE);
    // VMADN gives 0xFFFF above and 0 below the signed 32-bit range of ACC >> 16.
    rsp.vmudh(rsp.vr[0], broadcast(0x4000), broadcast(0x4000), 0); // ACC = 2^28 << 16
    // Zero operands add nothing, so the result shows only how VMADN clamps what VMUDH left: ACC >>
    // 16 is 2^28, above 32767.
    rsp.vmadn(rsp.vr[0], broadcast(0), broadcast(0), 0);
    EXPECT_EQ(rsp.vr[0].element(3), 0xFFFF);
    // 0x4000 x 0xC000 is -2^28, the same distance below the range.
    rsp.vmudh(rsp.vr[0], broadcast(0x4000), broadcast(0xC000), 0);
    rsp.vmadn(rsp.vr[0], broadcast(0), broadcast(0), 0);
    EXPECT_EQ(rsp.vr[0].element(3), 0x0000);
    // VMACF wraps at 48 bits.
    rsp.acch = broadcast(0x7FFF);
    rsp.accm = broadcast(0xFFFF);
    rsp.accl = broadcast(0xFFFF);
    // Adding zero leaves the accumulator at 2^47 - 1, the largest positive value, ready for the
    // step that crosses it.
    rsp.vmacf(rsp.vr[0], broadcast(0x0000), broadcast(0x0000), 0);
    EXPECT_EQ(rsp.vr[0].element(0), 0x7FFF);
    rsp.vmacf(rsp.vr[0], broadcast(0x0001), broadcast(0x0001), 0); // +2 crosses to negative
    EXPECT_EQ(rsp.acch.element(0), 0x8000);
    EXPECT_EQ(rsp.vr[0].element(0), 0x8000);
}

TEST(VectorUnit, ShuffleTableMatchesTheHardwareMasks) {
    // Each row is the expected text of one selector's sixteen bytes, so a mismatch prints the
    // whole row.
    const char* rows[16] = {
        "000102030405060708090A0B0C0D0E0F", "000102030405060708090A0B0C0D0E0F",
        "02030203060706070A0B0A0B0E0F0E0F", "0001000104050405080908090C0D0C0D",
        "06070607060706070E0F0E0F0E0F0E0F", "04050405040504050C0D0C0D0C0D0C0D",
        "02030203020302030A0B0A0B0A0B0A0B", "00010001000100010809080908090809",
        "0E0F0E0F0E0F0E0F0E0F0E0F0E0F0E0F", "0C0D0C0D0C0D0C0D0C0D0C0D0C0D0C0D",
        "0A0B0A0B0A0B0A0B0A0B0A0B0A0B0A0B", "08090809080908090809080908090809",
        "06070607060706070607060706070607", "04050405040504050405040504050405",
        "02030203020302030203020302030203", "00010001000100010001000100010001",
    };
    for (int e = 0; e < 16; e++) {
        std::string hex;
        for (uint8_t b : kiln::rsp::shuffle()[e]) {
            // Room for two hex digits and the terminator.
            char text[3];
            std::snprintf(text, sizeof text, "%02X", b);
            hex += text;
        }
        EXPECT_EQ(hex, rows[e]) << "e=" << e;
    }
}

TEST(VectorUnit, VsarReadsEachSlice) {
    RSP rsp{};
    // Three different values, so a slice read from the wrong register cannot pass.
    rsp.acch.set_element(2, 0x1111);
    rsp.accm.set_element(2, 0x2222);
    rsp.accl.set_element(2, 0x3333);
    rsp.vsar(rsp.vr[4], RSP::Slice::high);
    rsp.vsar(rsp.vr[5], RSP::Slice::middle);
    rsp.vsar(rsp.vr[6], RSP::Slice::low);
    EXPECT_EQ(rsp.vr[4].element(2), 0x1111);
    EXPECT_EQ(rsp.vr[5].element(2), 0x2222);
    EXPECT_EQ(rsp.vr[6].element(2), 0x3333);
}

// ---- Loads and stores -----------------------------------------------------------------------

void fill_dmem_pattern() {
    // Because 7 is odd, any 256 consecutive addresses hold 256 different bytes, so an access
    // shifted by a few bytes is noticed.
    for (uint32_t a = 0; a < 0x1000; a++) {
        kiln::rsp::dmem_u8(a) = static_cast<uint8_t>(a * 7 + 1);
    }
}

TEST(VectorUnit, LoadsAndStoresMoveRegisterBytesAtAnyAlignment) {
    using kiln::rsp::dmem_u8;
    fill_dmem_pattern();
    RSP::r128 r{};
    for (int i = 0; i < 16; i++) {
        // A filler that shows which bytes a load leaves alone; it is written again before each
        // partial load.
        r.byte(i) = 0xEE;
    }
    // Aligned LQV: element 0 is the lowest address, high byte first.
    RSP::lqv(r, 0x100);
    EXPECT_EQ(r.element(0), (dmem_u8(0x100) << 8) | dmem_u8(0x101));
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(r.byte(i), dmem_u8(0x100 + i));
    }
    // Unaligned LQV stops at the end of the block; the other bytes keep their values.
    for (int i = 0; i < 16; i++) {
        r.byte(i) = 0xEE;
    }
    // 0x105 is five bytes into its 16-byte block, so 11 bytes are loaded.
    RSP::lqv(r, 0x105);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(r.byte(i), i < 11 ? dmem_u8(0x105 + i) : 0xEE) << i;
    }
    // LRV fills the register's last bytes from the block start up to the address.
    for (int i = 0; i < 16; i++) {
        r.byte(i) = 0xEE;
    }
    // 0x206 is six bytes into its block: 0x200 to 0x205 go to register bytes 10 to 15, and the
    // byte at 0x206 itself is not loaded.
    RSP::lrv(r, 0x206);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(r.byte(i), i >= 10 ? dmem_u8(0x200 + i - 10) : 0xEE) << i;
    }
    // LDV/SDV move eight bytes from byte e on; SSV two; SLV four; addresses wrap at 4 KiB.
    RSP::ldv(r, 8, 0xFFD);
    // The first three bytes come from 0xFFD to 0xFFF and the other five from 0x000 to 0x004.
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(r.byte(8 + i), dmem_u8((0xFFD + i) & 0xFFF));
    }
    // The three stores touch separate ranges, so all of them can be checked afterwards. They save
    // the register as the LRV and LDV above left it.
    RSP::sdv(r, 8, 0x303);
    RSP::ssv(r, 4, 0x311);
    RSP::slv(r, 12, 0x320);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(dmem_u8(0x303 + i), r.byte(8 + i));
    }
    EXPECT_EQ(dmem_u8(0x311), r.byte(4));
    EXPECT_EQ(dmem_u8(0x312), r.byte(5));
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(dmem_u8(0x320 + i), r.byte(12 + i));
    }
    // Unaligned SQV writes only up to the end of the block.
    const uint8_t after = dmem_u8(0x410);
    // Four bytes fit before 0x410. Register byte 4 is still the filler 0xEE while 0x410 holds 0x71
    // from the pattern, so a store running past the block would show.
    RSP::sqv(r, 0x40C);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(dmem_u8(0x40C + i), r.byte(i));
    }
    EXPECT_EQ(dmem_u8(0x410), after);
    // MTC2 places a scalar's low half in one element.
    RSP::mtc2(r, 3, 0x12345678);
    EXPECT_EQ(r.element(3), 0x5678);
}

} // namespace
