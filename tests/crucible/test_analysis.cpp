#include "crucible/analysis.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

using namespace Crucible;

namespace {

// Register numbers.
constexpr uint32_t zero = 0, a0 = 4, a1 = 5, a2 = 6, t0 = 8, t1 = 9, t2 = 10, t3 = 11, gp = 28, sp = 29, ra = 31;

uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (static_cast<uint32_t>(imm) & 0xFFFF);
}
uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t funct) {
    return rs << 21 | rt << 16 | rd << 11 | funct;
}
uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(0x0F, 0, rt, static_cast<int32_t>(imm)); }
uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x09, rs, rt, imm); }
uint32_t lw(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x23, base, rt, offset); }
uint32_t sw(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x2B, base, rt, offset); }
uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0x21); }
uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0x25); }
uint32_t jr(uint32_t rs) { return r_type(rs, 0, 0, 0x08); }
uint32_t jalr(uint32_t rd, uint32_t rs) { return r_type(rs, 0, rd, 0x09); }
uint32_t sltiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x0B, rs, rt, imm); }
uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return rt << 16 | rd << 11 | sa << 6; }
// A branch at code index `from` to code index `to`.
uint32_t beq(uint32_t rs, uint32_t rt, int32_t from, int32_t to) { return i_type(0x04, rs, rt, to - from - 1); }
uint32_t b_to(int32_t from, int32_t to) { return beq(zero, zero, from, to); }
uint32_t j_to(int32_t to) { return 2u << 26 | ((0x80000000u + 4u * static_cast<uint32_t>(to)) >> 2 & 0x03FFFFFF); }
constexpr uint32_t nop = 0;

constexpr uint32_t base_vram = 0x80000000;
constexpr uint32_t hi(uint32_t address) { return (address + 0x8000) >> 16; }
constexpr int32_t lo(uint32_t address) { return static_cast<int16_t>(address & 0xFFFF); }

// One section at 0x80000000 (ROM offset 0): the function's code, then data words.
struct Program {
    std::vector<uint32_t> code;
    std::vector<uint32_t> data;
    std::optional<uint32_t> got_address;
    uint32_t extra_section_size = 0; // section bytes beyond the ROM image
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> others; // other functions: address, code

    uint32_t data_address(size_t index) const { return base_vram + static_cast<uint32_t>(4 * (code.size() + index)); }
    uint32_t code_address(size_t index) const { return base_vram + static_cast<uint32_t>(4 * index); }
};

struct Result {
    bool ok;
    FunctionStats stats;
    std::string out;
    std::string err;
};

Result analyze(const Program& program) {
    Context ctx;
    std::vector<uint32_t> all = program.code;
    all.insert(all.end(), program.data.begin(), program.data.end());
    for (uint32_t word : all) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            ctx.rom.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    Section& section = ctx.sections.emplace_back();
    section.vram = base_vram;
    section.size = static_cast<uint32_t>(ctx.rom.size()) + program.extra_section_size;
    section.got_address = program.got_address;

    for (const auto& [vram, code] : program.others) {
        Function& other = ctx.functions.emplace_back();
        other.vram = vram;
        for (uint32_t word : code) {
            other.words.push_back(__builtin_bswap32(word));
        }
        ctx.functions_by_vram[vram].push_back(ctx.functions.size() - 1);
    }

    Function func;
    func.vram = base_vram;
    std::vector<Instruction> instructions;
    for (size_t i = 0; i < program.code.size(); i++) {
        func.words.push_back(__builtin_bswap32(program.code[i]));
        instructions.emplace_back(program.code[i], program.code_address(i));
    }

    Result r{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.ok = analyze_function(ctx, func, instructions, r.stats);
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

// Case targets inside the function: the return at the end of `code`.
std::vector<uint32_t> case_targets(const Program& p, std::initializer_list<size_t> code_indices) {
    std::vector<uint32_t> out;
    for (size_t i : code_indices) {
        out.push_back(p.code_address(i));
    }
    return out;
}

// `lui/addiu` of `address` into `reg` at code words `at` and `at + 1`.
void load_address(Program& p, size_t at, uint32_t reg, uint32_t address) {
    p.code[at] = lui(reg, hi(address));
    p.code[at + 1] = addiu(reg, reg, lo(address));
}

// A loop that moves what t0 held at its start one stack word on per turn, through `words` words:
// a flow takes a turn per word to settle, more steps than a function of its length is given.
void append_unsettling_loop(Program& p, uint32_t words) {
    p.code.push_back(sw(t0, 0, sp));
    size_t loop = p.code.size();
    for (uint32_t word = words; word >= 1; word--) {
        p.code.push_back(lw(t1, static_cast<int32_t>(4 * (word - 1)), sp));
        p.code.push_back(sw(t1, static_cast<int32_t>(4 * word), sp));
    }
    int32_t back = static_cast<int32_t>(p.code.size());
    p.code.push_back(i_type(0x05, a1, zero, static_cast<int32_t>(loop) - back - 1)); // bne a1, zero, loop
    p.code.push_back(nop);
}

} // namespace

TEST(Analysis, AbsoluteTableThroughAStackSlotAndAMove) {
    Program p;
    p.code = {nop, nop, sw(t0, 16, sp), nop, lw(t1, 16, sp), or_(t2, t1, zero), addu(t2, t2, a0), lw(t2, 0, t2),
              jr(t2), nop, jr(ra), nop};
    uint32_t table = p.data_address(0);
    load_address(p, 0, t0, table);
    p.data = case_targets(p, {10, 9, 10});
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    ASSERT_EQ(r.stats.tables.size(), 1u);
    const JumpTable& t = r.stats.tables[0];
    EXPECT_EQ(t.address, table);
    EXPECT_EQ(t.rom_address, table - base_vram);
    EXPECT_EQ(t.index_reg, a0);
    EXPECT_EQ(t.add_site, p.code_address(6));
    EXPECT_EQ(t.load_site, p.code_address(7));
    EXPECT_EQ(t.jump_site, p.code_address(8));
    EXPECT_EQ(t.section_index, 0);
    EXPECT_FALSE(t.got_slot.has_value());
    EXPECT_EQ(t.targets, p.data);
}

// A table's address saved to a stack word, then a narrower or unaligned store beside it: only a
// store that covers some byte of the word makes it unknown (a halfword store just below it once
// made the word unknown, and the switch an indirect tail call).
TEST(Analysis, StoresBesideAStackWordKeepTheTableItHolds) {
    struct Row {
        const char* name;
        uint32_t store;
        bool kept;
    };
    const Row rows[] = {
        {"sh below", i_type(0x29, sp, t3, 14), true},
        {"sb below", i_type(0x28, sp, t3, 15), true},
        {"sh above", i_type(0x29, sp, t3, 20), true},
        {"swl of the word below", i_type(0x2A, sp, t3, 13), true},
        {"swr of the word above", i_type(0x2E, sp, t3, 23), true},
        {"sdl of the doubleword below", i_type(0x2C, sp, t3, 9), true},
        {"sd below", i_type(0x3F, sp, t3, 8), true},
        {"sh into it", i_type(0x29, sp, t3, 18), false},
        {"sb into it", i_type(0x28, sp, t3, 19), false},
        {"swr into it", i_type(0x2E, sp, t3, 17), false},
        {"sdr of its doubleword", i_type(0x2D, sp, t3, 22), false},
        {"sd over it", i_type(0x3F, sp, t3, 16), false},
    };
    for (const Row& row : rows) {
        Program p;
        p.code = {nop, nop, sw(t0, 16, sp), row.store, lw(t1, 16, sp), addu(t2, t1, a0), lw(t2, 0, t2), jr(t2), nop,
                  jr(ra), nop};
        load_address(p, 0, t0, p.data_address(0));
        p.data = case_targets(p, {9, 8, 9});
        Result r = analyze(p);
        ASSERT_TRUE(r.ok) << row.name << r.out << r.err;
        ASSERT_EQ(r.stats.tables.size(), row.kept ? 1u : 0u) << row.name;
        if (row.kept) {
            EXPECT_EQ(r.stats.tables[0].targets, p.data) << row.name;
        }
    }
}

TEST(Analysis, AbsoluteTableWithTheOffsetInTheLoad) {
    Program p;
    p.code = {nop, addu(t0, a0, t0), nop, jr(t0), nop, jr(ra), nop};
    uint32_t table = p.data_address(0);
    p.code[0] = lui(t0, hi(table));
    p.code[2] = lw(t0, lo(table), t0);
    p.data = case_targets(p, {5, 4});
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    ASSERT_EQ(r.stats.tables.size(), 1u);
    EXPECT_EQ(r.stats.tables[0].address, table);
    EXPECT_EQ(r.stats.tables[0].index_reg, a0);
    EXPECT_EQ(r.stats.tables[0].targets, p.data);
}

// Sequences that look like a table load but are not accepted; the analysis succeeds without a table.
TEST(Analysis, UnacceptedSequencesGiveNoTable) {
    struct Case {
        const char* label;
        std::vector<uint32_t> tail; // after `lui t0, hi(table)`
    };
    const Case cases[] = {
        {"addiu twice", {addiu(t0, t0, 0), addiu(t0, t0, 0), addu(t0, t0, a0), lw(t0, 0, t0), jr(t0)}},
        {"addiu and a load offset", {addiu(t0, t0, 0), addu(t0, t0, a0), lw(t0, 8, t0), jr(t0)}},
        {"jalr instead of jr", {addiu(t0, t0, 0), addu(t0, t0, a0), lw(t0, 0, t0), jalr(ra, t0)}},
        {"register overwritten", {addiu(t0, t0, 0), addu(t0, t0, a0), lw(t0, 0, t0), addiu(t0, zero, 4), jr(t0)}},
        {"no index added", {addiu(t0, t0, 0), lw(t0, 0, t0), jr(t0)}},
    };
    for (const Case& c : cases) {
        Program p;
        p.code = {lui(t0, 0x8000)};
        p.code.insert(p.code.end(), c.tail.begin(), c.tail.end());
        p.code.insert(p.code.end(), {nop, jr(ra), nop});
        p.data = case_targets(p, {1, 2});
        Result r = analyze(p);
        EXPECT_TRUE(r.ok) << c.label;
        EXPECT_TRUE(r.stats.tables.empty()) << c.label;
    }
}

TEST(Analysis, TablesBackToBackEndAtTheNextTable) {
    Program p;
    // Two switches; the data holds the second table right after the first.
    p.code = {nop, nop, addu(t0, t0, a0), lw(t0, 0, t0), jr(t0), nop,
              nop, nop, addu(t1, t1, a0), lw(t1, 0, t1), jr(t1), nop, jr(ra), nop};
    uint32_t first = p.data_address(0);
    uint32_t second = p.data_address(3);
    // The second table is listed first in the code, so the tables are sorted by address.
    load_address(p, 0, t0, second);
    load_address(p, 6, t1, first);
    // (No case of the first switch lands between the second one's lui and its dispatch.)
    p.data = case_targets(p, {5, 6, 12, 11, 12, 13, 0});
    p.data.back() = 0x12345678; // ends the second table
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    ASSERT_EQ(r.stats.tables.size(), 2u);
    EXPECT_EQ(r.stats.tables[0].address, first);
    EXPECT_EQ(r.stats.tables[0].jump_site, p.code_address(10));
    EXPECT_EQ(r.stats.tables[0].targets, case_targets(p, {5, 6, 12}));
    EXPECT_EQ(r.stats.tables[1].address, second);
    EXPECT_EQ(r.stats.tables[1].targets, case_targets(p, {11, 12, 13}));
}

TEST(Analysis, TableEndsAtTheEndOfTheRomImage) {
    Program p;
    p.code = {nop, nop, addu(t0, t0, a0), lw(t0, 0, t0), jr(t0), nop, jr(ra), nop};
    uint32_t table = p.data_address(0);
    load_address(p, 0, t0, table);
    p.data = case_targets(p, {6, 7});
    p.extra_section_size = 0x100;
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    EXPECT_EQ(r.stats.tables[0].targets, p.data);
}

TEST(Analysis, TableFailures) {
    Program outside;
    outside.code = {nop, nop, addu(t0, t0, a0), lw(t0, 0, t0), jr(t0), nop};
    uint32_t table = outside.data_address(0);
    load_address(outside, 0, t0, table);
    outside.data = {0x80400000};
    Result r = analyze(outside);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, fmt::format("Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n",
                                 table, outside.code_address(4)));

    Program no_section = outside;
    no_section.code[0] = lui(t0, 0x9000);
    no_section.code[1] = addiu(t0, t0, 0x10);
    r = analyze(no_section);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, "Failed to find section for jump table at 0x90000010\n");
}

TEST(Analysis, UnmodelledStackOffsetsFail) {
    struct Case {
        uint32_t word;
        const char* message;
    };
    const Case cases[] = {
        {sw(t0, -4, sp), "Negative offset for sw to stack: -4\n"},
        {sw(t0, 2, sp), "Invalid alignment on offset for sw to stack: 2\n"},
        {lw(t0, -8, sp), "Negative offset for lw from stack: -8\n"},
        {lw(t0, 6, sp), "Invalid alignment on offset for lw from stack: 6\n"},
    };
    for (const Case& c : cases) {
        Program p;
        p.code = {c.word, jr(ra), nop};
        Result r = analyze(p);
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_EQ(r.err, c.message);
    }
    Program other_base;
    other_base.code = {sw(t0, -4, t1), lw(t0, -2, t1), jr(ra), nop};
    EXPECT_TRUE(analyze(other_base).ok);
}

namespace {

// lw t0, got(gp); addu t0, t0, a0; lw t0, lo(t0); addu t0, t0, gp; jr t0; with the GOT and the
// table in the data words: GOT at data 0, table at data 2.
constexpr int32_t got_slot = 4;
constexpr int32_t table_low = 0x10;

Program got_program() {
    Program p;
    p.code = {lw(t0, got_slot, gp), addu(t0, t0, a0), lw(t0, table_low, t0), addu(t0, t0, gp), jr(t0), nop,
              jr(ra), nop};
    uint32_t got = p.data_address(0);
    uint32_t table = p.data_address(2);
    p.got_address = got;
    p.data = {0, table - base_vram - table_low, p.code_address(6) - got, p.code_address(7) - got, 0};
    return p;
}

} // namespace

TEST(Analysis, GotRelativeTableResolves) {
    Program p = got_program();
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    ASSERT_EQ(r.stats.tables.size(), 1u);
    const JumpTable& t = r.stats.tables[0];
    EXPECT_EQ(t.address, p.data_address(2));
    EXPECT_EQ(t.got_slot, std::optional<uint32_t>(got_slot));
    EXPECT_EQ(t.index_reg, a0);
    EXPECT_EQ(t.load_site, p.code_address(2));
    EXPECT_EQ(t.jump_site, p.code_address(4));
    EXPECT_EQ(t.targets, case_targets(p, {6, 7}));
}

TEST(Analysis, GotRelativeTableNeedsASectionGot) {
    Program p = got_program();
    p.got_address.reset();
    Result r = analyze(p);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.stats.tables.empty());
}

TEST(Analysis, GotEntryOutsideTheRomImageFails) {
    Program p = got_program();
    p.got_address = p.data_address(4); // the GOT entry is the word after the image
    Result r = analyze(p);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, fmt::format("GOT entry at 0x{:08X} for jump table at instruction 0x{:08X} lies outside the ROM image\n",
                                 p.data_address(5), p.code_address(4)));
}

// What a register holds at a dispatch is what every way into the dispatch brings, not the last
// write in layout order.
TEST(Analysis, AStaleLuiLaidOutInFrontMakesNoTable) {
    Program p;
    // The jump's slot loads t0; the block laid out after it (reached by no way) sets t0 with a lui.
    p.code = {j_to(5), lw(t0, 0, a1), lui(t0, 0xBF42), jr(ra), nop,
              addu(t0, t0, a0), lw(t0, 0, t0), jr(t0), nop};
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    EXPECT_TRUE(r.stats.tables.empty());
}

// A jump through a table entry on some ways in only compares the address with the table's
// entries and makes any other address a tail call, as for any `jr`; through ra (a return on the
// other ways) it is refused.
TEST(Analysis, AJumpThroughATableEntryOnSomeWaysOnly) {
    for (uint32_t reg : {t0, ra}) {
        Program p;
        p.code = {nop, nop, addu(reg, reg, a0), lw(reg, 0, reg), beq(a1, zero, 4, 7), nop, lw(reg, 0, a2),
                  jr(reg), nop, jr(ra), nop};
        uint32_t table = p.data_address(0);
        load_address(p, 0, reg, table);
        p.data = case_targets(p, {9, 10});
        Result r = analyze(p);
        if (reg == ra) {
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.out.find(fmt::format("Cannot tell a jump table from a tail call at 0x{:08X}", p.code_address(7))),
                      std::string::npos)
                << r.out;
            continue;
        }
        ASSERT_TRUE(r.ok) << r.out << r.err;
        ASSERT_EQ(r.stats.tables.size(), 1u);
        EXPECT_TRUE(r.stats.tables[0].by_target);
        EXPECT_TRUE(r.stats.tables[0].calls_otherwise);
        EXPECT_EQ(r.stats.tables[0].targets, p.data);
    }
}

// A loop whose ways bring t2 as addresses that no set of tables stands for (one built with a low
// half, one without) and as the stack word it was saved to: what is not known stays so on every
// later turn, and the flow settles (the address coming back on one way and lost on the next kept
// it going forever).
TEST(Analysis, AnAddressLostOnOneWayStaysLostAroundALoop) {
    auto bne = [](uint32_t rs, uint32_t rt, int32_t from, int32_t to) { return i_type(0x05, rs, rt, to - from - 1); };
    Program p;
    p.code = {nop, sw(t2, 16, sp), lui(t2, 0x80B0), bne(a1, zero, 3, 1), nop, addiu(t2, t2, 0x69EE), nop,
              beq(a1, zero, 7, 1), nop, bne(a1, zero, 9, 1), nop, jr(ra), nop};
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    EXPECT_TRUE(r.stats.tables.empty());
}

// The table's base on some ways in only (the compiler reused its register where the loop ends
// anyway): the dispatch takes the table's entries, making any other address a tail call.
TEST(Analysis, ATableBaseOnSomeWaysOnly) {
    Program p;
    p.code = {nop, nop, addu(t1, t0, a0), lw(t1, 0, t1), jr(t1), nop, b_to(6, 2), or_(t0, a1, zero), jr(ra), nop};
    uint32_t table = p.data_address(0);
    load_address(p, 0, t0, table);
    p.data = case_targets(p, {6, 8});
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    ASSERT_EQ(r.stats.tables.size(), 1u);
    EXPECT_TRUE(r.stats.tables[0].by_target);
    EXPECT_TRUE(r.stats.tables[0].calls_otherwise);
    EXPECT_EQ(r.stats.tables[0].targets, p.data);
}

// The index's bound check gives the first table three entries, though the second table's base
// lies inside it.
TEST(Analysis, ABoundCheckGivesTheExtentPastAnOverlappingTable) {
    Program p;
    p.code = {sltiu(t1, a0, 3), beq(t1, zero, 1, 15), sll(t2, a0, 2), nop, nop, addu(t0, t0, t2), lw(t0, 0, t0),
              jr(t0), nop, nop, nop, addu(t3, t3, a1), lw(t3, 0, t3), jr(t3), nop, jr(ra), nop};
    uint32_t first = p.data_address(0);
    uint32_t second = p.data_address(1);
    load_address(p, 3, t0, first);
    load_address(p, 9, t3, second);
    p.data = case_targets(p, {9, 15, 16, 0});
    p.data.back() = 0x12345678;
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    ASSERT_EQ(r.stats.tables.size(), 2u);
    EXPECT_EQ(r.stats.tables[0].address, first);
    EXPECT_EQ(r.stats.tables[0].targets, case_targets(p, {9, 15, 16}));
    EXPECT_EQ(r.stats.tables[1].address, second);
    EXPECT_EQ(r.stats.tables[1].targets, case_targets(p, {15, 16}));
}

TEST(Analysis, DispatchesThroughOneTableShareIt) {
    Program p;
    p.code = {nop, nop, addu(t1, t0, a0), beq(a1, zero, 3, 8), nop, lw(t1, 0, t1), jr(t1), nop,
              addu(t2, t0, a0), lw(t2, 0, t2), jr(t2), nop, jr(ra), nop};
    uint32_t table = p.data_address(0);
    load_address(p, 0, t0, table);
    p.data = case_targets(p, {12, 13, 12});
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    ASSERT_EQ(r.stats.tables.size(), 2u);
    for (const JumpTable& t : r.stats.tables) {
        EXPECT_EQ(t.address, table);
        EXPECT_EQ(t.targets, p.data);
    }
}

// `b` is always taken and a likely branch skips its slot when not taken: no way falls from their
// slots to the next instruction, where a dispatch follows whose base the slot would spoil.
TEST(Analysis, NoWayFallsPastTheSlotOfBOrOfALikelyBranch) {
    uint32_t beql_to_9 = i_type(0x14, a1, zero, 9 - 2 - 1);
    const std::vector<uint32_t> codes[] = {
        {nop, nop, b_to(2, 5), nop, lw(t0, 0, a2), addu(t0, t0, a0), lw(t0, 0, t0), jr(t0), nop, jr(ra), nop},
        {nop, nop, beql_to_9, lw(t0, 0, a2), addu(t0, t0, a0), lw(t0, 0, t0), jr(t0), nop, nop, jr(ra), nop},
    };
    for (const std::vector<uint32_t>& code : codes) {
        Program p;
        p.code = code;
        uint32_t table = p.data_address(0);
        load_address(p, 0, t0, table);
        p.data = case_targets(p, {9, 10});
        Result r = analyze(p);
        ASSERT_TRUE(r.ok) << r.out << r.err;
        ASSERT_EQ(r.stats.tables.size(), 1u);
        EXPECT_EQ(r.stats.tables[0].targets, p.data);
    }
}

// Ways that bring entries of different tables (or entries loaded by different instructions) into
// one dispatch: the dispatch compares the address jumped to with the entries of all of them.
TEST(Analysis, ADispatchReachedWithSeveralTablesTakesTheirEntries) {
    struct Case {
        const char* what;
        std::vector<uint32_t> code;
        size_t jump;                     // code index of the dispatch
        std::vector<size_t> first, second; // the tables' entries, as code indices
        std::vector<size_t> targets;
    };
    // Placeholders the tables' addresses replace: lui/addiu of t0 for the first, of t1 (or of t0:
    // second_hi0, second_lo0) for the second.
    constexpr uint32_t first_hi = 0xF0000001, first_lo = 0xF0000002, second_hi = 0xF0000003, second_lo = 0xF0000004,
                       second_hi0 = 0xF0000005, second_lo0 = 0xF0000006;
    const Case cases[] = {
        {"the base set up on two ways",
         {beq(a1, zero, 0, 4), first_hi, b_to(2, 6), first_lo, second_hi0, second_lo0, addu(t0, t0, a0), lw(t0, 0, t0),
          jr(t0), nop, jr(ra), nop},
         8, {10, 9}, {11, 10}, {10, 9, 11}},
        {"entries loaded on two ways",
         {first_hi, first_lo, second_hi, second_lo, beq(a1, zero, 4, 8), addu(t2, t0, a0), b_to(6, 10), lw(t2, 0, t2),
          addu(t2, t1, a0), lw(t2, 0, t2), jr(t2), nop, jr(ra), nop},
         10, {12, 13}, {11, 12}, {12, 13, 11}},
        {"one table's entry loaded on two ways",
         {first_hi, first_lo, nop, nop, beq(a1, zero, 4, 8), addu(t2, t0, a0), b_to(6, 10), lw(t2, 0, t2),
          addu(t2, t0, a2), lw(t2, 0, t2), jr(t2), nop, jr(ra), nop},
         10, {12, 13, 11}, {}, {12, 13, 11}},
    };
    for (const Case& c : cases) {
        Program p;
        p.code = c.code;
        uint32_t first = p.data_address(0);
        uint32_t second = p.data_address(c.first.size());
        for (uint32_t& word : p.code) {
            word = word == first_hi ? lui(t0, hi(first)) : word == first_lo ? addiu(t0, t0, lo(first))
                 : word == second_hi ? lui(t1, hi(second)) : word == second_lo ? addiu(t1, t1, lo(second))
                 : word == second_hi0 ? lui(t0, hi(second)) : word == second_lo0 ? addiu(t0, t0, lo(second)) : word;
        }
        p.data = case_targets(p, {});
        for (size_t i : c.first) {
            p.data.push_back(p.code_address(i));
        }
        for (size_t i : c.second) {
            p.data.push_back(p.code_address(i));
        }
        Result r = analyze(p);
        ASSERT_TRUE(r.ok) << c.what << "\n" << r.out << r.err;
        ASSERT_EQ(r.stats.tables.size(), 1u) << c.what;
        const JumpTable& t = r.stats.tables[0];
        EXPECT_TRUE(t.by_target) << c.what;
        EXPECT_EQ(t.jump_site, p.code_address(c.jump)) << c.what;
        EXPECT_EQ(t.address, first) << c.what;
        std::vector<uint32_t> targets;
        for (size_t i : c.targets) {
            targets.push_back(p.code_address(i));
        }
        EXPECT_EQ(t.targets, targets) << c.what;
    }
}

// Once one dispatch of a function compares addresses, all do: an entry's load may feed both.
TEST(Analysis, EveryDispatchOfAFunctionWithSeveralTablesComparesAddresses) {
    Program p;
    p.code = {nop, nop, nop, nop, beq(a1, zero, 4, 8), addu(t2, t0, a0), b_to(6, 10), lw(t2, 0, t2),
              addu(t2, t1, a0), lw(t2, 0, t2), jr(t2), nop, addu(t3, t0, a0), lw(t3, 0, t3), jr(t3), nop,
              jr(ra), nop};
    uint32_t first = p.data_address(0);
    uint32_t second = p.data_address(2);
    load_address(p, 0, t0, first);
    load_address(p, 2, t1, second);
    p.data = case_targets(p, {16, 17, 17, 12});
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    ASSERT_EQ(r.stats.tables.size(), 2u);
    for (const JumpTable& t : r.stats.tables) {
        EXPECT_TRUE(t.by_target) << std::hex << t.jump_site;
    }
    EXPECT_EQ(r.stats.tables[0].targets, case_targets(p, {16, 17, 12}));
}

// One dispatch block reached with the base in one register and the index in the other on one way,
// the other way round on the other (the compiler duplicated the block's head).
TEST(Analysis, ABaseAndAnIndexInEitherRegister) {
    Program p;
    p.code = {beq(a1, zero, 0, 6), sll(t2, a0, 2), nop, nop, b_to(4, 9), or_(t1, t2, zero), or_(t0, t2, zero), nop, nop,
              addu(t0, t0, t1), lw(t0, 0, t0), jr(t0), nop, jr(ra), nop};
    uint32_t table = p.data_address(0);
    load_address(p, 2, t0, table);
    load_address(p, 7, t1, table);
    p.data = case_targets(p, {13, 14});
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    ASSERT_EQ(r.stats.tables.size(), 1u);
    EXPECT_TRUE(r.stats.tables[0].by_target);
    EXPECT_EQ(r.stats.tables[0].targets, p.data);
}

// The base's register holds another address on some ways in (no table's: unaligned): the dispatch
// takes the table's entries alone, and jumps to anything else as through any register.
TEST(Analysis, AnAddressThatIsNoTableIsLeftOut) {
    Program p;
    p.code = {nop, nop, addu(t1, t0, a0), lw(t1, 0, t1), jr(t1), nop, nop, nop, b_to(8, 2), nop, jr(ra), nop};
    uint32_t table = p.data_address(0);
    load_address(p, 0, t0, table);
    load_address(p, 6, t0, table + 1);
    p.data = case_targets(p, {6, 10});
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    ASSERT_EQ(r.stats.tables.size(), 1u);
    EXPECT_TRUE(r.stats.tables[0].by_target);
    EXPECT_TRUE(r.stats.tables[0].calls_otherwise);
    EXPECT_EQ(r.stats.tables[0].address, table);
    EXPECT_EQ(r.stats.tables[0].targets, p.data);
}

// A table's address in v1 across a call: kept when neither the callee nor anything it calls writes
// v1, as a compiler that sees the callee keeps it there; lost when one may (v1 holds the low half of
// a doubleword result), through a register or to an address that is no function.
TEST(Analysis, AValueInV1OutlivesACallOnlyWhenNoCalleeWritesIt) {
    constexpr uint32_t callee = 0x80400000, next = 0x80400100;
    auto jal = [](uint32_t target) { return 3u << 26 | (target >> 2 & 0x03FFFFFF); };
    constexpr uint32_t v1 = 3;
    struct Case {
        const char* label;
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> others;
        bool table;
    };
    const Case cases[] = {
        {"a leaf", {{callee, {addu(t0, a0, a0), jr(ra), nop}}}, true},
        {"a leaf calling a leaf", {{callee, {jal(next), nop, jr(ra), nop}}, {next, {jr(ra), nop}}}, true},
        {"a doubleword result", {{callee, {or_(2, zero, zero), jr(ra), addiu(v1, zero, 5)}}}, false},
        {"a callee's callee writes it", {{callee, {jal(next), nop, jr(ra), nop}}, {next, {jr(ra), or_(v1, a0, zero)}}},
         false},
        {"a call through a register", {{callee, {jalr(ra, t0), nop, jr(ra), nop}}}, false},
        {"no function", {}, false},
    };
    for (const Case& c : cases) {
        Program p;
        p.code = {nop, nop, jal(callee), nop, addu(v1, v1, a0), lw(t0, 0, v1), jr(t0), nop, jr(ra), nop};
        p.others = c.others;
        uint32_t table = p.data_address(0);
        load_address(p, 0, v1, table);
        p.data = case_targets(p, {8, 8});
        Result r = analyze(p);
        ASSERT_TRUE(r.ok) << c.label << r.out << r.err;
        EXPECT_EQ(r.stats.tables.size(), c.table ? 1u : 0u) << c.label;
    }
}

// A `jr ra` whose slot writes ra jumps to what ra held before the slot: a return when that is the
// return address (also after it was saved over a call and reloaded), else a jump through it.
TEST(Analysis, AJrRaWhoseSlotWritesRaReturnsOnlyWithTheReturnAddress) {
    uint32_t jal_elsewhere = 3u << 26 | (0x80400000u >> 2 & 0x03FFFFFF);
    struct Case {
        const char* label;
        std::vector<uint32_t> code; // ends with the `jr ra` and its slot
        bool returns;
    };
    const Case cases[] = {
        {"leaf", {addiu(a0, a0, 1), jr(ra), or_(ra, zero, zero)}, true},
        {"saved over a call", {sw(ra, 16, sp), jal_elsewhere, nop, lw(ra, 16, sp), jr(ra), or_(ra, t0, zero)}, true},
        {"moved and back", {or_(t0, ra, zero), lui(ra, 0x8040), or_(ra, t0, zero), jr(ra), addiu(ra, ra, 8)}, true},
        {"a function's address", {or_(t0, ra, zero), lui(ra, 0x8040), addiu(ra, ra, 16), jr(ra), or_(ra, t0, zero)},
         false},
    };
    for (const Case& c : cases) {
        Program p;
        p.code = c.code;
        Result r = analyze(p);
        ASSERT_TRUE(r.ok) << c.label << r.out << r.err;
        EXPECT_TRUE(r.stats.tables.empty()) << c.label;
        std::vector<uint32_t> jumps;
        if (!c.returns) {
            jumps.push_back(p.code_address(p.code.size() - 2));
        }
        EXPECT_EQ(r.stats.ra_jumps, jumps) << c.label;
    }
}

// A table entry saved to the stack from another register and reloaded into ra: the `jr ra` is a
// dispatch, though nothing but the reload writes ra.
TEST(Analysis, AnEntryReloadedIntoRaFromAnotherRegistersStackWord) {
    Program p;
    p.code = {nop, nop, addu(t0, t0, a0), lw(t0, 0, t0), sw(t0, 16, sp), lw(ra, 16, sp), jr(ra), nop,
              lw(ra, 20, sp), jr(ra), nop};
    uint32_t table = p.data_address(0);
    load_address(p, 0, t0, table);
    p.data = case_targets(p, {8, 8});
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    ASSERT_EQ(r.stats.tables.size(), 1u);
    EXPECT_EQ(r.stats.tables[0].jump_site, p.code_address(6));
    EXPECT_EQ(r.stats.tables[0].targets, p.data);
}

// A switch in a case of another whose table's address is built before the first: the flow runs
// again once the first switch's cases are known, and finds the second with what came before.
TEST(Analysis, ASwitchInACaseTakesWhatCameBeforeTheFirstSwitch) {
    Program p;
    p.code = {nop, nop, nop, nop, addu(t1, t0, a0), lw(t1, 0, t1), jr(t1), nop, jr(ra), nop,
              addu(t3, t2, a1), lw(t3, 0, t3), jr(t3), nop, jr(ra), nop};
    uint32_t first = p.data_address(0);
    uint32_t second = p.data_address(2);
    load_address(p, 0, t0, first);
    load_address(p, 2, t2, second);
    p.data = case_targets(p, {8, 10, 14, 8});
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    ASSERT_EQ(r.stats.tables.size(), 2u);
    EXPECT_EQ(r.stats.tables[0].jump_site, p.code_address(6));
    EXPECT_EQ(r.stats.tables[0].targets, case_targets(p, {8, 10}));
    EXPECT_EQ(r.stats.tables[1].jump_site, p.code_address(12));
    EXPECT_EQ(r.stats.tables[1].targets, case_targets(p, {14, 8}));
}

// A constant address saved to the stack from another register and reloaded into ra, in a function
// that loads no word from elsewhere: the `jr ra` is a dispatch to it.
TEST(Analysis, AConstantAddressReloadedIntoRaFromAnotherRegistersStackWord) {
    Program p;
    p.code = {nop, nop, sw(t0, 16, sp), lw(ra, 16, sp), jr(ra), nop, jr(a2), nop};
    load_address(p, 0, t0, p.code_address(6));
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    ASSERT_EQ(r.stats.tables.size(), 1u);
    EXPECT_EQ(r.stats.tables[0].jump_site, p.code_address(4));
    EXPECT_EQ(r.stats.tables[0].targets, case_targets(p, {6}));
    EXPECT_TRUE(r.stats.tables[0].by_target);
}

// A store to each of many stack words, then as many branches: a flow that kept every word at
// every branch would keep the square of the function's length. Past what the analysis keeps for a
// function of its length (300 words at each of 3,000 branches) or in one state (2,000 words) it
// is not followed to its end: the function is translated without tables, and the analysis says so.
// A few words are followed to the table after them.
TEST(Analysis, AFlowKeepingTooManyStackWordsGivesNoTables) {
    struct Case {
        uint32_t words;
        uint32_t branches;
        bool table;
    };
    for (const Case& c : {Case{8, 8, true}, Case{300, 3000, false}, Case{2000, 2000, false}}) {
        Program p;
        p.code = {nop, nop};
        for (uint32_t word = 0; word < c.words; word++) {
            p.code.push_back(sw(t2, static_cast<int32_t>(4 * word), sp));
        }
        for (uint32_t branch = 0; branch < c.branches; branch++) {
            int32_t at = static_cast<int32_t>(p.code.size());
            p.code.push_back(beq(a1, zero, at, at + 2));
            p.code.push_back(nop);
        }
        size_t dispatch = p.code.size();
        p.code.insert(p.code.end(), {addu(t0, t0, a0), lw(t0, 0, t0), jr(t0), nop, jr(ra), nop});
        uint32_t table = p.data_address(0);
        load_address(p, 0, t0, table);
        p.data = case_targets(p, {dispatch + 4, dispatch + 4});
        Result r = analyze(p);
        ASSERT_TRUE(r.ok) << c.words << r.out << r.err;
        EXPECT_EQ(r.stats.tables.size(), c.table ? 1u : 0u) << c.words;
        EXPECT_EQ(r.out.find("did not settle") != std::string::npos, !c.table) << c.words << r.out;
    }
}

// A flow that is not followed to its end cannot tell a `jr ra` whose slot writes ra to be a return
// or a jump through ra: the function is refused with a message rather than given a return that
// may be a jump.
TEST(Analysis, AFlowThatDoesNotSettleRefusesAJrRaItCannotTell) {
    constexpr uint32_t words = 100;
    Program p;
    p.code = {nop, nop, nop, nop};
    append_unsettling_loop(p, words);
    // ra holds a label of the function: the first `jr ra` jumps there.
    size_t local = p.code.size() + 3;
    p.code.insert(p.code.end(), {or_(t2, ra, zero), jr(ra), or_(ra, t2, zero), addiu(a0, a0, 1), jr(ra), nop});
    uint32_t table = p.data_address(0);
    load_address(p, 0, t0, table);
    load_address(p, 2, ra, p.code_address(local));
    p.data = case_targets(p, {local, local});
    Result r = analyze(p);
    EXPECT_FALSE(r.ok) << r.out;
    EXPECT_NE(r.err.find("cannot be told"), std::string::npos) << r.err;
}

// A flow that takes more steps than the analysis gives a function of its length (a loop moving a
// table's address one stack word on per turn, through a hundred words) is not followed to its
// end: the function is translated without tables, the dispatch after the loop included, and the
// analysis says so; it does not give a table it has not settled on.
TEST(Analysis, AFlowThatDoesNotSettleInTimeGivesNoTables) {
    constexpr uint32_t words = 100;
    Program p;
    p.code = {nop, nop};
    append_unsettling_loop(p, words);
    size_t dispatch = p.code.size();
    p.code.insert(p.code.end(), {lw(t0, 4 * words, sp), addu(t0, t0, a0), lw(t0, 0, t0), jr(t0), nop, jr(ra), nop});
    uint32_t table = p.data_address(0);
    load_address(p, 0, t0, table);
    p.data = case_targets(p, {dispatch + 5, dispatch + 4});
    Result r = analyze(p);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    EXPECT_TRUE(r.stats.tables.empty());
    EXPECT_NE(r.out.find("did not settle"), std::string::npos) << r.out;
}
