// Which registers hold sign-extended words where: joins, loops, calls, the runtime and flows
// that are not followed.
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "live/word_analysis.hpp"
#include "mips_program.hpp"

namespace {

using namespace translate_test;
using namespace translate_test::mips;
using Crucible::Instruction;
using Crucible::live::RegisterSet;
using Crucible::live::WordAnalysis;

// Address of the first word of the programs below. decoded() and the branch helpers both count
// from it through at(), so a target such as at(4) names the instruction with index 4.
constexpr uint32_t start = 0x80000000;
constexpr uint32_t t2 = 10;

// A set has one bit per register number, so bit(t2) is 1 << 10, or 0x400. Sets are joined with |
// and narrowed with &.
constexpr RegisterSet bit(uint32_t reg) { return RegisterSet{1} << reg; }
// A MIPS instruction takes 4 bytes: index 4 gives 0x80000010.
uint32_t at(size_t index) { return start + 4 * static_cast<uint32_t>(index); }
// The shift field is 0, which for this instruction means a shift by 32. The low word of rt lands
// in the upper half, so the result is in general no sign-extended word.
uint32_t dsll32(uint32_t rd, uint32_t rt) { return r_type(0, rt, rd, 0, 0x3C); }
uint32_t xor_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x26); }
// A 64-bit add, unlike addu, does not sign-extend its low half: 0x7FFFFFFF + 1 gives 0x80000000
// with a clear upper half, which is no word even though both inputs are.
uint32_t daddu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2D); }

std::vector<Instruction> decoded(const std::vector<uint32_t>& words) {
    std::vector<Instruction> instructions;
    for (size_t i = 0; i < words.size(); i++) {
        // The address must be the one the branch helpers were given for this index. They encode a
        // distance from it, so another base here would move the targets.
        instructions.emplace_back(words[i], at(i));
    }
    return instructions;
}

struct WordsCase {
    const char* what;
    std::vector<uint32_t> code;
    // Registers taken to hold words when the code is entered.
    RegisterSet entry;
    size_t index;       // the instruction looked at
    RegisterSet asked;  // the registers looked at
    RegisterSet known;  // which of them hold words there
};

// The sets looked at hold before the instruction at the index runs. Where ways meet, a register
// counts only if each of them brings a word. In the first case the taken branch reaches index 4
// with t0 from addiu, but the way that falls through passes dsll32 at index 3, so t0 is not known.
TEST(WordAnalysis, RegistersHoldWordsWhereEveryWayBringsOne) {
    const WordsCase cases[] = {
        {"a word and a doubleword meet", {addiu(t0, a0, 1), beq(a1, zero, at(1), at(4)), nop, dsll32(t0, a0), jr(ra), nop},
         0, 4, bit(t0), 0},
        {"a word on both ways", {addiu(t0, a0, 1), beq(a1, zero, at(1), at(4)), nop, addu(t0, a0, a0), jr(ra), nop},
         0, 4, bit(t0), bit(t0)},
        {"the doubleword is written in the branch's slot", {addiu(t0, a0, 1), beq(a1, zero, at(1), at(4)), dsll32(t0, a0), nop,
         jr(ra), nop}, 0, 4, bit(t0), 0},
        {"a counter around a loop", {addiu(t0, zero, 0), addiu(t0, t0, 1), bne(t0, a0, at(2), at(1)), nop, jr(ra), nop},
         0, 1, bit(t0), bit(t0)},
        {"a loop that turns its counter into a doubleword",
         {addiu(t0, zero, 0), addiu(t1, t0, 1), bne(t1, a0, at(2), at(1)), daddu(t0, t0, a1), jr(ra), nop},
         bit(a1), 1, bit(t0), 0},
        {"an input a loop xors: not known at the start", {xor_(t0, t0, a0), bne(t0, a1, at(1), at(0)), nop, jr(ra), nop},
         0, 0, bit(a0) | bit(t0), 0},
        {"an input a loop xors: known at the start", {xor_(t0, t0, a0), bne(t0, a1, at(1), at(0)), nop, jr(ra), nop},
         bit(a0) | bit(t0), 0, bit(a0) | bit(t0), bit(a0) | bit(t0)},
        {"xor of a word and an unknown value", {addiu(t0, zero, 1), xor_(t1, t0, a0), jr(ra), nop}, 0, 2, bit(t1), 0},
        {"a call forgets everything", {addiu(t0, zero, 1), jal(0x80001000), addiu(t1, zero, 2), jr(ra), nop}, 0, 3,
         bit(t0) | bit(t1), 0},
        {"the runtime forgets everything", {addiu(t0, zero, 1), syscall(), jr(ra), nop}, 0, 2, bit(t0), 0},
        {"a coprocessor 0 read is no word", {mfc0(t0, 12), jr(ra), nop}, 0, 1, bit(t0), 0},
        {"the target of a likely branch comes after its slot",
         {addiu(t0, a0, 1), beql(a1, zero, at(1), at(4)), dsll32(t0, a0), nop, jr(ra), nop}, 0, 4, bit(t0), 0},
        {"code no way reaches knows nothing", {jr(ra), nop, addiu(t0, zero, 1), jr(ra), nop}, 0, 3, bit(t0), 0},
    };
    for (const WordsCase& c : cases) {
        std::vector<Instruction> instructions = decoded(c.code);
        std::optional<WordAnalysis> analysis = WordAnalysis::of(instructions);
        // Stops the test before the empty optional would be read.
        ASSERT_TRUE(analysis) << c.what;
        // Registers outside asked are masked off, so a case makes no claim about them. In the xor
        // loop, a0 and t0 are both looked at: with an empty entry set neither is known, with both
        // in it both stay known around the loop.
        EXPECT_EQ(analysis->words(c.entry).at(c.index) & c.asked, c.known) << c.what;
    }
}

// In these cases of() returns no analysis at all instead of a partial one. The return jr(ra) with
// a slot is accepted in the other tests; jr(t9) is not, since its target cannot be told from the
// code.
TEST(WordAnalysis, FlowsThatAreNotFollowed) {
    const std::pair<const char*, std::vector<uint32_t>> cases[] = {
        {"a jump through a register", {jr(t9), nop}},
        {"a jump in a delay slot", {j(at(3)), jr(ra), nop, nop}},
        {"the idle loop", {j(at(0)), nop}},
        {"a transfer without a slot", {addiu(t0, zero, 1), jr(ra)}},
        {"no code", {}},
    };
    for (const auto& [what, code] : cases) {
        std::vector<Instruction> instructions = decoded(code);
        EXPECT_FALSE(WordAnalysis::of(instructions)) << what;
    }
}

// The call at index 4 separates the two questions: a1 and t2 are read after it, so they count as
// live before it but not as values read from the function's own entry.
TEST(WordAnalysis, WhatIsReadBeforeItIsWrittenAndWhatIsStillRead) {
    // a0 is read at once; t0 is written before it is read; a1 is read only after a call; t1 is
    // written in the loop before the loop reads it; t2 is read on the way out alone.
    std::vector<Instruction> instructions = decoded({
        addiu(t0, a0, 1),                      // 0
        addiu(t1, t0, 2),                      // 1: the loop
        bne(t1, t0, at(2), at(1)),             // 2
        addiu(t0, t0, 1),                      // 3
        jal(0x80001000),                       // 4
        nop,                                   // 5
        addu(v0, a1, t2),                      // 6
        jr(ra),                                // 7
        nop,                                   // 8
    });
    std::optional<WordAnalysis> analysis = WordAnalysis::of(instructions);
    ASSERT_TRUE(analysis);
    // The whole set is compared, so an additional register fails too. The jr at index 7 reads ra,
    // but jal has written it by then.
    EXPECT_EQ(analysis->read_before_written(), bit(a0));
    std::vector<RegisterSet> live = analysis->live();
    // live[i] is the set before instruction i. Instruction 1 reads t0 and writes t1, so of the two
    // only t0 is needed there.
    EXPECT_EQ(live[1] & (bit(t0) | bit(t1)), bit(t0)) << "t1 is written before the loop reads it";
    EXPECT_NE(live[1] & bit(t2), 0u) << "the call may read any register";
    // v0 is in the mask to show that it is absent: instruction 6 overwrites it, so its old value
    // is no longer needed.
    EXPECT_EQ(live[6] & (bit(a1) | bit(t2) | bit(v0)), bit(a1) | bit(t2));
    EXPECT_NE(live[7] & bit(v0), 0u) << "the caller reads what the function returns";
}


// An unaligned load pair that the translation makes one access: its first half writes a whole
// word without reading the register's old value, its second half does nothing.
TEST(WordAnalysis, AnUnalignedLoadPairWritesAWordAndReadsOnlyItsBase) {
    std::vector<Instruction> instructions = decoded({
        lwl(t0, 0, a0),                        // 0: the loop
        lwr(t0, 3, a0),                        // 1
        xor_(t1, t0, t1),                      // 2
        addiu(a0, a0, 4),                      // 3
        bne(a0, a1, at(4), at(0)),             // 4
        nop,                                   // 5
        jr(ra),                                // 6
        addu(v0, t1, zero),                    // 7
    });
    // The pair covers the lwl at index 0 and the lwr at index 1.
    const Crucible::UnalignedPair pairs[] = {{0, 1, 0}};
    struct Case {
        const char* what;
        std::span<const Crucible::UnalignedPair> pairs;
        RegisterSet word_after;  // of t0 after the pair
        RegisterSet read_at_loop; // of t0 at the loop's start
    };
    const Case cases[] = {
        {"two halves", {}, 0, bit(t0)},
        {"one access", pairs, bit(t0), 0},
    };
    for (const Case& c : cases) {
        std::optional<WordAnalysis> analysis = WordAnalysis::of(instructions, c.pairs);
        ASSERT_TRUE(analysis) << c.what;
        // Index 2 is the first instruction after the pair. Taken as two halves, the loads merge
        // with what t0 held before, which is not known to be a word.
        EXPECT_EQ(analysis->words(bit(t1))[2] & bit(t0), c.word_after) << c.what;
        // The same merge makes the old t0 live at the loop's start; one access overwrites it
        // whole.
        EXPECT_EQ(analysis->live()[0] & bit(t0), c.read_at_loop) << c.what;
        // t1 is a word on entry, but index 0 is also reached from the branch, after t1 = t0 ^ t1.
        // With t0 unknown that xor is unknown too, and the join drops t1.
        EXPECT_EQ(analysis->words(bit(t1))[0] & bit(t1), c.word_after != 0 ? bit(t1) : 0u)
            << c.what << ": t1 stays a word around the loop when t0 is one";
    }
}

} // namespace
