// The recompiler's instruction vocabulary: which operation an instruction performs, on which
// operands, with which conversions of its inputs. The translation driver looks an instruction's
// id up in the four tables below and hands the record to the code generator, which implements
// every operation kind once. Instructions with control flow or side effects (jumps, calls,
// multiplication and division, coprocessor-0 and FPU-control moves, nop...) are not in the
// tables; the driver handles them itself.
//
// The enumerations' numbers are fixed: the tables are constant data.

#pragma once

#include "crucible/decoder.hpp"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace Crucible {

// Where an operation reads or writes a value.
enum class Operand : uint32_t {
    Rd,                 // general registers; register 0 reads as 0
    Rs,
    Rt,
    FdAsSingle,         // FPU registers as 32-bit floats
    FsAsSingle,
    FtAsSingle,
    FdAsDouble,         // as 64-bit doubles
    FsAsDouble,
    FtAsDouble,
    FdAsWord,           // as 32-bit integers; with the FR bit off, an odd register is the upper
    FsAsWord,           // word of its even-odd pair
    FtAsWord,
    FdAsWordHigh,       // the upper 32-bit word
    FsAsWordHigh,
    FtAsWordHigh,
    FdAsDoubleword,     // as 64-bit integers
    FsAsDoubleword,
    FtAsDoubleword,
    Imm16Unsigned,      // the immediate, zero-extended (or relocated)
    Imm16Signed,        // the immediate, sign-extended (or relocated)
    ShiftAmount,        // sa
    ShiftAmountPlus32,  // sa + 32
    FpCondition,        // the FPU compare flag
    Hi,
    Lo,
    Zero,
};

// A one-operand operation, or the conversion of a binary operation's input.
enum class UnaryOpType : uint32_t {
    Identity,
    AsSigned32,
    AsUnsigned32,
    AsSigned64,
    AsUnsigned64,
    LoadUpper,       // (value << 16) as a signed 32-bit value
    LowFiveBits,
    LowSixBits,
    TruncateToInt32,
    NegSingle,
    NegDouble,
    AbsSingle,
    AbsDouble,
    SqrtSingle,
    SqrtDouble,
    CvtSW,           // cvt.X.Y: from format Y to format X (S single, D double, W, L integers)
    CvtWS,
    CvtDW,
    CvtWD,
    CvtDS,
    CvtSD,
    CvtDL,
    CvtLD,
    CvtSL,
    CvtLS,
    TruncWS,
    TruncWD,
    TruncLS,
    TruncLD,
    RoundWS,
    RoundWD,
    RoundLS,
    RoundLD,
    CeilWS,
    CeilWD,
    CeilLS,
    CeilLD,
    FloorWS,
    FloorWD,
    FloorLS,
    FloorLD,
};

// A two-operand operation, applied to both sources after their conversions.
enum class BinaryOpType : uint32_t {
    AddWord,            // 32-bit results are sign-extended to 64 bits; nothing traps on overflow
    SubWord,
    AddDoubleword,
    SubDoubleword,
    AddSingle,
    AddDouble,
    SubSingle,
    SubDouble,
    MulSingle,
    MulDouble,
    DivSingle,
    DivDouble,
    BitAnd,
    BitOr,
    BitNor,
    BitXor,
    ShiftLeftWord,
    ShiftLeftDoubleword,
    ShiftRightLogicalWord,
    ShiftRightLogicalDoubleword,
    ShiftRightArithWord,
    ShiftRightArithDoubleword,
    Equal,              // integer comparisons: 1 or 0, or a branch decision
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    EqualSingle,        // float comparisons: false when an operand is NaN
    LessSingle,
    LessEqualSingle,
    EqualDouble,
    LessDouble,
    LessEqualDouble,
    UnorderedEqualSingle, // float comparisons that are true when an operand is NaN
    UnorderedLessSingle,
    UnorderedLessEqualSingle,
    UnorderedEqualDouble,
    UnorderedLessDouble,
    UnorderedLessEqualDouble,
    LoadDoubleword,     // loads from guest memory at source 0 + source 1
    LoadWord,
    LoadWordUnsigned,
    LoadHalf,
    LoadHalfUnsigned,
    LoadByte,
    LoadByteUnsigned,
    LoadDoublewordLeft, // ldl, ldr, lwl, lwr: merged into the output register's old value
    LoadDoublewordRight,
    LoadWordLeft,
    LoadWordRight,
    AlwaysTrue,
    AlwaysFalse,
    // Not in the tables: a proven pair of left and right loads (unaligned_pairs.hpp), which is one
    // load of the word (sign-extended) or doubleword at source 0 + source 1, of any alignment.
    LoadWordUnaligned,
    LoadDoublewordUnaligned,
};

// A store of the value operand to guest memory at rs plus the signed 16-bit offset.
enum class StoreOpType : uint32_t {
    StoreDoubleword,
    StoreDoublewordLeft,
    StoreDoublewordRight,
    StoreWord,
    StoreWordLeft,
    StoreWordRight,
    StoreHalf,
    StoreByte,
    StoreDoublewordCop1,
    StoreWordCop1,
    // Not in the tables: a proven pair of left and right stores, one store of the word or
    // doubleword at any alignment.
    StoreWordUnaligned,
    StoreDoublewordUnaligned,
};

struct UnaryOp {
    UnaryOpType operation;
    Operand output;
    Operand input;
    bool check_fr;  // check the float mode for every FPU operand first
    bool check_nan; // check every float source for NaN first
};

struct BinaryOperands {
    std::array<UnaryOpType, 2> conversions; // applied to the sources before the operation
    std::array<Operand, 2> sources;
};

struct BinaryOp {
    BinaryOpType type;
    Operand output;
    BinaryOperands operands;
    bool check_fr;
    bool check_nan;
};

struct ConditionalBranchOp {
    BinaryOpType comparison;
    BinaryOperands operands;
    bool link;   // the taken side is a call
    bool likely; // the delay slot runs only when the branch is taken
};

struct StoreOp {
    StoreOpType type;
    Operand value;
};

// Read-only after static initialisation; no id is in two tables.
extern const std::unordered_map<InstrId, UnaryOp> unary_ops;
extern const std::unordered_map<InstrId, BinaryOp> binary_ops;
extern const std::unordered_map<InstrId, ConditionalBranchOp> conditional_branch_ops;
extern const std::unordered_map<InstrId, StoreOp> store_ops;

// One instruction's entries in the tables above (null where a table has none), found by indexing
// instead of hashing: the translation looks them up for every instruction.
struct InstructionTableEntries {
    const UnaryOp* unary = nullptr;
    const BinaryOp* binary = nullptr;
    const ConditionalBranchOp* branch = nullptr;
    const StoreOp* store = nullptr;
};
const InstructionTableEntries& table_entries(InstrId id);

} // namespace Crucible
