/*
 * Checks the tables that describe, for each instruction id, which operation it performs and on
 * which operands, split into unary, binary, conditional branch and store tables. The first two
 * tests look only at the keys: how many rows there are, that no id lies in two tables, and that
 * certain ids lie in none. The others look up sample ids and compare each row, part by part, with
 * an expected one built from the same operand and operation names. The tests only read the tables
 * and share no state, so they can run in any order.
 */
#include "crucible/instruction_tables.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Crucible;
using Id = InstrId;

// Makes a string that owns its text, for the failure messages and traces below.
std::string name(InstrId id) {
    return std::string(instruction_name(id));
}

// Adding or removing a row means changing the count here as well.
TEST(InstructionTables, HoldTheirRowCountsAndNoIdTwice) {
    EXPECT_EQ(unary_ops.size(), 33u);
    EXPECT_EQ(binary_ops.size(), 84u);
    EXPECT_EQ(conditional_branch_ops.size(), 20u);
    EXPECT_EQ(store_ops.size(), 10u);
    for (size_t i = 0; i < instruction_id_count; i++) {
        const auto id = static_cast<InstrId>(i);
        // The sum is 0 for an id in no table, which is allowed here and demanded of some ids by
        // the next test; an id in two tables gives 2.
        const int tables = static_cast<int>(unary_ops.count(id) + binary_ops.count(id) +
                                            conditional_branch_ops.count(id) + store_ops.count(id));
        EXPECT_LE(tables, 1) << name(id);
    }
}

TEST(InstructionTables, LeaveSpecialCasesAndUnhandledInstructionsOut) {
    // Close relatives are treated differently: mfc1 and mtc1 have unary rows while cfc1, ctc1,
    // dmfc1 and dmtc1 must have none, and sc must not appear among the stores.
    const InstrId absent[] = {
        // translated by the driver itself
        Id::j, Id::b, Id::jal, Id::jr, Id::jalr, Id::mult, Id::multu, Id::dmult, Id::dmultu, Id::div,
        Id::divu, Id::ddiv, Id::ddivu, Id::syscall, Id::break_, Id::nop, Id::mfc0, Id::mtc0, Id::cfc1,
        Id::ctc1,
        // not translated at all
        Id::trunc_l_s, Id::round_l_d, Id::dmfc1, Id::dmtc1, Id::c_un_s, Id::c_f_d, Id::c_sf_s,
        Id::c_ngle_d, Id::sync, Id::cache, Id::ll, Id::sc, Id::eret, Id::tlbp, Id::teq, Id::invalid,
    };
    for (InstrId id : absent) {
        EXPECT_FALSE(unary_ops.count(id) || binary_ops.count(id) || conditional_branch_ops.count(id) ||
                     store_ops.count(id))
            << name(id);
    }
}

TEST(InstructionTables, BinaryRows) {
    using enum Operand;
    using enum UnaryOpType;
    using enum BinaryOpType;
    const struct {
        InstrId id;
        // Each conversion applies to the source at the same position. For srav, rt is taken as
        // signed 64-bit and shifted by the low five bits of rs. For sltiu the immediate is
        // sign-extended although the comparison is unsigned, so 0xFFFF compares as
        // 0xFFFFFFFFFFFFFFFF. dsrl32 adds 32 to its amount: a field of 3 shifts by 35.
        BinaryOp op;
    } rows[] = {
        {Id::sltiu, {Less, Rt, {{AsUnsigned64, Identity}, {Rs, Imm16Signed}}, false, false}},
        {Id::slti, {Less, Rt, {{AsSigned64, Identity}, {Rs, Imm16Signed}}, false, false}},
        {Id::negu, {SubWord, Rd, {{Identity, Identity}, {Rs, Rt}}, false, false}},
        {Id::srav, {ShiftRightArithWord, Rd, {{AsSigned64, LowFiveBits}, {Rt, Rs}}, false, false}},
        {Id::dsrl32, {ShiftRightLogicalDoubleword, Rd, {{AsUnsigned64, Identity}, {Rt, ShiftAmountPlus32}}, false, false}},
        {Id::ori, {BitOr, Rt, {{Identity, Identity}, {Rs, Imm16Unsigned}}, false, false}},
        {Id::lwc1, {LoadWord, FtAsWord, {{Identity, Identity}, {Rs, Imm16Signed}}, false, false}},
        {Id::ldc1, {LoadDoubleword, FtAsDoubleword, {{Identity, Identity}, {Rs, Imm16Signed}}, true, false}},
        {Id::lwl, {LoadWordLeft, Rt, {{Identity, Identity}, {Rs, Imm16Signed}}, false, false}},
        {Id::div_d, {DivDouble, FdAsDouble, {{Identity, Identity}, {FsAsDouble, FtAsDouble}}, true, true}},
        {Id::c_ngl_s, {UnorderedEqualSingle, FpCondition, {{Identity, Identity}, {FsAsSingle, FtAsSingle}}, true, false}},
        {Id::c_seq_d, {EqualDouble, FpCondition, {{Identity, Identity}, {FsAsDouble, FtAsDouble}}, true, false}},
        {Id::c_ult_d, {UnorderedLessDouble, FpCondition, {{Identity, Identity}, {FsAsDouble, FtAsDouble}}, true, false}},
        {Id::c_olt_d, {LessDouble, FpCondition, {{Identity, Identity}, {FsAsDouble, FtAsDouble}}, true, false}},
    };
    for (const auto& row : rows) {
        // The checks below carry no message of their own, so this trace tells which row failed.
        SCOPED_TRACE(name(row.id));
        const auto found = binary_ops.find(row.id);
        // This must stop the test when the id is missing, because the next line dereferences the
        // iterator.
        ASSERT_NE(found, binary_ops.end());
        const BinaryOp& op = found->second;
        EXPECT_EQ(op.type, row.op.type);
        EXPECT_EQ(op.output, row.op.output);
        EXPECT_EQ(op.operands.conversions, row.op.operands.conversions);
        // Order counts: {Rs, Rt} in place of {Rt, Rs} would turn srav into a shift of rs by rt.
        EXPECT_EQ(op.operands.sources, row.op.operands.sources);
        EXPECT_EQ(op.check_fr, row.op.check_fr);
        EXPECT_EQ(op.check_nan, row.op.check_nan);
    }
}

TEST(InstructionTables, UnaryRows) {
    using enum Operand;
    using enum UnaryOpType;
    const struct {
        InstrId id;
        // A row reads like an assignment, with the output before the input: mfc1 sets rt from the
        // word in fs, and mtc1 sets that word from rt.
        UnaryOp op;
    } rows[] = {
        {Id::lui, {LoadUpper, Rt, Imm16Unsigned, false, false}},
        {Id::mfc1, {TruncateToInt32, Rt, FsAsWord, false, false}},
        {Id::mtc1, {Identity, FsAsWord, Rt, false, false}},
        {Id::mflo, {Identity, Rd, Lo, false, false}},
        {Id::cvt_s_w, {CvtSW, FdAsSingle, FsAsWord, true, false}},
        {Id::cvt_l_s, {CvtLS, FdAsDoubleword, FsAsSingle, true, true}},
        {Id::neg_d, {NegDouble, FdAsDouble, FsAsDouble, true, true}},
        {Id::floor_w_d, {FloorWD, FdAsWord, FsAsDouble, true, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(name(row.id));
        const auto found = unary_ops.find(row.id);
        ASSERT_NE(found, unary_ops.end());
        EXPECT_EQ(found->second.operation, row.op.operation);
        EXPECT_EQ(found->second.output, row.op.output);
        EXPECT_EQ(found->second.input, row.op.input);
        EXPECT_EQ(found->second.check_fr, row.op.check_fr);
        // The operand types do not settle this flag: neg.d and floor.w.d both read a double, yet
        // their expected rows differ in it.
        EXPECT_EQ(found->second.check_nan, row.op.check_nan);
    }
}

TEST(InstructionTables, BranchAndStoreRows) {
    using enum Operand;
    using enum UnaryOpType;
    using enum BinaryOpType;
    const struct {
        InstrId id;
        // Every branch is a comparison of two operands, with Zero as the second where the
        // instruction names only one. bc1f is taken when the FPU condition equals zero, bc1tl when
        // it does not.
        ConditionalBranchOp op;
    } branches[] = {
        {Id::beq, {Equal, {{Identity, Identity}, {Rs, Rt}}, false, false}},
        {Id::bnel, {NotEqual, {{Identity, Identity}, {Rs, Rt}}, false, true}},
        {Id::blez, {LessEqual, {{AsSigned64, Identity}, {Rs, Zero}}, false, false}},
        {Id::bgezall, {GreaterEqual, {{AsSigned64, Identity}, {Rs, Zero}}, true, true}},
        {Id::bltzal, {Less, {{AsSigned64, Identity}, {Rs, Zero}}, true, false}},
        {Id::bc1f, {Equal, {{Identity, Identity}, {FpCondition, Zero}}, false, false}},
        {Id::bc1tl, {NotEqual, {{Identity, Identity}, {FpCondition, Zero}}, false, true}},
    };
    for (const auto& row : branches) {
        SCOPED_TRACE(name(row.id));
        const auto found = conditional_branch_ops.find(row.id);
        ASSERT_NE(found, conditional_branch_ops.end());
        EXPECT_EQ(found->second.comparison, row.op.comparison);
        EXPECT_EQ(found->second.operands.conversions, row.op.operands.conversions);
        EXPECT_EQ(found->second.operands.sources, row.op.operands.sources);
        EXPECT_EQ(found->second.link, row.op.link);
        // Linking and likely are independent: bltzal only links, bnel is only likely, and bgezall
        // is both. On MIPS a likely branch runs its delay slot only when it is taken.
        EXPECT_EQ(found->second.likely, row.op.likely);
    }

    using enum StoreOpType;
    const struct {
        InstrId id;
        StoreOpType type;
        // Just the stored value is listed, not the address. Loads differ: they are binary rows
        // whose two operands are the base register and the offset.
        Operand value;
    } stores[] = {
        {Id::sd, StoreDoubleword, Rt},       {Id::swr, StoreWordRight, Rt},
        {Id::sb, StoreByte, Rt},             {Id::sdc1, StoreDoublewordCop1, FtAsDoubleword},
        {Id::swc1, StoreWordCop1, FtAsWord},
    };
    for (const auto& row : stores) {
        SCOPED_TRACE(name(row.id));
        const auto found = store_ops.find(row.id);
        ASSERT_NE(found, store_ops.end());
        EXPECT_EQ(found->second.type, row.type);
        EXPECT_EQ(found->second.value, row.value);
    }
}

} // namespace
