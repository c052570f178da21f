// Live generation of integer and float operations, multiplication and division.

#include "crucible/float_helpers.hpp"
#include "live/generation.hpp"

namespace Crucible {

// Word results are kept sign-extended to 64 bits, so the operation works on 32 bits and its result
// is then widened: 0x7FFFFFFF + 1 gives 0x80000000, stored as 0xFFFFFFFF80000000.
void LiveEmission::word_operation(IntOp op, const Opnd& out, const Opnd& a, const Opnd& b) {
    e_.op2_sext32(op, out, a, b);
}

// The value goes into the float argument register first, in the width from_double names, so the
// call's own argument list stays empty; the integer comes back in R0. The flags name the source
// and then the destination, the reverse of the order that int_to_float and float_to_int take
// below.
void LiveEmission::helper_conversion(const void* helper, bool from_double, bool to_64, const Opnd& out, const Opnd& in) {
    e_.fop1(FloatUnary::Mov, from_double, Opnd::freg(), in);
    e_.call(helper, {});
    // For a 32-bit result only the low half of R0 counts, so it is widened from there; a 64-bit
    // result is taken whole.
    e_.mov(to_64 ? MoveOp::Mov : MoveOp::MovS32, out, Opnd::reg(Reg::R0));
}

// Expects the dividend in R0 and the divisor in R1, already extended the way emit_muldiv loads
// them, and leaves the remainder in hi and the quotient in lo. A zero divisor, and for ddiv the
// one overflowing pair, are steered around the plain division.
void LiveEmission::division(InstrId id) {
    const Opnd r0 = Opnd::reg(Reg::R0);
    const Opnd r1 = Opnd::reg(Reg::R1);
    const Opnd hi = Opnd::reg(Reg::S3);
    const Opnd lo = Opnd::reg(Reg::S4);
    bool is_signed = id == InstrId::div || id == InstrId::ddiv;
    bool word = id == InstrId::div || id == InstrId::divu;
    LabelId by_zero = e_.new_label();
    LabelId done = e_.new_label();
    // Only hi and lo change on the way: what is stale stays so.
    e_.carry_words(by_zero);
    e_.keep_known_words(done);
    // This test has to come before the divide: on hosts such as x86 a zero divisor raises a fault
    // instead of giving a result.
    e_.jump_if(Cond::Equal, r1, Opnd::imm(0), by_zero);
    if (id == InstrId::ddiv) {
        // -2^63 / -1 overflows: divide by 1 instead, which gives the same quotient and
        // remainder as the wrapping division.
        LabelId safe = e_.new_label();
        e_.keep_known_words(safe);
        // Both tests must fail before the divisor is replaced. With -1 alone the sign still
        // matters: 7 / -1 is -7, but dividing by 1 would give 7.
        e_.jump_if(Cond::NotEqual, r1, Opnd::imm(-1), safe);
        e_.jump_if(Cond::NotEqual, r0, Opnd::imm(INT64_MIN), safe);
        e_.mov(MoveOp::Mov, r1, Opnd::imm(1));
        e_.bind(safe);
    }
    // The signed word division divides the sign-extended values on 64 bits, so that it
    // cannot overflow either.
    e_.divide(is_signed, word && !is_signed);
    MoveOp result = word ? MoveOp::MovS32 : MoveOp::Mov;
    // The divide leaves the remainder in R1 and the quotient in R0. Word results are sign-extended
    // even for divu: 0xFFFFFFFF / 1 puts -1 in lo.
    e_.mov(result, hi, r1);
    e_.mov(result, lo, r0);
    e_.jump(done);
    e_.bind(by_zero);
    // With a zero divisor the dividend itself becomes the remainder. R0 is still untouched here,
    // since the jump was taken before the divide.
    e_.mov(result, hi, r0);
    if (is_signed) {
        // Gives lo = -1 for a dividend of zero or more and 1 for a negative one, without a branch.
        // For 5: the complement is -6, shifted it is -1, and -1 | 1 stays -1. For -5: the
        // complement is 4, shifted it is 0, and 0 | 1 is 1. Bit 63 is the sign for div too, as its
        // dividend was sign-extended.
        e_.op2(IntOp::Xor, false, lo, r0, Opnd::imm(-1));
        e_.op2(IntOp::Ashr, false, lo, lo, Opnd::imm(63));
        e_.op2(IntOp::Or, false, lo, lo, Opnd::imm(1));
    } else {
        // All ones serves both widths: for divu it is also the sign-extended form of 0xFFFFFFFF.
        e_.mov(MoveOp::Mov, lo, Opnd::imm(-1));
    }
    e_.bind(done);
}

// The first switch chooses how the operands are widened, the second emits the operation on R0 and
// R1. Both guest registers are copied to these scratch registers before hi or lo is written.
void LiveGenerator::emit_muldiv(InstrId instr_id, int reg1, int reg2) const {
    live::Emitter& e = *compiler;
    const Opnd r0 = Opnd::reg(Reg::R0);
    const Opnd r1 = Opnd::reg(Reg::R1);
    const Opnd hi = Opnd::reg(Reg::S3);
    const Opnd lo = Opnd::reg(Reg::S4);
    MoveOp operands = MoveOp::Mov;
    switch (instr_id) {
    case InstrId::mult:
    case InstrId::div:
        operands = MoveOp::MovS32;
        break;
    case InstrId::multu:
    case InstrId::divu:
        operands = MoveOp::MovU32;
        break;
    case InstrId::dmult:
    case InstrId::dmultu:
    case InstrId::ddiv:
    case InstrId::ddivu:
        break;
    default:
        // Any other instruction emits nothing and leaves errored as it was, so the caller gets no
        // sign that it was not handled.
        return;
    }
    // The widening decides what the value means: 0xFFFFFFFF enters mult as -1 but multu as
    // 4294967295.
    e.mov(operands, r0, gpr(reg1));
    e.mov(operands, r1, gpr(reg2));
    switch (instr_id) {
    case InstrId::mult:
    case InstrId::multu:
        // The 64-bit product of two 32-bit values (extended as their signedness asks, so that
        // the low 64 bits are the whole product): hi is its upper word, lo its lower word.
        e.op2(IntOp::Mul, false, r0, r0, r1);
        // When reads_hi is false the shift is left out and hi keeps its earlier value. The
        // arithmetic shift also sign-extends the upper word: for multu of 0xFFFFFFFF by itself the
        // product is 0xFFFFFFFE00000001, so hi becomes 0xFFFFFFFFFFFFFFFE and lo becomes 1.
        if (context->reads_hi) {
            e.op2(IntOp::Ashr, false, hi, r0, Opnd::imm(32));
        }
        e.mov(MoveOp::MovS32, lo, r0);
        break;
    case InstrId::dmult:
    case InstrId::dmultu:
        // The 128-bit product comes back with its upper half in R1 and its lower half in R0. The
        // flag selects the signed product, which differs from the unsigned one only in the upper
        // half.
        e.multiply_wide(instr_id == InstrId::dmult);
        e.mov(MoveOp::Mov, hi, r1);
        e.mov(MoveOp::Mov, lo, r0);
        break;
    default:
        LiveEmission(inputs, e, errored).division(instr_id);
        break;
    }
}

// Turns one two-operand operation into host code: resolve the operands, check relocation and
// conversions, then dispatch on the type. What it can't express is reported through errored, not
// by a return value. A write to the zero register emits nothing at all, not even the load behind
// it.
void LiveGenerator::process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const {
    if (writes_gpr_zero(op.output, ctx)) {
        return;
    }
    live::Emitter& e = *compiler;
    LiveEmission emit(inputs, e, errored);
    Opnd out = emit.operand(op.output, ctx);
    Opnd a = emit.operand(op.operands.sources[0], ctx);
    Opnd b = emit.operand(op.operands.sources[1], ctx);
    BinaryOpType type = op.type;
    // Relies on the load types standing together in the enum: a type added between these two
    // counts as a load here and reaches emit.load by default.
    bool is_load = type >= BinaryOpType::LoadDoubleword && type <= BinaryOpType::LoadWordRight;
    if (ctx.reloc_type != RelocType::R_MIPS_NONE) {
        // A relocated operation must take its low half as an immediate second source, and only
        // additions and loads can do so. Anything else would silently keep the unrelocated value.
        if (ctx.reloc_type != RelocType::R_MIPS_LO16 || !is_immediate(op.operands.sources[1]) ||
            !(type == BinaryOpType::AddWord || type == BinaryOpType::AddDoubleword || is_load)) {
            errored = true;
            return;
        }
        b = emit.relocated_low(ctx);
    }
    UnaryOpType first = op.operands.conversions[0];
    UnaryOpType second = op.operands.conversions[1];
    using enum UnaryOpType;
    // Of the accepted conversions, the code below only looks at whether the first is AsSigned64,
    // to choose signed comparisons. The others emit nothing here, so a new one may join this list
    // only if the operation chosen below already has its effect.
    if (!(first == Identity || first == AsUnsigned32 || first == AsSigned64 || first == AsUnsigned64) ||
        !(second == Identity || second == AsSigned64 || second == AsUnsigned64 || second == LowFiveBits ||
          second == LowSixBits)) {
        errored = true;
        return;
    }
    // Resolving the operands or the relocation may have failed; stop before an unusable operand
    // reaches the emitter.
    if (errored) {
        return;
    }
    const Opnd r0 = Opnd::reg(Reg::R0);
    switch (type) {
    case BinaryOpType::AddWord: emit.word_operation(IntOp::Add, out, a, b); return;
    case BinaryOpType::SubWord: emit.word_operation(IntOp::Sub, out, a, b); return;
    case BinaryOpType::ShiftLeftWord: emit.word_operation(IntOp::Shl, out, a, b); return;
    case BinaryOpType::ShiftRightLogicalWord: emit.word_operation(IntOp::Lshr, out, a, b); return;
    case BinaryOpType::ShiftRightArithWord:
        // The whole register shifts, then the low word is sign-extended.
        if (b.is_imm()) {
            // Bits above the low word shift in: 0x180000000 by 4 gives 0x18000000, where a shift
            // of the low word alone would give 0xF8000000.
            e.op2(IntOp::Ashr, false, r0, a, Opnd::imm(b.value & 31));
        } else {
            // A 64-bit shift would use six bits of the amount, so it is cut to five first: 33
            // shifts by 1. R0 holds the amount and then the result, so a must not be in R0.
            e.op2(IntOp::And, true, r0, b, Opnd::imm(31));
            e.op2(IntOp::Ashr, false, r0, a, r0);
        }
        e.extend(MoveOp::MovS32, out, r0);
        return;
    case BinaryOpType::AddDoubleword: e.op2(IntOp::Add, false, out, a, b); return;
    case BinaryOpType::SubDoubleword: e.op2(IntOp::Sub, false, out, a, b); return;
    case BinaryOpType::BitAnd: e.op2(IntOp::And, false, out, a, b); return;
    case BinaryOpType::BitOr: e.op2(IntOp::Or, false, out, a, b); return;
    case BinaryOpType::BitXor: e.op2(IntOp::Xor, false, out, a, b); return;
    case BinaryOpType::BitNor:
        // The or is built in R0 and then inverted, so out is written once, with the final value.
        e.op2(IntOp::Or, false, r0, a, b);
        e.op2(IntOp::Xor, false, out, r0, Opnd::imm(-1));
        return;
    case BinaryOpType::ShiftLeftDoubleword: e.op2(IntOp::Shl, false, out, a, b); return;
    case BinaryOpType::ShiftRightLogicalDoubleword: e.op2(IntOp::Lshr, false, out, a, b); return;
    case BinaryOpType::ShiftRightArithDoubleword: e.op2(IntOp::Ashr, false, out, a, b); return;
    case BinaryOpType::AddSingle: e.fop2(FloatOp::Add, false, out, a, b); return;
    case BinaryOpType::SubSingle: e.fop2(FloatOp::Sub, false, out, a, b); return;
    case BinaryOpType::MulSingle: e.fop2(FloatOp::Mul, false, out, a, b); return;
    case BinaryOpType::DivSingle: e.fop2(FloatOp::Div, false, out, a, b); return;
    case BinaryOpType::AddDouble: e.fop2(FloatOp::Add, true, out, a, b); return;
    case BinaryOpType::SubDouble: e.fop2(FloatOp::Sub, true, out, a, b); return;
    case BinaryOpType::MulDouble: e.fop2(FloatOp::Mul, true, out, a, b); return;
    case BinaryOpType::DivDouble: e.fop2(FloatOp::Div, true, out, a, b); return;
    case BinaryOpType::Equal:
    case BinaryOpType::NotEqual:
    case BinaryOpType::Less:
    case BinaryOpType::LessEqual:
    case BinaryOpType::Greater:
    case BinaryOpType::GreaterEqual:
        // The signedness comes from the first conversion: -1 < 1 holds as signed, but fails as
        // unsigned, where -1 is the largest value.
        e.set_if(integer_condition(type, first == AsSigned64), out, a, b);
        return;
    case BinaryOpType::EqualSingle: e.fset_if(FloatCond::Equal, false, out, a, b); return;
    case BinaryOpType::LessSingle: e.fset_if(FloatCond::Less, false, out, a, b); return;
    case BinaryOpType::LessEqualSingle: e.fset_if(FloatCond::LessEqual, false, out, a, b); return;
    case BinaryOpType::EqualDouble: e.fset_if(FloatCond::Equal, true, out, a, b); return;
    case BinaryOpType::LessDouble: e.fset_if(FloatCond::Less, true, out, a, b); return;
    case BinaryOpType::LessEqualDouble: e.fset_if(FloatCond::LessEqual, true, out, a, b); return;
    // The unordered conditions also hold when either operand is NaN, which makes the ordered ones
    // above false.
    case BinaryOpType::UnorderedEqualSingle: e.fset_if(FloatCond::UnorderedEqual, false, out, a, b); return;
    case BinaryOpType::UnorderedLessSingle: e.fset_if(FloatCond::UnorderedLess, false, out, a, b); return;
    case BinaryOpType::UnorderedLessEqualSingle: e.fset_if(FloatCond::UnorderedLessEqual, false, out, a, b); return;
    case BinaryOpType::UnorderedEqualDouble: e.fset_if(FloatCond::UnorderedEqual, true, out, a, b); return;
    case BinaryOpType::UnorderedLessDouble: e.fset_if(FloatCond::UnorderedLess, true, out, a, b); return;
    case BinaryOpType::UnorderedLessEqualDouble: e.fset_if(FloatCond::UnorderedLessEqual, true, out, a, b); return;
    // The flags are doubleword and right. These loads replace only part of the register, so the
    // old value of out matters as well as the address.
    case BinaryOpType::LoadDoublewordLeft: emit.unaligned_load(true, false, out, a, b); return;
    case BinaryOpType::LoadDoublewordRight: emit.unaligned_load(true, true, out, a, b); return;
    case BinaryOpType::LoadWordLeft: emit.unaligned_load(false, false, out, a, b); return;
    case BinaryOpType::LoadWordRight: emit.unaligned_load(false, true, out, a, b); return;
    case BinaryOpType::LoadWordUnaligned: emit.unaligned_pair_load(false, out, a, b); return;
    case BinaryOpType::LoadDoublewordUnaligned: emit.unaligned_pair_load(true, out, a, b); return;
    default:
        // The partial and unaligned loads have their own cases above; the remaining types of the
        // range share this path.
        if (is_load) {
            emit.load(type, op.output, out, a, b);
            return;
        }
        errored = true; // AlwaysTrue, AlwaysFalse
        return;
    }
}

// Works like process_binary_op, but a relocation is dealt with before the switch and returns on
// its own, since only the load of an upper half can carry one.
void LiveGenerator::process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const {
    if (writes_gpr_zero(op.output, ctx)) {
        return;
    }
    live::Emitter& e = *compiler;
    LiveEmission emit(inputs, e, errored);
    Opnd out = emit.operand(op.output, ctx);
    Opnd in = emit.operand(op.input, ctx);
    if (errored) {
        return;
    }
    const Opnd r0 = Opnd::reg(Reg::R0);
    const Opnd r1 = Opnd::reg(Reg::R1);
    if (ctx.reloc_type != RelocType::R_MIPS_NONE) {
        if (op.operation != UnaryOpType::LoadUpper || op.input != Operand::Imm16Unsigned ||
            ctx.reloc_type != RelocType::R_MIPS_HI16) {
            errored = true;
            return;
        }
        // The high part that, added to the sign-extended low half, gives the address.
        emit.relocated_address(ctx);
        // Subtracting the signed low half makes up for the borrow of the later addition. For
        // 0x80128000 the low half is -0x8000, so out becomes 0x80130000, and adding -0x8000 gives
        // 0x80128000 again.
        e.mov(MoveOp::MovS16, r1, r0);
        e.op2(IntOp::Sub, false, out, r0, r1);
        return;
    }
    using enum UnaryOpType;
    switch (op.operation) {
    case Identity: e.mov(result_move(op.output), out, in); return;
    case AsSigned32:
    case TruncateToInt32:
        e.extend(MoveOp::MovS32, out, in);
        return;
    case LoadUpper:
        if (!in.is_imm()) {
            errored = true;
            return;
        }
        // The shift is done unsigned, which drops the bits above 32, and the signed cast then
        // widens the word: 0x8012 becomes 0xFFFFFFFF80120000.
        e.mov(MoveOp::Mov, out, Opnd::imm(static_cast<int32_t>(static_cast<uint32_t>(in.value) << 16)));
        return;
    case NegSingle: e.fop1(FloatUnary::Neg, false, out, in); return;
    case NegDouble: e.fop1(FloatUnary::Neg, true, out, in); return;
    case AbsSingle: e.fop1(FloatUnary::Abs, false, out, in); return;
    case AbsDouble: e.fop1(FloatUnary::Abs, true, out, in); return;
    case SqrtSingle: e.fop1(FloatUnary::Sqrt, false, out, in); return;
    case SqrtDouble: e.fop1(FloatUnary::Sqrt, true, out, in); return;
    // The flags are a double result and a 64-bit source.
    case CvtSW: e.int_to_float(false, false, out, in); return;
    case CvtDW: e.int_to_float(true, false, out, in); return;
    case CvtSL: e.int_to_float(false, true, out, in); return;
    case CvtDL: e.int_to_float(true, true, out, in); return;
    case CvtDS: e.fconvert(true, out, in); return;
    case CvtSD: e.fconvert(false, out, in); return;
    // The flags are a 64-bit result and a double source. Truncation has a fixed rounding direction
    // and is emitted in place; the conversions that follow call helpers.
    case TruncWS: e.float_to_int(false, false, out, in); return;
    case TruncWD: e.float_to_int(false, true, out, in); return;
    case TruncLS: e.float_to_int(true, false, out, in); return;
    case TruncLD: e.float_to_int(true, true, out, in); return;
    case CvtWS: emit.helper_conversion(address_of(&do_cvt_w_s), false, false, out, in); return;
    case CvtWD: emit.helper_conversion(address_of(&do_cvt_w_d), true, false, out, in); return;
    case RoundWS: emit.helper_conversion(address_of(&do_round_w_s), false, false, out, in); return;
    case RoundWD: emit.helper_conversion(address_of(&do_round_w_d), true, false, out, in); return;
    case CeilWS: emit.helper_conversion(address_of(&do_ceil_w_s), false, false, out, in); return;
    case CeilWD: emit.helper_conversion(address_of(&do_ceil_w_d), true, false, out, in); return;
    case FloorWS: emit.helper_conversion(address_of(&do_floor_w_s), false, false, out, in); return;
    case FloorWD: emit.helper_conversion(address_of(&do_floor_w_d), true, false, out, in); return;
    case CvtLS: emit.helper_conversion(address_of(&do_cvt_l_s), false, true, out, in); return;
    case CvtLD: emit.helper_conversion(address_of(&do_cvt_l_d), true, true, out, in); return;
    case RoundLS: emit.helper_conversion(address_of(&do_round_l_s), false, true, out, in); return;
    case RoundLD: emit.helper_conversion(address_of(&do_round_l_d), true, true, out, in); return;
    case CeilLS: emit.helper_conversion(address_of(&do_ceil_l_s), false, true, out, in); return;
    case CeilLD: emit.helper_conversion(address_of(&do_ceil_l_d), true, true, out, in); return;
    case FloorLS: emit.helper_conversion(address_of(&do_floor_l_s), false, true, out, in); return;
    case FloorLD: emit.helper_conversion(address_of(&do_floor_l_d), true, true, out, in); return;
    default:
        errored = true;
        return;
    }
}

} // namespace Crucible
