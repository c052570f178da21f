/*
 * Describes MIPS instructions as data: for an instruction id, the operation it performs, the
 * operands it reads and writes, the conversions on its sources and a few flags. Constant row
 * arrays, partly written through small helpers for the common operand shapes, are turned into four
 * hash maps for unary, binary, conditional branch and store operations. table_entries then gathers
 * pointers into those maps in an array indexed by id, so that one lookup answers for all four. It
 * does so on its first call, which must therefore come after the maps of this file are
 * constructed.
 */
#include "crucible/instruction_tables.hpp"

#include <array>
#include <iterator>
#include <utility>

namespace Crucible {

namespace {

using enum Operand;
using enum UnaryOpType;
using enum BinaryOpType;
using enum StoreOpType;
using Id = InstrId;

// These four are all plain true, so that a row shows which flag it sets. The position in the row
// decides which field is set, not the name: swapping two of them compiles and changes nothing, but
// moving one into the place of a false does.
constexpr bool FR = true;
constexpr bool NaN = true;
constexpr bool Link = true;
constexpr bool Likely = true;

// Sources without conversions.
constexpr BinaryOperands plain(Operand a, Operand b) {
    // The conversions come first and the operands second, matched by position: the first
    // conversion applies to the first operand.
    return {{Identity, Identity}, {a, b}};
}

// The row count N is deduced from the array, so a new row needs no other change.
template <typename Op, size_t N>
std::unordered_map<InstrId, Op> make_table(const std::pair<InstrId, Op> (&rows)[N]) {
    // Ids must be unique within one array: the map keeps a single entry per key and drops a
    // duplicate without any error.
    return std::unordered_map<InstrId, Op>(std::begin(rows), std::end(rows));
}

// Each row reads: operation, destination, source, then the two flags. The destination is not
// always the register its name suggests: mtc1 writes the fs register and reads rt, and mfc1 goes
// the other way, with a truncation that mtc1 does not need. The hi and lo moves treat those
// registers as ordinary operands.
const std::pair<InstrId, UnaryOp> kUnaryRows[] = {
    {Id::lui, {LoadUpper, Rt, Imm16Unsigned, false, false}},
    {Id::mthi, {Identity, Hi, Rs, false, false}},
    {Id::mtlo, {Identity, Lo, Rs, false, false}},
    {Id::mfhi, {Identity, Rd, Hi, false, false}},
    {Id::mflo, {Identity, Rd, Lo, false, false}},
    {Id::mtc1, {Identity, FsAsWord, Rt, false, false}},
    {Id::mfc1, {TruncateToInt32, Rt, FsAsWord, false, false}},
    {Id::mov_s, {Identity, FdAsSingle, FsAsSingle, FR, false}},
    {Id::mov_d, {Identity, FdAsDouble, FsAsDouble, FR, false}},
    {Id::neg_s, {NegSingle, FdAsSingle, FsAsSingle, FR, NaN}},
    {Id::neg_d, {NegDouble, FdAsDouble, FsAsDouble, FR, NaN}},
    {Id::abs_s, {AbsSingle, FdAsSingle, FsAsSingle, FR, NaN}},
    {Id::abs_d, {AbsDouble, FdAsDouble, FsAsDouble, FR, NaN}},
    {Id::sqrt_s, {SqrtSingle, FdAsSingle, FsAsSingle, FR, NaN}},
    {Id::sqrt_d, {SqrtDouble, FdAsDouble, FsAsDouble, FR, NaN}},
    {Id::cvt_s_w, {CvtSW, FdAsSingle, FsAsWord, FR, false}},
    {Id::cvt_w_s, {CvtWS, FdAsWord, FsAsSingle, FR, false}},
    {Id::cvt_d_w, {CvtDW, FdAsDouble, FsAsWord, FR, false}},
    {Id::cvt_w_d, {CvtWD, FdAsWord, FsAsDouble, FR, false}},
    {Id::cvt_d_s, {CvtDS, FdAsDouble, FsAsSingle, FR, NaN}},
    {Id::cvt_s_d, {CvtSD, FdAsSingle, FsAsDouble, FR, NaN}},
    {Id::cvt_d_l, {CvtDL, FdAsDouble, FsAsDoubleword, FR, false}},
    {Id::cvt_l_d, {CvtLD, FdAsDoubleword, FsAsDouble, FR, NaN}},
    {Id::cvt_s_l, {CvtSL, FdAsSingle, FsAsDoubleword, FR, false}},
    {Id::cvt_l_s, {CvtLS, FdAsDoubleword, FsAsSingle, FR, NaN}},
    {Id::trunc_w_s, {TruncWS, FdAsWord, FsAsSingle, FR, false}},
    {Id::trunc_w_d, {TruncWD, FdAsWord, FsAsDouble, FR, false}},
    {Id::round_w_s, {RoundWS, FdAsWord, FsAsSingle, FR, false}},
    {Id::round_w_d, {RoundWD, FdAsWord, FsAsDouble, FR, false}},
    {Id::ceil_w_s, {CeilWS, FdAsWord, FsAsSingle, FR, false}},
    {Id::ceil_w_d, {CeilWD, FdAsWord, FsAsDouble, FR, false}},
    {Id::floor_w_s, {FloorWS, FdAsWord, FsAsSingle, FR, false}},
    {Id::floor_w_d, {FloorWD, FdAsWord, FsAsDouble, FR, false}},
};

// Register-register, register-immediate and load operations share their operand shapes.
constexpr BinaryOp rd_rs_rt(BinaryOpType type) {
    // The order of the sources matters for the operations that do not commute: sub computes rs -
    // rt.
    return {type, Rd, plain(Rs, Rt), false, false};
}
constexpr BinaryOp rt_rs_simm(BinaryOpType type) {
    // For arithmetic the immediate is sign-extended, so addiu with 0xFFFF adds -1. Loads use the
    // same shape, with the base register and the signed offset as their two sources.
    return {type, Rt, plain(Rs, Imm16Signed), false, false};
}
constexpr BinaryOp rt_rs_uimm(BinaryOpType type) {
    // The bitwise immediates are zero-extended instead: ori with 0x8000 leaves the bits above the
    // low 16 alone, and andi clears them.
    return {type, Rt, plain(Rs, Imm16Unsigned), false, false};
}
constexpr BinaryOp shift(BinaryOpType type, UnaryOpType value_conversion, Operand amount,
                         UnaryOpType amount_conversion = Identity) {
    // The value shifted is rt and comes first, the reverse of rd_rs_rt. Its conversion settles
    // what a right shift brings in from above: AsUnsigned32 cuts srl down to the low word,
    // AsSigned64 lets sra see the sign. An amount from a register needs masking as well: with 33
    // in rs, sllv shifts by 1 (five bits) and dsllv by 33 (six bits). An amount from the
    // instruction is already in range and keeps the default.
    return {type, Rd, {{value_conversion, amount_conversion}, {Rt, amount}}, false, false};
}
constexpr BinaryOp float_arith(BinaryOpType type, Operand fd, Operand fs, Operand ft) {
    return {type, fd, plain(fs, ft), FR, NaN};
}
constexpr BinaryOp float_compare(BinaryOpType type, Operand fs, Operand ft) {
    // The result goes to the condition flag, not to a register; the bc1 branches read it back
    // through fp_condition. What a NaN operand gives is settled by the choice of an ordered or an
    // unordered comparison in the row.
    return {type, FpCondition, plain(fs, ft), FR, false};
}

// Several ids share one description, such as add with addu or sub with subu and negu, so code that
// must tell them apart has to go by the id. The 32 forms of the doubleword shifts add 32 to the
// encoded amount, which alone reaches only 31: dsll32 with 4 shifts by 36. slti and sltiu convert
// just the register, as the immediate is already extended. lwc1 and ldc1 are written out because
// their destination is a floating-point register.
const std::pair<InstrId, BinaryOp> kBinaryRows[] = {
    {Id::add, rd_rs_rt(AddWord)},
    {Id::addu, rd_rs_rt(AddWord)},
    {Id::sub, rd_rs_rt(SubWord)},
    {Id::subu, rd_rs_rt(SubWord)},
    {Id::negu, rd_rs_rt(SubWord)},
    {Id::dadd, rd_rs_rt(AddDoubleword)},
    {Id::daddu, rd_rs_rt(AddDoubleword)},
    {Id::dsub, rd_rs_rt(SubDoubleword)},
    {Id::dsubu, rd_rs_rt(SubDoubleword)},
    {Id::addi, rt_rs_simm(AddWord)},
    {Id::addiu, rt_rs_simm(AddWord)},
    {Id::daddi, rt_rs_simm(AddDoubleword)},
    {Id::daddiu, rt_rs_simm(AddDoubleword)},
    {Id::and_, rd_rs_rt(BitAnd)},
    {Id::or_, rd_rs_rt(BitOr)},
    {Id::nor, rd_rs_rt(BitNor)},
    {Id::xor_, rd_rs_rt(BitXor)},
    {Id::andi, rt_rs_uimm(BitAnd)},
    {Id::ori, rt_rs_uimm(BitOr)},
    {Id::xori, rt_rs_uimm(BitXor)},
    {Id::sllv, shift(ShiftLeftWord, Identity, Rs, LowFiveBits)},
    {Id::dsllv, shift(ShiftLeftDoubleword, Identity, Rs, LowSixBits)},
    {Id::srlv, shift(ShiftRightLogicalWord, AsUnsigned32, Rs, LowFiveBits)},
    {Id::dsrlv, shift(ShiftRightLogicalDoubleword, AsUnsigned64, Rs, LowSixBits)},
    {Id::srav, shift(ShiftRightArithWord, AsSigned64, Rs, LowFiveBits)},
    {Id::dsrav, shift(ShiftRightArithDoubleword, AsSigned64, Rs, LowSixBits)},
    {Id::sll, shift(ShiftLeftWord, Identity, ShiftAmount)},
    {Id::dsll, shift(ShiftLeftDoubleword, Identity, ShiftAmount)},
    {Id::dsll32, shift(ShiftLeftDoubleword, Identity, ShiftAmountPlus32)},
    {Id::srl, shift(ShiftRightLogicalWord, AsUnsigned32, ShiftAmount)},
    {Id::dsrl, shift(ShiftRightLogicalDoubleword, AsUnsigned64, ShiftAmount)},
    {Id::dsrl32, shift(ShiftRightLogicalDoubleword, AsUnsigned64, ShiftAmountPlus32)},
    {Id::sra, shift(ShiftRightArithWord, AsSigned64, ShiftAmount)},
    {Id::dsra, shift(ShiftRightArithDoubleword, AsSigned64, ShiftAmount)},
    {Id::dsra32, shift(ShiftRightArithDoubleword, AsSigned64, ShiftAmountPlus32)},
    {Id::slt, {Less, Rd, {{AsSigned64, AsSigned64}, {Rs, Rt}}, false, false}},
    {Id::sltu, {Less, Rd, {{AsUnsigned64, AsUnsigned64}, {Rs, Rt}}, false, false}},
    {Id::slti, {Less, Rt, {{AsSigned64, Identity}, {Rs, Imm16Signed}}, false, false}},
    // Unsigned, but against the sign-extended immediate: 0xFFFF compares with 2^64 - 1.
    {Id::sltiu, {Less, Rt, {{AsUnsigned64, Identity}, {Rs, Imm16Signed}}, false, false}},
    {Id::add_s, float_arith(AddSingle, FdAsSingle, FsAsSingle, FtAsSingle)},
    {Id::sub_s, float_arith(SubSingle, FdAsSingle, FsAsSingle, FtAsSingle)},
    {Id::mul_s, float_arith(MulSingle, FdAsSingle, FsAsSingle, FtAsSingle)},
    {Id::div_s, float_arith(DivSingle, FdAsSingle, FsAsSingle, FtAsSingle)},
    {Id::add_d, float_arith(AddDouble, FdAsDouble, FsAsDouble, FtAsDouble)},
    {Id::sub_d, float_arith(SubDouble, FdAsDouble, FsAsDouble, FtAsDouble)},
    {Id::mul_d, float_arith(MulDouble, FdAsDouble, FsAsDouble, FtAsDouble)},
    {Id::div_d, float_arith(DivDouble, FdAsDouble, FsAsDouble, FtAsDouble)},
    // The ordered and signalling forms of a compare share one comparison; the unordered forms
    // (u, and "not" of the opposite relation) are also true when an operand is NaN.
    {Id::c_lt_s, float_compare(LessSingle, FsAsSingle, FtAsSingle)},
    {Id::c_nge_s, float_compare(UnorderedLessSingle, FsAsSingle, FtAsSingle)},
    {Id::c_olt_s, float_compare(LessSingle, FsAsSingle, FtAsSingle)},
    {Id::c_ult_s, float_compare(UnorderedLessSingle, FsAsSingle, FtAsSingle)},
    {Id::c_le_s, float_compare(LessEqualSingle, FsAsSingle, FtAsSingle)},
    {Id::c_ngt_s, float_compare(UnorderedLessEqualSingle, FsAsSingle, FtAsSingle)},
    {Id::c_ole_s, float_compare(LessEqualSingle, FsAsSingle, FtAsSingle)},
    {Id::c_ule_s, float_compare(UnorderedLessEqualSingle, FsAsSingle, FtAsSingle)},
    {Id::c_eq_s, float_compare(EqualSingle, FsAsSingle, FtAsSingle)},
    {Id::c_ueq_s, float_compare(UnorderedEqualSingle, FsAsSingle, FtAsSingle)},
    {Id::c_ngl_s, float_compare(UnorderedEqualSingle, FsAsSingle, FtAsSingle)},
    {Id::c_seq_s, float_compare(EqualSingle, FsAsSingle, FtAsSingle)},
    {Id::c_lt_d, float_compare(LessDouble, FsAsDouble, FtAsDouble)},
    {Id::c_nge_d, float_compare(UnorderedLessDouble, FsAsDouble, FtAsDouble)},
    {Id::c_olt_d, float_compare(LessDouble, FsAsDouble, FtAsDouble)},
    {Id::c_ult_d, float_compare(UnorderedLessDouble, FsAsDouble, FtAsDouble)},
    {Id::c_le_d, float_compare(LessEqualDouble, FsAsDouble, FtAsDouble)},
    {Id::c_ngt_d, float_compare(UnorderedLessEqualDouble, FsAsDouble, FtAsDouble)},
    {Id::c_ole_d, float_compare(LessEqualDouble, FsAsDouble, FtAsDouble)},
    {Id::c_ule_d, float_compare(UnorderedLessEqualDouble, FsAsDouble, FtAsDouble)},
    {Id::c_eq_d, float_compare(EqualDouble, FsAsDouble, FtAsDouble)},
    {Id::c_ueq_d, float_compare(UnorderedEqualDouble, FsAsDouble, FtAsDouble)},
    {Id::c_ngl_d, float_compare(UnorderedEqualDouble, FsAsDouble, FtAsDouble)},
    {Id::c_seq_d, float_compare(EqualDouble, FsAsDouble, FtAsDouble)},
    {Id::ld, rt_rs_simm(LoadDoubleword)},
    {Id::lw, rt_rs_simm(LoadWord)},
    {Id::lwu, rt_rs_simm(LoadWordUnsigned)},
    {Id::lh, rt_rs_simm(LoadHalf)},
    {Id::lhu, rt_rs_simm(LoadHalfUnsigned)},
    {Id::lb, rt_rs_simm(LoadByte)},
    {Id::lbu, rt_rs_simm(LoadByteUnsigned)},
    {Id::ldl, rt_rs_simm(LoadDoublewordLeft)},
    {Id::ldr, rt_rs_simm(LoadDoublewordRight)},
    {Id::lwl, rt_rs_simm(LoadWordLeft)},
    {Id::lwr, rt_rs_simm(LoadWordRight)},
    {Id::lwc1, {LoadWord, FtAsWord, plain(Rs, Imm16Signed), false, false}},
    {Id::ldc1, {LoadDoubleword, FtAsDoubleword, plain(Rs, Imm16Signed), FR, false}},
};

constexpr ConditionalBranchOp compare_registers(BinaryOpType comparison, bool likely) {
    // Equality does not depend on the sign, so the registers are compared without a conversion.
    return {comparison, plain(Rs, Rt), false, likely};
}
constexpr ConditionalBranchOp compare_with_zero(BinaryOpType comparison, bool link, bool likely) {
    // The signed view is essential: read as unsigned, no value would be below zero, and bltz could
    // not be taken.
    return {comparison, {{AsSigned64, Identity}, {Rs, Zero}}, link, likely};
}
constexpr ConditionalBranchOp fp_condition(BinaryOpType comparison, bool likely) {
    // Tests the flag against zero, so Equal means "branch if false" (bc1f) and NotEqual "branch if
    // true" (bc1t).
    return {comparison, plain(FpCondition, Zero), false, likely};
}

// A likely branch has the same comparison as its plain form and differs only in the last flag, so
// the two rows must change together. Branches without a row, such as `b` and the bc0 and bc2
// forms, get a null branch pointer from table_entries.
const std::pair<InstrId, ConditionalBranchOp> kBranchRows[] = {
    {Id::beq, compare_registers(Equal, false)},
    {Id::beql, compare_registers(Equal, Likely)},
    {Id::bne, compare_registers(NotEqual, false)},
    {Id::bnel, compare_registers(NotEqual, Likely)},
    {Id::bgez, compare_with_zero(GreaterEqual, false, false)},
    {Id::bgezl, compare_with_zero(GreaterEqual, false, Likely)},
    {Id::bgtz, compare_with_zero(Greater, false, false)},
    {Id::bgtzl, compare_with_zero(Greater, false, Likely)},
    {Id::blez, compare_with_zero(LessEqual, false, false)},
    {Id::blezl, compare_with_zero(LessEqual, false, Likely)},
    {Id::bltz, compare_with_zero(Less, false, false)},
    {Id::bltzl, compare_with_zero(Less, false, Likely)},
    {Id::bgezal, compare_with_zero(GreaterEqual, Link, false)},
    {Id::bgezall, compare_with_zero(GreaterEqual, Link, Likely)},
    {Id::bltzal, compare_with_zero(Less, Link, false)},
    {Id::bltzall, compare_with_zero(Less, Link, Likely)},
    {Id::bc1f, fp_condition(Equal, false)},
    {Id::bc1fl, fp_condition(Equal, Likely)},
    {Id::bc1t, fp_condition(NotEqual, false)},
    {Id::bc1tl, fp_condition(NotEqual, Likely)},
};

// A row holds just the operation and the value to store. Unlike the load rows, it names no base or
// offset, so the user of the table has to supply the address.
const std::pair<InstrId, StoreOp> kStoreRows[] = {
    {Id::sd, {StoreDoubleword, Rt}},
    {Id::sdl, {StoreDoublewordLeft, Rt}},
    {Id::sdr, {StoreDoublewordRight, Rt}},
    {Id::sw, {StoreWord, Rt}},
    {Id::swl, {StoreWordLeft, Rt}},
    {Id::swr, {StoreWordRight, Rt}},
    {Id::sh, {StoreHalf, Rt}},
    {Id::sb, {StoreByte, Rt}},
    {Id::sdc1, {StoreDoublewordCop1, FtAsDoubleword}},
    {Id::swc1, {StoreWordCop1, FtAsWord}},
};

} // namespace

// table_entries keeps pointers to the elements of these four maps, so they must not lose or
// replace entries afterwards.
const std::unordered_map<InstrId, UnaryOp> unary_ops = make_table(kUnaryRows);
const std::unordered_map<InstrId, BinaryOp> binary_ops = make_table(kBinaryRows);
const std::unordered_map<InstrId, ConditionalBranchOp> conditional_branch_ops = make_table(kBranchRows);
const std::unordered_map<InstrId, StoreOp> store_ops = make_table(kStoreRows);

const InstructionTableEntries& table_entries(InstrId id) {
    // Built once, on the first call; the language makes that initialisation safe across threads.
    // The extra last element is never filled and stands for ids out of range.
    static const std::array<InstructionTableEntries, instruction_id_count + 1> entries = [] {
        std::array<InstructionTableEntries, instruction_id_count + 1> built{};
        for (const auto& [op_id, op] : unary_ops) {
            // The binding is a reference, so this is the address of the element in the map.
            // Iterating by value would leave a dangling pointer to a copy.
            built[static_cast<size_t>(op_id)].unary = &op;
        }
        for (const auto& [op_id, op] : binary_ops) {
            built[static_cast<size_t>(op_id)].binary = &op;
        }
        // No id has a row in two of the maps, so at most one of the four pointers is set for an
        // instruction.
        for (const auto& [op_id, op] : conditional_branch_ops) {
            built[static_cast<size_t>(op_id)].branch = &op;
        }
        for (const auto& [op_id, op] : store_ops) {
            built[static_cast<size_t>(op_id)].store = &op;
        }
        return built;
    }();
    size_t index = static_cast<size_t>(id);
    // An id at or past the count gets the empty last entry, so callers test the pointers for null
    // and need no range check of their own.
    return entries[index < instruction_id_count ? index : instruction_id_count];
}

} // namespace Crucible
