// The facts the decoder's table states for register choice: which fields name registers that an
// instruction reads and writes, which FPU registers it accesses as 64-bit values, and what it
// does besides (hi and lo, multiplication and division, unaligned accesses, calls, coprocessors).
#include "crucible/decoder.hpp"

#include <gtest/gtest.h>

namespace {

using namespace Crucible;
using Id = InstrId;

// One address serves every word here, because no check in these tests reads a branch target.
constexpr uint32_t kVram = 0x80000400;

// The arguments are not masked, so each must fit its field: an immediate above 0xFFFF would spill
// into rt. i_type(0x23, 4, 8, 16) gives 0x8C880010, which is lw t0,16(a0).
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | imm; }
// The top six bits stay 0, the opcode under which `funct` selects the operation. r_type(4, 5, 2,
// 0, 0x21) gives 0x00851021, which is addu v0,a0,a1.
uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
// The arguments go from high bits to low, so the destination comes last, unlike in assembly.
// cop1(S, 4, 2, 6, 0x00) gives 0x46041180, which is add.s $f6,$f2,$f4.
uint32_t cop1(uint32_t fmt, uint32_t ft, uint32_t fs, uint32_t fd, uint32_t funct) {
    return 0x11u << 26 | fmt << 21 | ft << 16 | fs << 11 | fd << 6 | funct;
}
// `kind` takes the place of the format and chooses direction and width: 0 is mfc1, 1 dmfc1, 2
// cfc1, 4 mtc1 and 5 dmtc1. For cfc1, `fs` is the number of a control register.
uint32_t cop1_move(uint32_t kind, uint32_t rt, uint32_t fs) { return 0x11u << 26 | kind << 21 | rt << 16 | fs << 11; }

// The masks name positions in the word, not register kinds. In the FPU columns rd therefore stands
// for fs, rt for ft and sa for fd, because those fields share the same bits.
constexpr uint8_t rs = field_rs, rt = field_rt, rd = field_rd, sa = field_sa;
// The format gives the type of the input and the function that of the result: function 0x21 with S
// is cvt.d.s, and with W it is cvt.d.w.
constexpr uint32_t S = 16, D = 17, W = 20, L = 21;

TEST(InstructionFacts, RegisterFields) {
    const struct {
        uint32_t word;
        InstrId id;
        // One field can appear under both register kinds: mfc1 writes the general register in rt
        // and reads the FPU register in rd. A 0 states that nothing of that kind is accessed, so
        // an extra bit in the decoder's table fails as surely as a missing one.
        uint8_t gpr_reads, gpr_writes, fpr_reads, fpr_writes, fpr_wide;
    } cases[] = {
        {r_type(4, 5, 2, 0, 0x21), Id::addu, rs | rt, rd, 0, 0, 0},
        {r_type(0, 5, 2, 3, 0x00), Id::sll, rt, rd, 0, 0, 0},
        {r_type(6, 5, 2, 0, 0x04), Id::sllv, rs | rt, rd, 0, 0, 0},
        {i_type(0x0F, 0, 8, 0x8000), Id::lui, 0, rt, 0, 0, 0},
        {i_type(0x23, 4, 8, 16), Id::lw, rs, rt, 0, 0, 0},
        {i_type(0x2B, 4, 8, 16), Id::sw, rs | rt, 0, 0, 0, 0},
        {i_type(0x22, 4, 8, 1), Id::lwl, rs | rt, rt, 0, 0, 0},  // merges into rt
        {i_type(0x38, 4, 8, 0), Id::sc, rs | rt, rt, 0, 0, 0},   // stores rt, then the flag
        {r_type(4, 5, 0, 0, 0x18), Id::mult, rs | rt, 0, 0, 0, 0},
        {r_type(0, 0, 2, 0, 0x12), Id::mflo, 0, rd, 0, 0, 0},
        {r_type(25, 0, 31, 0, 0x09), Id::jalr, rs, rd, 0, 0, 0},
        {i_type(0x04, 4, 5, 3), Id::beq, rs | rt, 0, 0, 0, 0},
        {0x0c000100, Id::jal, 0, 0, 0, 0, 0},                     // ra is implicit; the target is no register
        {i_type(0x31, 4, 3, 8), Id::lwc1, rs, 0, 0, rt, 0},
        {i_type(0x35, 4, 2, 8), Id::ldc1, rs, 0, 0, rt, rt},
        {i_type(0x3D, 4, 2, 8), Id::sdc1, rs, 0, rt, 0, rt},
        {i_type(0x39, 4, 3, 8), Id::swc1, rs, 0, rt, 0, 0},
        {cop1_move(0, 2, 7), Id::mfc1, 0, rt, rd, 0, 0},
        {cop1_move(4, 2, 7), Id::mtc1, rt, 0, 0, rd, 0},
        {cop1_move(5, 2, 6), Id::dmtc1, rt, 0, 0, rd, rd},
        {cop1_move(1, 2, 6), Id::dmfc1, 0, rt, rd, 0, rd},
        {cop1_move(2, 2, 31), Id::cfc1, 0, rt, 0, 0, 0},        // a control register, no FPU register
        {cop1(S, 4, 2, 6, 0x00), Id::add_s, 0, 0, rd | rt, sa, 0},
        {cop1(D, 4, 2, 6, 0x00), Id::add_d, 0, 0, rd | rt, sa, rd | rt | sa},
        {cop1(S, 0, 2, 6, 0x06), Id::mov_s, 0, 0, rd, sa, 0},
        {cop1(S, 0, 2, 6, 0x21), Id::cvt_d_s, 0, 0, rd, sa, sa},
        {cop1(D, 0, 2, 6, 0x20), Id::cvt_s_d, 0, 0, rd, sa, rd},
        {cop1(S, 0, 2, 6, 0x08), Id::round_l_s, 0, 0, rd, sa, sa},
        {cop1(D, 0, 2, 6, 0x0D), Id::trunc_w_d, 0, 0, rd, sa, rd},
        {cop1(W, 0, 2, 6, 0x20), Id::cvt_s_w, 0, 0, rd, sa, 0},
        {cop1(W, 0, 2, 6, 0x21), Id::cvt_d_w, 0, 0, rd, sa, sa},
        {cop1(L, 0, 2, 6, 0x20), Id::cvt_s_l, 0, 0, rd, sa, rd},
        {cop1(S, 4, 2, 0, 0x3C), Id::c_lt_s, 0, 0, rd | rt, 0, 0},
        {cop1(D, 4, 2, 0, 0x3C), Id::c_lt_d, 0, 0, rd | rt, 0, rd | rt},
    };
    for (const auto& c : cases) {
        const Instruction instruction(c.word, kVram);
        // A wrong id ends the test here, since the facts of some other instruction would say
        // nothing about this row. The checks after it continue past a failure, so one run shows
        // every field that differs.
        ASSERT_EQ(instruction.id(), c.id) << std::hex << c.word;
        const InstructionFacts& facts = instruction.facts();
        EXPECT_EQ(facts.gpr_reads, c.gpr_reads) << instruction.name();
        EXPECT_EQ(facts.gpr_writes, c.gpr_writes) << instruction.name();
        EXPECT_EQ(facts.fpr_reads, c.fpr_reads) << instruction.name();
        EXPECT_EQ(facts.fpr_writes, c.fpr_writes) << instruction.name();
        // Width belongs to each field, not to the instruction. cvt.d.s reads 32 bits from fs and
        // writes 64 to fd, so only sa is wide; cvt.s.d is the reverse, so only rd is. 64-bit
        // integers count too, as in cvt.s.l.
        EXPECT_EQ(facts.fpr_wide, c.fpr_wide) << instruction.name();
    }
    // Four different numbers fill the four fields, so two swapped fields would show. addu has no
    // use for sa; the 7 only gives that field a value of its own, and the id of this word is not
    // checked.
    const Instruction addu(r_type(4, 5, 2, 7, 0x21), kVram);
    EXPECT_EQ(addu.field(field_rs), 4u);
    EXPECT_EQ(addu.field(field_rt), 5u);
    EXPECT_EQ(addu.field(field_rd), 2u);
    EXPECT_EQ(addu.field(field_sa), 7u);
}

// Each row spells out all eight flags, so a flag that is set without reason fails too.
TEST(InstructionFacts, EffectsAndCalls) {
    const struct {
        uint32_t word;
        InstrId id;
        // `doubleword` marks 64-bit multiplication and division only: ldr and sdl move up to eight
        // bytes and still leave it false. `coprocessor` is true for the coprocessor 0 and FPU rows
        // but false for lwc2.
        bool hi_lo, multiplies, divides, doubleword, unaligned_load, unaligned_store, coprocessor, may_call;
    } cases[] = {
        {r_type(4, 5, 2, 0, 0x21), Id::addu, false, false, false, false, false, false, false, false},
        {r_type(4, 5, 0, 0, 0x18), Id::mult, true, true, false, false, false, false, false, false},
        {r_type(4, 5, 0, 0, 0x1D), Id::dmultu, true, true, false, true, false, false, false, false},
        {r_type(4, 5, 0, 0, 0x1A), Id::div, true, false, true, false, false, false, false, false},
        {r_type(4, 5, 0, 0, 0x1E), Id::ddiv, true, false, true, true, false, false, false, false},
        {r_type(4, 0, 0, 0, 0x11), Id::mthi, true, false, false, false, false, false, false, false},
        {i_type(0x1B, 4, 8, 0), Id::ldr, false, false, false, false, true, false, false, false},
        {i_type(0x2C, 4, 8, 0), Id::sdl, false, false, false, false, false, true, false, false},
        {i_type(0x31, 4, 3, 8), Id::lwc1, false, false, false, false, false, false, true, false},
        {i_type(0x32, 4, 3, 8), Id::lwc2, false, false, false, false, false, false, false, false},
        {0x40046000, Id::mfc0, false, false, false, false, false, false, true, false},
        {0x45010003, Id::bc1t, false, false, false, false, false, false, true, false},
        {cop1(S, 4, 2, 6, 0x02), Id::mul_s, false, false, false, false, false, false, true, false},
        {0x0c000100, Id::jal, false, false, false, false, false, false, false, true},
        {0x0320f809, Id::jalr, false, false, false, false, false, false, false, true},
        {0x04110005, Id::bgezal, false, false, false, false, false, false, false, true},
        {0x08100100, Id::j, false, false, false, false, false, false, false, true},    // may be a tail call
        {0x03200008, Id::jr, false, false, false, false, false, false, false, true},   // jr t9: a tail call
        {0x03e00008, Id::jr, false, false, false, false, false, false, false, false},  // jr ra: a return
        {0x10000003, Id::b, false, false, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const Instruction instruction(c.word, kVram);
        ASSERT_EQ(instruction.id(), c.id) << std::hex << c.word;
        const InstructionFacts& facts = instruction.facts();
        // This is broader than the next two flags: mthi sets it although it neither multiplies nor
        // divides.
        EXPECT_EQ(facts.hi_lo, c.hi_lo) << instruction.name();
        EXPECT_EQ(facts.multiplies, c.multiplies) << instruction.name();
        EXPECT_EQ(facts.divides, c.divides) << instruction.name();
        EXPECT_EQ(facts.doubleword, c.doubleword) << instruction.name();
        EXPECT_EQ(facts.unaligned_load, c.unaligned_load) << instruction.name();
        EXPECT_EQ(facts.unaligned_store, c.unaligned_store) << instruction.name();
        EXPECT_EQ(facts.coprocessor, c.coprocessor) << instruction.name();
        // The answer comes from the instruction and not from its facts because the id is not
        // enough: both jr rows share one, but rs is 25 in 0x03200008, a possible call, and 31 in
        // 0x03e00008, a return.
        EXPECT_EQ(instruction.may_call(), c.may_call) << instruction.name();
    }
}

// Over every id: general registers are written only through rd and rt, the wide FPU fields are
// among those accessed, and only multiplications and divisions touch hi and lo implicitly.
TEST(InstructionFacts, AgreeWithTheRestOfTheTable) {
    // The cast relies on the ids being numbered from 0 without gaps.
    for (size_t index = 0; index < instruction_id_count; index++) {
        const auto id = static_cast<InstrId>(index);
        const InstructionFacts& facts = instruction_facts(id);
        const uint8_t fprs = facts.fpr_reads | facts.fpr_writes;
        // The result is nonzero exactly when a field is marked wide but neither read nor written.
        // For add.d the wide fields are rd, rt and sa, the reads rd and rt and the write sa, which
        // leaves 0.
        EXPECT_EQ(facts.fpr_wide & ~fprs, 0) << instruction_name(id);
        EXPECT_EQ(facts.gpr_writes & ~(field_rd | field_rt), 0) << instruction_name(id);
        // `!a || b` reads as "a implies b": a doubleword row must also multiply or divide.
        EXPECT_TRUE(!facts.doubleword || facts.multiplies || facts.divides) << instruction_name(id);
        // The converse is not required, since mthi uses hi without multiplying or dividing.
        EXPECT_TRUE(!(facts.multiplies || facts.divides) || facts.hi_lo) << instruction_name(id);
    }
    // The loop only relates facts to one another, so the invalid id needs its own check that it
    // names no registers at all.
    const InstructionFacts& none = instruction_facts(InstrId::invalid);
    EXPECT_EQ(none.gpr_reads | none.gpr_writes | none.fpr_reads | none.fpr_writes, 0);
    EXPECT_FALSE(Instruction(0x4c000000, kVram).may_call()); // coprocessor 3: invalid
}

} // namespace
