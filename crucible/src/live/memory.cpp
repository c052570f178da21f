// Live generation of guest memory accesses and relocated addresses.

#include "live/generation.hpp"

namespace Crucible {

// Emits host code for guest loads and stores and for addresses that depend on where a section
// lies. Guest memory is kept as 32-bit words in host order, so words are read as they are, smaller
// units have their address flipped within the word, and doublewords have their halves swapped. The
// emitters build the guest address in R0 and then access memory through it, with R1 to R3 as
// scratch, so the order in which these registers are filled and overwritten matters throughout.
// process_store_op chooses among the store emitters, and cases that cannot be translated set the
// error flag instead of emitting an access.
void LiveEmission::relocated_address(const InstructionContext& ctx) {
    const int32_t* table = ctx.reloc_tag_as_reference ? inputs_.reference_section_addresses
                                                      : inputs_.local_section_addresses;
    // Events, imports and absolute symbols lie in no section: there is no entry to read for them.
    if (table == nullptr || ctx.reloc_section_index >= section_event) {
        errored_ = true;
        return;
    }
    // The section's address is read from the table when the emitted code runs, so only the offset
    // within the section is fixed at translation time.
    section_address(table, ctx.reloc_section_index, Reg::R0);
    if (ctx.reloc_target_section_offset != 0) {
        e_.op2(IntOp::Add, false, Opnd::reg(Reg::R0), Opnd::reg(Reg::R0), Opnd::imm(ctx.reloc_target_section_offset));
    }
}

// The address of the table entry is built into the code as a constant, so the table must stay in
// place for as long as the code can run. A changed entry takes effect on the next execution.
void LiveEmission::section_address(const int32_t* table, size_t index, Reg reg) {
    e_.mov(MoveOp::Mov, Opnd::reg(reg), Opnd::imm(reinterpret_cast<intptr_t>(table + index)));
    // Entries are 32 bits wide and are sign-extended, as 32-bit guest addresses are in 64-bit
    // registers: 0x80100000 becomes 0xFFFFFFFF80100000.
    e_.mov(MoveOp::MovS32, Opnd::reg(reg), Opnd::mem(reg, 0));
}

// Gives the signed low half of the relocated address. For 0x80128000 that is -0x8000, which
// completes the address only with an upper half of 0x8013. The result stays in R0, so it must be
// used before R0 is written again.
Opnd LiveEmission::relocated_low(const InstructionContext& ctx) {
    relocated_address(ctx);
    e_.mov(MoveOp::MovS16, Opnd::reg(Reg::R0), Opnd::reg(Reg::R0));
    return Opnd::reg(Reg::R0);
}

// The returned operand refers to R0 and must be used before R0 changes. An immediate offset goes
// into the memory operand and saves an addition. That works for words and doublewords alone, whose
// addresses need no flipping.
Opnd LiveEmission::word_address(const Opnd& base, const Opnd& offset) {
    const Opnd r0 = Opnd::reg(Reg::R0);
    if (offset.is_imm()) {
        e_.mov(MoveOp::Mov, r0, base);
        return guest_memory(static_cast<int32_t>(offset.value));
    }
    e_.op2(IntOp::Add, false, r0, base, offset);
    return guest_memory();
}

void LiveEmission::load(BinaryOpType type, Operand output_kind, const Opnd& out, const Opnd& a, const Opnd& b) {
    const Opnd r0 = Opnd::reg(Reg::R0);
    MoveOp extend = MoveOp::Mov;
    // With no conversion needed for the result, the word is extended directly into its destination
    // and R0 carries only the address.
    if (type == BinaryOpType::LoadWord && result_move(output_kind) == MoveOp::Mov) {
        e_.extend(MoveOp::MovS32, out, word_address(a, b));
        return;
    }
    if (type == BinaryOpType::LoadWord || type == BinaryOpType::LoadWordUnsigned ||
        type == BinaryOpType::LoadDoubleword) {
        Opnd memory = word_address(a, b);
        if (type != BinaryOpType::LoadDoubleword) {
            e_.extend(type == BinaryOpType::LoadWord ? MoveOp::MovS32 : MoveOp::MovU32, r0, memory);
        } else {
            e_.mov(MoveOp::Mov, r0, memory);
            // The host reads the word at the lower address into the low half, where the guest
            // expects it in the upper one: words 0x11111111 and 0x22222222 arrive as
            // 0x2222222211111111 and are swapped to 0x1111111122222222.
            e_.swap_halves(Reg::R0);
        }
        e_.mov(result_move(output_kind), out, r0);
        return;
    }
    // Bytes and halves need the complete sum before the flip. With base 1 and offset 1 the guest
    // byte 2 is host byte 1, but flipping the base first would give (1 ^ 3) + 1 = 3.
    e_.op2(IntOp::Add, false, r0, a, b);
    switch (type) {
    case BinaryOpType::LoadDoubleword:
        e_.mov(MoveOp::Mov, r0, guest_memory());
        e_.swap_halves(Reg::R0);
        e_.mov(result_move(output_kind), out, r0);
        return;
    case BinaryOpType::LoadWord: extend = MoveOp::MovS32; break;
    case BinaryOpType::LoadWordUnsigned: extend = MoveOp::MovU32; break;
    case BinaryOpType::LoadHalf: extend = MoveOp::MovS16; break;
    case BinaryOpType::LoadHalfUnsigned: extend = MoveOp::MovU16; break;
    case BinaryOpType::LoadByte: extend = MoveOp::MovS8; break;
    default: extend = MoveOp::MovU8; break;
    }
    // The order of halves and bytes is reversed inside each word: the half at guest address 4 is
    // at host address 6, and the byte at 5 is at 6.
    if (extend == MoveOp::MovS16 || extend == MoveOp::MovU16) {
        e_.op2(IntOp::Xor, false, r0, r0, Opnd::imm(2));
    } else if (extend == MoveOp::MovS8 || extend == MoveOp::MovU8) {
        e_.op2(IntOp::Xor, false, r0, r0, Opnd::imm(3));
    }
    if (result_move(output_kind) == MoveOp::Mov) {
        e_.extend(extend, out, guest_memory());
        return;
    }
    e_.mov(extend, r0, guest_memory());
    e_.mov(result_move(output_kind), out, r0);
}

// Expects the guest address in R0. Leaves the aligned word or doubleword in value_reg in guest
// order, and in R1 the number of bits by which it must be shifted. R0 keeps the aligned address
// unless value_reg is R0 itself, which suits a load but not a store that has to write back.
void LiveEmission::unaligned_prologue(bool doubleword, bool right, Reg value_reg) {
    const int64_t m = doubleword ? 7 : 3;
    const Opnd r0 = Opnd::reg(Reg::R0);
    const Opnd r1 = Opnd::reg(Reg::R1);
    // The byte offset has to be saved before the next step clears it from the address.
    e_.op2(IntOp::And, false, r1, r0, Opnd::imm(m));
    e_.op2(IntOp::And, false, r0, r0, Opnd::imm(~m));
    if (doubleword) {
        e_.mov(MoveOp::Mov, Opnd::reg(value_reg), guest_memory());
        e_.swap_halves(value_reg);
    } else {
        e_.mov(MoveOp::MovS32, Opnd::reg(value_reg), guest_memory());
    }
    // A right access ends at the addressed byte, so its shift counts the bytes after it. For a
    // word at offset 1, a left access shifts by 8 bits and a right one by (3 - 1) * 8 = 16.
    if (right) {
        e_.op2(IntOp::Sub, false, r1, Opnd::imm(m), r1);
    }
    e_.op2(IntOp::Shl, false, r1, r1, Opnd::imm(3));
}

// Builds a mask of the bits that the access replaces, from all ones shifted by R1. For a word and
// a count of 8, a left shift gives 0xFFFFFF00 and a right shift 0x00FFFFFF. The target may be R1
// itself, which then loses the count.
void LiveEmission::shifted_mask(bool doubleword, IntOp shift, Reg reg) {
    if (doubleword) {
        e_.op2(shift, false, Opnd::reg(reg), Opnd::imm(-1), Opnd::reg(Reg::R1));
    } else {
        e_.op2(shift, true, Opnd::reg(reg), Opnd::imm(0xFFFFFFFF), Opnd::reg(Reg::R1));
    }
}

// Merges part of an aligned word or doubleword into the old value of the destination, so `out` is
// read as well as written. Example: a left word load at offset 1 from 0x11223344 into 0xAABBCCDD
// gives 0x223344DD in the low half.
void LiveEmission::unaligned_load(bool doubleword, bool right, const Opnd& out, const Opnd& a, const Opnd& b) {
    const Opnd r0 = Opnd::reg(Reg::R0);
    const Opnd r2 = Opnd::reg(Reg::R2);
    e_.op2(IntOp::Add, false, r0, a, b);
    unaligned_prologue(doubleword, right, Reg::R0);
    IntOp shift = right ? IntOp::Lshr : IntOp::Shl;
    shifted_mask(doubleword, shift, Reg::R2);
    // Extending the mask decides the upper half of the register. A left load's mask 0xFFFFFF00
    // becomes 0xFFFFFFFFFFFFFF00, so the sign is replaced too. A right load's 0x00FFFFFF stays
    // positive and keeps the old upper half, unless the shift is 0 and the whole word is loaded.
    if (!doubleword) {
        e_.mov(MoveOp::MovS32, r2, r2);
    }
    e_.op2(shift, false, r0, r0, Opnd::reg(Reg::R1));
    // The shift is 64 bits wide, so bit 31 may now differ from the bits above it: 0x00800000
    // shifted by 8 gives 0x80000000, which must be extended again. A right load needs no such
    // step, as the mask removes the sign bits shifted in.
    if (!doubleword && !right) {
        e_.mov(MoveOp::MovS32, r0, r0);
    }
    e_.op2(IntOp::And, false, r0, r0, r2);
    e_.op2(IntOp::Xor, false, r2, r2, Opnd::imm(-1));
    e_.op2(IntOp::And, false, r2, out, r2);
    e_.op2(IntOp::Or, false, out, r2, r0);
}

// Rewrites the aligned word or doubleword around the guest address that the caller left in R0. The
// shifts run opposite to a load's: storing 0xAABBCCDD left at offset 1 over 0x11223344 gives
// 0x11AABBCC. The value is read after R0 to R2 have been overwritten, so it must not be held in
// them.
void LiveEmission::unaligned_store(bool doubleword, bool right, const Opnd& value) {
    const Opnd r1 = Opnd::reg(Reg::R1);
    const Opnd r2 = Opnd::reg(Reg::R2);
    const Opnd r3 = Opnd::reg(Reg::R3);
    unaligned_prologue(doubleword, right, Reg::R2);
    IntOp shift = right ? IntOp::Shl : IntOp::Lshr;
    // The value must be shifted before the mask replaces the count in R1. Bits that a 64-bit right
    // shift brings down from above a word are removed by the mask.
    e_.op2(shift, false, r3, value, r1);
    shifted_mask(doubleword, shift, Reg::R1);
    e_.op2(IntOp::And, false, r3, r3, r1);
    e_.op2(IntOp::Xor, false, r1, r1, Opnd::imm(-1));
    e_.op2(IntOp::And, false, r2, r2, r1);
    if (doubleword) {
        e_.op2(IntOp::Or, false, r3, r3, r2);
        e_.swap_halves(Reg::R3);
        e_.mov(MoveOp::Mov, guest_memory(), r3);
    } else {
        // The 32-bit operation writes four bytes only, so the word that follows in memory is
        // untouched.
        e_.op2(IntOp::Or, true, guest_memory(), r3, r2);
    }
}

// Performs a left and right load pair as one access. The whole destination is replaced, so unlike
// unaligned_load its old value is not needed.
void LiveEmission::unaligned_pair_load(bool doubleword, const Opnd& out, const Opnd& a, const Opnd& b) {
    const Opnd r0 = Opnd::reg(Reg::R0);
    e_.op2(IntOp::Add, false, r0, a, b);
    if (!doubleword) {
        unaligned_word_pair_load(out);
        return;
    }
    const Opnd r1 = Opnd::reg(Reg::R1);
    const Opnd r2 = Opnd::reg(Reg::R2);
    LabelId unaligned = e_.new_label();
    LabelId done = e_.new_label();
    e_.carry_words(unaligned);
    e_.keep_known_words(done, out);
    e_.jump_if_masked(Cond::NotEqual, r0, 7, unaligned);
    e_.mov(MoveOp::Mov, r0, guest_memory());
    e_.swap_halves(Reg::R0);
    e_.mov(MoveOp::Mov, out, r0);
    e_.jump(done);

    // The aligned doublewords that hold the first and the last byte, side by side as the guest
    // sees them, shifted left by the byte offset: the access is in the upper half.
    e_.bind(unaligned);
    e_.op2(IntOp::And, false, r1, r0, Opnd::imm(7));
    e_.op2(IntOp::And, false, r0, r0, Opnd::imm(~int64_t{7}));
    e_.op2(IntOp::Shl, false, r1, r1, Opnd::imm(3));
    // The second address is derived now because the first load overwrites R0.
    e_.op2(IntOp::Add, false, r2, r0, Opnd::imm(8));
    const Opnd last = Opnd::mem_index(Reg::S0, Reg::R2);
    e_.mov(MoveOp::Mov, r0, guest_memory());
    e_.swap_halves(Reg::R0);
    e_.mov(MoveOp::Mov, r2, last);
    e_.swap_halves(Reg::R2);
    e_.op2(IntOp::Shl, false, r0, r0, r1);
    // The offset is 1 to 7 here, so both counts lie between 8 and 56 and neither reaches the
    // register width. At offset 3 the first doubleword moves left by 24 bits and the second right
    // by 40.
    e_.op2(IntOp::Sub, false, r1, Opnd::imm(64), r1);
    e_.op2(IntOp::Lshr, false, r2, r2, r1);
    e_.op2(IntOp::Or, false, out, r0, r2);
    e_.bind(done);
}

// A word at byte offset k of the aligned word A that holds its first byte lies in the words at A
// and A + 4. Read as one doubleword at A, the host has the word at A in the low half and the word
// at A + 4 in the upper half (guest byte a is host byte a ^ 3), so that a left rotation by 8k
// brings the unaligned word into the low half. Each offset has its own way, with a constant
// rotation, and addresses its doubleword from the unaligned address itself.
void LiveEmission::unaligned_word_pair_load(const Opnd& out) {
    const Opnd r0 = Opnd::reg(Reg::R0);
    LabelId odd = e_.new_label();
    LabelId offset2 = e_.new_label();
    LabelId offset3 = e_.new_label();
    LabelId done = e_.new_label();
    e_.keep_known_words(odd);
    e_.keep_known_words(offset2);
    e_.keep_known_words(offset3);
    e_.keep_known_words(done, out, true);
    e_.jump_if_masked(Cond::NotEqual, r0, 1, odd);
    e_.jump_if_masked(Cond::NotEqual, r0, 2, offset2);
    e_.extend(MoveOp::MovS32, out, guest_memory());
    e_.jump(done);
    e_.bind(offset2);
    // R0 still holds the unaligned address, so -2 leads back to the aligned one. Words 0x11223344
    // and 0x55667788 read as 0x5566778811223344, and rotating left by 16 leaves 0x33445566 in the
    // low half.
    e_.load_rotated_word(out, guest_memory(-2), 16);
    e_.jump(done);
    e_.bind(odd);
    // Offsets 1 and 3 both arrive here, and bit 1 tells them apart.
    e_.jump_if_masked(Cond::NotEqual, r0, 2, offset3);
    e_.load_rotated_word(out, guest_memory(-1), 8);
    e_.jump(done);
    e_.bind(offset3);
    e_.load_rotated_word(out, guest_memory(-3), 24);
    e_.bind(done);
}

// The caller must have put base + offset in R0 already. Both are passed again because the
// unaligned doubleword case has to form a second address after R0 has been changed.
void LiveEmission::unaligned_pair_store(bool doubleword, const Opnd& base, const Opnd& offset, const Opnd& value) {
    if (!offset.is_imm()) {
        errored_ = true; // pairs carry no relocation
        return;
    }
    const Opnd r0 = Opnd::reg(Reg::R0);
    if (!doubleword) {
        unaligned_word_pair_store(value);
        return;
    }
    const Opnd r1 = Opnd::reg(Reg::R1);
    LabelId unaligned = e_.new_label();
    LabelId done = e_.new_label();
    e_.carry_words(unaligned);
    e_.keep_known_words(done);
    e_.jump_if_masked(Cond::NotEqual, r0, 7, unaligned);
    e_.mov(MoveOp::Mov, r1, value);
    e_.swap_halves(Reg::R1);
    e_.mov(MoveOp::Mov, guest_memory(), r1);
    e_.jump(done);

    // Rare enough to store the two halves one after the other.
    e_.bind(unaligned);
    // From address 0x1003 the left store writes 0x1003 to 0x1007 and aligns R0. The right store is
    // then given the last byte, 0x100A, and writes 0x1008 to 0x100A.
    unaligned_store(doubleword, false, value);
    e_.op2(IntOp::Add, false, r0, base, Opnd::imm(offset.value + 7));
    unaligned_store(doubleword, true, value);
    e_.bind(done);
}

// The bytes of a word at byte offset k of an aligned word go straight to where k puts them in
// that word and the next (guest byte a is host byte a ^ 3), addressed from the unaligned address,
// with no read of either word: a copy's next store does not wait for this one. From the aligned
// address:
//   offset 1: bytes 0-1 = value >> 8, byte 2 = value >> 24, byte 7 = value
//   offset 2: bytes 0-1 = value >> 16, bytes 6-7 = value
//   offset 3: byte 0 = value >> 24, bytes 5-6 = value, byte 7 = value >> 16
void LiveEmission::unaligned_word_pair_store(const Opnd& value) {
    const Opnd r0 = Opnd::reg(Reg::R0);
    const Opnd r2 = Opnd::reg(Reg::R2);
    LabelId odd = e_.new_label();
    LabelId offset2 = e_.new_label();
    LabelId offset3 = e_.new_label();
    LabelId done = e_.new_label();
    e_.keep_known_words(odd);
    e_.keep_known_words(offset2);
    e_.keep_known_words(offset3);
    e_.keep_known_words(done);
    e_.jump_if_masked(Cond::NotEqual, r0, 1, odd);
    e_.jump_if_masked(Cond::NotEqual, r0, 2, offset2);
    e_.mov(MoveOp::MovU32, guest_memory(), value);
    e_.jump(done);
    e_.bind(offset2);
    // Displacements count from the unaligned address: R0 is the aligned address plus 2, so 4
    // reaches byte 6 and -2 reaches byte 0.
    e_.mov(MoveOp::MovU16, guest_memory(4), value);
    e_.mov(MoveOp::MovU32, r2, value);
    e_.op2(IntOp::Lshr, false, r2, r2, Opnd::imm(16));
    e_.mov(MoveOp::MovU16, guest_memory(-2), r2);
    e_.jump(done);
    e_.bind(odd);
    e_.jump_if_masked(Cond::NotEqual, r0, 2, offset3);
    // For 0xAABBCCDD at offset 1, byte 7 receives 0xDD, bytes 0-1 receive 0xBBCC, and byte 2
    // receives 0xAA. The second shift adds to the first, 8 + 16 = 24.
    e_.mov(MoveOp::MovU8, guest_memory(6), value);
    e_.mov(MoveOp::MovU32, r2, value);
    e_.op2(IntOp::Lshr, false, r2, r2, Opnd::imm(8));
    e_.mov(MoveOp::MovU16, guest_memory(-1), r2);
    e_.op2(IntOp::Lshr, false, r2, r2, Opnd::imm(16));
    e_.mov(MoveOp::MovU8, guest_memory(1), r2);
    e_.jump(done);
    e_.bind(offset3);
    e_.mov(MoveOp::MovU16, guest_memory(2), value);
    e_.mov(MoveOp::MovU32, r2, value);
    e_.op2(IntOp::Lshr, false, r2, r2, Opnd::imm(16));
    e_.mov(MoveOp::MovU8, guest_memory(4), r2);
    // R2 holds the value's upper half, 0xAABB for 0xAABBCCDD. Its low byte went to byte 7, and its
    // second byte goes to byte 0 without another shift.
    e_.store_second_byte(guest_memory(-3), Reg::R2);
    e_.bind(done);
}

// Works out the offset and the value first, then emits the form of store that the type needs. Only
// a low-half relocation can supply an offset; another kind is an error.
void LiveGenerator::process_store_op(const StoreOp& op, const InstructionContext& ctx) const {
    live::Emitter& e = *compiler;
    LiveEmission emit(inputs, e, errored);
    const Opnd r0 = Opnd::reg(Reg::R0);
    // The immediate is signed: 0xFFFC means -4.
    Opnd offset = Opnd::imm(static_cast<int16_t>(ctx.imm16));
    if (ctx.reloc_type != RelocType::R_MIPS_NONE) {
        if (ctx.reloc_type != RelocType::R_MIPS_LO16) {
            errored = true;
            return;
        }
        offset = emit.relocated_low(ctx);
    }
    Opnd value = emit.operand(op.value, ctx);
    if (errored) {
        return;
    }
    switch (op.type) {
    case StoreOpType::StoreDoubleword:
    case StoreOpType::StoreDoublewordCop1: {
        // The address takes R0 and the value R1, because the halves must be swapped in a copy and
        // not in the guest register.
        Opnd memory = emit.word_address(gpr(ctx.rs), offset);
        e.mov(MoveOp::Mov, Opnd::reg(Reg::R1), value);
        e.swap_halves(Reg::R1);
        e.mov(MoveOp::Mov, memory, Opnd::reg(Reg::R1));
        return;
    }
    case StoreOpType::StoreWord:
    case StoreOpType::StoreWordCop1:
        // word_address emits its instructions while the arguments are evaluated, so they come
        // before the store itself.
        e.mov(MoveOp::MovU32, emit.word_address(gpr(ctx.rs), offset), value);
        return;
    default:
        break;
    }
    // The remaining stores share the full address in R0: the small ones flip it, and the unaligned
    // ones split it into an aligned address and a byte offset.
    e.op2(IntOp::Add, false, r0, gpr(ctx.rs), offset);
    switch (op.type) {
    case StoreOpType::StoreDoubleword:
    case StoreOpType::StoreDoublewordCop1:
    case StoreOpType::StoreWord:
    case StoreOpType::StoreWordCop1:
        return;
    case StoreOpType::StoreHalf:
        e.op2(IntOp::Xor, false, r0, r0, Opnd::imm(2));
        e.mov(MoveOp::MovU16, LiveEmission::guest_memory(), value);
        return;
    case StoreOpType::StoreByte:
        e.op2(IntOp::Xor, false, r0, r0, Opnd::imm(3));
        e.mov(MoveOp::MovU8, LiveEmission::guest_memory(), value);
        return;
    case StoreOpType::StoreWordLeft: emit.unaligned_store(false, false, value); return;
    case StoreOpType::StoreWordRight: emit.unaligned_store(false, true, value); return;
    case StoreOpType::StoreDoublewordLeft: emit.unaligned_store(true, false, value); return;
    case StoreOpType::StoreDoublewordRight: emit.unaligned_store(true, true, value); return;
    case StoreOpType::StoreWordUnaligned: emit.unaligned_pair_store(false, gpr(ctx.rs), offset, value); return;
    case StoreOpType::StoreDoublewordUnaligned: emit.unaligned_pair_store(true, gpr(ctx.rs), offset, value); return;
    }
}

} // namespace Crucible
