// Which left and right halves of unaligned accesses are proven to be one access.

#include "crucible/unaligned_pairs.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "mips_program.hpp"

using namespace Crucible;
using namespace translate_test;

namespace {

// Builds short MIPS sequences, runs find_unaligned_pairs over them and compares the pairs it
// reports with a table. Each row holds instruction words, the expected pairs and, where needed,
// the indexes of instructions that are branch targets or carry relocations. The loop decodes the
// words at consecutive addresses and turns the index lists into per-instruction flags. It then
// checks the pair count before the pairs themselves. Rows with an empty pair list matter as much
// as the others: they state when two halves must stay separate.
constexpr uint32_t v1 = 3;

// An aggregate, so that a row can write a pair as {0, 3, 0}. Both positions are instruction
// indexes in program order, whichever half comes first: lwr at 7 followed by lwl at 4 is {0, 1,
// 4}.
struct Expected {
    size_t first;
    size_t second;
    // The left half's offset, which is the lowest of the access: ldl at -8 with ldr at -1 gives
    // -8.
    int16_t offset;
    // As a member it needs the Expected on the left-hand side of the comparison.
    bool operator==(const UnalignedPair& pair) const {
        return pair.first == first && pair.second == second && pair.offset == offset;
    }
};

TEST(UnalignedPairs, OnlyHalvesThatNothingSeparatesArePaired) {
    // Branch rows depend on this address: their branch is the second instruction, so they pass
    // base + 4 as its own place and base + 0x40 as a target beyond the row's code.
    constexpr uint32_t base = 0x80000000;
    using namespace mips;
    struct Case {
        const char* what;
        std::vector<uint32_t> code; // at 0x80000000
        std::vector<Expected> pairs;
        // Defaults to empty so that most rows can leave it out. A row that sets only relocated
        // must still write {} here, since the fields are filled in order.
        std::vector<size_t> labelled = {};
        std::vector<size_t> relocated = {};
    };
    // The halves end up at indexes 0 and 9 with only nops between, so distance alone can refuse
    // them. The widest pair accepted below spans three instructions.
    std::vector<uint32_t> far_apart = {lwl(v0, 0, t0)};
    far_apart.insert(far_apart.end(), 8, nop);
    far_apart.push_back(lwr(v0, 3, t0));
    // Most refused rows change one thing in the basic lwl/lwr or swl/swr pair. Loading into the
    // base is refused because the first half changes the address the second uses, while storing
    // the base leaves it intact. A label on the second half lets control arrive without the first;
    // a label on the first half does not.
    const Case cases[] = {
        {"adjacent word halves", {lwl(v0, 0, t0), lwr(v0, 3, t0)}, {{0, 1, 0}}},
        {"the right half first", {lwr(v0, 7, t0), lwl(v0, 4, t0)}, {{0, 1, 4}}},
        {"doubleword halves", {ldl(v0, -8, t0), ldr(v0, -1, t0)}, {{0, 1, -8}}},
        {"store halves", {swl(v0, 0, t0), swr(v0, 3, t0)}, {{0, 1, 0}}},
        {"doubleword store halves", {sdr(v0, 7, t0), sdl(v0, 0, t0)}, {{0, 1, 0}}},
        {"a store pair may store its base", {swl(t0, 0, t0), swr(t0, 3, t0)}, {{0, 1, 0}}},
        {"unrelated work between", {lwl(v0, 0, t0), addiu(a0, a0, 1), lw(a1, 0, t1), lwr(v0, 3, t0)}, {{0, 3, 0}}},
        {"the second half in the delay slot of a return", {lwl(v0, 0, t0), jr(ra), lwr(v0, 3, t0)}, {{0, 2, 0}}},
        {"the second half in the delay slot of a call", {lwl(v0, 0, t0), jal(base + 0x40), lwr(v0, 3, t0)},
         {{0, 2, 0}}},
        {"interleaved pairs", {lwl(v1, 4, a0), lwl(v0, 0, a0), lwr(v1, 7, a0), jr(ra), lwr(v0, 3, a0)},
         {{0, 2, 4}, {1, 4, 0}}},

        {"a lone left half", {lwl(v0, 0, t0), nop, jr(ra), nop}, {}},
        {"halves of different widths", {lwl(v0, 0, t0), ldr(v0, 7, t0)}, {}},
        {"offsets in the wrong order", {lwl(v0, 3, t0), lwr(v0, 0, t0)}, {}},
        {"different data registers", {lwl(v0, 0, t0), lwr(v1, 3, t0)}, {}},
        {"different bases", {lwl(v0, 0, t0), lwr(v0, 3, t1)}, {}},
        {"the base rewritten between", {lwl(v0, 0, t0), addiu(t0, t0, 4), lwr(v0, 3, t0)}, {}},
        {"the loaded register read between", {lwl(v0, 0, t0), addu(a0, v0, v0), lwr(v0, 3, t0)}, {}},
        {"the loaded register written between", {lwl(v0, 0, t0), addiu(v0, zero, 1), lwr(v0, 3, t0)}, {}},
        {"the stored register written between", {swl(v0, 0, t0), addiu(v0, v0, 1), swr(v0, 3, t0)}, {}},
        {"a store between load halves", {lwl(v0, 0, t0), sw(a1, 0, t1), lwr(v0, 3, t0)}, {}},
        {"a load between store halves", {swl(v0, 0, t0), lw(a1, 0, t1), swr(v0, 3, t0)}, {}},
        {"a load into its own base", {lwl(t0, 0, t0), lwr(t0, 3, t0)}, {}},
        {"a multiplication between", {lwl(v0, 0, t0), mult(a0, a1), lwr(v0, 3, t0)}, {}},
        {"the first half in a delay slot", {jr(ra), lwl(v0, 0, t0), lwr(v0, 3, t0)}, {}},
        {"the second half in the slot of a branch-likely",
         {lwl(v0, 0, t0), beql(a0, a1, base + 4, base + 0x40), lwr(v0, 3, t0)}, {}},
        {"the second half in the slot of a branch on the loaded register",
         {lwl(v0, 0, t0), bne(v0, zero, base + 4, base + 0x40), lwr(v0, 3, t0)}, {}},
        {"the second half after a branch", {lwl(v0, 0, t0), bne(a0, zero, base + 4, base + 0x40), nop, lwr(v0, 3, t0)},
         {}},
        {"the second half in the slot of a call through the loaded register",
         {lwl(v0, 0, t0), jalr(ra, v0), lwr(v0, 3, t0)}, {}},
        {"too far apart", far_apart, {}},
        {"a branch lands between", {lwl(v0, 0, t0), addiu(a0, a0, 1), lwr(v0, 3, t0)}, {}, {1}},
        {"a branch lands on the second half", {lwl(v0, 0, t0), lwr(v0, 3, t0)}, {}, {1}},
        {"a branch lands on the first half", {lwl(v0, 0, t0), lwr(v0, 3, t0)}, {{0, 1, 0}}, {0}},
        {"a relocated half", {lwl(v0, 0, t0), lwr(v0, 3, t0)}, {}, {}, {1}},
    };
    for (const Case& c : cases) {
        std::vector<Instruction> instructions;
        for (size_t i = 0; i < c.code.size(); i++) {
            instructions.emplace_back(c.code[i], base + static_cast<uint32_t>(4 * i));
        }
        // One flag per instruction, all false at first. Indexes in a row must be below its code
        // size, as the writes below are not bounds-checked.
        std::vector<bool> labelled(c.code.size()), relocated(c.code.size());
        for (size_t i : c.labelled) {
            labelled[i] = true;
        }
        for (size_t i : c.relocated) {
            relocated[i] = true;
        }
        std::vector<UnalignedPair> found = find_unaligned_pairs(instructions, labelled, relocated);
        // Fatal, because the loop below indexes c.pairs by the size of found; a wrong count ends
        // the whole test, later rows included.
        ASSERT_EQ(found.size(), c.pairs.size()) << c.what;
        for (size_t i = 0; i < found.size(); i++) {
            // Compared by position, so the order of reported pairs counts: the interleaved row
            // expects the pair starting at 0 before the one starting at 1.
            EXPECT_TRUE(c.pairs[i] == found[i]) << c.what << ": pair " << i << " is " << found[i].first << ", "
                                                << found[i].second << " at " << found[i].offset;
        }
    }
}

} // namespace
