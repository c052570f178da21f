/*
 * Translates guest MIPS functions into host machine code and returns them as callable pointers.
 * recompile_function_live chooses which registers to cache, then hands the generator to the shared
 * driver, whose emit and process calls write through one emitter and record labels, call slots and
 * jump tables in the context. Emitted code holds the biased guest memory base in S0, the guest
 * context in S1, and the float condition, hi, lo and odd-float pointer in S2 to S5; R0 to R3 are
 * scratch. finish comes after the last function, generates the block and resolves addresses;
 * external call slots are patched afterwards on the output.
 */
#include "crucible/live_generator.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "crucible/analysis.hpp"
#include "crucible/float_helpers.hpp"
#include "crucible/recompiler.hpp"
#include "live/emitter.hpp"
#include "live/executable_memory.hpp"

namespace Crucible {

using live::Cond;
using live::FloatCond;
using live::FloatOp;
using live::FloatUnary;
using live::IntOp;
using live::LabelId;
using live::MoveOp;
using live::Opnd;
using live::Reg;

// Two lifetimes meet here. Placed labels, pending jumps and switch names belong to the function
// being emitted and are dropped at its end, while function labels, call slots, error stubs and
// unlinked tables accumulate until finish.
struct LiveGeneratorContext {
    // A failed switch range check whose stub is still to be emitted. finish writes the stubs after
    // the last function, when function_name already belongs to a later function, so the name is
    // copied here.
    struct SwitchErrorJump {
        std::string function_name;
        uint32_t instr_vram;
        uint32_t table_vram;
        LabelId stub;
    };

    std::string function_name;
    // The function is stubbed: the driver emits no body, so its end must return.
    bool return_at_end = false;
    // Label names are scoped to one function: emit_function_end clears the map, so a name that
    // comes back in the next function gets a new id.
    std::unordered_map<std::string, LabelId> labels;
    // Labels that gotos already jump to but that are not placed yet.
    std::unordered_map<std::string, LabelId> pending_jumps;
    // One entry per function index, empty until that function is emitted or called. A call ahead
    // of its callee creates the label early, and emit_function_start later binds that same label.
    std::vector<std::optional<LabelId>> func_labels;
    std::vector<size_t> inner_calls; // callee function indices
    // Targets of the current function's switches, kept as names because a case may be placed after
    // the switch that jumps to it. emit_function_end turns them into label ids.
    std::vector<std::vector<std::string>> switch_label_names;
    // Tables whose entries are known as labels but not yet as addresses. Host addresses exist once
    // the block is generated, so finish fills the arrays.
    std::vector<std::pair<std::vector<LabelId>, std::unique_ptr<void*[]>>> unlinked_jump_tables;
    // The heap address of such an array is already an immediate in the emitted code. Ownership may
    // move from here to the output, but the array itself must not be reallocated.
    std::vector<std::unique_ptr<void*[]>> pending_jump_tables;
    std::vector<size_t> pending_jump_table_sizes;
    // Call slots for symbols outside this build, with the section and offset that identify the
    // target to whoever patches the slot.
    std::vector<std::pair<ReferenceJumpDetails, LabelId>> reference_symbol_jumps;
    // A multimap, since one import can be called from several places and each call site has its
    // own slot to patch.
    std::multimap<size_t, LabelId> import_jumps;
    std::vector<SwitchErrorJump> switch_error_jumps;
    // Where execution continues when the open conditional branch is not taken. There is room for
    // one label, so branch bodies cannot nest: a second condition before the close is an error.
    std::optional<LabelId> pending_branch;
    // Context offsets of the registers that the next function keeps in host registers, and the
    // saved registers that it has no use for.
    std::vector<int32_t> cached_words;
    // FPU words to cache, with a flag that is true when the function does not access the register
    // as a 64-bit value.
    std::vector<live::CachedFloatWord> cached_float_words;
    std::vector<Reg> spare_registers;
    // Whether the current function keeps the odd-float pointer in S5.
    bool odd_float_pointer = true;
};

namespace {

// The guest memory base arrives in S0 and is kept there plus 0x80000000.
constexpr int64_t kseg0_base = -0x80000000LL;
constexpr int32_t f_odd_offset = offsetof(kiln_context, f_odd);
// Initial contents of call slots. These are not callable addresses, so a slot must be filled
// through populate_import_symbol_jumps or set_reference_symbol_jump before code that calls through
// it runs.
constexpr uint64_t import_placeholder = ~0ull;
constexpr uint64_t reference_placeholder = ~0ull - 1;

// General registers start the context at 8 bytes each, so register 4 is at offset 32.
int32_t gpr_offset(int reg) { return static_cast<int32_t>(8 * reg); }
// FPU slots follow each other at 8-byte steps from f0. recompile_function_live depends on this
// spacing to turn an offset back into a register number.
int32_t fpr_offset(int reg) { return static_cast<int32_t>(offsetof(kiln_context, f0) + 8 * reg); }

// Register 0 becomes the constant zero, which works as a source but not as a destination. Code
// that writes a general register has to filter out register 0 first.
Opnd gpr(int reg) {
    return reg == 0 ? Opnd::imm(0) : Opnd::mem(Reg::S1, gpr_offset(reg));
}

// A 32-bit view of an FPU register: the low word of an even slot, or the word the odd-float
// pointer designates.
Opnd fpr_word(int reg) {
    if (reg % 2 == 0) {
        return Opnd::mem(Reg::S1, fpr_offset(reg));
    }
    // The pointer designates the word of register 1, so register 5 is found 32 bytes after it.
    // Going through the pointer lets the same code serve whichever layout of odd registers the
    // context currently selects.
    return Opnd::mem(Reg::S5, 8 * (reg - 1));
}

// The processor discards writes to register 0, and gpr gives an immediate for it, so the table
// operations emit nothing for such an output. A load into register 0 therefore makes no memory
// access either.
bool writes_gpr_zero(Operand output, const InstructionContext& ctx) {
    switch (output) {
    case Operand::Rd:
        return ctx.rd == 0;
    case Operand::Rs:
        return ctx.rs == 0;
    case Operand::Rt:
        return ctx.rt == 0;
    default:
        return false;
    }
}

bool is_fpr_word(Operand operand) {
    return operand == Operand::FdAsWord || operand == Operand::FsAsWord || operand == Operand::FtAsWord;
}

bool is_immediate(Operand operand) {
    return operand == Operand::Imm16Signed || operand == Operand::Imm16Unsigned;
}

// Writes a loaded or computed 64-bit value: an FPU word receives exactly 32 bits.
MoveOp result_move(Operand output) {
    // A 64-bit move would also write the four bytes after the FPU word, which hold other register
    // contents.
    return is_fpr_word(output) ? MoveOp::Mov32 : MoveOp::Mov;
}

// Equality does not depend on signedness; the four orderings do. The default branch stands for
// GreaterEqual, so callers must have ruled out arithmetic, load and float types beforehand.
Cond integer_condition(BinaryOpType type, bool is_signed) {
    switch (type) {
    case BinaryOpType::Equal:
        return Cond::Equal;
    case BinaryOpType::NotEqual:
        return Cond::NotEqual;
    case BinaryOpType::Less:
        return is_signed ? Cond::Less : Cond::Below;
    case BinaryOpType::LessEqual:
        return is_signed ? Cond::LessEqual : Cond::BelowEqual;
    case BinaryOpType::Greater:
        return is_signed ? Cond::Greater : Cond::Above;
    default:
        return is_signed ? Cond::GreaterEqual : Cond::AboveEqual;
    }
}

// Gives the condition that holds exactly when the given one does not. Strictness flips along with
// direction: Less becomes GreaterEqual, since with Greater equal operands would satisfy neither.
Cond inverted(Cond cond) {
    switch (cond) {
    case Cond::Equal: return Cond::NotEqual;
    case Cond::NotEqual: return Cond::Equal;
    case Cond::Below: return Cond::AboveEqual;
    case Cond::BelowEqual: return Cond::Above;
    case Cond::Above: return Cond::BelowEqual;
    case Cond::AboveEqual: return Cond::Below;
    case Cond::Less: return Cond::GreaterEqual;
    case Cond::LessEqual: return Cond::Greater;
    case Cond::Greater: return Cond::LessEqual;
    case Cond::GreaterEqual: return Cond::Less;
    }
    return cond;
}

bool is_integer_comparison(BinaryOpType type) {
    // Relies on the integer comparisons being consecutive enumerators. A new enumerator placed
    // between Equal and GreaterEqual would be accepted as a comparison too.
    return type >= BinaryOpType::Equal && type <= BinaryOpType::GreaterEqual;
}

// The trap for a syscall when the build supplies no handler.
[[noreturn]] void unhandled_syscall(uint32_t instr_vram) {
    std::printf("Encountered syscall at original vram 0x%08X\n", instr_vram);
    // _Exit ends the process without flushing the standard streams, so the message could be lost
    // without these calls.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

const void* address_of(auto function) {
    return reinterpret_cast<const void*>(function);
}

// A runtime function that the build's inputs must supply for the code being emitted: a build that
// would call an empty one fails instead.
const void* required(auto function, bool& errored) {
    // The null address is still returned and may be emitted, but the flag makes finish give up
    // before the code is generated.
    if (function == nullptr) {
        errored = true;
    }
    return address_of(function);
}

} // namespace

// Emission helpers that need the generator's state.
class LiveEmission {
public:
    // Holds references and no state of its own, so a temporary object per emit call is enough.
    // Errors land directly in the generator's flag.
    LiveEmission(const LiveGeneratorInputs& inputs, live::Emitter& emitter, bool& errored)
        : inputs_(inputs), e_(emitter), errored_(errored) {}

    // The operand of an operand kind; sets errored for the kinds the generator does not support.
    Opnd operand(Operand kind, const InstructionContext& ctx) {
        // Single, double and doubleword kinds share the address of the register's slot, because
        // the width comes from the operation that uses the operand. Word kinds go through
        // fpr_word, which redirects odd registers.
        switch (kind) {
        case Operand::Rd: return gpr(ctx.rd);
        case Operand::Rs: return gpr(ctx.rs);
        case Operand::Rt: return gpr(ctx.rt);
        case Operand::FdAsSingle:
        case Operand::FdAsDouble:
        case Operand::FdAsDoubleword: return Opnd::mem(Reg::S1, fpr_offset(ctx.fd));
        case Operand::FsAsSingle:
        case Operand::FsAsDouble:
        case Operand::FsAsDoubleword: return Opnd::mem(Reg::S1, fpr_offset(ctx.fs));
        case Operand::FtAsSingle:
        case Operand::FtAsDouble:
        case Operand::FtAsDoubleword: return Opnd::mem(Reg::S1, fpr_offset(ctx.ft));
        case Operand::FdAsWord: return fpr_word(ctx.fd);
        case Operand::FsAsWord: return fpr_word(ctx.fs);
        case Operand::FtAsWord: return fpr_word(ctx.ft);
        case Operand::Imm16Unsigned: return Opnd::imm(ctx.imm16);
        // The cast sign-extends: 0xFFFF becomes -1 here, while the unsigned kind above keeps
        // 65535.
        case Operand::Imm16Signed: return Opnd::imm(static_cast<int16_t>(ctx.imm16));
        case Operand::ShiftAmount: return Opnd::imm(ctx.sa);
        case Operand::ShiftAmountPlus32: return Opnd::imm(ctx.sa + 32);
        case Operand::FpCondition: return Opnd::reg(Reg::S2);
        case Operand::Hi: return Opnd::reg(Reg::S3);
        case Operand::Lo: return Opnd::reg(Reg::S4);
        case Operand::Zero: return Opnd::imm(0);
        default:
            // A dummy operand is still returned so that the caller can carry on; the flag is what
            // keeps the code from being used.
            errored_ = true;
            return Opnd::imm(0);
        }
    }

    // R0 = the relocated section address (section address + target offset), sign-extended.
    void relocated_address(const InstructionContext& ctx) {
        // Reference sections and local sections are numbered separately, each with its own address
        // table, so the tag must pick the table before the index means anything.
        const int32_t* table = ctx.reloc_tag_as_reference ? inputs_.reference_section_addresses
                                                          : inputs_.local_section_addresses;
        if (table == nullptr) {
            errored_ = true;
            return;
        }
        section_address(table, ctx.reloc_section_index, Reg::R0);
        if (ctx.reloc_target_section_offset != 0) {
            e_.op2(IntOp::Add, false, Opnd::reg(Reg::R0), Opnd::reg(Reg::R0), Opnd::imm(ctx.reloc_target_section_offset));
        }
    }

    // `reg` = entry `index` of a section address table, read when the code runs.
    void section_address(const int32_t* table, size_t index, Reg reg) {
        // The code embeds the address of the table entry, not the section address found in it. A
        // section can thus be relocated after generation, but the table must stay where it is for
        // as long as the code can run.
        e_.mov(MoveOp::Mov, Opnd::reg(reg), Opnd::imm(reinterpret_cast<intptr_t>(table + index)));
        e_.mov(MoveOp::MovS32, Opnd::reg(reg), Opnd::mem(reg, 0));
    }

    // R0 = the low half of the relocated address, sign-extended: the value that replaces a
    // LO16-relocated immediate.
    Opnd relocated_low(const InstructionContext& ctx) {
        relocated_address(ctx);
        // For the address 0x80018004 the low half 0x8004 becomes -0x7FFC. The matching HI16 value
        // from process_unary_op is 0x80020000, and the two add up to the address again.
        e_.mov(MoveOp::MovS16, Opnd::reg(Reg::R0), Opnd::reg(Reg::R0));
        return Opnd::reg(Reg::R0);
    }

    // Undoes the bias added in emit_function_start, because callees expect the memory base as it
    // first arrived. This overwrites R0, so a value still needed from R0 must be moved away first.
    Opnd guest_base() {
        e_.op2(IntOp::Add, false, Opnd::reg(Reg::R0), Opnd::reg(Reg::S0), Opnd::imm(kseg0_base));
        return Opnd::reg(Reg::R0);
    }

    // Emitted functions take the unbiased memory base and the context as their two arguments, the
    // same ones that emit_function_start finds in S0 and S1.
    void game_call(LabelId function) {
        e_.call(function, {guest_base(), Opnd::reg(Reg::S1)});
    }

    // One runtime function serves the entry and return hooks; the slot in the third argument tells
    // it which hook to run.
    void run_hook(size_t slot) {
        e_.call(required(inputs_.run_hook, errored_),
                {guest_base(), Opnd::reg(Reg::S1), Opnd::imm(static_cast<int64_t>(slot))});
    }

    // S5 is a copy of the pointer in the context, so it goes stale when a call changes the
    // context's f_odd.
    void reload_odd_float_pointer() {
        e_.mov(MoveOp::Mov, Opnd::reg(Reg::S5), Opnd::mem(Reg::S1, f_odd_offset));
    }

    // A 32-bit operation whose result is sign-extended to 64 bits.
    void word_operation(IntOp op, const Opnd& out, const Opnd& a, const Opnd& b) {
        const Opnd r0 = Opnd::reg(Reg::R0);
        // The operation is done on 32 bits and then extended: 0x7FFFFFFF + 1 gives 0x80000000,
        // which is stored as 0xFFFFFFFF80000000.
        e_.op2(op, true, r0, a, b);
        e_.extend(MoveOp::MovS32, out, r0);
    }

    // Guest memory at the guest address in R0, plus `offset`.
    static Opnd guest_memory(int32_t offset = 0) { return Opnd::mem_index(Reg::S0, Reg::R0, offset); }

    // The guest memory at `base + offset` of a word or doubleword access, whose address needs no
    // byte swap: R0 receives the base, the access adds the offset.
    Opnd word_address(const Opnd& base, const Opnd& offset) {
        const Opnd r0 = Opnd::reg(Reg::R0);
        // A constant offset goes into the memory operand itself and saves an addition. The
        // returned operand refers to R0, so R0 must not change until the access has been emitted.
        if (offset.is_imm()) {
            e_.mov(MoveOp::Mov, r0, base);
            return guest_memory(static_cast<int32_t>(offset.value));
        }
        // A relocated offset already sits in R0. Copying the base into R0 first would lose it, so
        // both are added in one operation.
        e_.op2(IntOp::Add, false, r0, base, offset);
        return guest_memory();
    }

    // Guest words are stored in host byte order. A word access therefore needs no adjustment,
    // bytes and halfwords sit at mirrored positions inside their word, and a doubleword has its
    // two words exchanged.
    void load(BinaryOpType type, Operand output_kind, const Opnd& out, const Opnd& a, const Opnd& b) {
        const Opnd r0 = Opnd::reg(Reg::R0);
        MoveOp extend = MoveOp::Mov;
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
                // The word at the lower guest address is the upper half of the guest value, but a
                // 64-bit host read puts it in the lower half.
                e_.swap_halves(Reg::R0);
            }
            e_.mov(result_move(output_kind), out, r0);
            return;
        }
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
        if (extend == MoveOp::MovS16 || extend == MoveOp::MovU16) {
            // Inside a word, the halfword at guest offset 0 is stored at host offset 2 and the one
            // at 2 is stored at 0.
            e_.op2(IntOp::Xor, false, r0, r0, Opnd::imm(2));
        } else if (extend == MoveOp::MovS8 || extend == MoveOp::MovU8) {
            // Guest byte offsets 0, 1, 2 and 3 are stored at 3, 2, 1 and 0: a byte at 0x80001001
            // is read from 0x80001002.
            e_.op2(IntOp::Xor, false, r0, r0, Opnd::imm(3));
        }
        if (result_move(output_kind) == MoveOp::Mov) {
            e_.extend(extend, out, guest_memory());
            return;
        }
        e_.mov(extend, r0, guest_memory());
        e_.mov(result_move(output_kind), out, r0);
    }

    // R0 = guest address `a + b` aligned down to the access size, R1 = the shift in bits that
    // the left (or right) form applies, and the value of the aligned access in `value_reg`.
    void unaligned_prologue(bool doubleword, bool right, Reg value_reg) {
        // The value serves twice: as the mask for the byte offset within the unit, and as the
        // index of the unit's last byte.
        const int64_t m = doubleword ? 7 : 3;
        const Opnd r0 = Opnd::reg(Reg::R0);
        const Opnd r1 = Opnd::reg(Reg::R1);
        // Expects the sum of base and offset in R0. The byte offset has to be saved before R0 is
        // aligned, and the aligned address has to be used before the read, since value_reg may be
        // R0 itself.
        e_.op2(IntOp::And, false, r1, r0, Opnd::imm(m));
        e_.op2(IntOp::And, false, r0, r0, Opnd::imm(~m));
        if (doubleword) {
            e_.mov(MoveOp::Mov, Opnd::reg(value_reg), guest_memory());
            e_.swap_halves(value_reg);
        } else {
            e_.mov(MoveOp::MovS32, Opnd::reg(value_reg), guest_memory());
        }
        if (right) {
            // The right form counts from the other end of the unit. For a word at byte offset 1,
            // the left form shifts by 8 bits and the right form by (3 - 1) * 8 = 16.
            e_.op2(IntOp::Sub, false, r1, Opnd::imm(m), r1);
        }
        e_.op2(IntOp::Shl, false, r1, r1, Opnd::imm(3));
    }

    // `reg` = the access mask shifted by R1: all ones for a doubleword, 0xFFFFFFFF shifted as a
    // 32-bit value for a word.
    void shifted_mask(bool doubleword, IntOp shift, Reg reg) {
        if (doubleword) {
            e_.op2(shift, false, Opnd::reg(reg), Opnd::imm(-1), Opnd::reg(Reg::R1));
        } else {
            e_.op2(shift, true, Opnd::reg(reg), Opnd::imm(0xFFFFFFFF), Opnd::reg(Reg::R1));
        }
    }

    // Merges part of the aligned unit into the output, whose old value supplies the remaining
    // bytes. A left word load at byte offset 1 has a shift of 8 and the mask 0xFFFFFF00: three
    // bytes come from memory and the register keeps its lowest byte.
    void unaligned_load(bool doubleword, bool right, const Opnd& out, const Opnd& a, const Opnd& b) {
        const Opnd r0 = Opnd::reg(Reg::R0);
        const Opnd r2 = Opnd::reg(Reg::R2);
        e_.op2(IntOp::Add, false, r0, a, b);
        unaligned_prologue(doubleword, right, Reg::R0);
        IntOp shift = right ? IntOp::Lshr : IntOp::Shl;
        shifted_mask(doubleword, shift, Reg::R2);
        if (!doubleword) {
            // When the mask includes bit 31, extending it makes it cover the upper half too, so
            // the register ends up with a sign-extended word. A right load with a nonzero shift
            // has bit 31 clear in its mask and leaves the upper half of the register as it was.
            e_.mov(MoveOp::MovS32, r2, r2);
        }
        e_.op2(shift, false, r0, r0, Opnd::reg(Reg::R1));
        if (!doubleword && !right) {
            // The 64-bit left shift can leave an upper half that no longer matches bit 31. A
            // loaded 0x00800000 shifted by 8 is 0x80000000 and must become 0xFFFFFFFF80000000.
            e_.mov(MoveOp::MovS32, r0, r0);
        }
        e_.op2(IntOp::And, false, r0, r0, r2);
        e_.op2(IntOp::Xor, false, r2, r2, Opnd::imm(-1));
        e_.op2(IntOp::And, false, r2, out, r2);
        e_.op2(IntOp::Or, false, out, r2, r0);
    }

    // Reads the aligned unit, replaces the bytes that the store covers and writes the unit back.
    // R0 keeps the address throughout, R2 the old contents and R3 the shifted value. A left word
    // store at byte offset 1 has the mask 0x00FFFFFF, so memory keeps its highest byte.
    void unaligned_store(bool doubleword, bool right, const Opnd& value) {
        const Opnd r1 = Opnd::reg(Reg::R1);
        const Opnd r2 = Opnd::reg(Reg::R2);
        const Opnd r3 = Opnd::reg(Reg::R3);
        unaligned_prologue(doubleword, right, Reg::R2);
        IntOp shift = right ? IntOp::Shl : IntOp::Lshr;
        // The value must be shifted before the next step, which replaces the shift count in R1
        // with the mask.
        e_.op2(shift, false, r3, value, r1);
        shifted_mask(doubleword, shift, Reg::R1);
        e_.op2(IntOp::And, false, r3, r3, r1);
        e_.op2(IntOp::Xor, false, r1, r1, Opnd::imm(-1));
        e_.op2(IntOp::And, false, r2, r2, r1);
        if (doubleword) {
            e_.op2(IntOp::Or, false, r3, r3, r2);
            // The prologue exchanged the words of the old contents to get the guest's value, so
            // the merged result is exchanged back before it is written.
            e_.swap_halves(Reg::R3);
            e_.mov(MoveOp::Mov, guest_memory(), r3);
        } else {
            // A 32-bit operation writes exactly the word. The upper halves of R2 and R3 may hold
            // leftover sign or shift bits, and these are dropped here.
            e_.op2(IntOp::Or, true, guest_memory(), r3, r2);
        }
    }

    // A conversion through a helper: FR0 = the input, then the helper's integer result in R0.
    void helper_conversion(const void* helper, bool from_double, bool to_64, const Opnd& out, const Opnd& in) {
        // The helper finds its input in the float register, which is why the call lists no
        // arguments.
        e_.fop1(FloatUnary::Mov, from_double, Opnd::freg(), in);
        e_.call(helper, {});
        e_.mov(to_64 ? MoveOp::Mov : MoveOp::MovS32, out, Opnd::reg(Reg::R0));
    }

    // The 32-bit (or 64-bit) division of R0 by R1 into hi and lo, with the results of a zero
    // divisor and without the one overflowing signed quotient.
    void division(InstrId id) {
        // Expects the operands in R0 and R1, already extended the way the instruction asks, as
        // emit_muldiv loads them.
        const Opnd r0 = Opnd::reg(Reg::R0);
        const Opnd r1 = Opnd::reg(Reg::R1);
        const Opnd hi = Opnd::reg(Reg::S3);
        const Opnd lo = Opnd::reg(Reg::S4);
        bool is_signed = id == InstrId::div || id == InstrId::ddiv;
        bool word = id == InstrId::div || id == InstrId::divu;
        LabelId by_zero = e_.new_label();
        LabelId done = e_.new_label();
        // A zero divisor must leave before the host division, which faults on some hosts. The
        // guest instruction does not trap and has fixed results instead.
        e_.jump_if(Cond::Equal, r1, Opnd::imm(0), by_zero);
        if (id == InstrId::ddiv) {
            // -2^63 / -1 overflows: divide by 1 instead, which gives the same quotient and
            // remainder as the wrapping division.
            LabelId safe = e_.new_label();
            e_.jump_if(Cond::NotEqual, r1, Opnd::imm(-1), safe);
            e_.jump_if(Cond::NotEqual, r0, Opnd::imm(INT64_MIN), safe);
            e_.mov(MoveOp::Mov, r1, Opnd::imm(1));
            e_.bind(safe);
        }
        // The signed word division divides the sign-extended values on 64 bits, so that it
        // cannot overflow either.
        e_.divide(is_signed, word && !is_signed);
        MoveOp result = word ? MoveOp::MovS32 : MoveOp::Mov;
        e_.mov(result, hi, r1);
        e_.mov(result, lo, r0);
        e_.jump(done);
        e_.bind(by_zero);
        // With a zero divisor the remainder is the dividend itself, still untouched in R0.
        e_.mov(result, hi, r0);
        if (is_signed) {
            // Gives -1 for a dividend of zero or more and 1 for a negative one. For 7, the
            // complement -8 shifts to -1 and stays -1; for -7, the complement 6 shifts to 0 and
            // becomes 1.
            e_.op2(IntOp::Xor, false, lo, r0, Opnd::imm(-1));
            e_.op2(IntOp::Ashr, false, lo, lo, Opnd::imm(63));
            e_.op2(IntOp::Or, false, lo, lo, Opnd::imm(1));
        } else {
            // The unsigned quotient by zero is all ones, whether the operands are words or
            // doublewords.
            e_.mov(MoveOp::Mov, lo, Opnd::imm(-1));
        }
        e_.bind(done);
    }

private:
    const LiveGeneratorInputs& inputs_;
    live::Emitter& e_;
    bool& errored_;
};

// ---------------------------------------------------------------------------------------------
// Construction and finish

LiveGenerator::LiveGenerator(size_t num_functions, const LiveGeneratorInputs& inputs)
    : inputs(inputs), compiler(live::make_host_emitter()), context(std::make_unique<LiveGeneratorContext>()) {
    context->func_labels.resize(num_functions);
}

LiveGenerator::~LiveGenerator() = default;

// Early returns leave the good flag unset, as it is set just before the final return. Success
// releases the compiler, so a generator can finish successfully once.
LiveGeneratorOutput LiveGenerator::finish() {
    LiveGeneratorOutput output;
    if (errored || compiler == nullptr) {
        return output;
    }
    LiveGeneratorContext& c = *context;
    live::Emitter& e = *compiler;
    // A call may be emitted before its callee, on the promise that the label will be placed later.
    // A callee that was not emitted would leave the call without a target, so the build fails.
    for (size_t index : c.inner_calls) {
        if (!c.func_labels[index] || !e.is_bound(*c.func_labels[index])) {
            return output;
        }
    }
    // The error reporter is needed when a switch was emitted; a build without jump tables may
    // leave it null.
    const void* report = c.switch_error_jumps.empty() ? nullptr : required(inputs.switch_error, errored);
    if (errored) {
        return output;
    }
    // The stubs serve switches from different functions, each with its own choice of cached
    // registers, so they are emitted with no caching in force.
    e.cache_context_words({}, {}, {});
    std::vector<std::unique_ptr<char[]>> string_literals;
    for (const LiveGeneratorContext::SwitchErrorJump& jump : c.switch_error_jumps) {
        // The stub passes the address of these characters as an immediate. The copy is therefore
        // handed to the output, which keeps it alive as long as the code.
        auto name = std::make_unique<char[]>(jump.function_name.size() + 1);
        std::memcpy(name.get(), jump.function_name.c_str(), jump.function_name.size() + 1);
        // The stub runs inside the frame of the function that jumped to it.
        e.bind(jump.stub);
        e.call(report, {Opnd::imm(reinterpret_cast<intptr_t>(name.get())), Opnd::imm(jump.instr_vram),
                        Opnd::imm(jump.table_vram)});
        e.leave();
        string_literals.push_back(std::move(name));
    }
    c.switch_error_jumps.clear();

    live::CodeBlock block;
    if (e.failed() || !e.generate(block)) {
        return output;
    }
    live::register_unwind_info(block, e.frame_description());
    output.code = block.rx;
    output.code_size = block.size;
    output.executable_offset = block.executable_offset();
    output.string_literals = std::move(string_literals);

    output.functions.reserve(c.func_labels.size());
    for (const std::optional<LabelId>& label : c.func_labels) {
        // A function that was not emitted keeps a null entry, so positions in the list still match
        // function indices.
        output.functions.push_back(label && e.is_bound(*label) ? reinterpret_cast<kiln_func_t>(e.label_address(*label))
                                                               : nullptr);
    }
    c.func_labels.clear();
    for (const auto& [details, slot] : c.reference_symbol_jumps) {
        // This is the address of the slot that holds the pointer, not of a function;
        // set_reference_symbol_jump writes the target there.
        output.reference_symbol_jumps.emplace_back(details, reinterpret_cast<void*>(e.label_address(slot)));
    }
    output.import_jumps_by_index.reserve(c.import_jumps.size());
    for (const auto& [index, slot] : c.import_jumps) {
        output.import_jumps_by_index.emplace(index, reinterpret_cast<void*>(e.label_address(slot)));
    }
    c.reference_symbol_jumps.clear();
    c.import_jumps.clear();
    for (auto& [labels, addresses] : c.unlinked_jump_tables) {
        for (size_t i = 0; i < labels.size(); i++) {
            // The emitted switch already contains the address of this array, so filling it in
            // place completes the jump.
            addresses[i] = reinterpret_cast<void*>(e.label_address(labels[i]));
        }
        output.jump_tables.push_back(std::move(addresses));
    }
    c.unlinked_jump_tables.clear();
    // Label addresses are looked up through the compiler, so it can be released only after the
    // functions, slots and tables above are resolved.
    compiler.reset();
    errored = false;
    output.good = true;
    return output;
}

// ---------------------------------------------------------------------------------------------
// Functions, labels and branches

void LiveGenerator::emit_function_start(const std::string& function_name, size_t function_index) const {
    LiveGeneratorContext& c = *context;
    live::Emitter& e = *compiler;
    c.function_name = function_name;
    if (function_index >= c.func_labels.size()) {
        errored = true;
        return;
    }
    std::optional<LabelId>& label = c.func_labels[function_index];
    if (!label) {
        label = e.new_label();
    }
    e.bind(*label);
    e.enter();
    // With the bias, adding a sign-extended guest address gives the host address directly:
    // 0xFFFFFFFF80001000 plus S0 wraps around to the memory base plus 0x1000.
    e.op2(IntOp::Sub, false, Opnd::reg(Reg::S0), Opnd::reg(Reg::S0), Opnd::imm(kseg0_base));
    LiveEmission emit(inputs, e, errored);
    // S5 among the spare registers means that the function has no coprocessor instructions, so the
    // pointer is not loaded and the register is free for caching. With an empty list, as when no
    // choice was made beforehand, the pointer is loaded.
    c.odd_float_pointer = std::find(c.spare_registers.begin(), c.spare_registers.end(), Reg::S5) == c.spare_registers.end();
    if (c.odd_float_pointer) {
        emit.reload_odd_float_pointer();
    }
    e.cache_context_words(c.cached_words, c.cached_float_words, c.spare_registers);
    // The choices hold for one function. Clearing them keeps the next function from inheriting a
    // cache that was chosen for different code.
    c.cached_words.clear();
    c.cached_float_words.clear();
    c.spare_registers.clear();
    auto hook = inputs.entry_func_hooks.find(function_index);
    // The hook call comes after the setup above because its arguments are taken from S0 and S1.
    if (hook != inputs.entry_func_hooks.end()) {
        emit.run_hook(hook->second);
    }
}

void LiveGenerator::emit_function_end() const {
    LiveGeneratorContext& c = *context;
    if (c.return_at_end) {
        compiler->leave();
        c.return_at_end = false;
    }
    compiler->cache_context_words({}, {}, {});
    c.odd_float_pointer = true;
    // A goto whose label was not placed by the end of the function would jump nowhere.
    if (!c.pending_jumps.empty()) {
        errored = true;
    }
    // Switch names are resolved here because the function's labels are placed by now and are about
    // to be cleared.
    for (size_t t = 0; t < c.switch_label_names.size(); t++) {
        std::vector<LabelId> entries;
        for (const std::string& name : c.switch_label_names[t]) {
            auto found = c.labels.find(name);
            if (found == c.labels.end()) {
                errored = true;
                break;
            }
            entries.push_back(found->second);
        }
        c.unlinked_jump_tables.emplace_back(std::move(entries), std::move(c.pending_jump_tables[t]));
    }
    c.switch_label_names.clear();
    c.pending_jump_tables.clear();
    c.pending_jumps.clear();
    c.labels.clear();
}

void LiveGenerator::emit_goto(const std::string& label) const {
    LiveGeneratorContext& c = *context;
    auto placed = c.labels.find(label);
    if (placed != c.labels.end()) {
        compiler->jump(placed->second);
        return;
    }
    // The first forward goto to a name creates the label and later ones share it; the zero is
    // replaced at once.
    auto [pending, inserted] = c.pending_jumps.try_emplace(label, 0);
    if (inserted) {
        pending->second = compiler->new_label();
    }
    compiler->jump(pending->second);
}

void LiveGenerator::emit_label(const std::string& label) const {
    LiveGeneratorContext& c = *context;
    if (c.labels.contains(label)) {
        return; // the first placement stands
    }
    LabelId id;
    auto pending = c.pending_jumps.find(label);
    // Binding the id that earlier gotos already use gives them their target. Moving the name to
    // the placed labels makes later gotos jump straight to it.
    if (pending != c.pending_jumps.end()) {
        id = pending->second;
        c.pending_jumps.erase(pending);
    } else {
        id = compiler->new_label();
    }
    compiler->bind(id);
    c.labels.emplace(label, id);
}

// Emits a jump around the branch body for the case where the condition fails. The body is whatever
// is emitted between this call and emit_branch_close.
void LiveGenerator::emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const {
    LiveGeneratorContext& c = *context;
    UnaryOpType first = op.operands.conversions[0];
    if (c.pending_branch || (first != UnaryOpType::Identity && first != UnaryOpType::AsSigned64) ||
        op.operands.conversions[1] != UnaryOpType::Identity || !is_integer_comparison(op.comparison) ||
        ctx.reloc_type != RelocType::R_MIPS_NONE) {
        errored = true;
        return;
    }
    LiveEmission emit(inputs, *compiler, errored);
    Opnd a = emit.operand(op.operands.sources[0], ctx);
    Opnd b = emit.operand(op.operands.sources[1], ctx);
    LabelId not_taken = compiler->new_label();
    // The conversion of the first operand decides the signedness. A register holding -1 is less
    // than 0 in a signed comparison, but is the largest value in an unsigned one.
    Cond cond = integer_condition(op.comparison, first == UnaryOpType::AsSigned64);
    compiler->jump_if(inverted(cond), a, b, not_taken);
    c.pending_branch = not_taken;
}

void LiveGenerator::emit_branch_close() const {
    LiveGeneratorContext& c = *context;
    if (!c.pending_branch) {
        errored = true;
        return;
    }
    compiler->bind(*c.pending_branch);
    c.pending_branch.reset();
}

void LiveGenerator::emit_return(const Context&, size_t function_index) const {
    // The return hook must run before the frame is left, while S0 and S1 still hold this
    // function's memory base and context.
    auto hook = inputs.return_func_hooks.find(function_index);
    if (hook != inputs.return_func_hooks.end()) {
        LiveEmission(inputs, *compiler, errored).run_hook(hook->second);
    }
    compiler->leave();
}

// Treats the register as the guest address of a table entry. Subtracting the table's address gives
// 4 times the case index, which is range-checked, scaled to host pointers and used to load the
// jump target.
void LiveGenerator::emit_switch(const Context& context_, const JumpTable& table, int reg) const {
    LiveGeneratorContext& c = *context;
    live::Emitter& e = *compiler;
    std::vector<std::string>& names = c.switch_label_names.emplace_back();
    for (uint32_t target : table.targets) {
        // The name must have the form under which emit_label receives the target, as
        // emit_function_end finds labels by name. Target 0x80001234 becomes L_80001234.
        names.push_back(fmt::format("L_{:08X}", target));
    }
    size_t entries = table.targets.size();
    auto addresses = std::make_unique<void*[]>(entries);

    const Opnd r0 = Opnd::reg(Reg::R0);
    const Opnd r1 = Opnd::reg(Reg::R1);
    e.mov(MoveOp::Mov, r0, gpr(reg));
    const Section* section = table.section_index < context_.sections.size() ? &context_.sections[table.section_index] : nullptr;
    // A table whose section index lies outside the section list is handled like one in a fixed
    // section.
    if (section != nullptr && section->relocatable) {
        if (inputs.local_section_addresses == nullptr) {
            errored = true;
            return;
        }
        // Without a mapping, the section's own index selects its address. With one, the low 16
        // bits of the mapped entry do.
        size_t index = inputs.section_address_indices.empty()
                           ? table.section_index
                           : (inputs.section_address_indices[table.section_index] & 0xFFFF);
        LiveEmission(inputs, e, errored).section_address(inputs.local_section_addresses, index, Reg::R1);
        if (table.address != section->vram) {
            // The table need not begin its section, so its distance from the section's original
            // address is added to the current one.
            e.op2(IntOp::Add, false, r1, r1, Opnd::imm(static_cast<int64_t>(table.address - section->vram)));
        }
        e.op2(IntOp::Sub, false, r0, r0, r1);
    } else {
        // Guest registers hold sign-extended addresses, so the table's address is extended the
        // same way: 0x80050000 is subtracted as 0xFFFFFFFF80050000 and leaves a small offset.
        e.op2(IntOp::Sub, false, r0, r0, Opnd::imm(static_cast<int32_t>(table.address)));
    }
    LabelId out_of_range = e.new_label();
    // The unsigned comparison also catches addresses below the table, which wrap to huge offsets.
    // A table with 5 entries accepts offsets below 20.
    e.jump_if(Cond::AboveEqual, r0, Opnd::imm(static_cast<int64_t>(4 * entries)), out_of_range);
    c.switch_error_jumps.push_back({c.function_name, table.jump_site, table.address, out_of_range});
    // Guest entries take 4 bytes and host pointers 8, so the offset doubles: index 3 gives 12,
    // then 24.
    e.op2(IntOp::Add, false, r0, r0, r0);
    // The array has no addresses in it yet; just its location is needed now, and finish supplies
    // the contents.
    e.mov(MoveOp::Mov, r1, Opnd::imm(reinterpret_cast<intptr_t>(addresses.get())));
    e.mov(MoveOp::Mov, r0, Opnd::mem_index(Reg::R1, Reg::R0));
    e.jump_to(Reg::R0);
    c.pending_jump_tables.push_back(std::move(addresses));
}

// The table jump and the error stub recorded by emit_switch already do the work of a switch, so
// the calls for its addend, cases, default and close have nothing to emit.
void LiveGenerator::emit_jtbl_addend_declaration(const JumpTable&, int) const {}
void LiveGenerator::emit_case(int, const std::string&) const {}
void LiveGenerator::emit_switch_error(uint32_t, uint32_t) const {}
void LiveGenerator::emit_switch_close() const {}
void LiveGenerator::emit_check_fr(int) const {}
void LiveGenerator::emit_check_nan(int, bool) const {}
void LiveGenerator::emit_comment(const std::string&) const {}

// ---------------------------------------------------------------------------------------------
// Calls and traps

void LiveGenerator::emit_function_call(const Context&, size_t function_index) const {
    LiveGeneratorContext& c = *context;
    if (function_index >= c.func_labels.size()) {
        errored = true;
        return;
    }
    // The label may exist already, from an earlier call or from the function's own emission. It is
    // shared, so calls work in either direction.
    std::optional<LabelId>& label = c.func_labels[function_index];
    if (!label) {
        label = compiler->new_label();
    }
    LiveEmission(inputs, *compiler, errored).game_call(*label);
    c.inner_calls.push_back(function_index);
}

void LiveGenerator::emit_function_call_reference_symbol(const Context&, uint16_t section_index, size_t symbol_index,
                                                        uint32_t target_section_offset) const {
    LiveGeneratorContext& c = *context;
    // The base is put in R0 before the call sequence begins, since the slot call takes ready
    // operands.
    Opnd base = LiveEmission(inputs, *compiler, errored).guest_base();
    // An import is identified by its symbol index, while other reference symbols are identified by
    // section and offset, so the two go into different lists for patching.
    bool import = section_index == section_import;
    LabelId slot = compiler->call_through_slot(import ? import_placeholder : reference_placeholder,
                                               {base, Opnd::reg(Reg::S1)});
    if (import) {
        c.import_jumps.emplace(symbol_index, slot);
    } else {
        c.reference_symbol_jumps.push_back({ReferenceJumpDetails{section_index, target_section_offset}, slot});
    }
}

void LiveGenerator::emit_function_call_lookup(uint32_t address) const {
    live::Emitter& e = *compiler;
    e.call(required(inputs.get_function, errored), {Opnd::imm(address)});
    // The address of the looked-up function must leave R0, because computing the memory base for
    // the next call overwrites it.
    e.mov(MoveOp::Mov, Opnd::reg(Reg::R3), Opnd::reg(Reg::R0));
    e.call(Reg::R3, {LiveEmission(inputs, e, errored).guest_base(), Opnd::reg(Reg::S1)});
}

void LiveGenerator::emit_function_call_by_register(int reg) const {
    live::Emitter& e = *compiler;
    // The lookup takes a 32-bit guest address, so the sign-extended upper half of the register is
    // left out.
    e.mov(MoveOp::Mov32, Opnd::reg(Reg::R0), gpr(reg));
    e.call(required(inputs.get_function, errored), {Opnd::reg(Reg::R0)});
    e.mov(MoveOp::Mov, Opnd::reg(Reg::R3), Opnd::reg(Reg::R0));
    e.call(Reg::R3, {LiveEmission(inputs, e, errored).guest_base(), Opnd::reg(Reg::S1)});
}

void LiveGenerator::emit_named_function_call(const std::string&) const {
    errored = true; // there is no lookup by name
}

void LiveGenerator::emit_cop0_status_read(int reg) const {
    // The read has no effect when its destination is register 0, so not even the call is emitted.
    if (reg == 0) {
        return;
    }
    live::Emitter& e = *compiler;
    e.call(required(inputs.cop0_status_read, errored), {Opnd::reg(Reg::S1)});
    // Extending from 32 bits gives the register a defined upper half, whatever the call left in
    // R0. The status value is zero-extended, unlike the float control value in emit_cop1_cs_read.
    e.mov(MoveOp::MovU32, Opnd::reg(Reg::R0), Opnd::reg(Reg::R0));
    e.mov(MoveOp::Mov, gpr(reg), Opnd::reg(Reg::R0));
}

void LiveGenerator::emit_cop0_status_write(int reg) const {
    live::Emitter& e = *compiler;
    e.mov(MoveOp::Mov32, Opnd::reg(Reg::R1), gpr(reg));
    e.call(required(inputs.cop0_status_write, errored), {Opnd::reg(Reg::S1), Opnd::reg(Reg::R1)});
    // The write may have switched the float mode.
    if (context->odd_float_pointer) {
        LiveEmission(inputs, e, errored).reload_odd_float_pointer();
    }
}

void LiveGenerator::emit_cop1_cs_read(int reg) const {
    if (reg == 0) {
        return;
    }
    live::Emitter& e = *compiler;
    e.call(address_of(&get_cop1_cs), {});
    e.mov(MoveOp::MovS32, Opnd::reg(Reg::R0), Opnd::reg(Reg::R0));
    e.mov(MoveOp::Mov, gpr(reg), Opnd::reg(Reg::R0));
}

void LiveGenerator::emit_cop1_cs_write(int reg) const {
    live::Emitter& e = *compiler;
    e.mov(MoveOp::Mov32, Opnd::reg(Reg::R0), gpr(reg));
    e.call(address_of(&set_cop1_cs), {Opnd::reg(Reg::R0)});
}

void LiveGenerator::emit_muldiv(InstrId instr_id, int reg1, int reg2) const {
    live::Emitter& e = *compiler;
    const Opnd r0 = Opnd::reg(Reg::R0);
    const Opnd r1 = Opnd::reg(Reg::R1);
    const Opnd hi = Opnd::reg(Reg::S3);
    const Opnd lo = Opnd::reg(Reg::S4);
    // Word operations read the low halves of their registers, extended by signedness; doubleword
    // operations use the registers whole. Other instructions return from the switch without
    // emitting anything.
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
        return;
    }
    e.mov(operands, r0, gpr(reg1));
    e.mov(operands, r1, gpr(reg2));
    switch (instr_id) {
    case InstrId::mult:
    case InstrId::multu:
        // The 64-bit product of two 32-bit values (extended as their signedness asks, so that
        // the low 64 bits are the whole product): hi is its upper word, lo its lower word.
        e.op2(IntOp::Mul, false, r0, r0, r1);
        // For multu, 0xFFFFFFFF * 2 is 0x1FFFFFFFE: hi becomes 1, and lo becomes 0xFFFFFFFE,
        // sign-extended. The arithmetic shift extends hi the same way, even for the unsigned
        // product.
        e.op2(IntOp::Ashr, false, hi, r0, Opnd::imm(32));
        e.mov(MoveOp::MovS32, lo, r0);
        break;
    case InstrId::dmult:
    case InstrId::dmultu:
        // The 128-bit product comes back with its upper half in R1 and its lower half in R0.
        e.multiply_wide(instr_id == InstrId::dmult);
        e.mov(MoveOp::Mov, hi, r1);
        e.mov(MoveOp::Mov, lo, r0);
        break;
    default:
        LiveEmission(inputs, e, errored).division(instr_id);
        break;
    }
}

void LiveGenerator::emit_syscall(uint32_t instr_vram) const {
    live::Emitter& e = *compiler;
    // A missing handler does not fail the build, unlike the other runtime functions here. The
    // process ends with a message if the syscall is actually reached.
    if (inputs.syscall == nullptr) {
        e.call(address_of(&unhandled_syscall), {Opnd::imm(instr_vram)});
        return;
    }
    e.call(required(inputs.syscall, errored),
           {LiveEmission(inputs, e, errored).guest_base(), Opnd::reg(Reg::S1), Opnd::imm(instr_vram)});
}

void LiveGenerator::emit_do_break(uint32_t instr_vram) const {
    compiler->call(required(inputs.do_break, errored), {Opnd::imm(instr_vram)});
}

void LiveGenerator::emit_pause_self() const {
    live::Emitter& e = *compiler;
    e.call(required(inputs.pause_self, errored), {LiveEmission(inputs, e, errored).guest_base()});
}

void LiveGenerator::emit_trigger_event(uint32_t event_index) const {
    live::Emitter& e = *compiler;
    // The event number is made absolute here, at generation, so later changes to the base do not
    // affect code already emitted.
    uint32_t index = event_index + inputs.base_event_index;
    e.call(required(inputs.trigger_event, errored),
           {LiveEmission(inputs, e, errored).guest_base(), Opnd::reg(Reg::S1), Opnd::imm(index)});
}

// ---------------------------------------------------------------------------------------------
// Table operations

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
    // Relies on the load types being consecutive enumerators, from LoadDoubleword to
    // LoadWordRight.
    bool is_load = type >= BinaryOpType::LoadDoubleword && type <= BinaryOpType::LoadWordRight;
    if (ctx.reloc_type != RelocType::R_MIPS_NONE) {
        // A LO16 relocation replaces an immediate, and it is supported for the additions and loads
        // that use one to complete an address. Other combinations fail the build.
        if (ctx.reloc_type != RelocType::R_MIPS_LO16 || !is_immediate(op.operands.sources[1]) ||
            !(type == BinaryOpType::AddWord || type == BinaryOpType::AddDoubleword || is_load)) {
            errored = true;
            return;
        }
        // The replacement value lives in R0, so the operation below must read it before R0 is
        // reused as scratch.
        b = emit.relocated_low(ctx);
    }
    UnaryOpType first = op.operands.conversions[0];
    UnaryOpType second = op.operands.conversions[1];
    using enum UnaryOpType;
    // No code is emitted for the accepted conversions; the width and signedness of the operation
    // chosen below take their place. A conversion outside the list would be silently ignored, so
    // it is an error.
    if (!(first == Identity || first == AsUnsigned32 || first == AsSigned64 || first == AsUnsigned64) ||
        !(second == Identity || second == AsSigned64 || second == AsUnsigned64 || second == LowFiveBits ||
          second == LowSixBits)) {
        errored = true;
        return;
    }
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
            // The shift is 64 bits wide and would honour a count above 31, so the count is reduced
            // by hand: 33 must shift by 1.
            e.op2(IntOp::Ashr, false, r0, a, Opnd::imm(b.value & 31));
        } else {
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
        // Signedness comes from the first operand's conversion, by the same rule as in
        // emit_branch_condition.
        e.set_if(integer_condition(type, first == AsSigned64), out, a, b);
        return;
    case BinaryOpType::EqualSingle: e.fset_if(FloatCond::Equal, false, out, a, b); return;
    case BinaryOpType::LessSingle: e.fset_if(FloatCond::Less, false, out, a, b); return;
    case BinaryOpType::LessEqualSingle: e.fset_if(FloatCond::LessEqual, false, out, a, b); return;
    case BinaryOpType::EqualDouble: e.fset_if(FloatCond::Equal, true, out, a, b); return;
    case BinaryOpType::LessDouble: e.fset_if(FloatCond::Less, true, out, a, b); return;
    case BinaryOpType::LessEqualDouble: e.fset_if(FloatCond::LessEqual, true, out, a, b); return;
    case BinaryOpType::UnorderedEqualSingle: e.fset_if(FloatCond::UnorderedEqual, false, out, a, b); return;
    case BinaryOpType::UnorderedLessSingle: e.fset_if(FloatCond::UnorderedLess, false, out, a, b); return;
    case BinaryOpType::UnorderedLessEqualSingle: e.fset_if(FloatCond::UnorderedLessEqual, false, out, a, b); return;
    case BinaryOpType::UnorderedEqualDouble: e.fset_if(FloatCond::UnorderedEqual, true, out, a, b); return;
    case BinaryOpType::UnorderedLessDouble: e.fset_if(FloatCond::UnorderedLess, true, out, a, b); return;
    case BinaryOpType::UnorderedLessEqualDouble: e.fset_if(FloatCond::UnorderedLessEqual, true, out, a, b); return;
    case BinaryOpType::LoadDoublewordLeft: emit.unaligned_load(true, false, out, a, b); return;
    case BinaryOpType::LoadDoublewordRight: emit.unaligned_load(true, true, out, a, b); return;
    case BinaryOpType::LoadWordLeft: emit.unaligned_load(false, false, out, a, b); return;
    case BinaryOpType::LoadWordRight: emit.unaligned_load(false, true, out, a, b); return;
    default:
        if (is_load) {
            emit.load(type, op.output, out, a, b);
            return;
        }
        errored = true; // AlwaysTrue, AlwaysFalse
        return;
    }
}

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
        // The low half is subtracted as a signed number. For 0x80018000 the low half counts as
        // -0x8000, so the output is 0x80020000, and the later signed addition brings back
        // 0x80018000.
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
        // The result is a constant known now. The cast gives it the sign extension of a 32-bit
        // result: 0x8000 becomes 0xFFFFFFFF80000000.
        e.mov(MoveOp::Mov, out, Opnd::imm(static_cast<int32_t>(static_cast<uint32_t>(in.value) << 16)));
        return;
    case NegSingle: e.fop1(FloatUnary::Neg, false, out, in); return;
    case NegDouble: e.fop1(FloatUnary::Neg, true, out, in); return;
    case AbsSingle: e.fop1(FloatUnary::Abs, false, out, in); return;
    case AbsDouble: e.fop1(FloatUnary::Abs, true, out, in); return;
    case SqrtSingle: e.fop1(FloatUnary::Sqrt, false, out, in); return;
    case SqrtDouble: e.fop1(FloatUnary::Sqrt, true, out, in); return;
    // In int_to_float and float_to_int the first flag describes the destination and the second the
    // source. CvtSL thus passes false, true: it writes a single and reads a 64-bit integer.
    case CvtSW: e.int_to_float(false, false, out, in); return;
    case CvtDW: e.int_to_float(true, false, out, in); return;
    case CvtSL: e.int_to_float(false, true, out, in); return;
    case CvtDL: e.int_to_float(true, true, out, in); return;
    case CvtDS: e.fconvert(true, out, in); return;
    case CvtSD: e.fconvert(false, out, in); return;
    case TruncWS: e.float_to_int(false, false, out, in); return;
    case TruncWD: e.float_to_int(false, true, out, in); return;
    case TruncLS: e.float_to_int(true, false, out, in); return;
    case TruncLD: e.float_to_int(true, true, out, in); return;
    // helper_conversion takes its flags the other way round, source first. CvtWD passes true,
    // false: a double comes in and a 32-bit integer goes out.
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

void LiveGenerator::process_store_op(const StoreOp& op, const InstructionContext& ctx) const {
    live::Emitter& e = *compiler;
    LiveEmission emit(inputs, e, errored);
    const Opnd r0 = Opnd::reg(Reg::R0);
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
        // The address stays in R0 until the write, so the value is prepared in R1. It must be a
        // copy, because the exchange of halves may not change the guest register.
        Opnd memory = emit.word_address(gpr(ctx.rs), offset);
        e.mov(MoveOp::Mov, Opnd::reg(Reg::R1), value);
        e.swap_halves(Reg::R1);
        e.mov(MoveOp::Mov, memory, Opnd::reg(Reg::R1));
        return;
    }
    case StoreOpType::StoreWord:
    case StoreOpType::StoreWordCop1:
        e.mov(MoveOp::MovU32, emit.word_address(gpr(ctx.rs), offset), value);
        return;
    default:
        break;
    }
    // The remaining stores change the low bits of the address, so the offset has to be added into
    // R0 instead of being left to the memory operand. The unaligned forms also expect the sum
    // there.
    e.op2(IntOp::Add, false, r0, gpr(ctx.rs), offset);
    switch (op.type) {
    case StoreOpType::StoreDoubleword:
    case StoreOpType::StoreDoublewordCop1:
    case StoreOpType::StoreWord:
    case StoreOpType::StoreWordCop1:
        return;
    case StoreOpType::StoreHalf:
        // Mirrors the address as the loads do: a halfword for guest offset 2 is written at offset
        // 0 of its word.
        e.op2(IntOp::Xor, false, r0, r0, Opnd::imm(2));
        e.mov(MoveOp::MovU16, LiveEmission::guest_memory(), value);
        return;
    case StoreOpType::StoreByte:
        // A byte for guest offset 0 is written at offset 3 of its word, where the byte loads look
        // for it.
        e.op2(IntOp::Xor, false, r0, r0, Opnd::imm(3));
        e.mov(MoveOp::MovU8, LiveEmission::guest_memory(), value);
        return;
    case StoreOpType::StoreWordLeft: emit.unaligned_store(false, false, value); return;
    case StoreOpType::StoreWordRight: emit.unaligned_store(false, true, value); return;
    case StoreOpType::StoreDoublewordLeft: emit.unaligned_store(true, false, value); return;
    case StoreOpType::StoreDoublewordRight: emit.unaligned_store(true, true, value); return;
    }
}

// ---------------------------------------------------------------------------------------------
// The output and the trampolines

LiveGeneratorOutput::~LiveGeneratorOutput() {
    // The output owns the code block, so function pointers taken from it must not be called after
    // this. An object that was moved from arrives here with a null pointer.
    live::free_code(code);
}

// Exchanging the code pointer leaves one owner of the block. The strings and jump tables have to
// travel with it, since the code contains their addresses; moving their owners leaves the arrays
// in place.
LiveGeneratorOutput::LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept
    : good(std::exchange(other.good, false)),
      string_literals(std::move(other.string_literals)),
      jump_tables(std::move(other.jump_tables)),
      code(std::exchange(other.code, nullptr)),
      code_size(std::exchange(other.code_size, 0)),
      functions(std::move(other.functions)),
      reference_symbol_jumps(std::move(other.reference_symbol_jumps)),
      import_jumps_by_index(std::move(other.import_jumps_by_index)),
      executable_offset(std::exchange(other.executable_offset, 0)) {
    other.string_literals.clear();
    other.jump_tables.clear();
    other.functions.clear();
    other.reference_symbol_jumps.clear();
    other.import_jumps_by_index.clear();
}

LiveGeneratorOutput& LiveGeneratorOutput::operator=(LiveGeneratorOutput&& other) noexcept {
    if (this != &other) {
        // Frees the current code and rebuilds the object in place. Without the check above,
        // self-assignment would destroy the very contents it is about to move. The move
        // constructor cannot throw, so no half-built object remains.
        this->~LiveGeneratorOutput();
        new (this) LiveGeneratorOutput(std::move(other));
    }
    return *this;
}

size_t LiveGeneratorOutput::num_reference_symbol_jumps() const {
    return reference_symbol_jumps.size();
}

ReferenceJumpDetails LiveGeneratorOutput::get_reference_symbol_jump_details(size_t index) const {
    return reference_symbol_jumps[index].first;
}

void LiveGeneratorOutput::set_reference_symbol_jump(size_t index, kiln_func_t function) {
    // The index must be below num_reference_symbol_jumps, as it is not checked here. The emitted
    // call reads its target from the slot, so no instruction has to be changed.
    live::write_code_pointer(reference_symbol_jumps[index].second, executable_offset, address_of(function));
}

void LiveGeneratorOutput::populate_import_symbol_jumps(size_t import_index, kiln_func_t function) {
    // Every call site of the import has its own slot, and all of them receive the function. An
    // import without calls gives an empty range, and nothing is written.
    auto [begin, end] = import_jumps_by_index.equal_range(import_index);
    for (auto it = begin; it != end; ++it) {
        live::write_code_pointer(it->second, executable_offset, address_of(function));
    }
}

// Builds a small function that adds the value as one more argument and tail-calls the target,
// which returns straight to the shim's caller. When generation fails, code and func are not
// assigned.
ShimFunction::ShimFunction(ShimTarget function, size_t value) {
    auto emitter = live::make_host_emitter();
    LabelId entry = emitter->new_label();
    emitter->bind(entry);
    emitter->tail_call_with_extra_argument(address_of(function), static_cast<int64_t>(value));
    live::CodeBlock block;
    if (emitter->generate(block)) {
        code = block.rx;
        func = reinterpret_cast<kiln_func_t>(emitter->label_address(entry));
    }
}

ShimFunction::~ShimFunction() {
    live::free_code(code);
    code = nullptr;
    func = nullptr;
}

// Weights of a function's instructions: 1, times 8 for each loop around the instruction.
std::vector<uint64_t> loop_weights(const Function& function) {
    constexpr uint64_t loop_weight = 8;
    // The cap keeps the weights from overflowing in deep nests: 13 loops give 2^39, and a 14th
    // would give 2^42 and is held at 2^40.
    constexpr uint64_t most_weight = uint64_t{1} << 40;
    size_t n = function.words.size();
    std::vector<uint64_t> weights(n, 1);
    for (size_t i = 0; i < n; i++) {
        // The function's words are stored in guest byte order, so they are swapped before
        // decoding.
        Instruction instruction(__builtin_bswap32(function.words[i]), function.vram + static_cast<uint32_t>(4 * i));
        if (!instruction.is_branch() && instruction.id() != InstrId::j) {
            continue;
        }
        uint32_t target = instruction.branch_target();
        // A branch to itself or to an earlier instruction of the function marks a loop. Each such
        // branch counts, so two backward branches to one loop head raise the shared body twice.
        if (target >= function.vram && target <= instruction.vram()) {
            // A loop: its body, and the branch's delay slot.
            for (size_t k = (target - function.vram) / 4; k <= i + 1 && k < n; k++) {
                // An instruction inside two nested loops ends up with weight 64.
                weights[k] = std::min(weights[k] * loop_weight, most_weight);
            }
        }
    }
    return weights;
}

// The context offsets of the `count` registers used most (and at least twice), most used first.
std::vector<int32_t> most_used(std::array<uint64_t, 32> uses, size_t count, int32_t (*offset)(int)) {
    std::vector<int32_t> offsets;
    for (size_t i = 0; i < count; i++) {
        // Ties go to the lower register number, as the first maximum is taken. The chosen entry is
        // then zeroed so that the next round finds the runner-up; uses is a copy, so the caller's
        // counts stay intact.
        auto best = std::max_element(uses.begin(), uses.end());
        if (*best < 2) {
            break;
        }
        offsets.push_back(offset(static_cast<int>(best - uses.begin())));
        *best = 0;
    }
    return offsets;
}

// The registers that a function's code never names, besides R0, R1 and S0, S1: hi and lo (S3,
// S4) without multiplies, divisions and moves from or to them; the float condition and the
// odd-float pointer (S2, S5) without coprocessor instructions (a status register write reloads
// the pointer); R2 without divisions, doubleword multiplies and unaligned accesses; R3 without
// unaligned stores and calls.
std::vector<Reg> spare_registers(const Function& function) {
    // These flags must follow what the emit methods really use. A register reported as spare may
    // hold a cached guest value, so new emitted code that touches R2, R3 or S2 to S5 needs its
    // instruction recognised here.
    bool hi_lo = false;
    bool coprocessor = false;
    bool needs_r2 = false;
    bool needs_r3 = false;
    for (uint32_t swapped : function.words) {
        uint32_t word = __builtin_bswap32(swapped);
        uint32_t opcode = word >> 26;
        uint32_t rs = (word >> 21) & 31;
        uint32_t rt = (word >> 16) & 31;
        uint32_t funct = word & 0x3F;
        // The first range holds the moves from and to hi and lo, the second the multiplies and
        // divisions.
        if (opcode == 0 && ((funct >= 0x10 && funct <= 0x13) || (funct >= 0x18 && funct <= 0x1F))) {
            hi_lo = true;
        }
        // Covers the coprocessor opcodes and the FPU loads and stores. Coprocessor 0 counts as
        // well, because a status write reloads S5.
        if ((opcode >= 0x10 && opcode <= 0x13) || opcode == 0x31 || opcode == 0x35 || opcode == 0x39 || opcode == 0x3D) {
            coprocessor = true;
        }
        bool unaligned_load = opcode == 0x1A || opcode == 0x1B || opcode == 0x22 || opcode == 0x26;
        bool unaligned_store = opcode == 0x2A || opcode == 0x2C || opcode == 0x2D || opcode == 0x2E;
        // The range starts at 0x1A and so leaves out mult and multu, which emit_muldiv computes in
        // R0 and R1 alone.
        if ((opcode == 0 && funct >= 0x1A && funct <= 0x1F) || unaligned_load || unaligned_store) {
            needs_r2 = true;
        }
        // Besides the linking jumps and branches this counts j, and jr through a register other
        // than 31, since either may leave the function as a call.
        bool call = opcode == 2 || opcode == 3 || (opcode == 0 && funct == 0x09) ||
                    (opcode == 0 && funct == 0x08 && rs != 31) || (opcode == 1 && rt >= 0x10);
        if (unaligned_store || call) {
            needs_r3 = true;
        }
    }
    std::vector<Reg> spare;
    if (!needs_r2) {
        spare.push_back(Reg::R2);
    }
    if (!needs_r3) {
        spare.push_back(Reg::R3);
    }
    if (!hi_lo) {
        spare.insert(spare.end(), {Reg::S3, Reg::S4});
    }
    if (!coprocessor) {
        spare.insert(spare.end(), {Reg::S2, Reg::S5});
    }
    return spare;
}

// The FPU registers that a function may access as 64-bit values: those that its double and long
// operations, doubleword moves and doubleword loads and stores name, or instructions it does not
// know.
std::array<bool, 32> wide_float_registers(const Function& function) {
    std::array<bool, 32> wide{};
    for (uint32_t swapped : function.words) {
        uint32_t word = __builtin_bswap32(swapped);
        uint32_t opcode = word >> 26;
        uint32_t fmt = (word >> 21) & 31, ft = (word >> 16) & 31, fs = (word >> 11) & 31, fd = (word >> 6) & 31;
        uint32_t funct = word & 0x3F;
        if (opcode == 0x35 || opcode == 0x3D) { // ldc1, sdc1
            wide[ft] = true;
        } else if (opcode == 0x13) {
            wide.fill(true);
        } else if (opcode == 0x11) {
            // These formats move or test 32 bits, so they do not make a register wide. The 64-bit
            // moves, formats 1 and 5, are not in the list and reach the marking below.
            if (fmt == 0 || fmt == 2 || fmt == 4 || fmt == 6 || fmt == 8) {
                continue; // mfc1, cfc1, mtc1, ctc1, branches
            }
            bool narrow = false;
            if (fmt == 0x10 || fmt == 0x14) {
                // Single and word formats: arithmetic, conversions to words and singles, compares.
                narrow = funct <= 0x07 || (funct >= 0x0C && funct <= 0x0F) || funct == 0x20 || funct == 0x24 ||
                         funct >= 0x30;
            }
            // Marks the three fields without asking which of them the instruction uses. For
            // cvt.d.s from register 2 to register 4, registers 2 and 4 become wide and so does 0,
            // from the unused ft field. Marking too many is harmless; missing one would lose the
            // upper half.
            if (!narrow) {
                wide[ft] = wide[fs] = wide[fd] = true;
            }
        }
    }
    return wide;
}

// The general and FPU registers that a function's instructions name most often, inside loops
// counting more: the ones worth keeping in host registers.
void choose_cached_registers(const Function& function, size_t integer_count, size_t float_count,
                             std::vector<int32_t>& integer_words, std::vector<int32_t>& float_words) {
    std::vector<uint64_t> weights = loop_weights(function);
    std::array<uint64_t, 32> gpr_uses{};
    std::array<uint64_t, 32> fpr_uses{};
    for (size_t i = 0; i < function.words.size(); i++) {
        uint32_t word = __builtin_bswap32(function.words[i]);
        uint32_t opcode = word >> 26;
        uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31, sa = (word >> 6) & 31;
        uint64_t weight = weights[i];
        // Coprocessor 1 instructions reuse the usual bit fields: here rt is ft or a general
        // register, rd is fs and sa is fd. Branches on the float condition fall between the two
        // ranges and count for nothing.
        if (opcode == 0x11) {
            if (rs < 8) {
                // Moves between a general register (rt) and an FPU register (fs).
                gpr_uses[rt] += weight;
                fpr_uses[rd] += weight;
            } else if (rs >= 0x10) {
                // Arithmetic: ft, fs, fd.
                fpr_uses[rt] += weight;
                fpr_uses[rd] += weight;
                fpr_uses[sa] += weight;
            }
            continue;
        }
        // Fields are counted without regard to the instruction's format, so the target bits of a
        // jump count too. The result is a ranking for the cache, not an exact list of accesses.
        gpr_uses[rs] += weight;
        bool fpu_memory = opcode == 0x31 || opcode == 0x35 || opcode == 0x39 || opcode == 0x3D;
        (fpu_memory ? fpr_uses : gpr_uses)[rt] += weight;
        if (opcode == 0) {
            gpr_uses[rd] += weight;
        }
    }
    // Register 0 is emitted as a constant and is not read from the context, so it must not take up
    // a cache register.
    gpr_uses[0] = 0;
    integer_words = most_used(gpr_uses, integer_count, gpr_offset);
    float_words = most_used(fpr_uses, float_count, fpr_offset);
}

bool recompile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> static_functions,
                             bool mark_reference_relocs) {
    // With an invalid index or no compiler the preparation is skipped, and the call at the end
    // deals with the request as it stands.
    if (function_index < context.functions.size() && generator.compiler != nullptr) {
        live::Emitter& e = *generator.compiler;
        const Function& function = context.functions[function_index];
        LiveGeneratorContext& c = *generator.context;
        c.return_at_end = function.stubbed;
        c.spare_registers = spare_registers(function);
        std::vector<int32_t> float_words;
        // Spare registers add to the integer cache alone: a function that leaves R2 and R3 unused
        // can keep two more general registers in host registers.
        choose_cached_registers(function, e.register_cache_size(false) + c.spare_registers.size(),
                                e.register_cache_size(true), c.cached_words, float_words);
        std::array<bool, 32> wide = wide_float_registers(function);
        c.cached_float_words.clear();
        for (int32_t offset : float_words) {
            // Reverses fpr_offset: the offset 24 bytes after f0 belongs to register 3.
            int reg = (offset - fpr_offset(0)) / 8;
            c.cached_float_words.push_back({offset, !wide[reg]});
        }
    }
    // The choices above must be in the context before this call, as emit_function_start consumes
    // and clears them.
    return recompile_function_custom(generator, context, function_index, output, static_functions,
                                     mark_reference_relocs);
}

} // namespace Crucible
